# Installs the build into a prefix of its own, then builds browser.cpp
# outside the source tree with the very compile command of the README's
# Integration section (pkg-config from that prefix only) and runs it: the
# program's web view must load the installed extension and get its login
# form filled from the store.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P AdoptionCheck.cmake
foreach(_var BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT ${_var})
    message(FATAL_ERROR "adoption: ${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/home ${WORK_DIR}/store)
set(_prefix ${WORK_DIR}/prefix)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${_prefix}
  RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "adoption: cmake --install failed (${_rc})")
endif()
file(GLOB_RECURSE _pc_files ${_prefix}/*/pwmanager-host.pc)
list(LENGTH _pc_files _pc_count)
if(NOT _pc_count EQUAL 1)
  message(FATAL_ERROR "adoption: expected one installed pwmanager-host.pc, found: ${_pc_files}")
endif()
get_filename_component(_pc_dir ${_pc_files} DIRECTORY)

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

configure_file(${CMAKE_CURRENT_LIST_DIR}/browser.cpp ${WORK_DIR}/browser.cpp COPYONLY)
file(WRITE ${WORK_DIR}/build.sh "set -e\n${_command}\n")
set(ENV{PKG_CONFIG_PATH} ${_pc_dir})
execute_process(COMMAND sh ${WORK_DIR}/build.sh WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT EXISTS ${WORK_DIR}/a.out)
  message(FATAL_ERROR "adoption: the README's compile command failed (${_rc}):\n${_command}")
endif()

# A sealed environment: nothing of the user's settings or store is touched.
set(ENV{HOME} ${WORK_DIR}/home)
set(ENV{XDG_DATA_HOME} ${WORK_DIR}/home/data)
set(ENV{XDG_CACHE_HOME} ${WORK_DIR}/home/cache)
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/home/config)
set(ENV{VESK_PWMANAGER_STORE} ${WORK_DIR}/store)
set(ENV{GSETTINGS_BACKEND} memory)
set(ENV{GIO_USE_VFS} local)
set(ENV{LC_ALL} C)
# The prefix is not one the loader searches; the README says to name it.
execute_process(COMMAND pkg-config --variable=libdir pwmanager-host
  OUTPUT_VARIABLE _libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ENV{LD_LIBRARY_PATH} ${_libdir})
execute_process(COMMAND ${WORK_DIR}/a.out WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE _rc TIMEOUT 60)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "adoption: the program built from the README failed (${_rc})")
endif()
