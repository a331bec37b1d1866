# Installation and the Debian package. `cmake --install` puts the program, its desktop entry,
# AppStream metainfo and licences where a Debian system expects them (the icon and the polkit
# action are installed by their own modules); `cpack -G DEB` makes the package.
include(GNUInstallDirs)

install(TARGETS olmavanti olmavanti-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The screens' module, in the program's private folder (looked up as ../lib/olmavanti).
if(TARGET olmavanti_schermi)
  install(TARGETS olmavanti_schermi LIBRARY DESTINATION lib/olmavanti)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/linux/olmavanti.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The release date is the day of the configure; a release sets SOURCE_DATE_EPOCH.
string(TIMESTAMP OLMAVANTI_DATA_RILASCIO "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/assets/linux/org.olmavanti.olmavanti.metainfo.xml
               ${PROJECT_BINARY_DIR}/org.olmavanti.olmavanti.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/org.olmavanti.olmavanti.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/linux/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A test-only variant of the entry point that reports a newer version, for the end-to-end update
# test: the same libraries, only the version it says differs. Never installed.
add_executable(olmavanti-prova-nuova ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(olmavanti-prova-nuova PRIVATE olmavanti_ui olmavanti_app)
target_compile_definitions(olmavanti-prova-nuova PRIVATE OLMAVANTI_VERSIONE_PROGRAMMA="99.0.0")
set_target_properties(olmavanti-prova-nuova PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
                                                       EXCLUDE_FROM_ALL TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME olmavanti)
set(CPACK_PACKAGE_VERSION ${OLMAVANTI_VERSIONE})
set(CPACK_PACKAGE_VENDOR Olmavanti)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "approve the secrets that AI agents ask for")
set(CPACK_PACKAGE_DESCRIPTION
    "A tray application with which a small group approves, one request at a time, the items of\n\
its Bitwarden-compatible vault that AI agents ask for, through a relay, with a signed ledger\n\
of who may approve what.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Olmavanti <sviluppo@olmavanti.invalid>" CACHE STRING "package maintainer")
# The libraries the program links against, as dpkg-shlibdeps finds them; then what it loads at
# run time and no linker sees: the QML modules of the screens, the platform plugins, libsecret
# (QtKeychain opens it by name) and the SVG icon plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, \
qml6-module-qtquick-dialogs, qt6-qpa-plugins, libqt6svg6, libsecret-1-0")
# A Secret Service and polkit are the desktop's; the package works with any provider.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | org.freedesktop.secrets, polkitd")
include(CPack)
