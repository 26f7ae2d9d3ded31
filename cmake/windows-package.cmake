# The Windows package: one ZIP per architecture (cpack in a Windows build
# directory) holding tarvelin.exe, tarvelin-stats.exe, their documentation
# as CR LF text (the README and the two manual pages, rendered by groff on
# the build machine) and the licence when the project carries one. Included
# from the top CMakeLists.txt before include(CPack); the Linux package
# settings stay in their own block there.
set(TARVELIN_WINDOWS_DOCS ${CMAKE_BINARY_DIR}/windows-docs)
file(MAKE_DIRECTORY ${TARVELIN_WINDOWS_DOCS})

# A text file with CR LF line ends, as Windows' own text files have.
function(tarvelin_crlf_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

tarvelin_crlf_text(${PROJECT_SOURCE_DIR}/README.md ${TARVELIN_WINDOWS_DOCS}/README.TXT)
set(TARVELIN_DOC_FILES ${TARVELIN_WINDOWS_DOCS}/README.TXT)
find_program(TARVELIN_GROFF groff)
foreach(page tarvelin tarvelin-stats)
  string(TOUPPER ${page} upper)
  if(TARVELIN_GROFF)
    # Plain text: no backspace overstriking, no escape sequences.
    execute_process(COMMAND ${TARVELIN_GROFF} -man -Tascii -P-c -P-b -P-u ${CMAKE_BINARY_DIR}/man/${page}.1
                    OUTPUT_FILE ${TARVELIN_WINDOWS_DOCS}/${page}.plain ERROR_QUIET)
    tarvelin_crlf_text(${TARVELIN_WINDOWS_DOCS}/${page}.plain ${TARVELIN_WINDOWS_DOCS}/${upper}.TXT)
  else()
    tarvelin_crlf_text(${CMAKE_BINARY_DIR}/man/${page}.1 ${TARVELIN_WINDOWS_DOCS}/${upper}.TXT)
  endif()
  list(APPEND TARVELIN_DOC_FILES ${TARVELIN_WINDOWS_DOCS}/${upper}.TXT)
endforeach()
foreach(name packaging/copyright LICENSE LICENSE.md LICENSE.txt COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${name})
    tarvelin_crlf_text(${PROJECT_SOURCE_DIR}/${name} ${TARVELIN_WINDOWS_DOCS}/LICENSE.TXT)
    list(APPEND TARVELIN_DOC_FILES ${TARVELIN_WINDOWS_DOCS}/LICENSE.TXT)
    break()
  endif()
endforeach()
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
