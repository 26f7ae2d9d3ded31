# The documents as each platform's package carries them. Included from the
# top CMakeLists.txt and from cmake/windows-package.cmake; also a script of
# its own, which writes the Windows package's documents into a directory
# (the suite checks them on Linux):
#
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DPROJECT_VERSION=... -P cmake/documents.cmake
#
# The manual pages are one source for both platforms: lines between
# '.\" {linux' and '.\" linux}' apply on Linux only, lines between
# '.\" {windows' and '.\" windows}' on Windows only. The Windows README.TXT is
# a text of its own, packaging/windows/README.TXT.in.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Writes OUT from the manual page source IN for PLATFORM (linux or windows):
# the other platform's lines left out, the marker lines dropped, and the
# @NAME@ words (version, paths) filled in from the caller's variables.
function(tarvelin_manual_page in out platform)
  if(platform STREQUAL "windows")
    set(other linux)
  else()
    set(other windows)
  endif()
  file(READ ${in} text)
  set(open ".\\\" {${other}\n")
  set(close ".\\\" ${other}}\n")
  string(LENGTH "${close}" closeLength)
  while(TRUE)
    string(FIND "${text}" "${open}" at)
    if(at EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" ${at} -1 rest)
    string(FIND "${rest}" "${close}" length)
    if(length EQUAL -1)
      message(FATAL_ERROR "${in}: '.\\\" {${other}' without its '.\\\" ${other}}'")
    endif()
    math(EXPR after "${at} + ${length} + ${closeLength}")
    string(SUBSTRING "${text}" 0 ${at} head)
    string(SUBSTRING "${text}" ${after} -1 tail)
    set(text "${head}${tail}")
  endwhile()
  string(REPLACE ".\\\" {${platform}\n" "" text "${text}")
  string(REPLACE ".\\\" ${platform}}\n" "" text "${text}")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
  endif()
endfunction()

# A text file with CR LF line ends, as Windows' own text files have.
function(tarvelin_crlf_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

# The Windows package's documents in DIR, as CR LF text: README.TXT (set-up
# on Windows), TARVELIN.TXT and TARVELIN-STATS.TXT (the manual pages as they
# apply on Windows, rendered by groff when it is installed) and LICENSE.TXT
# when the project carries a licence. Sets TARVELIN_DOC_FILES to their paths.
function(tarvelin_windows_documents source dir)
  file(MAKE_DIRECTORY ${dir})
  set(TARVELIN_README README.TXT)
  configure_file(${source}/packaging/windows/README.TXT.in ${dir}/README.plain @ONLY)
  tarvelin_crlf_text(${dir}/README.plain ${dir}/README.TXT)
  set(files ${dir}/README.TXT)
  find_program(TARVELIN_GROFF groff)
  foreach(page tarvelin tarvelin-stats)
    string(TOUPPER ${page} upper)
    tarvelin_manual_page(${source}/man/${page}.1.in ${dir}/${page}.1 windows)
    if(TARVELIN_GROFF)
      # Plain text: no backspace overstriking, no escape sequences.
      execute_process(COMMAND ${TARVELIN_GROFF} -man -Tascii -P-c -P-b -P-u ${dir}/${page}.1
                      OUTPUT_FILE ${dir}/${page}.plain ERROR_QUIET)
      tarvelin_crlf_text(${dir}/${page}.plain ${dir}/${upper}.TXT)
    else()
      tarvelin_crlf_text(${dir}/${page}.1 ${dir}/${upper}.TXT)
    endif()
    list(APPEND files ${dir}/${upper}.TXT)
  endforeach()
  foreach(name packaging/copyright LICENSE LICENSE.md LICENSE.txt COPYING)
    if(EXISTS ${source}/${name})
      tarvelin_crlf_text(${source}/${name} ${dir}/LICENSE.TXT)
      list(APPEND files ${dir}/LICENSE.TXT)
      break()
    endif()
  endforeach()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}/packaging/windows/README.TXT.in)
  endif()
  set(TARVELIN_DOC_FILES ${files} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(v SOURCE_DIR OUTPUT_DIR PROJECT_VERSION)
    if(NOT DEFINED ${v})
      message(FATAL_ERROR "documents.cmake: -D${v}=... is needed")
    endif()
  endforeach()
  tarvelin_windows_documents(${SOURCE_DIR} ${OUTPUT_DIR})
endif()
