# Run by make install: writes the desktop entry with the program's installed path (a launcher's
# PATH may not hold a PREFIX such as ~/.local/bin), and installs it under share/applications.
# Given MAVRELON_DESKTOP_IN (the template) and MAVRELON_DESKTOP_DIR (a folder of the build to
# write it in); CMAKE_INSTALL_PREFIX is the prefix being installed to.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(program "${prefix}/bin/mavrelon")
# TryExec is a plain string value: only its backslashes are escaped.
string(REPLACE "\\" "\\\\" MAVRELON_TRY_EXEC "${program}")
# Exec is a command line: a path with a reserved character is quoted, with " ` $ and \ escaped
# inside the quotes, % doubled; then the string value's own escaping doubles each backslash.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" MAVRELON_EXEC "${exec}")
# One file per prefix, so that two installs at once do not write the same file.
string(MD5 tag "${prefix}")
set(entry "${MAVRELON_DESKTOP_DIR}/${tag}/mavrelon.desktop")
configure_file("${MAVRELON_DESKTOP_IN}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${prefix}/share/applications" TYPE FILE FILES "${entry}")
