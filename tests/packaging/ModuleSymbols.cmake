# SPDX-License-Identifier: LGPL-2.1-or-later
# What libpwmanager.so exports: WebKit's entry point and the riscos classes,
# and nothing of the platform layer, whose C names (_swix, xos..., the
# C library's __riscosify and friends) could meet a browser's own. The
# browser-side library keeps the platform layer to itself as well.
#
#   cmake -DMODULE=libpwmanager.so [-DHOST_LIBRARY=libpwmanager-host-4.0.so]
#         -P ModuleSymbols.cmake
cmake_minimum_required(VERSION 3.24)
if(NOT MODULE)
  message(FATAL_ERROR "symbols: MODULE is not set")
endif()

# The defined dynamic symbols of a library, one name a line.
function(defined_symbols library out)
  execute_process(COMMAND nm -D --defined-only ${library}
    OUTPUT_VARIABLE _listing RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "symbols: nm failed on ${library}")
  endif()
  string(REGEX REPLACE "[0-9a-f]+ [A-Za-z] " "" _listing "${_listing}")
  string(REPLACE "\n" ";" _listing "${_listing}")
  list(FILTER _listing EXCLUDE REGEX "^$")
  set(${out} "${_listing}" PARENT_SCOPE)
endfunction()

set(_platform_names "^_swix$" "^xos" "^__riscosify$" "^__unixify$" "^__program_name$")

defined_symbols(${MODULE} _module)
# Everything the module exports is WebKit's entry point or of namespace riscos.
set(_foreign ${_module})
list(FILTER _foreign EXCLUDE REGEX "^webkit_web_extension_initialize(_with_user_data)?$")
list(FILTER _foreign EXCLUDE REGEX "^_Z(N|NK|TI|TS|TV)N?6riscos")
if(_foreign)
  string(REPLACE ";" "\n  " _foreign "${_foreign}")
  message(FATAL_ERROR "symbols: the module exports names outside its interface:\n  ${_foreign}")
endif()
# What a browser or a later module may rely on: the entry point and the
# shared classes, those that call the platform layer included.
foreach(_wanted
    "^webkit_web_extension_initialize"
    "^_ZN6riscos12SecureStringC"
    "^_ZN6riscos8PasswordC"
    "^_ZNK6riscos3URI"
    "^_ZN6riscos3Log5print"
    "^_ZN6riscos5Utils20canonicaliseFilename"
    "^_ZN6riscos12debug_output")
  set(_found ${_module})
  list(FILTER _found INCLUDE REGEX "${_wanted}")
  if(NOT _found)
    message(FATAL_ERROR "symbols: the module does not export ${_wanted}")
  endif()
endforeach()

set(_libraries ${MODULE})
if(HOST_LIBRARY)
  list(APPEND _libraries ${HOST_LIBRARY})
endif()
foreach(_library IN LISTS _libraries)
  defined_symbols(${_library} _names)
  foreach(_platform IN LISTS _platform_names)
    set(_found ${_names})
    list(FILTER _found INCLUDE REGEX "${_platform}")
    if(_found)
      message(FATAL_ERROR "symbols: ${_library} exports the platform layer's ${_found}")
    endif()
  endforeach()
endforeach()
list(LENGTH _module _count)
message(STATUS "symbols: the module exports ${_count} names, none of the platform layer")
