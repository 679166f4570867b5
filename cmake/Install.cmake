# Installed layout: the program folder (program, question bank, tiles,
# settings, bundled character) under lib/talking-parlova, a launcher in bin,
# and a desktop entry with its icon under share.
include(GNUInstallDirs)

set(PARLOVA_INSTALL_PROGRAM_DIR lib/talking-parlova)

install(DIRECTORY ${PARLOVA_PROGRAM_DIR}/ DESTINATION ${PARLOVA_INSTALL_PROGRAM_DIR}
        USE_SOURCE_PERMISSIONS)

# The launcher names the program folder as installed; it is written at
# install time, so a package gets the package's prefix (/usr).
install(CODE "
  set(PARLOVA_INSTALL_PROGRAM_DIR \"\${CMAKE_INSTALL_PREFIX}/${PARLOVA_INSTALL_PROGRAM_DIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/talking-parlova.in\"
                 \"${CMAKE_BINARY_DIR}/launcher/talking-parlova\" @ONLY)
")
install(PROGRAMS ${CMAKE_BINARY_DIR}/launcher/talking-parlova DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/talking-parlova.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
if(EXISTS ${CMAKE_BINARY_DIR}/icon/talking-parlova.png OR TARGET parlova_icon)
  install(FILES ${CMAKE_BINARY_DIR}/icon/talking-parlova.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()

set(CPACK_PACKAGE_NAME talking-parlova)
set(CPACK_PACKAGE_VENDOR "Zentra")
set(CPACK_PACKAGE_CONTACT "Zentra <author@zentra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flash-card quiz for the Zentra exam, read aloud by an animated character")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng-data, qt6-qpa-plugins, libqt6multimedia6, fonts-dejavu-core")
include(CPack)
