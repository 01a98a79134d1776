# SPDX-License-Identifier: LGPL-2.1-or-later
# One helper that adds a GoogleTest program and registers its tests with
# CTest under a label (unit, browser or fuzz).
find_package(GTest REQUIRED)
include(GoogleTest)

# pwm_add_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...>
#              [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>])
function(pwm_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # A browser test program exits with 77 when there is no display: skipped.
  set(_skip "")
  if(T_LABEL STREQUAL "browser")
    set(_skip SKIP_RETURN_CODE 77)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${_skip} ENVIRONMENT "${T_ENVIRONMENT}")
endfunction()
