/*
 * Replaces the global new and delete so that ordinary allocations pass through one function, which
 * counts them and can refuse a chosen one. Memory comes from malloc, so each delete form must
 * release it with free.
 */
#include "core/alloc.h"

#include <atomic>
#include <cstdlib>

namespace tarvelin::alloc {

namespace {
std::atomic<long> countdown{0};
std::atomic<long> made{0};
}  // namespace

void refuseNth(long n) { countdown.store(n < 0 ? 0 : n); }
long count() { return made.load(); }

void* allocate(std::size_t size) {
  // Counted before the outcome is known, so refused requests are included.
  made.fetch_add(1, std::memory_order_relaxed);
  long left = countdown.load(std::memory_order_relaxed);
  // fetch_sub gives the value before the decrement: after refuseNth(2) the first request takes 2
  // to 1 and passes, the second sees 1, throws and leaves 0, which is off.
  if (left > 0 && countdown.fetch_sub(1) == 1) throw OutOfMemory(static_cast<long long>(size));
  // malloc(0) may return null, which would pass for an exhausted heap.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw OutOfMemory(static_cast<long long>(size));
  return p;
}

}  // namespace tarvelin::alloc

void* operator new(std::size_t size) { return tarvelin::alloc::allocate(size); }
void* operator new[](std::size_t size) { return tarvelin::alloc::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The nothrow forms (the standard library's temporary buffers use them) take
// the same heap and the same test seam; a refusal gives null, as they promise.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return tarvelin::alloc::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
