// The kernel command line: the image's UTF-16 load options converted to the
// UTF-8 text that the kernel receives, and the options that the stub itself
// acts on ("nokaslr", "quiet", "noinitrd", "efi=...", "video=efifb:...",
// "--" ending them). The options are parsed from a private copy, so the
// command line itself is never changed by the parsing.
#pragma once

#include <stdint.h>

#include "uefi_stub/efi.h"

namespace uefi_stub {

// The command line holds at most this many UTF-8 bytes before its NUL.
constexpr uint32_t COMMAND_LINE_MAX_LENGTH = 1023;

// Converts LoadOptionsSize / 2 UTF-16 units of LoadOptions into a new
// EfiLoaderData pool buffer. The walk ends at NUL, LF, a high surrogate that
// is the last unit, or the units' end. A text of 1024 or more UTF-8 bytes is
// cut before the last white space that stood outside double quotes (empty
// when there was none) and reported by a level-3 message. On success writes
// the buffer size (length + 1) to *size and returns the buffer, which the
// caller owns; returns null when the pool allocation fails (*size untouched,
// nothing printed).
char* convert_command_line(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t* size);

// Applies the stub's options of command_line (its first 1023 bytes) to the
// stub's globals, in command-line order. 0 on success and for null;
// otherwise the status of the failed copy allocation, with no option
// applied. Prints nothing.
EFI_STATUS apply_command_line_options(const char* command_line);

// Splits the word at text (not at a NUL) in place into *name and *value
// (null without a splitting "="), removing the quotes that open the word or
// its value and the matching last one, and returns the start of the next
// word, white space skipped.
char* split_next_param(char* text, char** name, char** value);

// 1 when the comma-separated list holds word as a whole item (exact,
// case-sensitive), else 0.
int list_has_option(const char* list, const char* word);

// The first position at or after text whose byte is no white space in
// char_class_table (TAB, LF, VT, FF, CR, space, 0xA0); a NUL stops it.
char* skip_class_spaces(char* text);

}  // namespace uefi_stub
