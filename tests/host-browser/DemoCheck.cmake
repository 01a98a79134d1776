# SPDX-License-Identifier: LGPL-2.1-or-later
# The demo browser's walk-through run twice with one store, as a user runs
# ./scripts/demo --store DIR twice: the first run signs in and saves, and
# leaves pictures of the whole window (address bar included) as the prompt
# asks and with the form filled; the second finds the saved login at the
# same address, says so, and is filled without signing in. Both then
# picture the popup: the site's two accounts, and the strong password.
#
#   cmake -DDEMO=<vesk-demo> -DWORK_DIR=... [-DLAUNCHER=<command;args>] -P DemoCheck.cmake
#
# LAUNCHER runs before the demo (a display of its own, say).
cmake_minimum_required(VERSION 3.24)
foreach(_var DEMO WORK_DIR)
  if(NOT ${_var})
    message(FATAL_ERROR "demo: ${_var} is not set")
  endif()
endforeach()
if("$ENV{DISPLAY}" STREQUAL "" AND "$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  message(STATUS "demo: skipped: no display")
  return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/home)
set(ENV{HOME} ${WORK_DIR}/home)
set(ENV{XDG_DATA_HOME} ${WORK_DIR}/home/data)
set(ENV{XDG_CACHE_HOME} ${WORK_DIR}/home/cache)
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/home/config)
set(ENV{GSETTINGS_BACKEND} memory)
set(ENV{GIO_USE_VFS} local)
set(ENV{LC_ALL} C)

# Width and height of a PNG file, from its header.
function(png_size file out)
  file(READ ${file} _header LIMIT 24 HEX)
  string(SUBSTRING "${_header}" 0 16 _signature)
  if(NOT _signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "demo: ${file} is not a PNG file")
  endif()
  string(SUBSTRING "${_header}" 32 8 _width)
  string(SUBSTRING "${_header}" 40 8 _height)
  math(EXPR _width "0x${_width}")
  math(EXPR _height "0x${_height}")
  set(${out} "${_width}x${_height}" PARENT_SCOPE)
endfunction()

foreach(_run first second)
  execute_process(COMMAND ${LAUNCHER} ${DEMO} --scripted --store ${WORK_DIR}/store
      --screenshot-dir ${WORK_DIR}/${_run}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out_${_run} ERROR_VARIABLE _out_${_run} TIMEOUT 120)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "demo: the ${_run} run failed (${_rc}):\n${_out_${_run}}")
  endif()
  if(NOT _out_${_run} MATCHES "sample site: (http://127.0.0.1:[0-9]+)")
    message(FATAL_ERROR "demo: the ${_run} run names no sample site:\n${_out_${_run}}")
  endif()
  set(_origin_${_run} ${CMAKE_MATCH_1})
endforeach()

if(NOT _out_first MATCHES "the save prompt asks" OR _out_first MATCHES "already holds")
  message(FATAL_ERROR "demo: the first run did not sign in and save:\n${_out_first}")
endif()
if(NOT _origin_second STREQUAL _origin_first)
  message(FATAL_ERROR "demo: the second run served the site at ${_origin_second}, not ${_origin_first}")
endif()
if(NOT _out_second MATCHES "already holds the login of \"alice\" for ${_origin_first}"
    OR _out_second MATCHES "the save prompt asks|sign in as")
  message(FATAL_ERROR "demo: the second run did not find the saved login:\n${_out_second}")
endif()

# The pictures are of the window (900 x 640 by default), not just the page.
# Each run also pictures the popup: both accounts at the login form, and
# the offer of a strong password at the sign-up form.
foreach(_run first second)
  foreach(_say "popup at the control shows \"alice\", \"bob\""
      "popup at the control shows \"Use a strong password\"")
    string(FIND "${_out_${_run}}" "${_say}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "demo: the ${_run} run did not show the ${_say}:\n${_out_${_run}}")
    endif()
  endforeach()
endforeach()
foreach(_picture first/save-prompt.png first/filled-form.png second/filled-form.png
    first/account-list.png first/strong-password.png second/account-list.png
    second/strong-password.png)
  if(NOT EXISTS ${WORK_DIR}/${_picture})
    message(FATAL_ERROR "demo: no ${_picture}")
  endif()
  png_size(${WORK_DIR}/${_picture} _size)
  if(NOT _size STREQUAL "900x640")
    message(FATAL_ERROR "demo: ${_picture} is ${_size}, not the whole 900x640 window")
  endif()
endforeach()
if(EXISTS ${WORK_DIR}/second/save-prompt.png)
  message(FATAL_ERROR "demo: the second run showed a save prompt")
endif()
