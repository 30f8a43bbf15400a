// Graphics output instances of the fake firmware (see fake_graphics.h).
#include "tests/fake_firmware/fake_graphics.h"

#include <string.h>

namespace fake_uefi {
namespace {

// Builds fake graphics outputs whose protocol calls find their state by casting This to the
// GraphicsOutputInterface that begins with the protocol, then following owner. add() fills in an
// instance, makes one mode current and registers the handle with the firmware. From then on
// QueryMode answers from the mode list, and SetMode goes through the same select() that add()
// used, so the published mode data is always derived in one place.
FakeGraphicsOutput& owner_of(EFI_GRAPHICS_OUTPUT_PROTOCOL* This) {
  return *reinterpret_cast<GraphicsOutputInterface*>(This)->owner;
}

EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 number, UINTN* size,
                            EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  FakeGraphicsOutput& out = owner_of(This);
  ++out.query_mode_calls;
  // Neither failure allocates, so the caller has nothing to free. With two modes, number 2 gives
  // EFI_INVALID_PARAMETER, while number 1 listed in failing_queries gives EFI_DEVICE_ERROR.
  if (number >= out.modes.size() || out.failing_queries.count(number) != 0) {
    return number >= out.modes.size() ? EFI_INVALID_PARAMETER : EFI_DEVICE_ERROR;
  }
  void* copy = nullptr;
  const EFI_STATUS status =
      FakeFirmware::current->allocate_pool(EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &copy);
  if (status != EFI_SUCCESS) {
    return status;
  }
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION information = mode_information(out.modes[number]);
  memcpy(copy, &information, sizeof information);
  *size = sizeof information;
  *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(copy);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 number) {
  FakeGraphicsOutput& out = owner_of(This);
  // Recorded before the checks, so refused requests are listed too; a refusal leaves the current
  // mode as it was.
  out.set_mode_calls.push_back(number);
  if (out.set_mode_status != EFI_SUCCESS) {
    return out.set_mode_status;
  }
  if (number >= out.modes.size()) {
    return EFI_UNSUPPORTED;
  }
  out.select(number);
  return EFI_SUCCESS;
}

// The console-output device's GUID marks a handle and has no interface of
// its own: any non-null pointer stands for it.
char console_out_device;

}  // namespace

GraphicsMode rgb_mode(uint32_t width, uint32_t height) {
  return {width, height, PixelRedGreenBlueReserved8BitPerColor, {}, 0};
}
GraphicsMode bgr_mode(uint32_t width, uint32_t height) {
  return {width, height, PixelBlueGreenRedReserved8BitPerColor, {}, 0};
}
GraphicsMode blt_mode(uint32_t width, uint32_t height) { return {width, height, PixelBltOnly, {}, 0}; }
GraphicsMode mask_mode(uint32_t width, uint32_t height, EFI_PIXEL_BITMASK masks, uint32_t pixels_per_line) {
  return {width, height, PixelBitMask, masks, pixels_per_line};
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_information(const GraphicsMode& mode) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info = {};
  info.Version = 0;
  info.HorizontalResolution = mode.width;
  info.VerticalResolution = mode.height;
  info.PixelFormat = mode.format;
  info.PixelInformation = mode.masks;
  info.PixelsPerScanLine = mode.pixels_per_line != 0 ? mode.pixels_per_line : mode.width;
  return info;
}

// number indexes modes unchecked, so callers must pass one below modes.size(). mode.Info points
// into this same object, which therefore must not be moved or copied afterwards.
void FakeGraphicsOutput::select(uint32_t number) {
  mode.Mode = number;
  current_info = mode_information(modes[number]);
  mode.Info = &current_info;
  mode.SizeOfInfo = sizeof current_info;
  // Blt-only modes have no frame buffer.
  const bool linear = current_info.PixelFormat <= PixelBitMask;
  mode.FrameBufferBase = linear ? frame_buffer_base : 0;
  // Covers whole scan lines, padding included, at four bytes per pixel: 1024x768 with 1056 pixels
  // per line gives 1056 * 768 * 4 = 3244032 bytes.
  mode.FrameBufferSize = linear ? current_info.PixelsPerScanLine * current_info.VerticalResolution * 4 : 0;
}

FakeGraphicsOutput& FakeGraphics::add(std::vector<GraphicsMode> modes, uint32_t current,
                                      uint64_t frame_buffer_base, bool on_console_out) {
  // Held by pointer, so the returned reference and the addresses registered below stay valid when
  // more outputs are added.
  outputs_.emplace_back(new FakeGraphicsOutput);
  FakeGraphicsOutput& out = *outputs_.back();
  out.modes = std::move(modes);
  out.frame_buffer_base = frame_buffer_base;
  out.interface.protocol.QueryMode = QueryMode;
  out.interface.protocol.SetMode = SetMode;
  out.interface.protocol.Mode = &out.mode;
  out.interface.owner = &out;
  out.mode.MaxMode = static_cast<UINT32>(out.modes.size());
  // Must come after modes and frame_buffer_base are set, since select() reads both.
  out.select(current);
  out.handle = fw_.new_handle();
  fw_.add_protocol(out.handle, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &out.interface.protocol);
  if (on_console_out) {
    fw_.add_protocol(out.handle, EFI_CONSOLE_OUT_DEVICE_GUID, &console_out_device);
  }
  return out;
}

}  // namespace fake_uefi
