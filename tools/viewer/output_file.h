// The files tarvelin-stats writes (a page, the metrics for a collector):
// each written beside its name and renamed over it, so that a browser or a
// collector reading it meanwhile finds the old file or the new one, never
// half of one.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tarvelin::viewer {

// Writes `text` as the whole content of a new file `path`: true when every
// byte is written and the file closed without an error.
bool writeNewFile(platform::Platform& os, const std::string& path, const std::string& text);

// Writes `text` into `path` + ".tmp" and renames that over `path`. On
// failure the temporary is removed, `path` is left as it was, and `why`
// holds the system's reason when it gives one.
bool replaceFile(platform::Platform& os, const std::string& path, const std::string& text, std::string& why);

}  // namespace tarvelin::viewer
