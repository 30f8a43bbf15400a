/* Forced into every C and C++ file of the target world: every symbol, defined
 * or only declared, is hidden, so the position-independent code reaches all of
 * them PC-relatively and the compiler never builds a GOT of its own. */
#pragma GCC visibility push(hidden)
