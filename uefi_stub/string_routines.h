// The freestanding string and memory routines that the stub calls. In the
// image they come from the project's runtime library (byte-wise, standard C
// semantics); in host tests the C library provides the same functions.
#pragma once

#if defined(BOOT_TARGET)
#include "lib/boot_string.h"
#else
#include <string.h>
#endif
