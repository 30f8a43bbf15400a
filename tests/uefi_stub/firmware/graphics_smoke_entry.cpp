// A test-only PE entry point for the graphics step under real firmware: it
// converts and applies the image's load options, runs the graphics step as
// the boot flow does (probe, record, configure; the record freed again when
// that fails), then reads the frame-buffer table back and compares it with
// the mode that the firmware's graphics output reports. It ends QEMU through
// semihosting with a status whose bits name the checks that failed.
#include "lib/semihosting.h"
#include "uefi_stub/command_line.h"
#include "uefi_stub/console.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/graphics.h"
#include "uefi_stub/memory.h"

namespace {

// The bits are disjoint, so failures from separate steps can be or-ed into one exit status: a bad
// command line plus a table mismatch gives 0x01 | 0x04 = 0x05.
constexpr uint32_t FAILED_COMMAND_LINE = 0x01;
constexpr uint32_t FAILED_RECORD = 0x02;
constexpr uint32_t FAILED_TABLE = 0x04;

// Semihosting reads the stop reason and the status from this two-word block, so it must stay in
// that order. The loop keeps the noreturn promise even if the call comes back.
[[noreturn]] void exit_qemu(uint32_t status) {
  const uint32_t block[2] = {SEMIHOSTING_ADP_STOPPED_APPLICATION_EXIT, status};
  for (;;) {
    semihosting_call(SEMIHOSTING_SYS_EXIT_EXTENDED, block);
  }
}

// Gives 0 or FAILED_COMMAND_LINE and leaves the parsed request in graphics_option. stub_entry goes
// on to the graphics step either way, so a bad command line still yields the other checks' bits.
uint32_t apply_load_options(EFI_HANDLE image_handle) {
  EFI_GUID guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  void* interface = nullptr;
  if (system_table->BootServices->HandleProtocol(image_handle, &guid, &interface) != EFI_SUCCESS) {
    return FAILED_COMMAND_LINE;
  }
  uint32_t size = 0;
  char* line = uefi_stub::convert_command_line(static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface), &size);
  // The null test has to come first: a failed conversion must not reach the option parser.
  if (line == nullptr || uefi_stub::apply_command_line_options(line) != EFI_SUCCESS) {
    return FAILED_COMMAND_LINE;
  }
  uefi_stub::stub_print(STUB_INFO "graphics smoke: command line [%s], request %u\n", line, graphics_option.kind);
  // The converted line is pool memory owned here, and the print above still reads it, so it can be
  // released only now.
  system_table->BootServices->FreePool(line);
  return 0;
}

// The record against the mode that the firmware reports as current.
uint32_t check_record(const uefi_stub::framebuffer_record& r) {
  // Printed before any comparison, so that the log shows the offending field when the check below
  // fails; the status bit alone would not tell which one it was.
  uefi_stub::stub_print(STUB_INFO "graphics smoke: record %ux%u, %u bytes per line, %u bits, base 0x%08x%08x, "
                                  "size %u, flags %u, fields %u@%u %u@%u %u@%u %u@%u\n",
                        r.width, r.height, r.bytes_per_line, r.bits_per_pixel, r.base_high, r.base_low, r.size,
                        r.flags, r.red_size, r.red_pos, r.green_size, r.green_pos, r.blue_size, r.blue_pos,
                        r.reserved_size, r.reserved_pos);
  EFI_GUID guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  void* interface = nullptr;
  if (system_table->BootServices->LocateProtocol(&guid, nullptr, &interface) != EFI_SUCCESS) {
    return FAILED_RECORD;
  }
  // The mode data belongs to the firmware and is only read through these references. The record is
  // held against this one instance, even where describe_instances lists several.
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode = *static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface)->Mode;
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
  uefi_stub::stub_print(STUB_INFO "graphics smoke: firmware mode %u of %u, %ux%u, format %u, %u pixels per line, "
                                  "base 0x%08x%08x\n",
                        mode.Mode, mode.MaxMode, info.HorizontalResolution, info.VerticalResolution,
                        info.PixelFormat, info.PixelsPerScanLine, static_cast<uint32_t>(mode.FrameBufferBase >> 32),
                        static_cast<uint32_t>(mode.FrameBufferBase));
  // Only the two 8-bit layouts are checked here: the firmware in use has no
  // bit-mask modes.
  const bool bgr = info.PixelFormat == PixelBlueGreenRedReserved8BitPerColor;
  const bool rgb = info.PixelFormat == PixelRedGreenBlueReserved8BitPerColor;
  // The record keeps the base as two 32-bit halves. The cast must precede the shift, since
  // shifting a 32-bit value by 32 is undefined. Halves 0x1 and 0x80000000 join to 0x180000000.
  const uint64_t base = (static_cast<uint64_t>(r.base_high) << 32) | r.base_low;
  // Line length comes from PixelsPerScanLine, not the width, because firmware may pad lines:
  // 800x600 with 832 pixels per line needs 3328 bytes per line and a size of 1996800. The flags
  // are 1, or 3 once the base needs its high word. Blue sits at bit 0 and red at bit 16 for the
  // BGR layout, swapped for RGB; green and the reserved byte stay at 8 and 24.
  const bool good = (bgr || rgb) && r.display_kind == uefi_stub::FRAMEBUFFER_DISPLAY_KIND &&
                    r.width == info.HorizontalResolution && r.height == info.VerticalResolution &&
                    r.bytes_per_line == info.PixelsPerScanLine * 4 && r.bits_per_pixel == 32 &&
                    base == mode.FrameBufferBase && r.size == uint32_t{r.bytes_per_line} * r.height &&
                    r.flags == (r.base_high != 0 ? 3u : 1u) && r.red_size == 8 && r.red_pos == (bgr ? 16 : 0) &&
                    r.green_size == 8 && r.green_pos == 8 && r.blue_size == 8 && r.blue_pos == (bgr ? 0 : 16) &&
                    r.reserved_size == 8 && r.reserved_pos == 24;
  if (good) {
    uefi_stub::stub_print(STUB_INFO "graphics smoke: record matches the firmware's mode\n");
  }
  return good ? 0 : FAILED_RECORD;
}

