# Install rules: the extension module where browsers load it from, the
# browser-side library with its headers and pkg-config file, and the tools.
set(PWM_INSTALL_EXTENSION_DIR ${CMAKE_INSTALL_LIBDIR}/vesk/web-extensions)

if(TARGET pwmanager)
  install(TARGETS pwmanager LIBRARY DESTINATION ${PWM_INSTALL_EXTENSION_DIR})
endif()

install(TARGETS pwmanager_host
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS pwmanager-store vesk-demo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

list(TRANSFORM PWM_HOST_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/host/)
install(FILES ${PWM_HOST_PUBLIC_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pwmanager/host)
# The headers above include these from the shared classes.
install(FILES
  ${PROJECT_SOURCE_DIR}/shared/Export.h
  ${PROJECT_SOURCE_DIR}/shared/GRefPtr.h
  ${PROJECT_SOURCE_DIR}/shared/Protocol.h
  ${PROJECT_SOURCE_DIR}/shared/SecureString.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pwmanager/shared)

set(PWM_PC_WEBKIT webkit2gtk-${PWM_WEBKIT_API})
# The prefix is found from where the .pc file lies, so that the file is right
# for the prefix given at install time (cmake --install --prefix, DESTDIR)
# and not only for the one chosen when the build was configured.
file(RELATIVE_PATH PWM_PC_PREFIX_FROM_PCFILEDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PWM_PC_PREFIX_FROM_PCFILEDIR "${PWM_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/pwmanager-host.pc.in
  ${PROJECT_BINARY_DIR}/pwmanager-host.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pwmanager-host.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
