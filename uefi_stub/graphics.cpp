// Graphics output and the frame-buffer record (see graphics.h).
#include "uefi_stub/graphics.h"

#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/string_routines.h"
#include "uefi_stub/text.h"

namespace uefi_stub {
namespace {

constexpr uint32_t RECORD_FIELD_MAX = 0xFFFF;  // width, height, bytes per line
constexpr uint64_t TIMER_UNITS_PER_MICROSECOND = 10;  // SetTimer counts 100 ns

bool is_decimal_digit(char c) { return char_has_class(static_cast<uint8_t>(c), CHAR_DIGIT); }

bool ends_item(char c) { return c == 0 || c == ','; }

// The start of the item after the one that ends at end (a "," or the NUL).
const char* next_item(const char* end) { return *end == ',' ? end + 1 : end; }

// "WxH", "WxH-rgb", "WxH-bgr" or "WxH-DEPTH", all of the item; text begins
// with a decimal digit.
bool parse_resolution(const char* text, const char** end, graphics_option_record* request) {
  const char* p;
  const uint64_t width = parse_unsigned(text, &p, 10);
  if (p[0] != 'x' || !is_decimal_digit(p[1])) {
    return false;
  }
  const uint64_t height = parse_unsigned(p + 1, &p, 10);
  int32_t pixel_format = GRAPHICS_PIXEL_FORMAT_ANY;
  uint8_t depth = 0;
  if (*p == '-') {
    ++p;
    if (text_begins_with(p, "rgb")) {
      pixel_format = PixelRedGreenBlueReserved8BitPerColor;
      p += 3;
    } else if (text_begins_with(p, "bgr")) {
      pixel_format = PixelBlueGreenRedReserved8BitPerColor;
      p += 3;
    } else if (is_decimal_digit(*p)) {
      depth = static_cast<uint8_t>(parse_unsigned(p, &p, 10));
    } else {
      return false;
    }
  }
  if (!ends_item(*p)) {
    return false;
  }
  request->number = static_cast<uint32_t>(width);
  request->height = static_cast<uint32_t>(height);
  request->pixel_format = pixel_format;
  request->depth = depth;
  *end = p;
  return true;
}

uint32_t trailing_zero_bits(uint32_t mask) {
  uint32_t n = 0;
  while (n < 32 && (mask & (1u << n)) == 0) {
    ++n;
  }
  return n;
}

// 32 - leading zero bits: the number of the highest set bit plus one.
uint32_t significant_bits(uint32_t mask) {
  uint32_t n = 32;
  while (n > 0 && (mask & (1u << (n - 1))) == 0) {
    --n;
  }
  return n;
}

// The record's view of a mode: the four colour fields, their summed sizes
// and the bytes of one scan line (64-bit, so no product wraps).
struct mode_layout {
  uint8_t size[4];  // red, green, blue, reserved
  uint8_t pos[4];
  uint32_t bits_per_pixel;
  uint64_t bytes_per_line;
};

mode_layout layout_of(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
  mode_layout m = {};
  if (info.PixelFormat == PixelBitMask) {
    const EFI_PIXEL_BITMASK& b = info.PixelInformation;
    const uint32_t masks[4] = {b.RedMask, b.GreenMask, b.BlueMask, b.ReservedMask};
    for (int i = 0; i < 4; ++i) {
      mask_to_size_pos(masks[i], &m.pos[i], &m.size[i]);
      m.bits_per_pixel += m.size[i];
    }
    m.bytes_per_line = (static_cast<uint64_t>(info.PixelsPerScanLine) * m.bits_per_pixel) >> 3;
    return m;
  }
  const bool rgb = info.PixelFormat == PixelRedGreenBlueReserved8BitPerColor;
  const uint8_t positions[4] = {static_cast<uint8_t>(rgb ? 0 : 16), 8, static_cast<uint8_t>(rgb ? 16 : 0), 24};
  for (int i = 0; i < 4; ++i) {
    m.size[i] = 8;
    m.pos[i] = positions[i];
  }
  m.bits_per_pixel = 32;
  m.bytes_per_line = static_cast<uint64_t>(info.PixelsPerScanLine) * 4;
  return m;
}

// A mode the record can describe: a pixel format with a frame buffer, and a
// geometry that fits the record's 16-bit fields (a cut-down geometry would
// send the kernel's writes to the wrong places).
bool mode_usable(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
  if (info.PixelFormat > PixelBitMask) {
    return false;
  }
  return info.HorizontalResolution <= RECORD_FIELD_MAX && info.VerticalResolution <= RECORD_FIELD_MAX &&
         layout_of(info).bytes_per_line <= RECORD_FIELD_MAX;
}

// QueryMode's pool copy of one mode, freed when it goes out of scope.
struct queried_mode {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info;
  bool found;
};

queried_mode query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t number) {
  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
  const EFI_STATUS status = gop->QueryMode(gop, number, &size, &info);
  return {info, status == EFI_SUCCESS};
}

void release(const queried_mode& mode) {
  if (mode.found) {
    system_table->BootServices->FreePool(mode.info);
  }
}

bool matches_request(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info, const graphics_option_record& request) {
  return info.HorizontalResolution == request.number && info.VerticalResolution == request.height &&
         (request.pixel_format == GRAPHICS_PIXEL_FORMAT_ANY ||
          static_cast<uint32_t>(request.pixel_format) == info.PixelFormat) &&
         (request.depth == 0 || request.depth == pixel_bits_per_pixel(info.PixelFormat, info.PixelInformation));
}

uint32_t mode_by_number(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t wanted) {
  const uint32_t current = gop->Mode->Mode;
  if (wanted == current) {
    return current;
  }
  if (wanted >= gop->Mode->MaxMode) {
    stub_print(STUB_ERROR "ERROR: Requested mode is invalid\n");
    return current;
  }
  const queried_mode mode = query_mode(gop, wanted);
  if (!mode.found) {
    stub_print(STUB_ERROR "ERROR: Couldn't get mode information\n");
    return current;
  }
  const bool usable = mode_usable(*mode.info);
  release(mode);
  if (!usable) {
    stub_print(STUB_ERROR "ERROR: Invalid PixelFormat\n");
    return current;
  }
  return wanted;
}

// The searches of "WxH" and "auto": visit(number, information) for every
// usable mode but the current one whose QueryMode succeeds, in ascending
// order, until visit returns true. Returns whether it did.
template <typename Visit>
bool search_other_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, Visit visit) {
  const uint32_t current = gop->Mode->Mode;
  for (uint32_t i = 0; i < gop->Mode->MaxMode; ++i) {
    if (i == current) {
      continue;
    }
    const queried_mode mode = query_mode(gop, i);
    if (!mode.found) {
      continue;
    }
    const bool stop = mode_usable(*mode.info) && visit(i, *mode.info);
    release(mode);
    if (stop) {
      return true;
    }
  }
  return false;
}

