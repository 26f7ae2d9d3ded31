# Cross-compiles for Windows (x86_64) with Debian's MinGW-w64 compilers (the
# posix thread model, which std::thread and the tests need). Programs are
# linked statically, so tarvelin.exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVELIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(TARVELIN_WINE_BITS 64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
