# Installation. Every program and keyWarden's own libraries (the platform library, tapShim and
# the touch drivers) go to lib/keywarden, where the programs find the libraries through their run
# path and the device host finds the programs beside itself. Generic names (devhost, rotate,
# macroplay, touchfeed) would clash with other software in bin, so bin holds only links whose
# names say whose they are. Help pages go to share/keywarden; the desktop entry, icon, autostart
# entry and manual pages where a desktop looks for them. scripts/package makes the Debian package.
set(kw_private_libdir lib/keywarden)

foreach(program devhost kwreg touchfeed kwshell keyRouter keyWarden macroplay rotate)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${program} RUNTIME DESTINATION ${kw_private_libdir})
  endif()
endforeach()

foreach(library platform tapShim simtouch evdevtouch)
  if(TARGET ${library})
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${library} LIBRARY DESTINATION ${kw_private_libdir} NAMELINK_SKIP)
  endif()
endforeach()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/keywarden-session DESTINATION ${kw_private_libdir})

# bin name -> program in lib/keywarden, as relative links made here and installed as links.
set(kw_bin_links keyWarden=keyWarden keyRouter=keyRouter keywarden-session=keywarden-session
    keywarden-reg=kwreg keywarden-macroplay=macroplay)
set(kw_link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${kw_link_dir})
cmake_path(RELATIVE_PATH kw_private_libdir BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
           OUTPUT_VARIABLE kw_bin_to_lib)
foreach(pair ${kw_bin_links})
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 program)
  file(CREATE_LINK ${kw_bin_to_lib}/${program} ${kw_link_dir}/${name} SYMBOLIC)
  install(FILES ${kw_link_dir}/${name} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

file(GLOB kw_help_pages ${PROJECT_SOURCE_DIR}/settings/help/*.htm)
if(kw_help_pages)
  install(FILES ${kw_help_pages} DESTINATION ${CMAKE_INSTALL_DATADIR}/keywarden)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/keywarden.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/keywarden.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# GNOME Shell finds the extension there for every user; each enables it once. Two variants:
# 43–44 load scripts, 45 and later modules; both run the one reporter.js.
set(kw_shell_extensions ${PROJECT_SOURCE_DIR}/packaging/gnome-shell)
install(DIRECTORY ${kw_shell_extensions}/keywarden@quillworx.example
                  ${kw_shell_extensions}/keywarden45@quillworx.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
install(FILES ${kw_shell_extensions}/keywarden@quillworx.example/reporter.js
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/keywarden45@quillworx.example)

# KWin (KDE Plasma) grants its window list and fake input only to programs whose installed
# desktop entry names them in X-KDE-Wayland-Interfaces, matched against the program's path: one
# hidden entry for each program that needs them, naming the program where it is installed
# (known at install time, like the autostart folder below).
install(CODE "
  foreach(kw_program devhost keyRouter keyWarden)
    set(kw_interfaces org_kde_plasma_window_management)
    if(kw_program STREQUAL devhost)
      string(APPEND kw_interfaces \",org_kde_kwin_fake_input\")
    endif()
    set(kw_entry \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/keywarden-\${kw_program}-grant.desktop\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${kw_entry}\")
    file(WRITE \"\$ENV{DESTDIR}\${kw_entry}\" \"[Desktop Entry]
Type=Application
Name=keyWarden \${kw_program}
Comment=Lets KWin grant keyWarden's \${kw_program} the interfaces it needs
Exec=\${CMAKE_INSTALL_PREFIX}/${kw_private_libdir}/\${kw_program}
NoDisplay=true
X-KDE-Wayland-Interfaces=\${kw_interfaces}
\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kw_entry}\")
  endforeach()
")

# Manual pages for the names in bin; the two tools there carry the package's prefix.
install(FILES ${PROJECT_SOURCE_DIR}/man/keyWarden.1 ${PROJECT_SOURCE_DIR}/man/keyRouter.1
              ${PROJECT_SOURCE_DIR}/man/keywarden-session.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/kwreg.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        RENAME keywarden-reg.1)
install(FILES ${PROJECT_SOURCE_DIR}/man/macroplay.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        RENAME keywarden-macroplay.1)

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
