// Command-line conversion and the stub's options (see command_line.h).
#include "uefi_stub/command_line.h"

#include "uefi_stub/console.h"
#include "uefi_stub/format.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/graphics.h"
#include "uefi_stub/string_routines.h"
#include "uefi_stub/text.h"

namespace uefi_stub {
namespace {

// A UTF-8 text of this many bytes no longer fits the command line.
constexpr uint32_t COMMAND_LINE_LIMIT = COMMAND_LINE_MAX_LENGTH + 1;

constexpr uint32_t HIGH_SURROGATE_FIRST = 0xD800;
constexpr uint32_t HIGH_SURROGATE_LAST = 0xDBFF;
constexpr uint32_t LOW_SURROGATE_FIRST = 0xDC00;
constexpr uint32_t LOW_SURROGATE_LAST = 0xDFFF;

constexpr char VIDEO_EFIFB_PREFIX[] = "efifb:";

bool is_high_surrogate(uint32_t unit) { return unit >= HIGH_SURROGATE_FIRST && unit <= HIGH_SURROGATE_LAST; }
bool is_low_surrogate(uint32_t unit) { return unit >= LOW_SURROGATE_FIRST && unit <= LOW_SURROGATE_LAST; }

// The UTF-8 length that the command line gets from units: the formatter's
// own count of each character, cut before the last white space outside
// quotes once the limit is reached.
uint32_t command_line_length(const CHAR16* units, uint32_t count) {
  uint32_t length = 0;
  uint32_t cut = 0;
  bool quoted = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t u = units[i];
    if (u < 0x80) {
      if (u == 0 || u == '\n') {
        break;
      }
      if (u == '"') {
        quoted = !quoted;
      } else if (!quoted && char_has_class(static_cast<uint8_t>(u), CHAR_SPACE)) {
        cut = length;
      }
      length += 1;
    } else if (u < 0x800) {
      length += 2;
    } else if (is_high_surrogate(u)) {
      if (i + 1 == count) {
        break;  // half a pair at the very end: dropped
      }
      if (is_low_surrogate(units[i + 1])) {
        length += 4;
        ++i;
      } else {
        length += 3;  // written as U+FFFD
      }
    } else {
      length += 3;
    }
    if (length >= COMMAND_LINE_LIMIT) {
      stub_print(STUB_ERROR "ERROR: Command line is too long: truncated to %d bytes\n", cut);
      return cut;
    }
  }
  return length;
}

}  // namespace

char* convert_command_line(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t* size) {
  const CHAR16* const units = static_cast<const CHAR16*>(image->LoadOptions);
  const uint32_t count = units == nullptr ? 0 : image->LoadOptionsSize / sizeof(CHAR16);
  const uint32_t length = command_line_length(units, count);

  void* buffer = nullptr;
  if (system_table->BootServices->AllocatePool(EfiLoaderData, length + 1, &buffer) != EFI_SUCCESS) {
    return nullptr;
  }
  char* const text = static_cast<char*>(buffer);
  snprintf(text, length + 1, "%.*ls", static_cast<int32_t>(length), units);
  *size = length + 1;
  return text;
}

char* skip_class_spaces(char* text) {
  while (char_has_class(static_cast<uint8_t>(*text), CHAR_SPACE)) {
    ++text;
  }
  return text;
}

char* split_next_param(char* text, char** name, char** value) {
  bool in_quotes = false;
  bool opened_by_quote = false;
  if (*text == '"') {
    ++text;
    in_quotes = true;
    opened_by_quote = true;
  }
  uint32_t end = 0;
  uint32_t split = 0;
  for (; text[end] != 0; ++end) {
    const char c = text[end];
    if (!in_quotes && char_has_class(static_cast<uint8_t>(c), CHAR_SPACE)) {
      break;
    }
    if (split == 0 && c == '=') {
      split = end;  // an "=" at 0 leaves split at 0: no split
    } else if (c == '"') {
      in_quotes = !in_quotes;
    }
  }
  // The word's last byte, when it has one.
  char* const last = end != 0 ? &text[end - 1] : nullptr;

  *name = text;
  *value = nullptr;
  if (split != 0) {
    text[split] = 0;
    char* v = &text[split + 1];
    if (*v == '"') {
      ++v;
      if (*last == '"') {
        *last = 0;
      }
    }
    *value = v;
  }
  if (opened_by_quote && last != nullptr && *last == '"') {
    *last = 0;
  }

  char* next = &text[end];
  if (*next != 0) {
    *next = 0;  // the white space that ended the word
    ++next;
  }
  return skip_class_spaces(next);
}

int list_has_option(const char* list, const char* word) {
  const size_t length = strlen(word);
  const char* item = list;
  while (*item != 0) {
    // strncmp stops at the item's NUL, so item[length] is read only when
    // the whole word matched.
    if (strncmp(item, word, length) == 0 && (item[length] == ',' || item[length] == 0)) {
      return 1;
    }
    while (*item != 0 && *item != ',') {
      ++item;
    }
    if (*item == ',') {
      ++item;
    }
  }
  return 0;
}

EFI_STATUS apply_command_line_options(const char* command_line) {
  if (command_line == nullptr) {
    return EFI_SUCCESS;
  }
  const size_t length = strnlen(command_line, COMMAND_LINE_MAX_LENGTH);
  void* buffer = nullptr;
  const EFI_STATUS status = system_table->BootServices->AllocatePool(EfiLoaderData, length + 1, &buffer);
  if (status != EFI_SUCCESS) {
    return status;
  }
  char* const copy = static_cast<char*>(buffer);
  memcpy(copy, command_line, length);
  copy[length] = 0;

  char* p = skip_class_spaces(copy);
  while (*p != 0) {
    char* name;
    char* value;
    p = split_next_param(p, &name, &value);
    if (value == nullptr && strcmp(name, "--") == 0) {
      break;
    }
    if (strcmp(name, "nokaslr") == 0) {
      // Accepted; the kernel's placement is fixed here anyway.
    } else if (strcmp(name, "quiet") == 0) {
      stub_log_level = STUB_LOG_LEVEL_QUIET;
    } else if (strcmp(name, "noinitrd") == 0) {
      noinitrd_flag = 1;
    } else if (strcmp(name, "efi") == 0 && value != nullptr) {
      novamap_flag = static_cast<uint8_t>(list_has_option(value, "novamap"));
      if (list_has_option(value, "disable_early_pci_dma")) {
        disable_early_pci_dma_flag = 1;
      }
      if (list_has_option(value, "no_disable_early_pci_dma")) {
        disable_early_pci_dma_flag = 0;
      }
      if (list_has_option(value, "debug")) {
        stub_log_level = STUB_LOG_LEVEL_DEBUG;
      }
      // "nochunk" is accepted and changes nothing.
    } else if (strcmp(name, "video") == 0 && value != nullptr &&
               text_begins_with(value, VIDEO_EFIFB_PREFIX)) {
      parse_video_options(value + sizeof VIDEO_EFIFB_PREFIX - 1);
    }
  }
  system_table->BootServices->FreePool(copy);
  return EFI_SUCCESS;
}

}  // namespace uefi_stub
