# One place for the compiler settings every target of the project shares.
#
# Pictures are compared byte for byte, so floating point must stay plain IEEE double
# arithmetic: no contraction into fused multiply-add, no fast-math, no flush-to-zero.

function(mavrelon_set_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wpedantic -ffp-contract=off -fno-fast-math)
  if(MAVRELON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# Sanitizers apply to everything, libraries and tests alike, so they are set globally.
if(MAVRELON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A static library built from every .cpp of a folder (and its private/ part).
function(mavrelon_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/private/*.cpp)
  add_library(${name} STATIC ${sources})
  mavrelon_set_options(${name})
endfunction()

# Test code is built at -O2 in release builds: g++ 12 at -O3 reports false -Wrestrict and
# -Warray-bounds faults inside std::string and std::vector, and tests gain nothing from -O3.
function(mavrelon_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
endfunction()

# One GoogleTest executable per test folder, built from every *_test.cpp in it.
function(mavrelon_test_folder name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  mavrelon_set_options(${name})
  mavrelon_test_optimisation(${name})
  target_link_libraries(${name} PRIVATE mavrelon_test_support ${ARGN} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
