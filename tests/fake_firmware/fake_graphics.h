// Graphics output instances for the fake firmware: each one is a handle
// with EFI_GRAPHICS_OUTPUT_PROTOCOL (optionally also the console-output
// device's GUID), a list of modes of any pixel format, a current mode and a
// frame-buffer base. QueryMode hands out pool copies through the fake's
// tracked pool, so a copy that is never freed is a leak; QueryMode of chosen
// modes and SetMode can fail on demand; every SetMode is recorded.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "tests/fake_firmware/fake_firmware.h"
#include "uefi_stub/efi.h"

namespace fake_uefi {

// A mode as the tests write it: resolution, format, masks, pixels per line
// (0: the width).
struct GraphicsMode {
  uint32_t width;
  uint32_t height;
  EFI_GRAPHICS_PIXEL_FORMAT format;
  EFI_PIXEL_BITMASK masks;
  uint32_t pixels_per_line;
};

GraphicsMode rgb_mode(uint32_t width, uint32_t height);
GraphicsMode bgr_mode(uint32_t width, uint32_t height);
GraphicsMode blt_mode(uint32_t width, uint32_t height);
GraphicsMode mask_mode(uint32_t width, uint32_t height, EFI_PIXEL_BITMASK masks, uint32_t pixels_per_line = 0);

struct FakeGraphicsOutput;

// The protocol as the firmware hands it out, with the way back to its fake.
struct GraphicsOutputInterface {
  EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
  FakeGraphicsOutput* owner;
};

struct FakeGraphicsOutput {
  EFI_HANDLE handle = nullptr;
  std::vector<GraphicsMode> modes;
  uint64_t frame_buffer_base = 0;
  std::set<uint32_t> failing_queries;  // mode numbers whose QueryMode fails
  EFI_STATUS set_mode_status = EFI_SUCCESS;
  std::vector<uint32_t> set_mode_calls;
  unsigned query_mode_calls = 0;

  GraphicsOutputInterface interface{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION current_info{};

  // Makes mode number the current one, as a successful SetMode does.
  void select(uint32_t number);
};

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_information(const GraphicsMode& mode);

// The graphics output instances of one fake firmware, in handle order.
class FakeGraphics {
 public:
  explicit FakeGraphics(FakeFirmware& fw) : fw_(fw) {}

  // Adds an instance on a new handle; on_console_out also gives that handle
  // the console-output device's GUID.
  FakeGraphicsOutput& add(std::vector<GraphicsMode> modes, uint32_t current, uint64_t frame_buffer_base,
                          bool on_console_out = false);

 private:
  FakeFirmware& fw_;
  std::deque<std::unique_ptr<FakeGraphicsOutput>> outputs_;
};

}  // namespace fake_uefi
