# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds for two or three WebKit APIs (4.0, 4.1, 6.0) installed into one
# prefix, as a distribution ships them: no file may be installed by two of
# them, and each install must stay usable on its own: the adoption check
# passes against each API's package, and each API's installed demo browser
# runs its walk-through with its own extension. The file lists are written
# side by side to WORK_DIR/installed-<API>.txt.
#
#   cmake "-DBUILD_DIRS=<build>;<build of another API>[;...]" -DSOURCE_DIR=...
#         -DWORK_DIR=... -DCOMPILERS="g++;clang++" -P Coexistence.cmake
cmake_minimum_required(VERSION 3.24)
foreach(_var BUILD_DIRS SOURCE_DIR WORK_DIR COMPILERS)
  if(NOT ${_var})
    message(FATAL_ERROR "coexistence: ${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(_prefix ${WORK_DIR}/prefix)

set(_apis "")
foreach(_build IN LISTS BUILD_DIRS)
  file(STRINGS ${_build}/CMakeCache.txt _api_line REGEX "^PWM_WEBKIT_API:STRING=")
  string(REGEX REPLACE "^[^=]*=" "" _api "${_api_line}")
  if(NOT _api MATCHES "^(4\\.0|4\\.1|6\\.0)$")
    message(FATAL_ERROR "coexistence: ${_build} names no WebKit API ('${_api}')")
  endif()
  if(_api IN_LIST _apis)
    message(FATAL_ERROR "coexistence: two builds for WebKit API ${_api}; give one of each")
  endif()
  list(APPEND _apis ${_api})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${_build} --prefix ${_prefix}
    RESULT_VARIABLE _rc OUTPUT_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "coexistence: cmake --install ${_build} failed (${_rc})")
  endif()
  file(STRINGS ${_build}/install_manifest.txt _files_${_api})
  list(TRANSFORM _files_${_api} REPLACE "^${_prefix}/" "")
  list(SORT _files_${_api})
  string(REPLACE ";" "\n" _listing "${_files_${_api}}")
  file(WRITE ${WORK_DIR}/installed-${_api}.txt "${_listing}\n")
endforeach()

list(LENGTH _apis _count)
if(_count LESS 2)
  message(FATAL_ERROR "coexistence: give builds of at least two WebKit APIs")
endif()
set(_shared "")
foreach(_first IN LISTS _apis)
  foreach(_second IN LISTS _apis)
    if(NOT _first STRLESS _second)
      continue()
    endif()
    foreach(_file IN LISTS _files_${_first})
      if(_file IN_LIST _files_${_second})
        list(APPEND _shared "${_file} (${_first} and ${_second})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_shared)
  string(REPLACE ";" "\n  " _shared "${_shared}")
  message(FATAL_ERROR "coexistence: installed by two builds (the later overwrote the earlier;"
    " build all but one with -DPWM_INSTALL_TOOLS=OFF for the store tool):\n  ${_shared}")
endif()
list(JOIN _apis "," _api_list)
message(STATUS "coexistence: the file lists are in ${WORK_DIR}/installed-{${_api_list}}.txt")

set(_display ON)
if("$ENV{DISPLAY}" STREQUAL "" AND "$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  set(_display OFF)
endif()
foreach(_api IN LISTS _apis)
  execute_process(COMMAND ${CMAKE_COMMAND}
      -DPREFIX=${_prefix} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR}/adoption-${_api}
      -DWEBKIT_API=${_api} "-DCOMPILERS=${COMPILERS}" "-DC_COMPILERS=${C_COMPILERS}"
      -DPYTHON=${PYTHON}
      -P ${CMAKE_CURRENT_LIST_DIR}/AdoptionCheck.cmake
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "coexistence: the ${_api} install failed the adoption check")
  endif()

  set(_demo ${_prefix}/libexec/pwmanager-${_api}/vesk-demo)
  if(NOT EXISTS ${_demo})
    message(FATAL_ERROR "coexistence: no demo browser at ${_demo}")
  endif()
  if(_display)
    file(MAKE_DIRECTORY ${WORK_DIR}/home-${_api})
    set(ENV{HOME} ${WORK_DIR}/home-${_api})
    set(ENV{XDG_DATA_HOME} ${WORK_DIR}/home-${_api}/data)
    set(ENV{XDG_CACHE_HOME} ${WORK_DIR}/home-${_api}/cache)
    set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/home-${_api}/config)
    set(ENV{GSETTINGS_BACKEND} memory)
    set(ENV{GIO_USE_VFS} local)
    set(ENV{LC_ALL} C)
    unset(ENV{LD_LIBRARY_PATH})
    unset(ENV{VESK_WEB_EXTENSIONS_DIR})
    execute_process(COMMAND ${_demo} --scripted --store ${WORK_DIR}/store-${_api}
        --screenshot-dir ${WORK_DIR}/screenshots-${_api}
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out TIMEOUT 120)
    if(NOT _rc EQUAL 0 OR NOT _out MATCHES "extension: ${_prefix}/[^\n]*web-extensions-${_api}/libpwmanager.so")
      message(FATAL_ERROR "coexistence: the installed ${_api} demo failed (${_rc}):\n${_out}")
    endif()
  endif()
endforeach()
if(NOT _display)
  message(STATUS "adoption: skipped running the programs: no display")
endif()
