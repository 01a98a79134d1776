# SPDX-License-Identifier: LGPL-2.1-or-later
# Follows the README's Integration section as a browser author would:
# installs the build into a prefix of its own, builds browser.cpp outside the
# source tree with the very compile command of the README (pkg-config from
# that prefix only) and with the installed CMake package, once with each
# compiler, and runs every program built: its web view must load the
# installed extension and get its login form filled from the store. It also
# checks that the installed headers pull in neither SQLite's nor libsodium's.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DWEBKIT_API=4.0 -DCOMPILERS="g++;clang++"
#         [-DBUILD_DIR=<build to install>] [-DPREFIX=<an installed prefix>]
#         -P AdoptionCheck.cmake
#
# Without a display the programs are built but not run, and the check says
# "adoption: skipped" (CTest counts it as skipped).
cmake_minimum_required(VERSION 3.24)
foreach(_var SOURCE_DIR WORK_DIR WEBKIT_API COMPILERS)
  if(NOT ${_var})
    message(FATAL_ERROR "adoption: ${_var} is not set")
  endif()
endforeach()
if(NOT BUILD_DIR AND NOT PREFIX)
  message(FATAL_ERROR "adoption: give BUILD_DIR, PREFIX or both")
endif()
set(_package pwmanager-host-${WEBKIT_API})

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(NOT PREFIX)
  set(PREFIX ${WORK_DIR}/prefix)
endif()
if(BUILD_DIR)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE _rc OUTPUT_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: cmake --install failed (${_rc})")
  endif()
endif()

