# SPDX-License-Identifier: LGPL-2.1-or-later
# Install rules: the extension module where browsers load it from, the
# browser-side library with its public headers, its pkg-config file and its
# CMake package, and the tools. Every name that a 4.0 and a 4.1 build would
# share carries the WebKit API (see PWM_INSTALL_* in the top CMakeLists), so
# both can be installed into one prefix; only the store tool, which reads
# the same store either way, has one name (PWM_INSTALL_TOOLS=OFF leaves it
# to the other build).
include(CMakePackageConfigHelpers)

option(PWM_INSTALL_TOOLS "Install the store tool pwmanager-store" ON)

if(TARGET pwmanager)
  install(TARGETS pwmanager LIBRARY DESTINATION ${PWM_INSTALL_EXTENSION_DIR})
endif()

install(TARGETS pwmanager_host EXPORT PwmHostTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS vesk-demo RUNTIME DESTINATION ${PWM_INSTALL_LIBEXEC_DIR})
if(PWM_INSTALL_TOOLS)
  install(TARGETS pwmanager-store RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

list(TRANSFORM PWM_HOST_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/host/)
install(FILES ${PWM_HOST_PUBLIC_HEADERS} DESTINATION ${PWM_INSTALL_INCLUDE_DIR}/host)
# The C interface: one header, which includes WebKitVersion.h below.
install(FILES ${PROJECT_SOURCE_DIR}/host/gobject/pw-manager.h DESTINATION ${PWM_INSTALL_INCLUDE_DIR})
# The headers above include these from the shared classes.
install(FILES
  ${PROJECT_SOURCE_DIR}/shared/Export.h
  ${PROJECT_SOURCE_DIR}/shared/GRefPtr.h
  ${PROJECT_SOURCE_DIR}/shared/Protocol.h
  ${PROJECT_SOURCE_DIR}/shared/SecureString.h
  ${PROJECT_SOURCE_DIR}/shared/WebKitApi.h
  ${PWM_GENERATED_INCLUDE_DIR}/shared/WebKitVersion.h
  DESTINATION ${PWM_INSTALL_INCLUDE_DIR}/shared)

# pkg-config. The prefix is found from where the .pc file lies, so that the
# file is right for the prefix given at install time (cmake --install
# --prefix, DESTDIR) and not only for the one chosen when the build was
# configured.
file(RELATIVE_PATH PWM_PC_PREFIX_FROM_PCFILEDIR
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PWM_PC_PREFIX_FROM_PCFILEDIR "${PWM_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/pwmanager-host.pc.in
  ${PROJECT_BINARY_DIR}/${PWM_HOST_PACKAGE}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${PWM_HOST_PACKAGE}.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The C interface's own, without the C++ flags: pwmanager-gobject-4.0.
configure_file(${PROJECT_SOURCE_DIR}/cmake/pwmanager-gobject.pc.in
  ${PROJECT_BINARY_DIR}/${PWM_GOBJECT_PACKAGE}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${PWM_GOBJECT_PACKAGE}.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Introspection: the GIR where g-ir-scanner looks for it to build other
# GIRs on it, the typelib where GObject introspection's loader does
# (girdir and typelibdir of the C pkg-config file).
if(TARGET pwmanager_introspection)
  install(FILES ${PWM_GIR_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/gir-1.0)
  install(FILES ${PWM_TYPELIB_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/girepository-1.0)
endif()
if(TARGET pwmanager_api_docs)
  install(DIRECTORY ${PWM_API_DOCS_DIR}/${PWM_GIR_NAME} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pwmanager-${PWM_WEBKIT_API})
endif()

# The CMake package: find_package(pwmanager-host-4.0) gives the target
# pwmanager::host and the variable PWMANAGER_EXTENSION_DIR.
set(_pwm_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${PWM_HOST_PACKAGE})
install(EXPORT PwmHostTargets
  NAMESPACE pwmanager::
  FILE ${PWM_HOST_PACKAGE}-targets.cmake
  DESTINATION ${_pwm_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pwmanager-host-config.cmake.in
  ${PROJECT_BINARY_DIR}/${PWM_HOST_PACKAGE}-config.cmake
  INSTALL_DESTINATION ${_pwm_cmake_dir}
  PATH_VARS PWM_INSTALL_EXTENSION_DIR)
# 0.x releases make no promise across minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${PWM_HOST_PACKAGE}-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/${PWM_HOST_PACKAGE}-config.cmake
  ${PROJECT_BINARY_DIR}/${PWM_HOST_PACKAGE}-config-version.cmake
  DESTINATION ${_pwm_cmake_dir})
