# SPDX-License-Identifier: LGPL-2.1-or-later
# Rules every source file keeps, checked over the files git tracks:
#   - the platform layer includes nothing from the layers above it
#     (shared/, extension/, host/), so it builds and links alone;
#   - the extension's rules (extension/rules/) include nothing of the page
#     code or the wiring above them, and no WebKit or JavaScriptCore header,
#     so they link and are tested without either.
#
#   cmake -DSOURCE_DIR=... -P SourceRules.cmake
cmake_minimum_required(VERSION 3.24)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "source rules: SOURCE_DIR is not set")
endif()
find_program(_git git)
if(_git AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${_git} -C ${SOURCE_DIR} ls-files
    OUTPUT_VARIABLE _files RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT _git OR NOT EXISTS ${SOURCE_DIR}/.git OR NOT _rc EQUAL 0)
  # An unpacked release: every file of the tree but the build folders.
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  list(FILTER _files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
else()
  string(REPLACE "\n" ";" _files "${_files}")
endif()

set(_failures "")
set(_platform ${_files})
list(FILTER _platform INCLUDE REGEX "^platform/.*\\.(h|cpp|c)$")
foreach(_file IN LISTS _platform)
  file(STRINGS ${SOURCE_DIR}/${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _includes)
    if(NOT _line MATCHES "\"platform/")
      list(APPEND _failures "${_file}: the platform layer includes from above it: ${_line}")
    endif()
  endforeach()
endforeach()

set(_rules ${_files})
list(FILTER _rules INCLUDE REGEX "^extension/rules/.*\\.(h|cpp)$")
foreach(_file IN LISTS _rules)
  file(STRINGS ${SOURCE_DIR}/${_file} _includes REGEX "^[ \t]*#[ \t]*include")
  foreach(_line IN LISTS _includes)
    if(_line MATCHES "\"" AND NOT _line MATCHES "\"(extension/rules|shared|platform)/")
      list(APPEND _failures "${_file}: the rules include from the page code or above: ${_line}")
    elseif(_line MATCHES "<(webkit|jsc|JavaScriptCore|wpe)")
      list(APPEND _failures "${_file}: the rules include WebKit or JavaScriptCore: ${_line}")
    endif()
  endforeach()
endforeach()

if(_failures)
  string(REPLACE ";" "\n  " _failures "${_failures}")
  message(FATAL_ERROR "source rules:\n  ${_failures}")
endif()
