# One place for the compiler settings every target of the project shares.
#
# Pictures are compared byte for byte, so floating point must stay plain IEEE double
# arithmetic: no contraction into fused multiply-add, no fast-math, no flush-to-zero.

function(mavrelon_set_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wpedantic -ffp-contract=off -fno-fast-math)
  if(MAVRELON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  mavrelon_layer_includes(${target} ${ARGN})
endfunction()

# Which folders of src/ the code of each folder may include, lowest layer first: a layer sees
# itself and what lies below it, never what lies above. Sources are included as "layer/file.h"
# (e.g. "machine/pc.h", "frontends/render/render.h"), so each target gets an include root of its
# own holding links to just the folders its layer may see, and an upward include fails to
# compile. A front end is a layer of its own (frontends/NAME): it sees the machine and, for the
# ones that show pixels, the renderer, never another front end or the application. Only the
# programs see the application and a front end together. Code outside src/ (tests, benchmarks,
# fuzz targets) sees everything. A new folder of src/ needs a line here.
# clang-format off
#                                     folder                may include
set(MAVRELON_LAYER_machine            machine)
set(MAVRELON_LAYER_console            console machine)
set(MAVRELON_LAYER_windows            windows console machine)
set(MAVRELON_LAYER_forms              forms windows console machine)
set(MAVRELON_LAYER_graphics           graphics machine)
set(MAVRELON_LAYER_engine             engine console graphics machine)
set(MAVRELON_LAYER_app                app engine forms windows console graphics machine)
set(MAVRELON_LAYER_tools              tools app engine forms windows console graphics machine)
set(MAVRELON_LAYER_frontends/render   frontends/render machine)
set(MAVRELON_LAYER_frontends/terminal frontends/terminal machine)
set(MAVRELON_LAYER_frontends/window   frontends/window frontends/render machine)
set(MAVRELON_LAYER_frontends/browser  frontends/browser frontends/render machine)
set(MAVRELON_LAYER_programs           programs frontends/terminal frontends/window frontends/browser
                                      frontends/render tools app engine forms windows console graphics machine)
# clang-format on

# mavrelon_layer_includes(target [layers...]): the include root of the target's folder, plus
# what the layers named may see.
function(mavrelon_layer_includes target)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(where MATCHES "^\\.\\.")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    return()
  endif()
  # The layer is the folder's first part, or its first two where the table has a line for them
  # (frontends/terminal).
  string(REGEX MATCH "^[^/]+(/[^/]+)?" layer "${where}")
  if(NOT DEFINED MAVRELON_LAYER_${layer})
    string(REGEX MATCH "^[^/]+" layer "${where}")
  endif()
  if(NOT DEFINED MAVRELON_LAYER_${layer})
    message(FATAL_ERROR "src/${where}: no line for folder '${layer}' in the layer table of cmake/options.cmake")
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  set(folders ${MAVRELON_LAYER_${layer}})
  foreach(extra ${ARGN})
    list(APPEND folders ${MAVRELON_LAYER_${extra}})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# Sanitizers apply to everything, libraries and tests alike, so they are set globally.
if(MAVRELON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer, for the worker pool and the engine's threads; it cannot share a build with the
# sanitizers above.
if(MAVRELON_TSAN)
  if(MAVRELON_SANITIZE)
    message(FATAL_ERROR "MAVRELON_TSAN and MAVRELON_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A static library built from every .cpp of a folder (and its private/ part).
function(mavrelon_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/private/*.cpp)
  add_library(${name} STATIC ${sources})
  mavrelon_set_options(${name})
endfunction()

# Test code is built without optimisation in every build: the code under test keeps its own
# flags, the tests' own code (mostly GoogleTest's templates) gains nothing from optimising and
# compiles in about half the time; g++ 12 at -O3 also reports false -Wrestrict and -Warray-bounds
# faults inside std::string and std::vector.
function(mavrelon_test_optimisation target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# One GoogleTest executable per test folder, built from every *_test.cpp in it.
function(mavrelon_test_folder name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # The files of a folder compiled together, a few at a time: GoogleTest's headers, most of a
  # test file's compile time, are read once per batch instead of once per file.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  mavrelon_set_options(${name})
  mavrelon_test_optimisation(${name})
  target_link_libraries(${name} PRIVATE mavrelon_test_support ${ARGN} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
