# Flags of the target world: the code inside the boot image.
#
# ARM state, freestanding, no exceptions/RTTI/static constructors, position
# independent with every symbol hidden (so data is reached PC-relatively and the
# compiler makes no GOT of its own), no libgcc and no C library.

set(BOOT_ARCH "armv7-a" CACHE STRING "Instruction set of the compiled code: armv7-a, armv5te or armv4")
set_property(CACHE BOOT_ARCH PROPERTY STRINGS armv7-a armv5te armv4)
set(BOOT_CONSOLE "none" CACHE STRING "Boot program character output: none or semihosting (tests only)")
set_property(CACHE BOOT_CONSOLE PROPERTY STRINGS none semihosting)

if(NOT BOOT_ARCH MATCHES "^(armv7-a|armv5te|armv4)$")
  message(FATAL_ERROR "BOOT_ARCH must be armv7-a, armv5te or armv4 (got '${BOOT_ARCH}')")
endif()
if(NOT BOOT_CONSOLE MATCHES "^(none|semihosting)$")
  message(FATAL_ERROR "BOOT_CONSOLE must be none or semihosting (got '${BOOT_CONSOLE}')")
endif()

set(BOOT_TARGET_COMMON_FLAGS
  -marm -march=${BOOT_ARCH} -mfloat-abi=soft
  -ffreestanding -nostdlib -fno-builtin
  -fpie -fvisibility=hidden
  -ffunction-sections -fdata-sections -fno-common
  -mno-unaligned-access
  # Never turn loops into calls of memcpy/memset: the string routines would
  # call themselves, and the decoder's copy loops would get slower.
  -fno-tree-loop-distribute-patterns
  -O2 -g
  -Wall -Wextra
)
set(BOOT_TARGET_CXX_FLAGS
  -std=gnu++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-use-cxa-atexit -fno-asynchronous-unwind-tables -fno-unwind-tables
)

add_compile_options(
  ${BOOT_TARGET_COMMON_FLAGS}
  "$<$<COMPILE_LANGUAGE:CXX>:${BOOT_TARGET_CXX_FLAGS}>"
)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/target_visibility.h>")
add_compile_definitions(BOOT_TARGET=1)
set(BOOT_WORLD target)
if(BOOT_CONSOLE STREQUAL "semihosting")
  add_compile_definitions(BOOT_CONSOLE_SEMIHOSTING=1)
endif()
if(BOOT_ARCH STREQUAL "armv4")
  add_compile_definitions(BOOT_ARCH_ARMV4=1)
endif()

# boot_add_arm_test_program(NAME SOURCE...): a bare-metal test program for
# real ARM cores (run in QEMU by the host worlds' tests): the start code and
# link script of tests/runtime/arm, linked at 0 and position independent, and
# also written as a flat binary NAME.bin for QEMU's loader.
function(boot_add_arm_test_program name)
  set(link_script ${BOOT_SOURCE_ROOT}/tests/runtime/arm/link.ld)
  add_executable(${name} ${BOOT_SOURCE_ROOT}/tests/runtime/arm/startup.S ${ARGN})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${link_script})
  target_link_options(${name} PRIVATE
    -nostdlib -nostartfiles -static -Wl,--gc-sections -Wl,-T,${link_script})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin
    VERBATIM)
endfunction()