uint32_t mode_by_resolution(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, const graphics_option_record& request) {
  uint32_t target = gop->Mode->Mode;
  if (matches_request(*gop->Mode->Info, request)) {
    return target;
  }
  const bool found = search_other_modes(gop, [&](uint32_t number, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& m) {
    if (!matches_request(m, request)) {
      return false;
    }
    target = number;
    return true;
  });
  if (!found) {
    stub_print(STUB_ERROR "ERROR: Couldn't find requested mode\n");
    return gop->Mode->Mode;
  }
  return target;
}

// The largest area, then the most bits per pixel; the mode met first (the
// current one before all) wins a full tie.
uint32_t best_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *gop->Mode->Info;
  uint32_t best = gop->Mode->Mode;
  uint32_t best_area = info.HorizontalResolution * info.VerticalResolution;
  uint32_t best_bits = pixel_bits_per_pixel(info.PixelFormat, info.PixelInformation);
  search_other_modes(gop, [&](uint32_t number, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& m) {
    const uint32_t area = m.HorizontalResolution * m.VerticalResolution;
    const uint32_t bits = pixel_bits_per_pixel(m.PixelFormat, m.PixelInformation);
    if (area > best_area || (area == best_area && bits > best_bits)) {
      best = number;
      best_area = area;
      best_bits = bits;
    }
    return false;
  });
  return best;
}

