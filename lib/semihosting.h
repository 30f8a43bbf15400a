/*
 * ARM semihosting: requests to a debugger or emulator, made in ARM state with
 * "svc SEMIHOSTING_SVC_IMMEDIATE", the operation in r0 and its argument (a
 * value or the address of a parameter block) in r1; the result comes back in
 * r0. Only the #define lines are for assembly; the C++ helper follows them.
 *
 * A semihosting call made while no debugger or emulator listens goes to the
 * SVC vector, so only test builds and the user-mode entry use them.
 */
#ifndef LIB_SEMIHOSTING_H
#define LIB_SEMIHOSTING_H

#define SEMIHOSTING_SVC_IMMEDIATE 0x123456

#define SEMIHOSTING_SYS_WRITEC 0x03        /* r1: address of one byte to print */
#define SEMIHOSTING_SYS_WRITE0 0x04        /* r1: address of a NUL-terminated text */
#define SEMIHOSTING_SYS_ENTER_SVC 0x17     /* switch to SVC mode from user mode */
#define SEMIHOSTING_SYS_EXIT_EXTENDED 0x20 /* r1: block {reason, status} */
/* Host files (test programs only). Each takes r1 = address of its block. */
#define SEMIHOSTING_SYS_OPEN 0x01  /* {name, mode, name length} -> handle or -1 */
#define SEMIHOSTING_SYS_CLOSE 0x02 /* {handle} -> 0 or -1 */
#define SEMIHOSTING_SYS_WRITE 0x05 /* {handle, data, length} -> bytes not written */
#define SEMIHOSTING_SYS_READ 0x06  /* {handle, buffer, length} -> bytes not read */
#define SEMIHOSTING_OPEN_MODE_RB 1 /* SYS_OPEN modes: read, binary */
#define SEMIHOSTING_OPEN_MODE_WB 5 /*   write (create or truncate), binary */

/* Reason code of SYS_EXIT_EXTENDED: the program ended; the block's second
 * word is its exit status. */
#define SEMIHOSTING_ADP_STOPPED_APPLICATION_EXIT 0x20026

#if defined(__cplusplus) && defined(BOOT_TARGET)
#include <stdint.h>

// One semihosting request. lr is listed as clobbered: when no emulator
// intercepts the call, an SVC taken in SVC mode overwrites it.
inline uint32_t semihosting_call(uint32_t operation, const void* argument) {
  register uint32_t r0 asm("r0") = operation;
  register const void* r1 asm("r1") = argument;
  asm volatile("svc %[imm]"
               : "+r"(r0)
               : "r"(r1), [imm] "i"(SEMIHOSTING_SVC_IMMEDIATE)
               : "memory", "lr");
  return r0;
}
#endif

#endif