// Each handle with the protocol: whether it is the console-output device,
// and its current mode.
void describe_instances(UINTN size) {
  // Output for the log only: nothing is returned, so trouble here cannot change the exit status.
  // The size passed in is the byte count that the probe in stub_entry obtained.
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  void* buffer = nullptr;
  EFI_GUID guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  // Allocation must succeed before LocateHandle may fill the buffer, which the order of the two
  // operands ensures. LocateHandle also writes back the bytes it really used, and the loop below
  // counts from that value.
  if (bs->AllocatePool(EfiLoaderData, size, &buffer) != EFI_SUCCESS ||
      bs->LocateHandle(ByProtocol, &guid, nullptr, &size, static_cast<EFI_HANDLE*>(buffer)) != EFI_SUCCESS) {
    return;
  }
  // The size is in bytes, not handles: with 4-byte handles, 8 bytes mean two instances.
  for (UINTN i = 0; i < size / sizeof(EFI_HANDLE); ++i) {
    const EFI_HANDLE handle = static_cast<EFI_HANDLE*>(buffer)[i];
    void* gop = nullptr;
    void* console = nullptr;
    EFI_GUID console_out = EFI_CONSOLE_OUT_DEVICE_GUID;
    bs->HandleProtocol(handle, &guid, &gop);
    // Only the presence of this GUID on the handle matters; the returned interface is not looked
    // at.
    const bool on_console = bs->HandleProtocol(handle, &console_out, &console) == EFI_SUCCESS;
    const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode = *static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(gop)->Mode;
    uefi_stub::stub_print(STUB_INFO "graphics smoke: instance %u%s: mode %u of %u, format %u\n", i,
                          on_console ? " (console output)" : "", mode.Mode, mode.MaxMode, mode.Info->PixelFormat);
  }
  bs->FreePool(buffer);
}

}  // namespace

// Sets system_table before anything else, because the helpers reach the boot services through it.
// Control never returns to the firmware: the function ends in exit_qemu with the collected bits.
extern "C" EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  system_table = table;
  uint32_t failed = apply_load_options(image_handle);

  // The boot flow's graphics step.
  EFI_GUID guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  UINTN size = 0;
  // A zero size and a null buffer turn this into a query. EFI_BUFFER_TOO_SMALL is the good answer,
  // meaning that at least one handle exists and size now holds the bytes needed. With any other
  // status the whole step is skipped and configured stays EFI_NOT_FOUND.
  const EFI_STATUS probe = table->BootServices->LocateHandle(ByProtocol, &guid, nullptr, &size, nullptr);
  uefi_stub::framebuffer_record* record = nullptr;
  EFI_STATUS configured = EFI_NOT_FOUND;
  if (probe == EFI_BUFFER_TOO_SMALL) {
    describe_instances(size);
    record = uefi_stub::allocate_framebuffer_record();
    if (record != nullptr) {
      configured = uefi_stub::configure_graphics_output(record, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size);
      if (configured != EFI_SUCCESS) {
        uefi_stub::free_framebuffer_record(record);
        // Clearing the pointer matters for the comparison below: after a failed configuration the
        // expected state is that no table is installed.
        record = nullptr;
      }
    }
  }
  uefi_stub::stub_print(STUB_INFO "graphics smoke: probe 0x%x, %u bytes of handles, configure 0x%x\n", probe, size,
                        configured);

  const void* installed = uefi_stub::find_config_table(FRAMEBUFFER_CONFIG_TABLE_GUID);
  // Compares addresses, not contents. Both null passes, so a machine without graphics output can
  // still end with status 0. A record that was configured but not installed, or a table left
  // behind after a failure, sets FAILED_TABLE.
  if (installed != record) {
    failed |= FAILED_TABLE;
  }
  if (installed == nullptr) {
    uefi_stub::stub_print(STUB_INFO "graphics smoke: no frame-buffer table\n");
  } else {
    failed |= check_record(*static_cast<const uefi_stub::framebuffer_record*>(installed));
  }
  uefi_stub::stub_print(STUB_INFO "graphics smoke: done, status 0x%02x\n", failed);
  exit_qemu(failed);
}
