# SPDX-License-Identifier: LGPL-2.1-or-later
# The GIR and the typelib of the C interface (namespace PwManager, version
# the WebKitGTK API's), made by g-ir-scanner from the header and the doc
# comments of the sources, with every warning an error. A build with
# sanitizers has none: the scanner's dumper program can't load a library
# built with them.
find_program(PWM_G_IR_SCANNER g-ir-scanner)
find_program(PWM_G_IR_COMPILER g-ir-compiler)
set(_pwm_gi_default OFF)
if(PWM_G_IR_SCANNER AND PWM_G_IR_COMPILER AND NOT SANITIZERS)
  set(_pwm_gi_default ON)
endif()
option(PWM_INTROSPECTION "Build the GIR and typelib of the C interface" ${_pwm_gi_default})
if(NOT PWM_INTROSPECTION)
  return()
endif()
if(NOT PWM_G_IR_SCANNER OR NOT PWM_G_IR_COMPILER)
  message(FATAL_ERROR "PWM_INTROSPECTION needs g-ir-scanner and g-ir-compiler (gobject-introspection)")
endif()

if(PWM_WEBKIT_API STREQUAL "6.0")
  set(_pwm_gi_webkit WebKit-6.0)
else()
  set(_pwm_gi_webkit WebKit2-${PWM_WEBKIT_API})
endif()
set(PWM_GIR_FILE ${CMAKE_CURRENT_BINARY_DIR}/${PWM_GIR_NAME}.gir)
set(PWM_TYPELIB_FILE ${CMAKE_CURRENT_BINARY_DIR}/${PWM_GIR_NAME}.typelib)
set(_pwm_gi_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/gobject/pw-manager.h ${CMAKE_CURRENT_SOURCE_DIR}/gobject/PwManager.cpp)
add_custom_command(OUTPUT ${PWM_GIR_FILE}
  COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER}
    ${PWM_G_IR_SCANNER} --quiet --warn-all --warn-error
    --namespace=PwManager --nsversion=${PWM_WEBKIT_API}
    --identifier-prefix=PwManager --symbol-prefix=pw_manager
    --include=Gio-2.0 --include=${_pwm_gi_webkit}
    --pkg=${PWM_WEBKIT_UI_PC} --pkg-export=${PWM_GOBJECT_PACKAGE}
    --c-include=pw-manager.h
    --library=pwmanager-host-${PWM_WEBKIT_API} --library-path=$<TARGET_FILE_DIR:pwmanager_host>
    --cflags-begin -I${CMAKE_CURRENT_SOURCE_DIR}/gobject -I${PWM_GENERATED_INCLUDE_DIR} --cflags-end
    --output=${PWM_GIR_FILE}
    ${_pwm_gi_sources}
  DEPENDS pwmanager_host ${_pwm_gi_sources}
  COMMENT "Scanning the C interface for ${PWM_GIR_NAME}.gir"
  VERBATIM)
add_custom_command(OUTPUT ${PWM_TYPELIB_FILE}
  COMMAND ${PWM_G_IR_COMPILER} --output=${PWM_TYPELIB_FILE} ${PWM_GIR_FILE}
  DEPENDS ${PWM_GIR_FILE}
  VERBATIM)
add_custom_target(pwmanager_introspection ALL DEPENDS ${PWM_TYPELIB_FILE})

# The API reference, made by gi-docgen from the GIR (every warning an error),
# when gi-docgen is there.
find_program(PWM_GI_DOCGEN gi-docgen)
set(_pwm_docs_default OFF)
if(PWM_GI_DOCGEN)
  set(_pwm_docs_default ON)
endif()
option(PWM_API_DOCS "Make the C interface's API reference with gi-docgen" ${_pwm_docs_default})
if(PWM_API_DOCS)
  if(NOT PWM_GI_DOCGEN)
    message(FATAL_ERROR "PWM_API_DOCS needs gi-docgen")
  endif()
  set(PWM_GI_WEBKIT ${_pwm_gi_webkit})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/gobject/pw-manager.toml.in
    ${CMAKE_CURRENT_BINARY_DIR}/${PWM_GIR_NAME}.toml @ONLY)
  set(PWM_API_DOCS_DIR ${CMAKE_CURRENT_BINARY_DIR}/docs)
  add_custom_command(OUTPUT ${PWM_API_DOCS_DIR}/${PWM_GIR_NAME}/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PWM_API_DOCS_DIR}
    COMMAND ${PWM_GI_DOCGEN} generate --quiet --fatal-warnings
      --config ${CMAKE_CURRENT_BINARY_DIR}/${PWM_GIR_NAME}.toml
      --output-dir ${PWM_API_DOCS_DIR} ${PWM_GIR_FILE}
    DEPENDS ${PWM_GIR_FILE} ${CMAKE_CURRENT_BINARY_DIR}/${PWM_GIR_NAME}.toml
    COMMENT "Making the API reference of ${PWM_GIR_NAME}"
    VERBATIM)
  add_custom_target(pwmanager_api_docs ALL DEPENDS ${PWM_API_DOCS_DIR}/${PWM_GIR_NAME}/index.html)
  # After the GIR's own target: with Makefiles, each target that depends on
  # the GIR would otherwise run the scanner itself, at the same time.
  add_dependencies(pwmanager_api_docs pwmanager_introspection)
endif()
