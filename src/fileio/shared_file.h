// Access to the host's files while other nodes of a multi-node system may
// hold them: opens with a DOS sharing mode and a bounded retry, an existence
// test, and close, seek, read and write wrappers that accept an absent handle
// or stream. The program's own files (packet files, TEMP.NET, statistics
// tables and reports) use the plain opens at the end, without sharing mode or
// retry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/stream.h"

namespace tarvelin::fileio {

using platform::Origin;
using Handle = std::unique_ptr<platform::File>;    // null: no handle (-1)
using Stream = std::unique_ptr<platform::Stream>;  // null: no stream

// Opens `path` with `access`. Writing opens deny every other open; a reading
// open lets others read but not write. The retry: when the first open fails
// and the file exists, wait 10 ms and open again; while that fails with
// access denied, up to 100 retries 10 ms apart. A missing file fails at once.
Handle openHandle(platform::Platform& os, const std::string& path, platform::Access access);

// Opens `path` as a stream with a standard library mode string ("r", "rb",
// "r+", "w+", "a+b", ...): "w" creates and empties, "a" creates and starts at
// the end with every write appended, "+" adds writing, "b" turns the text
// translation off. Reading opens deny write; writing or updating opens deny
// read. The same retry as openHandle.
Stream openStream(platform::Platform& os, const std::string& path, const std::string& mode);

// True when a file of that path exists.
bool fileExists(platform::Platform& os, const std::string& path);

// The wrappers: each does what the stream or handle operation does, and
// returns the failure value without doing anything when given no handle or
// no stream.
int closeHandle(Handle& handle);  // always -1, to write back into the handle
int64_t seekHandle(Handle& handle, int64_t offset, Origin origin);  // new position or -1
int64_t readHandle(Handle& handle, void* buffer, uint16_t count);   // bytes read or -1
int64_t writeHandle(Handle& handle, const void* buffer, uint16_t count);
int closeStream(Stream& stream);                                     // 0, or -1
int64_t seekStream(Stream& stream, int64_t offset, Origin origin);   // 0 or non-zero
size_t readStream(void* buffer, size_t size, size_t count, Stream& stream);
size_t writeStream(const void* buffer, size_t size, size_t count, Stream& stream);

// The plain open of the program's own files, with the same mode strings and
// no sharing mode or retry.
Stream openPlainStream(platform::Platform& os, const std::string& path, const std::string& mode);

}  // namespace tarvelin::fileio
