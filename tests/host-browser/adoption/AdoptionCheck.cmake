# SPDX-License-Identifier: LGPL-2.1-or-later
# Follows the README's Integration section as a browser author would:
# installs the build into a prefix of its own, builds browser.cpp outside the
# source tree with the very compile command of the README (pkg-config from
# that prefix only) and with the installed CMake package, once with each
# compiler, and runs every program built: its web view must load the
# installed extension and get its login form filled from the store. It also
# checks that the installed headers pull in neither SQLite's nor libsodium's.
# With C_COMPILERS, it builds browser.c, the C browser of the README's "### C"
# part, with the C header and pwmanager-gobject-<api>.pc alone, as C11 with
# every warning an error; with PYTHON, it runs browser.py, the Python browser
# of "### Python", on the installed typelib. Both sign in, accept the save
# prompt and see the form filled.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DWEBKIT_API=4.0 -DCOMPILERS="g++;clang++"
#         [-DC_COMPILERS="gcc;clang"] [-DPYTHON=/usr/bin/python3]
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

# A part of the README's Integration section, taken from the README itself
# so that the check follows it: every line of its code block must be in its
# program, and its shell block is the command that builds it.
macro(readme_part _heading _language _program_name _code_out _command_out)
  string(FIND "${_readme}" "${_heading}\n" _part_at)
  if(_part_at LESS 0)
    message(FATAL_ERROR "adoption: the README has no part '${_heading}'")
  endif()
  string(SUBSTRING "${_readme}" ${_part_at} -1 _part)
  string(LENGTH "${_heading}" _part_skip)
  string(SUBSTRING "${_part}" ${_part_skip} -1 _part_rest)
  string(REGEX MATCH "\n##[# ]" _part_next "${_part_rest}")
  if(_part_next)
    string(FIND "${_part_rest}" "${_part_next}" _part_end)
    string(SUBSTRING "${_part_rest}" 0 ${_part_end} _part)
  endif()
  if(NOT _part MATCHES "```${_language}\n([^`]*)\n```\n+```sh\n([^`]*)\n```")
    message(FATAL_ERROR "adoption: the README's '${_heading}' lacks its ${_language} and sh blocks")
  endif()
  set(${_code_out} "${CMAKE_MATCH_1}")
  set(${_command_out} "${CMAKE_MATCH_2}")
  file(READ ${CMAKE_CURRENT_LIST_DIR}/${_program_name} _part_program)
  string(REPLACE "\n" ";" _part_lines "${${_code_out}}")
  foreach(_line IN LISTS _part_lines)
    string(STRIP "${_line}" _line)
    if(NOT _line STREQUAL "")
      string(FIND "${_part_program}" "${_line}" _found)
      if(_found LESS 0)
        message(FATAL_ERROR "adoption: ${_program_name} lacks the README line: ${_line}")
      endif()
    endif()
  endforeach()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_program_name} ${WORK_DIR}/${_program_name} COPYONLY)
endmacro()

# The C++ part. The GTK 4 API has a part of its own, "### WebKitGTK 6.0
# (GTK 4)", inside the Integration section; the 4.x lines are the section's
# before it.
file(READ ${SOURCE_DIR}/README.md _readme)
if(WEBKIT_API STREQUAL "6.0")
  set(_heading "### WebKitGTK 6.0 (GTK 4)")
  set(_program_file browser-gtk4.cpp)
else()
  set(_heading "## Integration")
  set(_program_file browser.cpp)
endif()
readme_part("${_heading}" cpp ${_program_file} _code _command)
if(NOT _command MATCHES "^c\\+\\+ ")
  message(FATAL_ERROR "adoption: the README's compile command does not start with c++")
endif()
# The README names the 4.0 package; a 4.1 build is checked with its own.
string(REPLACE "pwmanager-host-4.0" "${_package}" _command "${_command}")
string(REPLACE "${_program_file}" "browser.cpp" _command "${_command}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/${_program_file} ${WORK_DIR}/browser.cpp COPYONLY)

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

# Builds WORK_DIR/<output> with the README's command, with the compiler in
# the place of the command's first word (matched by the regular expression
# _first: "c\\+\\+" or "cc").
function(build_with_readme_command _command _first _compiler _output)
  get_filename_component(_name ${_compiler} NAME)
  string(REGEX REPLACE "^${_first} " "${_compiler} " _this_command "${_command}")
  file(WRITE ${WORK_DIR}/build-${_output}.sh
    "set -e\nrm -f a.out\n${_this_command}\nmv a.out ${_output}\n")
  execute_process(COMMAND sh ${WORK_DIR}/build-${_output}.sh WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: the README's compile command failed with ${_name} (${_rc}):\n${_this_command}\n${_out}")
  endif()
endfunction()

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

  build_with_readme_command("${_command}" "c\\+\\+" ${_compiler} browser-${_name})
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


set(_gobject_package pwmanager-gobject-${WEBKIT_API})
if(C_COMPILERS OR PYTHON)
  execute_process(COMMAND pkg-config --exists ${_gobject_package} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: no installed ${_gobject_package}.pc")
  endif()
endif()
set(_c_programs "")
if(C_COMPILERS)
  readme_part("### C" c browser.c _c_code _c_command)
  if(NOT _c_command MATCHES "^cc ")
    message(FATAL_ERROR "adoption: the README's C compile command does not start with cc")
  endif()
  string(REPLACE "pwmanager-gobject-4.0" "${_gobject_package}" _c_command "${_c_command}")
  foreach(_compiler IN LISTS C_COMPILERS)
    get_filename_component(_name ${_compiler} NAME)
    build_with_readme_command("${_c_command}" "cc" ${_compiler} browser-c-${_name})
    list(APPEND _c_programs "${WORK_DIR}/browser-c-${_name}")
  endforeach()
endif()
if(PYTHON)
  readme_part("### Python" python browser.py _python_code _python_command)
  execute_process(COMMAND ${PYTHON} -c "import gi" RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: ${PYTHON} has no PyGObject (python3-gi)")
  endif()
  execute_process(COMMAND pkg-config --variable=typelibdir ${_gobject_package}
    OUTPUT_VARIABLE _typelibdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS ${_typelibdir}/PwManager-${WEBKIT_API}.typelib)
    message(FATAL_ERROR "adoption: no PwManager-${WEBKIT_API}.typelib in '${_typelibdir}'")
  endif()
endif()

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
# Runs a browser with a store of its own.
set(_n 0)
macro(run_browser _what)
  math(EXPR _n "${_n} + 1")
  set(ENV{VESK_PWMANAGER_STORE} ${WORK_DIR}/store-${_n})
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "adoption: ${_what} failed (${_rc})")
  endif()
endmacro()
# The prefix is not one the loader searches; the README says to name it for
# the pkg-config builds. The CMake build carries the library's folder in its
# rpath. The typelib names the library by its file name alone; the loader
# finds it as it does for the C browser.
foreach(_program IN LISTS _programs _c_programs)
  if(_program MATCHES "/cmake-[^/]*/browser$")
    unset(ENV{LD_LIBRARY_PATH})
  else()
    set(ENV{LD_LIBRARY_PATH} ${_libdir})
  endif()
  run_browser(${_program} ${_program})
endforeach()
if(PYTHON)
  set(ENV{LD_LIBRARY_PATH} ${_libdir})
  set(ENV{GI_TYPELIB_PATH} ${_typelibdir})
  run_browser("the Python browser" ${PYTHON} ${WORK_DIR}/browser.py ${WEBKIT_API})
endif()
