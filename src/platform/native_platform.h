// The platform of the system the program is built for: what the entry
// points (the meter's and the viewer's main) and the tests make.
#pragma once

#ifdef _WIN32
#include "platform/windows_platform.h"
namespace tarvelin::platform {
using NativePlatform = WindowsPlatform;
}
#else
#include "platform/posix_platform.h"
namespace tarvelin::platform {
using NativePlatform = PosixPlatform;
}
#endif
