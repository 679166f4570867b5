# Installed layout: the program folder (program, question bank, tiles,
# settings, bundled character) under lib/talking-parlova, a launcher in bin,
# and a desktop entry with its icon under share.
include(GNUInstallDirs)

set(PARLOVA_INSTALL_PROGRAM_DIR lib/talking-parlova)

# The program and its windows module go in as targets, so that a package
# (and --strip) strips them; everything else in the folder as it lies.
install(TARGETS talking-parlova RUNTIME DESTINATION ${PARLOVA_INSTALL_PROGRAM_DIR})
install(TARGETS talking-parlova-startup talking-parlova-windows LIBRARY DESTINATION ${PARLOVA_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${PARLOVA_PROGRAM_DIR}/ DESTINATION ${PARLOVA_INSTALL_PROGRAM_DIR}
        USE_SOURCE_PERMISSIONS
        REGEX "/talking-parlova$" EXCLUDE
        REGEX "/talking-parlova-(startup|windows)[.]so$" EXCLUDE
        REGEX "/talking-parlova-windows[.]so[.]check$" EXCLUDE)
# The installed module (stripped, for a package) gets its own record of
# size and checksum, which the program checks before loading it.
install(CODE "
  set(_module \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PARLOVA_INSTALL_PROGRAM_DIR}/talking-parlova-windows.so\")
  execute_process(COMMAND \"$<TARGET_FILE:module_checksum>\" \"\${_module}\" \"\${_module}.check\"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR \"Cannot record the checksum of \${_module}\")
  endif()
")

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

# The menu icon is the bundled character at rest, rendered from its own file.
set(_parlova_icon ${CMAKE_BINARY_DIR}/icon/talking-parlova.png)
set(_parlova_character ${PARLOVA_PROGRAM_DIR}/msagent/chars/Parla.acs)
add_custom_command(
  OUTPUT ${_parlova_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:parlova-acs> render ${_parlova_character} RestPose 0 ${_parlova_icon}
  DEPENDS parlova-acs parla_character ${_parlova_character}
  COMMENT "Rendering the menu icon from the bundled character"
  VERBATIM)
add_custom_target(parlova_icon ALL DEPENDS ${_parlova_icon})
install(FILES ${_parlova_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)

set(CPACK_PACKAGE_NAME talking-parlova)
set(CPACK_PACKAGE_VENDOR "Zentra")
set(CPACK_PACKAGE_CONTACT "Zentra <author@zentra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flash-card quiz for the Zentra exam, read aloud by an animated character")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zentra.example/")
set(CPACK_PACKAGE_DESCRIPTION "One question at a time from a section of an encrypted question bank, the
answer on request, Previous, Next, go-to-number and a 30-second auto-next,
all read aloud by an animated character picked from a character file.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries live in its folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/talking-parlova-${PROJECT_VERSION}-Linux/usr/${PARLOVA_INSTALL_PROGRAM_DIR})
# Read at run time, so dpkg-shlibdeps cannot see them: the voices, and the
# fonts the windows are laid out for (Liberation Sans as narrow as the
# layout needs, DejaVu for the rest). The window-system and JPEG plugins come
# with libqt6gui6, the audio back ends with libqt6multimedia6.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng-data, fonts-liberation, fonts-dejavu-core")
include(CPack)
