// Exhausted memory. Every allocation of the program, through `guardedAlloc`
// or through the standard containers, goes through the replaced global
// operator new (alloc.cc), which throws `OutOfMemory` with the size asked for
// when the heap refuses. The run catches it at its entry, prints
// "Out of memory (needed %ld bytes)" and ends with exit code 1.
#pragma once

#include <cstddef>
#include <new>

namespace tarvelin {

class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(long long size) : size_(size) {}
  long long size() const { return size_; }
  const char* what() const noexcept override { return "out of memory"; }

 private:
  long long size_;
};

namespace alloc {
// Test seam: refuse the n-th allocation from now on (1 = the next one); 0
// turns refusal off. Only the one allocation is refused.
void refuseNth(long n);
// How many allocations were made since the program started.
long count();
}  // namespace alloc

}  // namespace tarvelin