file(GLOB_RECURSE _pc_files ${PREFIX}/*/${_package}.pc)
list(LENGTH _pc_files _pc_count)
if(NOT _pc_count EQUAL 1)
  message(FATAL_ERROR "adoption: expected one installed ${_package}.pc, found: ${_pc_files}")
endif()
get_filename_component(_pc_dir ${_pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${_pc_dir})
macro(pkg_variable _name _out)
  execute_process(COMMAND pkg-config --variable=${_name} ${_package}
    OUTPUT_VARIABLE ${_out} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR "${${_out}}" STREQUAL "")
    message(FATAL_ERROR "adoption: pkg-config has no ${_name} for ${_package}")
  endif()
endmacro()
pkg_variable(includedir _includedir)
pkg_variable(libdir _libdir)
execute_process(COMMAND pkg-config --cflags ${_package}
  OUTPUT_VARIABLE _cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_cflags UNIX_COMMAND "${_cflags}")

# The README's code and compile command, taken from the README itself so
# that the check follows it: every line of its C++ block must be in
# browser.cpp, and its shell block is what builds the program.
file(READ ${SOURCE_DIR}/README.md _readme)
string(FIND "${_readme}" "## Integration" _at)
if(_at LESS 0)
  message(FATAL_ERROR "adoption: the README has no Integration section")
endif()
string(SUBSTRING "${_readme}" ${_at} -1 _section)
if(NOT _section MATCHES "```cpp\n(.*)\n```\n+```sh\n([^`]*)\n```")
  message(FATAL_ERROR "adoption: the Integration section lacks its cpp and sh blocks")
endif()
set(_code "${CMAKE_MATCH_1}")
set(_command "${CMAKE_MATCH_2}")
string(REGEX REPLACE "```.*" "" _code "${_code}")
file(READ ${CMAKE_CURRENT_LIST_DIR}/browser.cpp _program)
string(REPLACE "\n" ";" _code_lines "${_code}")
foreach(_line IN LISTS _code_lines)
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "")
    continue()
  endif()
  string(FIND "${_program}" "${_line}" _found)
  if(_found LESS 0)
    message(FATAL_ERROR "adoption: browser.cpp lacks the README line: ${_line}")
  endif()
endforeach()
if(NOT _command MATCHES "^c\\+\\+ ")
  message(FATAL_ERROR "adoption: the README's compile command does not start with c++")
endif()
# The README names the 4.0 package; a 4.1 build is checked with its own.
string(REPLACE "pwmanager-host-4.0" "${_package}" _command "${_command}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/browser.cpp ${WORK_DIR}/browser.cpp COPYONLY)

# Every installed header in one translation unit: none may bring in sqlite3.h
# or sodium.h, which would make the browser need those libraries' headers.
file(GLOB_RECURSE _headers RELATIVE ${_includedir} ${_includedir}/*.h)
if(NOT _headers)
  message(FATAL_ERROR "adoption: no headers installed in ${_includedir}")
endif()
set(_unit "")
foreach(_header IN LISTS _headers)
  string(APPEND _unit "#include \"${_header}\"\n")
endforeach()
file(WRITE ${WORK_DIR}/headers.cpp "${_unit}")

set(_programs "")
foreach(_compiler IN LISTS COMPILERS)
  get_filename_component(_name ${_compiler} NAME)
  execute_process(COMMAND ${_compiler} -fsyntax-only -H ${_cflags} ${WORK_DIR}/headers.cpp
    RESULT_VARIABLE _rc ERROR_VARIABLE _included)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: the installed headers do not compile with ${_name}:\n${_included}")
  endif()
  foreach(_private sqlite3.h sodium.h)
    if(_included MATCHES "[/ ]${_private}\n")
      message(FATAL_ERROR "adoption: an installed header includes ${_private} (${_name})")
    endif()
  endforeach()

  # The README's command, with this compiler in the place of c++.
  string(REGEX REPLACE "^c\\+\\+ " "${_compiler} " _this_command "${_command}")
  file(WRITE ${WORK_DIR}/build-${_name}.sh "set -e\nrm -f a.out\n${_this_command}\nmv a.out browser-${_name}\n")
  execute_process(COMMAND sh ${WORK_DIR}/build-${_name}.sh WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: the README's compile command failed with ${_name} (${_rc}):\n${_this_command}")
  endif()
  list(APPEND _programs "${WORK_DIR}/browser-${_name}")

  # The installed CMake package, found through the prefix alone.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/cmake-consumer -B ${WORK_DIR}/cmake-${_name}
      -DCMAKE_CXX_COMPILER=${_compiler} -DCMAKE_PREFIX_PATH=${PREFIX} -DPWM_WEBKIT_API=${WEBKIT_API}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-${_name}
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  endif()
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: the CMake package did not build the program with ${_name}:\n${_out}")
  endif()
  list(APPEND _programs "${WORK_DIR}/cmake-${_name}/browser")
endforeach()

if("$ENV{DISPLAY}" STREQUAL "" AND "$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  message(STATUS "adoption: skipped running the programs: no display")
  return()
endif()

# A sealed environment: nothing of the user's settings or store is touched.
set(ENV{HOME} ${WORK_DIR}/home)
set(ENV{XDG_DATA_HOME} ${WORK_DIR}/home/data)
set(ENV{XDG_CACHE_HOME} ${WORK_DIR}/home/cache)
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/home/config)
set(ENV{GSETTINGS_BACKEND} memory)
set(ENV{GIO_USE_VFS} local)
set(ENV{LC_ALL} C)
set(_n 0)
foreach(_program IN LISTS _programs)
  math(EXPR _n "${_n} + 1")
  set(ENV{VESK_PWMANAGER_STORE} ${WORK_DIR}/store-${_n})
  # The prefix is not one the loader searches; the README says to name it
  # for the pkg-config build. The CMake build carries the library's folder
  # in its rpath.
  if(_program MATCHES "/cmake-[^/]*/browser$")
    unset(ENV{LD_LIBRARY_PATH})
  else()
    set(ENV{LD_LIBRARY_PATH} ${_libdir})
  endif()
  execute_process(COMMAND ${_program} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: ${_program} failed (${_rc})")
  endif()
endforeach()
