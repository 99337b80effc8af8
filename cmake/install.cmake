# Installation and the Debian package. Programs go to bin, keyWarden's own libraries (the
# platform library, tapShim and the touch drivers) to lib/keywarden, which the programs find
# through their run path; help pages to share/keywarden, and the desktop entry, icon, autostart
# entry and manual pages where a desktop looks for them.
set(kw_private_libdir lib/keywarden)

foreach(program devhost kwreg touchfeed kwshell keyRouter keyWarden macroplay rotate)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${kw_private_libdir}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

foreach(library platform tapShim simtouch evdevtouch)
  if(TARGET ${library})
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${library} LIBRARY DESTINATION ${kw_private_libdir} NAMELINK_SKIP)
  endif()
endforeach()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/keywarden-session DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB kw_help_pages ${PROJECT_SOURCE_DIR}/settings/help/*.htm)
if(kw_help_pages)
  install(FILES ${kw_help_pages} DESTINATION ${CMAKE_INSTALL_DATADIR}/keywarden)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/keywarden.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/keywarden.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

file(GLOB kw_man_pages ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${kw_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The autostart entry belongs in /etc/xdg/autostart for a /usr installation (desktops read
# only $XDG_CONFIG_DIRS, /etc/xdg by default) and in PREFIX/etc/xdg/autostart otherwise. The
# prefix is only known at install time: a package is staged with DESTDIR and prefix /usr.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(kw_autostart_dir \"/etc/xdg/autostart\")
  else()
    set(kw_autostart_dir \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL DESTINATION \"\${kw_autostart_dir}\" TYPE FILE
       FILES \"${PROJECT_SOURCE_DIR}/packaging/keywarden-session.desktop\")
")

# The Debian package (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keywarden)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "keyWarden developers <keywarden@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hardware buttons with per-application meanings")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "keyWarden gives a device's hardware buttons new meanings per application: a short\npress, a double click and a hold each perform an action (keys, system functions,\nprograms, documents, key sequences or recorded tap macros). It runs on X11 through\nits own small platform layer; keyWarden is its settings program.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# Message boxes use xmessage; documents and help pages open with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "x11-utils, xdg-utils")
# Staged with DESTDIR under prefix /usr, so that the autostart entry lands in /etc/xdg.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
