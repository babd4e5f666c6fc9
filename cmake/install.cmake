# make install: the programs, the desktop entry and its icon under CMAKE_INSTALL_PREFIX
# (make sets it from PREFIX, /usr/local by default). The icon is a picture the program's own
# renderer makes at build time (mavrelon-screens icon); it is not kept in the repository.
set(MAVRELON_ICON ${CMAKE_BINARY_DIR}/icons/mavrelon.png)
add_custom_command(
  OUTPUT ${MAVRELON_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
  COMMAND mavrelon-screens icon ${MAVRELON_ICON}
  DEPENDS mavrelon-screens
  COMMENT "Drawing the desktop icon with the screen renderer"
  VERBATIM)
add_custom_target(mavrelon_icon ALL DEPENDS ${MAVRELON_ICON})

install(TARGETS mavrelon mavrelon-render mavrelon-pic RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/src/programs/mavrelon.desktop DESTINATION share/applications)
install(FILES ${MAVRELON_ICON} DESTINATION share/icons/hicolor/128x128/apps)
