# The Debian packages, one per CPack component:
#   olmavanti           the application, its screens' module and olmavanti-cli
#   olmavanti-postino   the relay, its systemd unit (installed disabled) and its configuration
#   olmavanti-chiave    the agents' tool
# Each carries its own copyright, changelog.Debian.gz and gzipped manual pages; dpkg-shlibdeps
# computes what the binaries link against. `cpack --config build/CPackConfig.cmake` makes all three.
set(_deb ${PROJECT_SOURCE_DIR}/packaging/debian)
set(_deb_generati ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${_deb_generati})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Olmavanti <sviluppo@olmavanti.invalid>" CACHE STRING "package maintainer")

# component -> package name
set(_pacchetto_applicazione olmavanti)
set(_pacchetto_postino olmavanti-postino)
set(_pacchetto_chiave olmavanti-chiave)

install(TARGETS olmavanti-postino RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT postino)
install(TARGETS chiave RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT chiave)
# The relay as a system service. Where Debian keeps units and configuration, whatever the prefix:
# staged installs go through DESTDIR, the package through CPack.
set(_unita ${PROJECT_SOURCE_DIR}/tools/postino/olmavanti-postino.service)
set(_conf_postino ${PROJECT_SOURCE_DIR}/tools/postino/postino.conf)
if(EXISTS ${_unita})
  install(FILES ${_unita} DESTINATION /lib/systemd/system COMPONENT postino)
endif()
if(EXISTS ${_conf_postino})
  install(FILES ${_conf_postino} DESTINATION /etc/olmavanti COMPONENT postino)
  # Kept across upgrades and asked about when the person changed it.
  file(WRITE ${_deb_generati}/postino/conffiles "/etc/olmavanti/postino.conf\n")
  set(CPACK_DEBIAN_POSTINO_PACKAGE_CONTROL_EXTRA ${_deb_generati}/postino/conffiles)
endif()

# Manual pages, section 1, compressed as Debian wants them (no name or time in the gzip header).
function(_pagina_man nome componente)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${nome}.1 ${_deb_generati}/man/${nome}.1 @ONLY)
  execute_process(COMMAND gzip -9 -n -c ${_deb_generati}/man/${nome}.1
                  OUTPUT_FILE ${_deb_generati}/man/${nome}.1.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${_deb_generati}/man/${nome}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${componente})
endfunction()
_pagina_man(olmavanti applicazione)
_pagina_man(olmavanti-cli applicazione)
_pagina_man(olmavanti-postino postino)
_pagina_man(chiave chiave)

# Each package's changelog.Debian.gz and, for the tools, their copyright (the application's, with
# the embedded font, is installed by Pacchetto.cmake). The date is the configure's, or
# SOURCE_DATE_EPOCH's when a release sets it.
string(TIMESTAMP DATA_CHANGELOG "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(_componente applicazione postino chiave)
  set(PACCHETTO_DEB ${_pacchetto_${_componente}})
  set(_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACCHETTO_DEB})
  configure_file(${_deb}/changelog.in ${_deb_generati}/${_componente}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9 -n -c ${_deb_generati}/${_componente}/changelog.Debian
                  OUTPUT_FILE ${_deb_generati}/${_componente}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${_deb_generati}/${_componente}/changelog.Debian.gz DESTINATION ${_doc} COMPONENT ${_componente})
  if(NOT _componente STREQUAL applicazione)
    install(FILES ${_deb}/copyright DESTINATION ${_doc} COMPONENT ${_componente})
  endif()
  if(EXISTS ${_deb}/${PACCHETTO_DEB}.lintian-overrides)
    install(FILES ${_deb}/${PACCHETTO_DEB}.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${PACCHETTO_DEB} COMPONENT ${_componente})
  endif()
  string(TOUPPER ${_componente} _C)
  set(CPACK_DEBIAN_${_C}_PACKAGE_NAME ${PACCHETTO_DEB})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL applicazione postino chiave)
set(CPACK_PACKAGE_NAME olmavanti)
set(CPACK_PACKAGE_VERSION ${OLMAVANTI_VERSIONE})
# The first packaging of each upstream version: <version>-1, as the changelog says.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR Olmavanti)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files under /etc must stay root's and not be writable by others, whatever the umask of the tree.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_APPLICAZIONE_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_APPLICAZIONE_DESCRIPTION "approve the secrets that AI agents ask for
A tray application with which a small group approves, one request at a time,
the items of its Bitwarden-compatible vault that AI agents ask for, through a
relay, with a signed ledger of who may approve what. Includes olmavanti-cli,
which audits the group's ledger, envelopes and release manifests.")
# Besides the libraries the linker sees: what the program loads at run time, the QML modules of
# the screens, the platform plugins, libsecret (QtKeychain opens it by name) and the SVG icon plugin.
set(CPACK_DEBIAN_APPLICAZIONE_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, \
qml6-module-qtquick-dialogs, qt6-qpa-plugins, libqt6svg6, libsecret-1-0")
# A Secret Service and polkit are the desktop's; the package works with any provider.
set(CPACK_DEBIAN_APPLICAZIONE_PACKAGE_RECOMMENDS "gnome-keyring | org.freedesktop.secrets, polkitd")

set(CPACK_DEBIAN_POSTINO_PACKAGE_SECTION net)
set(CPACK_DEBIAN_POSTINO_DESCRIPTION "relay between an Olmavanti group's devices and its agents
Keeps the group's signed ledger, files the pairings of devices and computers,
pushes the agents' key requests and proposals to the devices that may decide
them and hands the signed answers back. The values in an answer are sealed to
the agent's session: the relay never reads them. The systemd service is
installed disabled; enable it once /etc/olmavanti/postino.conf is set.")

set(CPACK_DEBIAN_CHIAVE_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_CHIAVE_DESCRIPTION "ask an Olmavanti group for vault items on behalf of AI agents
The command an agent runs on a computer of the group: it pairs the computer,
asks for vault items and opens the sealed answers, runs a command with granted
values in its environment, sends proposals, and serves the Model Context
Protocol on standard input and output.")

# CPack gives ldconfig scripts to any package with a shared object under /usr/lib/*; the screens'
# module is loaded by path, never through the linker's cache, so they are taken out again.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebSenzaLdconfig.cmake)
include(CPack)
