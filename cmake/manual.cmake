# The manual pages, made at build time from their frames (docs/man/*.1.in), the README and the
# programs' own --help by docs/man/make_manpage.py, so that none of the three can say otherwise
# than the others; make install puts them under share/man/man1.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(MAVRELON_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(MAVRELON_MAN_PAGES)
foreach(program mavrelon mavrelon-render mavrelon-pic)
  set(page ${MAVRELON_MAN_DIR}/${program}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MAVRELON_MAN_DIR}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/docs/man/make_manpage.py
            ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in ${page} --readme ${PROJECT_SOURCE_DIR}/README.md
            --bin $<TARGET_FILE_DIR:${program}> --version ${PROJECT_VERSION}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/make_manpage.py ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in
            ${PROJECT_SOURCE_DIR}/README.md ${program}
    COMMENT "Making the manual page ${program}(1)"
    VERBATIM)
  list(APPEND MAVRELON_MAN_PAGES ${page})
endforeach()
add_custom_target(mavrelon_manpages ALL DEPENDS ${MAVRELON_MAN_PAGES})
install(FILES ${MAVRELON_MAN_PAGES} DESTINATION share/man/man1)
