# make install: the programs, the desktop entry, its icon and the manual pages under CMAKE_INSTALL_PREFIX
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
# The desktop entry names the program by the path it is installed to, known only at install time.
install(CODE "set(MAVRELON_DESKTOP_IN \"${PROJECT_SOURCE_DIR}/src/programs/mavrelon.desktop\")
set(MAVRELON_DESKTOP_DIR \"${CMAKE_BINARY_DIR}/applications\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake)
install(FILES ${MAVRELON_ICON} DESTINATION share/icons/hicolor/128x128/apps)

# mavrelon --version, and the manual pages' headers.
target_compile_definitions(mavrelon PRIVATE MAVRELON_VERSION="${PROJECT_VERSION}")
include(${CMAKE_CURRENT_LIST_DIR}/manual.cmake)
