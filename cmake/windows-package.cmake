# The Windows package: one ZIP per architecture (cpack in a Windows build
# directory) holding tarvelin.exe, tarvelin-stats.exe and their documents as
# CR LF text (cmake/documents.cmake: README.TXT, the two manual pages as they
# apply on Windows, the licence when the project carries one). Included from
# the top CMakeLists.txt before include(CPack); the Linux package settings
# stay in their own block there.
tarvelin_windows_documents(${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/windows-docs)
install(FILES ${TARVELIN_DOC_FILES} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(TARVELIN_WINDOWS_ARCH win64)
else()
  set(TARVELIN_WINDOWS_ARCH win32)
endif()
set(CPACK_PACKAGE_FILE_NAME tarvelin-${PROJECT_VERSION}-${TARVELIN_WINDOWS_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
