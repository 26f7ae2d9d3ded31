// The program's version, as the build sets it from the project's version.
#pragma once

namespace tarvelin {

inline constexpr const char* kVersion = TARVELIN_VERSION;

}  // namespace tarvelin
