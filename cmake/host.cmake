# Flags of the host world: unit tests, fuzz targets, tools and benchmarks.
#
#   BOOT_SANITIZE  build with AddressSanitizer and UBSan (the default for tests)
#   BOOT_FUZZ      build the libFuzzer targets (needs clang)
#   BOOT_HOST_M32  build for i386, so that firmware-facing code sees the 32-bit
#                  layouts of the target
#   BOOT_BENCH     build the benchmarks, optimised and without sanitizers
#   BOOT_BUILD_ROOT  the folder of the target-world trees whose images the QEMU tests boot

option(BOOT_SANITIZE "Build host code with ASan and UBSan" ON)
option(BOOT_BENCH "Build the benchmarks (optimised, no sanitizers)" OFF)
option(BOOT_FUZZ "Build libFuzzer targets" OFF)
option(BOOT_HOST_M32 "Build host code for i386" OFF)
set(BOOT_BUILD_ROOT "${CMAKE_SOURCE_DIR}/build" CACHE PATH "Folder holding the target-world trees (arm-<arch>-<console>) that the QEMU tests boot")

# Which host world this tree is; tests/ and bench/ register only what belongs to it:
#   host    unit tests, tools and QEMU tests (x86-64, sanitized)
#   host32  unit tests of firmware-facing code with the target's 32-bit layouts
#   fuzz    libFuzzer targets (clang)
#   bench   benchmarks (optimised)
if(BOOT_FUZZ)
  set(BOOT_WORLD fuzz)
elseif(BOOT_HOST_M32)
  set(BOOT_WORLD host32)
elseif(BOOT_BENCH)
  set(BOOT_WORLD bench)
  set(BOOT_SANITIZE OFF)
else()
  set(BOOT_WORLD host)
endif()

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_definitions(BOOT_HOST=1)
add_compile_options(-Wall -Wextra -g)
if(BOOT_BENCH)
  add_compile_options(-O2)
endif()

if(BOOT_HOST_M32)
  add_compile_options(-m32 -malign-double)
  add_link_options(-m32)
endif()

if(BOOT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

enable_testing()

if(BOOT_HOST_M32)
  # Debian ships GoogleTest as sources too; build them for i386 here.
  if(NOT TARGET gtest)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(BOOT_GTEST_LIBS gtest gtest_main gmock)
else()
  find_package(GTest REQUIRED)
  set(BOOT_GTEST_LIBS GTest::gtest GTest::gtest_main GTest::gmock)
endif()
include(GoogleTest)

# boot_optimised(TARGET): builds TARGET like the bench world does, optimised
# and without the sanitizers of the tree (for tools that users run, such as
# xz-single, in the sanitized host world).
function(boot_optimised target)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -Wall -Wextra -g -O2)
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
endfunction()
