#!/bin/sh
# The include roots the build gives each target: a header of a layer above (or of another front
# end) must not be reachable, one of the layer's own and of those below must be.
# Usage: layers_test.sh BUILD_DIR
set -u
layers="$1/layers"
status=0
check() {  # target header want(yes|no)
  if [ -e "$layers/$1/$2" ]; then got=yes; else got=no; fi
  if [ "$got" != "$3" ]; then
    echo "$1: $2 reachable: $got, expected $3"
    status=1
  fi
}
# clang-format off
#     target              header                              reachable
check mavrelon_machine    machine/pc.h                        yes
check mavrelon_machine    console/console.h                   no
check mavrelon_machine    frontends/render/render.h           no
check mavrelon_console    machine/pc.h                        yes
check mavrelon_console    windows/windows.h                   no
check mavrelon_app        engine/engine.h                     yes
check mavrelon_app        tools/pic_tool.h                    no
check mavrelon_app        frontends/terminal/terminal.h       no
check mavrelon_tools      app/app.h                           yes
check mavrelon_tools      frontends/render/render.h           no
check mavrelon_render     machine/pc.h                        yes
check mavrelon_render     app/app.h                           no
check mavrelon_terminal   frontends/terminal/terminal.h       yes
check mavrelon_terminal   machine/pc_keys.h                   yes
check mavrelon_terminal   frontends/window/window.h           no
check mavrelon_terminal   frontends/render/render.h           no
check mavrelon_terminal   app/app.h                           no
check mavrelon_terminal   console/console.h                   no
check mavrelon_window     frontends/render/render.h           yes
check mavrelon_window     frontends/terminal/terminal.h       no
check mavrelon_window     app/app.h                           no
check mavrelon_window     tools/pic_tool.h                    no
check mavrelon            app/app.h                           yes
check mavrelon            frontends/terminal/terminal.h       yes
check mavrelon            programs/programs.h                 yes
# clang-format on
exit $status
