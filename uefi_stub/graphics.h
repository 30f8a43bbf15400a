// Graphics output: the "video=efifb:..." request, the choice of the
// graphics output instance and mode, and the frame-buffer record that tells
// the kernel where the screen is and how its pixels are laid out. The record
// is published as a configuration table under FRAMEBUFFER_CONFIG_TABLE_GUID.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi_stub/efi.h"

namespace uefi_stub {

constexpr uint8_t FRAMEBUFFER_DISPLAY_KIND = 0x70;
constexpr uint32_t FRAMEBUFFER_FLAG_PRESENT = 0x1;     // always set
constexpr uint32_t FRAMEBUFFER_FLAG_BASE_HIGH = 0x2;   // base_high is not 0
constexpr uint16_t FRAMEBUFFER_FIELD_32_VALUE = 1;

// The 64 bytes that the kernel reads, byte-exact and packed: several fields
// are not naturally aligned for their width (0x36, 0x3A, ...), so the
// compiler stores them byte by byte. Multi-byte fields are little-endian,
// the byte order of both the target and the host tests.
struct __attribute__((packed)) framebuffer_record {
  uint8_t zero_00[15];
  uint8_t display_kind;     // FRAMEBUFFER_DISPLAY_KIND
  uint16_t zero_10;
  uint16_t width;           // pixels
  uint16_t height;          // pixels
  uint16_t bits_per_pixel;  // the sum of the four field sizes
  uint32_t base_low;        // frame-buffer base, low 32 bits
  uint32_t size;            // bytes_per_line * height as stored here
  uint32_t zero_20;
  uint16_t bytes_per_line;
  uint8_t red_size;
  uint8_t red_pos;
  uint8_t green_size;
  uint8_t green_pos;
  uint8_t blue_size;
  uint8_t blue_pos;
  uint8_t reserved_size;
  uint8_t reserved_pos;
  uint32_t zero_2e;
  uint16_t field_32;        // FRAMEBUFFER_FIELD_32_VALUE
  uint16_t zero_34;
  uint32_t flags;           // FRAMEBUFFER_FLAG_*
  uint32_t base_high;       // frame-buffer base, high 32 bits
  uint16_t zero_3e;
};

static_assert(sizeof(framebuffer_record) == 64, "framebuffer_record");
static_assert(offsetof(framebuffer_record, display_kind) == 0x0F, "framebuffer_record.display_kind");
static_assert(offsetof(framebuffer_record, width) == 0x12, "framebuffer_record.width");
static_assert(offsetof(framebuffer_record, height) == 0x14, "framebuffer_record.height");
static_assert(offsetof(framebuffer_record, bits_per_pixel) == 0x16, "framebuffer_record.bits_per_pixel");
static_assert(offsetof(framebuffer_record, base_low) == 0x18, "framebuffer_record.base_low");
static_assert(offsetof(framebuffer_record, size) == 0x1C, "framebuffer_record.size");
static_assert(offsetof(framebuffer_record, bytes_per_line) == 0x24, "framebuffer_record.bytes_per_line");
static_assert(offsetof(framebuffer_record, red_size) == 0x26, "framebuffer_record.red_size");
static_assert(offsetof(framebuffer_record, reserved_pos) == 0x2D, "framebuffer_record.reserved_pos");
static_assert(offsetof(framebuffer_record, field_32) == 0x32, "framebuffer_record.field_32");
static_assert(offsetof(framebuffer_record, flags) == 0x36, "framebuffer_record.flags");
static_assert(offsetof(framebuffer_record, base_high) == 0x3A, "framebuffer_record.base_high");
static_assert(offsetof(framebuffer_record, zero_3e) == 0x3E, "framebuffer_record.zero_3e");

// The "list" wait: 10 seconds for a key.
constexpr uint32_t GRAPHICS_LIST_WAIT_MICROSECONDS = 10000000;

// Reads the comma-separated items after "efifb:" ("mode=N", "WxH" with an
// optional "-rgb", "-bgr" or "-DEPTH", "auto", "list") into graphics_option;
// the last accepted item wins, an item that does not parse whole is skipped.
void parse_video_options(const char* text);

// A zeroed 64-byte EfiRuntimeServicesData record installed under
// FRAMEBUFFER_CONFIG_TABLE_GUID, or null (nothing left allocated or
// installed) when the allocation or the installation fails.
framebuffer_record* allocate_framebuffer_record();

// Removes the table and frees the record; nothing for null.
void free_framebuffer_record(framebuffer_record* record);

// Chooses the graphics output instance (the one on the console-output
// device, else the first with a usable current mode), applies the request of
// graphics_option and fills the record from the mode in force afterwards.
// handles_size is the byte size of the handle list that the caller's probe
// reported. Fails (the status of AllocatePool or LocateHandle, or
// EFI_NOT_FOUND without a usable instance) only before an instance is
// chosen; problems with the requested mode are reported on the console and
// give success. A mode is usable when its pixel format is at most
// PixelBitMask and its width, height and bytes per line fit the record's
// 16-bit fields.
EFI_STATUS configure_graphics_output(framebuffer_record* record, EFI_GUID protocol, uint32_t handles_size);

// Waits for a key on the console input for at most microseconds: success
// with *key read, EFI_TIMEOUT, EFI_UNSUPPORTED without console input, or the
// status of a failing firmware call. The timer event is always closed.
EFI_STATUS wait_for_key_or_timeout(uint32_t microseconds, EFI_INPUT_KEY* key);

// Bits per pixel as mode matching counts them: for PixelBitMask the span
// from the lowest to the highest bit set in any mask (0 without any), for
// every other format 32.
uint8_t pixel_bits_per_pixel(EFI_GRAPHICS_PIXEL_FORMAT format, EFI_PIXEL_BITMASK masks);

// The lowest set bit of mask and the span from it to the highest set bit;
// both 0 for mask 0.
void mask_to_size_pos(uint32_t mask, uint8_t* lowest_bit, uint8_t* size);

// 1 when text begins with prefix, else 0.
int text_begins_with(const char* text, const char* prefix);

}  // namespace uefi_stub
