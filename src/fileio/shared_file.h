// Access to the host's files while other nodes of a multi-node system may
// hold them: opens with a DOS sharing mode and a bounded retry, an existence
// test, and close, read and write wrappers that accept an absent handle or
// stream. The program's own files (packet files, TEMP.NET, statistics
// tables and reports) use the plain opens at the end, without sharing mode or
// retry. Every open here takes plain files only: a pipe, a device or a
// socket at the name fails as a file that cannot be opened (at once, without
// the retry), and no open waits on one. Opens that write never go through a
// symbolic link (Platform::open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/stream.h"

namespace tarvelin::fileio {

using platform::Origin;
using Handle = std::unique_ptr<platform::File>;    // null: no handle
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

// The wrappers the program closes, reads and writes its shared files
// through: each does what the handle or stream operation does, and returns
// the failure value without doing anything when given no handle or no
// stream. A close releases the handle or stream, so it reads as none after.
bool closeHandle(Handle& handle);  // false: no handle, or the close failed
bool closeStream(Stream& stream);  // false: no stream, or the flush or close failed
// Whole items moved; 0 for no stream.
size_t readStream(void* buffer, size_t size, size_t count, Stream& stream);
size_t writeStream(const void* buffer, size_t size, size_t count, Stream& stream);

// The plain open of the program's own files, with the same mode strings and
// no sharing mode or retry.
Stream openPlainStream(platform::Platform& os, const std::string& path, const std::string& mode);
// The same for a file the program makes under that name alone (its own
// temporary files): the name is not matched against other spellings
// (OpenFlags::asSpelled), which spares a scan of the directory per file.
Stream openOwnStream(platform::Platform& os, const std::string& path, const std::string& mode);

}  // namespace tarvelin::fileio
