# Installation and the Debian packages. `cmake --install` puts the program, its desktop entry,
# AppStream metainfo and licences where a Debian system expects them (the icon and the polkit
# action are installed by their own modules); Debian.cmake adds the relay and the agents' tool
# and makes the packages.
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

include(${CMAKE_CURRENT_LIST_DIR}/Debian.cmake)