void list_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
  const uint32_t current = gop->Mode->Mode;
  stub_print("Available graphics modes are 0-%u\n", gop->Mode->MaxMode - 1);
  console_write_utf8("  * = current mode\n  - = unusable mode\n");
  for (uint32_t i = 0; i < gop->Mode->MaxMode; ++i) {
    const queried_mode mode = query_mode(gop, i);
    if (!mode.found) {
      continue;
    }
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& m = *mode.info;
    const char* name = "xxx";
    uint32_t depth = 0;
    switch (m.PixelFormat) {
      case PixelRedGreenBlueReserved8BitPerColor:
        name = "rgb";
        break;
      case PixelBlueGreenRedReserved8BitPerColor:
        name = "bgr";
        break;
      case PixelBitMask:
        name = "";
        depth = pixel_bits_per_pixel(m.PixelFormat, m.PixelInformation);
        break;
      case PixelBltOnly:
        name = "blt";
        break;
      default:
        break;
    }
    stub_print("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", i, i == current ? '*' : ' ',
               mode_usable(m) ? ' ' : '-', m.HorizontalResolution, m.VerticalResolution, name, depth);
    release(mode);
  }
  console_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");
  EFI_INPUT_KEY key;
  const EFI_STATUS status = wait_for_key_or_timeout(GRAPHICS_LIST_WAIT_MICROSECONDS, &key);
  if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
    stub_print(STUB_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
    system_table->BootServices->Stall(GRAPHICS_LIST_WAIT_MICROSECONDS);
  }
}

void fill_record(framebuffer_record* record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
  const mode_layout layout = layout_of(info);
  const uint32_t base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
  record->display_kind = FRAMEBUFFER_DISPLAY_KIND;
  record->width = static_cast<uint16_t>(info.HorizontalResolution);
  record->height = static_cast<uint16_t>(info.VerticalResolution);
  record->base_low = static_cast<uint32_t>(mode.FrameBufferBase);
  record->base_high = base_high;
  record->field_32 = FRAMEBUFFER_FIELD_32_VALUE;
  record->red_size = layout.size[0];
  record->red_pos = layout.pos[0];
  record->green_size = layout.size[1];
  record->green_pos = layout.pos[1];
  record->blue_size = layout.size[2];
  record->blue_pos = layout.pos[2];
  record->reserved_size = layout.size[3];
  record->reserved_pos = layout.pos[3];
  record->bytes_per_line = static_cast<uint16_t>(layout.bytes_per_line);
  record->bits_per_pixel = static_cast<uint16_t>(layout.bits_per_pixel);
  record->size = static_cast<uint32_t>(record->bytes_per_line) * record->height;
  record->flags = FRAMEBUFFER_FLAG_PRESENT | (base_high != 0 ? FRAMEBUFFER_FLAG_BASE_HIGH : 0);
}

// The instance on the console-output device, else the first whose current
// mode is usable; null when there is none.
EFI_GRAPHICS_OUTPUT_PROTOCOL* choose_instance(EFI_HANDLE* handles, uint32_t count, EFI_GUID protocol) {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* fallback = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    void* interface = nullptr;
    if (bs->HandleProtocol(handles[i], &protocol, &interface) != EFI_SUCCESS) {
      continue;
    }
    EFI_GRAPHICS_OUTPUT_PROTOCOL* const gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
    if (!mode_usable(*gop->Mode->Info)) {
      continue;
    }
    EFI_GUID console_out = EFI_CONSOLE_OUT_DEVICE_GUID;
    void* console = nullptr;
    if (bs->HandleProtocol(handles[i], &console_out, &console) == EFI_SUCCESS) {
      return gop;
    }
    if (fallback == nullptr) {
      fallback = gop;
    }
  }
  return fallback;
}

}  // namespace

