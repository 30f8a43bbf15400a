/*
 * Semihosting calls of the test kernel.
 */
#include "tests/kernel/arm_defs.h"
#include "lib/asm_macros.h"

	.syntax unified
	.arm

/*
 * tk_semihost(op, arg): one semihosting call.
 *
 * In:  r0 = operation, r1 = parameter (a pointer or a value).
 * Out: r0 = the host's result.
 * Clobbers: r1-r3, ip. Works in SVC and HYP mode: lr is saved on the stack
 * because a trap taken in SVC mode would overwrite lr_svc.
 */
func tk_semihost
	stmfd	sp!, {r4, lr}
	svc	#SEMIHOSTING_SVC_ARM
	ldmfd	sp!, {r4, pc}
endfunc tk_semihost
