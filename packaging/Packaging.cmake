# Install rules and the Debian package (cpack -G DEB in the build directory).
include(GNUInstallDirs)

set(PARRY_APP_ID io.github.parry.Parry)

install(TARGETS parry RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/parry.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${PARRY_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The window's own icon images, so the menu shows the same pixels.
foreach(size 16 32)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/parry-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME parry.png)
endforeach()

set(CPACK_PACKAGE_NAME parry)
set(CPACK_PACKAGE_VENDOR "Parry developers")
set(CPACK_PACKAGE_CONTACT "Parry developers <parry@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reaction game: block a cartoon boxer's punches and kicks")
set(CPACK_PACKAGE_DESCRIPTION
    "A cartoon boxer throws a repeating cycle of punches and kicks; a second\n\
before each blow a red target shows on the attacking limb, and the player\n\
blocks by pressing it with the left mouse button. Rounds last 20 clock ticks.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from the binary itself; the rest is what Qt loads at run
# time: the X11 platform plugin and a font with Cyrillic for the captions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
# The beeps go through libpulse (found by shlibdeps) to a PulseAudio server,
# which desktops run as PulseAudio itself or PipeWire's pulse service; without
# one the game is silent.
# Qt's Wayland plugin gives a Wayland session the game's own native window;
# without it the game runs there through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-wayland")

include(CPack)