int text_begins_with(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

void mask_to_size_pos(uint32_t mask, uint8_t* lowest_bit, uint8_t* size) {
  if (mask == 0) {
    *lowest_bit = 0;
    *size = 0;
    return;
  }
  const uint32_t low = trailing_zero_bits(mask);
  *lowest_bit = static_cast<uint8_t>(low);
  *size = static_cast<uint8_t>(significant_bits(mask) - low);
}

uint8_t pixel_bits_per_pixel(EFI_GRAPHICS_PIXEL_FORMAT format, EFI_PIXEL_BITMASK masks) {
  if (format != PixelBitMask) {
    return 32;
  }
  const uint32_t all = masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask;
  uint8_t lowest = 0;
  uint8_t span = 0;
  mask_to_size_pos(all, &lowest, &span);
  return span;
}

void parse_video_options(const char* text) {
  const char* item = text;
  while (*item != 0) {
    const char* end = nullptr;
    if (text_begins_with(item, "mode=")) {
      const uint64_t number = parse_unsigned(item + 5, &end, 0);
      if (ends_item(*end)) {
        graphics_option.kind = GRAPHICS_REQUEST_MODE;
        graphics_option.number = static_cast<uint32_t>(number);
        item = next_item(end);
        continue;
      }
    }
    if (is_decimal_digit(*item) && parse_resolution(item, &end, &graphics_option)) {
      graphics_option.kind = GRAPHICS_REQUEST_RESOLUTION;
      item = next_item(end);
      continue;
    }
    if (text_begins_with(item, "auto") && ends_item(item[4])) {
      graphics_option.kind = GRAPHICS_REQUEST_AUTO;
      item = next_item(item + 4);
      continue;
    }
    if (text_begins_with(item, "list") && ends_item(item[4])) {
      graphics_option.kind = GRAPHICS_REQUEST_LIST;
      item = next_item(item + 4);
      continue;
    }
    while (!ends_item(*item)) {
      ++item;
    }
    item = next_item(item);
  }
}

framebuffer_record* allocate_framebuffer_record() {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  void* buffer = nullptr;
  if (bs->AllocatePool(EfiRuntimeServicesData, sizeof(framebuffer_record), &buffer) != EFI_SUCCESS) {
    return nullptr;
  }
  memset(buffer, 0, sizeof(framebuffer_record));
  if (bs->InstallConfigurationTable(&FRAMEBUFFER_CONFIG_TABLE_GUID, buffer) != EFI_SUCCESS) {
    bs->FreePool(buffer);
    return nullptr;
  }
  return static_cast<framebuffer_record*>(buffer);
}

void free_framebuffer_record(framebuffer_record* record) {
  if (record == nullptr) {
    return;
  }
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  bs->InstallConfigurationTable(&FRAMEBUFFER_CONFIG_TABLE_GUID, nullptr);
  bs->FreePool(record);
}

EFI_STATUS configure_graphics_output(framebuffer_record* record, EFI_GUID protocol, uint32_t handles_size) {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  void* buffer = nullptr;
  EFI_STATUS status = bs->AllocatePool(EfiLoaderData, handles_size, &buffer);
  if (status != EFI_SUCCESS) {
    return status;
  }
  EFI_HANDLE* const handles = static_cast<EFI_HANDLE*>(buffer);
  UINTN size = handles_size;
  status = bs->LocateHandle(ByProtocol, &protocol, nullptr, &size, handles);
  if (status != EFI_SUCCESS) {
    bs->FreePool(buffer);
    return status;
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL* const gop = choose_instance(handles, size / sizeof(EFI_HANDLE), protocol);
  if (gop == nullptr) {
    bs->FreePool(buffer);
    return EFI_NOT_FOUND;
  }

  const uint32_t current = gop->Mode->Mode;
  uint32_t target = current;
  switch (graphics_option.kind) {
    case GRAPHICS_REQUEST_MODE:
      target = mode_by_number(gop, graphics_option.number);
      break;
    case GRAPHICS_REQUEST_RESOLUTION:
      target = mode_by_resolution(gop, graphics_option);
      break;
    case GRAPHICS_REQUEST_AUTO:
      target = best_mode(gop);
      break;
    case GRAPHICS_REQUEST_LIST:
      list_modes(gop);
      break;
    default:
      break;
  }
  if (target != current && gop->SetMode(gop, target) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to set requested mode\n");
  }
  fill_record(record, *gop->Mode);
  bs->FreePool(buffer);
  return EFI_SUCCESS;
}

EFI_STATUS wait_for_key_or_timeout(uint32_t microseconds, EFI_INPUT_KEY* key) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* const input = system_table->ConIn;
  if (input == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_EVENT timer = nullptr;
  EFI_STATUS status = bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
  if (status != EFI_SUCCESS) {
    return status;
  }
  status = bs->SetTimer(timer, TimerRelative, microseconds * TIMER_UNITS_PER_MICROSECOND);
  if (status == EFI_SUCCESS) {
    EFI_EVENT events[2] = {input->WaitForKey, timer};
    UINTN index = 0;
    status = bs->WaitForEvent(2, events, &index);
    if (status == EFI_SUCCESS) {
      status = index == 0 ? input->ReadKeyStroke(input, key) : EFI_TIMEOUT;
    }
  }
  bs->CloseEvent(timer);
  return status;
}

}  // namespace uefi_stub
