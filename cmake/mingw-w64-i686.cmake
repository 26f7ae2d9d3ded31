# Cross-compiles for Windows (i686) with Debian's MinGW-w64 compilers (the
# posix thread model, which std::thread and the tests need). Programs are
# linked statically, so tarvelin.exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVELIN_MINGW_TRIPLET i686-w64-mingw32)
set(TARVELIN_WINE_BITS 32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
