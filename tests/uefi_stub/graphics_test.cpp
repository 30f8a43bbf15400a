// Graphics output against the fake firmware's graphics instances: the
// "video=efifb:" items, the choice of instance and mode, the "list" key
// wait and the frame-buffer record the kernel reads.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fake_firmware/fake_graphics.h"
#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/graphics.h"
#include "uefi_stub/memory.h"

namespace {

using fake_uefi::FakeGraphics;
using fake_uefi::FakeGraphicsOutput;
using fake_uefi::FirmwareTest;
using fake_uefi::GraphicsMode;
using fake_uefi::Service;
using fake_uefi::bgr_mode;
using fake_uefi::blt_mode;
using fake_uefi::mask_mode;
using fake_uefi::rgb_mode;
using namespace uefi_stub;

using bytes = std::vector<uint8_t>;

constexpr EFI_PIXEL_BITMASK MASKS_565 = {0xF800, 0x07E0, 0x001F, 0};
constexpr uint64_t FRAME_BUFFER = 0x80000000;

// The record as the kernel reads it, built from the offsets alone.
struct expected_record {
  uint16_t width, height, bits_per_pixel, bytes_per_line;
  uint64_t base;
  uint8_t fields[8];  // red size, pos, green size, pos, blue size, pos, reserved size, pos
};

void put16(bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

bytes record_bytes(const expected_record& e) {
  bytes b(64, 0);
  b[0x0F] = 0x70;
  put16(b, 0x12, e.width);
  put16(b, 0x14, e.height);
  put16(b, 0x16, e.bits_per_pixel);
  put32(b, 0x18, static_cast<uint32_t>(e.base));
  put32(b, 0x1C, static_cast<uint32_t>(e.bytes_per_line) * e.height);
  put16(b, 0x24, e.bytes_per_line);
  for (int i = 0; i < 8; ++i) b[0x26 + i] = e.fields[i];
  put16(b, 0x32, 1);
  put32(b, 0x36, (e.base >> 32) != 0 ? 3 : 1);
  put32(b, 0x3A, static_cast<uint32_t>(e.base >> 32));
  return b;
}

class Graphics : public FirmwareTest {
 protected:
  struct outcome {
    EFI_STATUS status;
    bytes record;    // as configure_graphics_output left it
    bool installed;  // the table still pointed at it
  };

  // The graphics step as the boot flow runs it: probe, allocate, configure;
  // then the record is removed and freed again.
  outcome run(const char* video = nullptr) {
    if (video != nullptr) parse_video_options(video);
    UINTN size = 0;
    EFI_GUID guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
    EXPECT_EQ(fw.boot_services()->LocateHandle(ByProtocol, &guid, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    framebuffer_record* record = allocate_framebuffer_record();
    EXPECT_NE(record, nullptr);
    if (record == nullptr) return {EFI_ABORTED, {}, false};
    outcome o;
    o.status = configure_graphics_output(record, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(record);
    o.record.assign(p, p + 64);
    o.installed = find_config_table(FRAMEBUFFER_CONFIG_TABLE_GUID) == record;
    free_framebuffer_record(record);
    EXPECT_EQ(find_config_table(FRAMEBUFFER_CONFIG_TABLE_GUID), nullptr);
    return o;
  }

  FakeGraphics gfx{fw};
};

TEST_F(Graphics, VideoItems) {
  const graphics_option_record earlier = {GRAPHICS_REQUEST_RESOLUTION, 111, 222, 1, 33};
  struct row {
    const char* text;
    graphics_option_record want;
  };
  const row rows[] = {
      {"", earlier},
      {"mode=0x2", {1, 2, 222, 1, 33}},
      {"mode=010", {1, 8, 222, 1, 33}},
      {"mode=", {1, 0, 222, 1, 33}},
      {"mode=4294967298", {1, 2, 222, 1, 33}},
      {"mode=3x", earlier},
      {"mode=0x", earlier},
      {"mode=-1", earlier},
      {"1024x768", {2, 1024, 768, -1, 0}},
      {"1024x768-0", {2, 1024, 768, -1, 0}},
      {"1024x768-rgb", {2, 1024, 768, 0, 0}},
      {"640x480-bgr", {2, 640, 480, 1, 0}},
      {"640x480-16", {2, 640, 480, -1, 16}},
      {"640x480-264", {2, 640, 480, -1, 8}},
      {"1024X768", earlier},
      {"1024x768-RGB", earlier},
      {"1024x768-rgba", earlier},
      {"1024x768-", earlier},
      {"1024x", earlier},
      {"1024x-5", earlier},
      {"x768", earlier},
      {"1024x768x", earlier},
      {"auto", {3, 111, 222, 1, 33}},
      {"list", {4, 111, 222, 1, 33}},
      {"autox", earlier},
      {"lists", earlier},
      {"auto,list", {4, 111, 222, 1, 33}},
      {"list,mode=2", {1, 2, 222, 1, 33}},
      {"mode=2,foo,auto", {3, 2, 222, 1, 33}},
      {",,auto,", {3, 111, 222, 1, 33}},
      {"1024x768,1024x768-rgba", {2, 1024, 768, -1, 0}},
      {"1024x768-rgb,mode=5", {1, 5, 768, 0, 0}},
  };
  for (const row& r : rows) {
    graphics_option = earlier;
    parse_video_options(r.text);
    const graphics_option_record& g = graphics_option;
    EXPECT_TRUE(g.kind == r.want.kind && g.number == r.want.number && g.height == r.want.height &&
                g.pixel_format == r.want.pixel_format && g.depth == r.want.depth)
        << '"' << r.text << "\" gave kind " << g.kind << " number " << g.number << " height " << g.height
        << " format " << g.pixel_format << " depth " << unsigned(g.depth);
  }
}

TEST_F(Graphics, BitHelpers) {
  struct mask_row {
    uint32_t mask;
    uint8_t lowest, size;
  };
  const mask_row masks[] = {{0, 0, 0},        {1, 0, 1},          {0x80000000, 31, 1}, {0xFFFFFFFF, 0, 32},
                            {0xF0, 4, 4},     {0x101, 0, 9},      {0x07E0, 5, 6}};
  for (const mask_row& r : masks) {
    uint8_t lowest = 0xEE, size = 0xEE;
    mask_to_size_pos(r.mask, &lowest, &size);
    EXPECT_EQ(lowest, r.lowest) << std::hex << r.mask;
    EXPECT_EQ(size, r.size) << std::hex << r.mask;
  }
  struct bpp_row {
    EFI_GRAPHICS_PIXEL_FORMAT format;
    EFI_PIXEL_BITMASK masks;
    uint8_t bits;
  };
  const bpp_row bpps[] = {
      {PixelRedGreenBlueReserved8BitPerColor, MASKS_565, 32},
      {PixelBltOnly, {}, 32},
      {PixelBitMask, {}, 0},
      {PixelBitMask, MASKS_565, 16},
      {PixelBitMask, {0xF800, 0x07C0, 0x001F, 0}, 16},  // a gap still counts
      {PixelBitMask, {0xFF000000, 0, 0, 0}, 8},
      {PixelBitMask, {0x00FF0000, 0, 0x000000FF, 0}, 24},
  };
  for (const bpp_row& r : bpps) EXPECT_EQ(pixel_bits_per_pixel(r.format, r.masks), r.bits);
  EXPECT_EQ(text_begins_with("efifb:x", "efifb:"), 1);
  EXPECT_EQ(text_begins_with("efifb", "efifb:"), 0);
  EXPECT_EQ(text_begins_with("Efifb:", "efifb:"), 0);
  EXPECT_EQ(text_begins_with("abc", ""), 1);
}

TEST_F(Graphics, RecordAllocationAndRemoval) {
  framebuffer_record* record = allocate_framebuffer_record();
  ASSERT_NE(record, nullptr);
  const auto& block = fw.pool.at(reinterpret_cast<uintptr_t>(record));
  EXPECT_EQ(block.type, EfiRuntimeServicesData);
  EXPECT_EQ(block.size, 64u);
  EXPECT_EQ(find_config_table(FRAMEBUFFER_CONFIG_TABLE_GUID), record);
  EXPECT_EQ(bytes(reinterpret_cast<uint8_t*>(record), reinterpret_cast<uint8_t*>(record) + 64), bytes(64, 0));
  free_framebuffer_record(record);
  EXPECT_EQ(find_config_table(FRAMEBUFFER_CONFIG_TABLE_GUID), nullptr);

  const unsigned installs = fw.calls(Service::InstallConfigurationTable);
  free_framebuffer_record(nullptr);
  EXPECT_EQ(fw.calls(Service::InstallConfigurationTable), installs);

  // Failures leave nothing allocated (the fixture checks) and nothing installed.
  for (Service failing : {Service::AllocatePool, Service::InstallConfigurationTable}) {
    fw.fail(failing, 1, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(allocate_framebuffer_record(), nullptr);
    EXPECT_EQ(find_config_table(FRAMEBUFFER_CONFIG_TABLE_GUID), nullptr);
  }
}

// Which instance describes the screen: the one on the console-output device
// first, else the first whose current mode is usable.
TEST_F(Graphics, InstanceChoice) {
  struct instance {
    GraphicsMode mode;
    bool console_out;
  };
  struct row {
    const char* what;
    std::vector<instance> instances;
    unsigned failing_handle_protocol;  // n-th HandleProtocol call fails; 0: none
    EFI_STATUS status;
    uint32_t width;  // of the chosen instance's mode
  };
  const row rows[] = {
      {"only the second on the console", {{rgb_mode(640, 480), false}, {rgb_mode(800, 600), true}}, 0, EFI_SUCCESS, 800},
      {"the console's comes first even later",
       {{rgb_mode(640, 480), false}, {rgb_mode(720, 400), false}, {rgb_mode(800, 600), true}}, 0, EFI_SUCCESS, 800},
      {"neither on the console: the first", {{rgb_mode(640, 480), false}, {rgb_mode(800, 600), false}}, 0, EFI_SUCCESS, 640},
      {"first blt-only", {{blt_mode(640, 480), false}, {rgb_mode(800, 600), false}}, 0, EFI_SUCCESS, 800},
      {"console's blt-only", {{blt_mode(640, 480), true}, {rgb_mode(800, 600), false}}, 0, EFI_SUCCESS, 800},
      {"first handle's protocol fails", {{rgb_mode(640, 480), true}, {rgb_mode(800, 600), false}}, 1, EFI_SUCCESS, 800},
      {"width beyond 16 bits", {{rgb_mode(70000, 10), true}, {rgb_mode(800, 600), false}}, 0, EFI_SUCCESS, 800},
      {"bytes per line beyond 16 bits", {{rgb_mode(16384, 10), true}, {rgb_mode(800, 600), false}}, 0, EFI_SUCCESS, 800},
      {"bytes per line at the 16-bit edge", {{rgb_mode(16383, 10), true}, {rgb_mode(800, 600), false}}, 0, EFI_SUCCESS, 16383},
      {"height beyond 16 bits", {{bgr_mode(10, 65536), false}}, 0, EFI_NOT_FOUND, 0},
      {"none usable", {{blt_mode(640, 480), true}, {blt_mode(800, 600), false}}, 0, EFI_NOT_FOUND, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fw.protocols.clear();
    FakeGraphics local(fw);
    std::vector<FakeGraphicsOutput*> outs;
    for (const instance& i : r.instances) outs.push_back(&local.add({i.mode}, 0, FRAME_BUFFER, i.console_out));
    if (r.failing_handle_protocol != 0) fw.fail(Service::HandleProtocol, r.failing_handle_protocol, EFI_DEVICE_ERROR);
    const outcome o = run();
    EXPECT_EQ(o.status, r.status);
    EXPECT_TRUE(o.installed);
    if (r.status == EFI_SUCCESS) {
      EXPECT_EQ(o.record[0x12] | (o.record[0x13] << 8), r.width & 0xFFFF);
    } else {
      EXPECT_EQ(o.record, bytes(64, 0)) << "a failed step leaves the record as allocated";
    }
    for (FakeGraphicsOutput* out : outs) EXPECT_TRUE(out->set_mode_calls.empty());
  }
}

TEST_F(Graphics, HandleBufferFailures) {
  gfx.add({rgb_mode(640, 480)}, 0, FRAME_BUFFER);
  struct row {
    Service service;
    unsigned nth;
  };
  // The handle buffer is the second pool allocation (after the record);
  // LocateHandle's second call is the one with the buffer.
  for (const row& r : {row{Service::AllocatePool, 2}, row{Service::LocateHandle, 2}}) {
    fw.fail(r.service, r.nth, EFI_DEVICE_ERROR);
    EXPECT_EQ(run().status, EFI_DEVICE_ERROR);
  }
}

// The mode the request leads to, the SetMode calls made and the message.
TEST_F(Graphics, ModeChoice) {
  const std::vector<GraphicsMode> modes = {
      bgr_mode(640, 480),             // 0
      bgr_mode(800, 600),             // 1
      rgb_mode(1024, 768),            // 2
      bgr_mode(1024, 768),            // 3
      blt_mode(1024, 768),            // 4
      mask_mode(640, 480, MASKS_565), // 5
      blt_mode(1280, 1024),           // 6
      rgb_mode(800, 600),             // 7
      rgb_mode(70000, 1),             // 8: too wide for the record
  };
  struct row {
    const char* video;
    uint32_t current;
    std::vector<uint32_t> failing_queries;
    EFI_STATUS set_mode_status;
    std::vector<uint32_t> set_mode_calls;
    uint32_t final_mode;
    const char* message;  // after "EFI stub: ERROR: "
  };
  const row rows[] = {
      {nullptr, 1, {}, EFI_SUCCESS, {}, 1, nullptr},
      {"mode=1", 1, {}, EFI_SUCCESS, {}, 1, nullptr},
      {"mode=2", 1, {}, EFI_SUCCESS, {2}, 2, nullptr},
      {"mode=9", 1, {}, EFI_SUCCESS, {}, 1, "Requested mode is invalid"},
      {"mode=4", 1, {}, EFI_SUCCESS, {}, 1, "Invalid PixelFormat"},
      {"mode=8", 1, {}, EFI_SUCCESS, {}, 1, "Invalid PixelFormat"},
      {"mode=0", 1, {0}, EFI_SUCCESS, {}, 1, "Couldn't get mode information"},
      {"mode=2", 1, {}, EFI_DEVICE_ERROR, {2}, 1, "Failed to set requested mode"},
      {"800x600", 1, {}, EFI_SUCCESS, {}, 1, nullptr},
      {"800x600", 0, {}, EFI_SUCCESS, {1}, 1, nullptr},
      {"800x600-rgb", 1, {}, EFI_SUCCESS, {7}, 7, nullptr},
      {"1024x768", 1, {}, EFI_SUCCESS, {2}, 2, nullptr},
      {"1024x768", 1, {2}, EFI_SUCCESS, {3}, 3, nullptr},
      {"1024x768-bgr", 1, {}, EFI_SUCCESS, {3}, 3, nullptr},
      {"1024x768-32", 1, {}, EFI_SUCCESS, {2}, 2, nullptr},
      {"640x480-16", 1, {}, EFI_SUCCESS, {5}, 5, nullptr},
      {"640x480-24", 1, {}, EFI_SUCCESS, {}, 1, "Couldn't find requested mode"},
      {"1280x1024", 1, {}, EFI_SUCCESS, {}, 1, "Couldn't find requested mode"},
      {"70000x1", 1, {}, EFI_SUCCESS, {}, 1, "Couldn't find requested mode"},
      {"auto", 1, {}, EFI_SUCCESS, {2}, 2, nullptr},  // 2 and 3 tie: the lower number
      {"auto", 3, {}, EFI_SUCCESS, {}, 3, nullptr},   // the current mode wins a tie
      {"auto", 1, {2}, EFI_SUCCESS, {3}, 3, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.video ? r.video : "(none)") << " from mode " << r.current);
    fw.protocols.clear();
    fw.console_calls.clear();
    fake_uefi::reset_stub_globals();
    FakeGraphics local(fw);
    FakeGraphicsOutput& out = local.add(modes, r.current, FRAME_BUFFER);
    out.failing_queries.insert(r.failing_queries.begin(), r.failing_queries.end());
    out.set_mode_status = r.set_mode_status;
    const outcome o = run(r.video);
    EXPECT_EQ(o.status, EFI_SUCCESS);
    EXPECT_EQ(out.set_mode_calls, r.set_mode_calls);
    EXPECT_EQ(out.mode.Mode, r.final_mode);
    const GraphicsMode& m = modes[r.final_mode];
    EXPECT_EQ(o.record[0x12] | (o.record[0x13] << 8), m.width);
    EXPECT_EQ(o.record[0x14] | (o.record[0x15] << 8), m.height);
    EXPECT_EQ(fw.console_ascii(), r.message ? std::string("EFI stub: ERROR: ") + r.message + "\r\n" : "");
  }
}

// "auto" weighs the area before the bits per pixel.
TEST_F(Graphics, AutoPrefersAreaThenDepth) {
  struct row {
    std::vector<GraphicsMode> modes;
    uint32_t current;
    uint32_t chosen;
  };
  const row rows[] = {
      {{mask_mode(800, 600, MASKS_565), rgb_mode(640, 480)}, 1, 0},   // larger area, fewer bits
      {{mask_mode(640, 480, MASKS_565), rgb_mode(640, 480)}, 0, 1},   // same area, more bits
      {{rgb_mode(640, 480), mask_mode(640, 480, MASKS_565)}, 0, 0},
  };
  for (const row& r : rows) {
    fw.protocols.clear();
    FakeGraphics local(fw);
    FakeGraphicsOutput& out = local.add(r.modes, r.current, FRAME_BUFFER);
    EXPECT_EQ(run("auto").status, EFI_SUCCESS);
    EXPECT_EQ(out.mode.Mode, r.chosen);
  }
}

// The whole record, byte for byte, for each pixel layout and frame-buffer
// base.
TEST_F(Graphics, RecordBytes) {
  struct row {
    const char* what;
    GraphicsMode mode;
    uint64_t base;
    expected_record want;
  };
  const row rows[] = {
      {"rgb", rgb_mode(1024, 768), FRAME_BUFFER, {1024, 768, 32, 4096, FRAME_BUFFER, {8, 0, 8, 8, 8, 16, 8, 24}}},
      {"bgr with a longer line", {800, 600, PixelBlueGreenRedReserved8BitPerColor, {}, 832}, 0x10000000,
       {800, 600, 32, 3328, 0x10000000, {8, 16, 8, 8, 8, 0, 8, 24}}},
      {"565 bit mask", mask_mode(800, 600, MASKS_565, 1000), FRAME_BUFFER,
       {800, 600, 16, 2000, FRAME_BUFFER, {5, 11, 6, 5, 5, 0, 0, 0}}},
      {"bit mask with a gap: 15 bits summed", mask_mode(640, 480, {0xF800, 0x07C0, 0x001F, 0}, 641), FRAME_BUFFER,
       {640, 480, 15, 1201, FRAME_BUFFER, {5, 11, 5, 6, 5, 0, 0, 0}}},
      {"above 4 GiB", rgb_mode(640, 480), 0x123456000ull, {640, 480, 32, 2560, 0x123456000ull, {8, 0, 8, 8, 8, 16, 8, 24}}},
      {"at 4 GiB", bgr_mode(640, 480), 0x100000000ull, {640, 480, 32, 2560, 0x100000000ull, {8, 16, 8, 8, 8, 0, 8, 24}}},
      {"the largest line", rgb_mode(16383, 65535), FRAME_BUFFER, {16383, 65535, 32, 65532, FRAME_BUFFER, {8, 0, 8, 8, 8, 16, 8, 24}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fw.protocols.clear();
    FakeGraphics local(fw);
    local.add({r.mode}, 0, r.base, true);
    const outcome o = run();
    EXPECT_EQ(o.status, EFI_SUCCESS);
    EXPECT_TRUE(o.installed);
    EXPECT_EQ(o.record, record_bytes(r.want));
  }
}

// "list": the listing, the 10-second wait ended by a key or by the timer,
// and the fixed stall when no key can be read; the mode never changes.
TEST_F(Graphics, ListModes) {
  const std::vector<GraphicsMode> modes = {
      rgb_mode(1024, 768), bgr_mode(800, 600), rgb_mode(1, 1), mask_mode(640, 480, MASKS_565),
      {320, 200, static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(7), {}, 0}, blt_mode(800, 600), rgb_mode(70000, 1),
  };
  const std::string listing =
      "Available graphics modes are 0-6\r\n"
      "  * = current mode\r\n  - = unusable mode\r\n"
      "Mode   0 * : Resolution 1024x768-rgb\r\n"
      "Mode   1   : Resolution 800x600-bgr\r\n"
      "Mode   3   : Resolution 640x480-16\r\n"
      "Mode   4  -: Resolution 320x200-xxx\r\n"
      "Mode   5  -: Resolution 800x600-blt\r\n"
      "Mode   6  -: Resolution 70000x1-rgb\r\n"
      "\r\nPress any key to continue (or wait 10 seconds)\r\n";
  const std::string key_error = "EFI stub: ERROR: Unable to read key, continuing in 10 seconds\r\n";
  struct row {
    const char* what;
    bool key_waiting;
    bool console_input;
    Service failing;  // Service::Count: none
    std::string after_listing;
    bool stalls;
  };
  const row rows[] = {
      {"a key", true, true, Service::Count, "", false},
      {"the timeout", false, true, Service::Count, "", false},
      {"ReadKeyStroke fails", true, true, Service::ReadKeyStroke, key_error, true},
      {"CreateEvent fails", true, true, Service::CreateEvent, key_error, true},
      {"no console input", false, false, Service::Count, key_error, true},  // last: the fake keeps it removed
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fw.protocols.clear();
    fw.console_calls.clear();
    fw.stall_calls.clear();
    fw.set_timer_calls.clear();
    fw.keys.clear();
    fake_uefi::reset_stub_globals();
    FakeGraphics local(fw);
    FakeGraphicsOutput& out = local.add(modes, 0, FRAME_BUFFER, true);
    out.failing_queries.insert(2);
    if (r.key_waiting) fw.keys.push_back({0, u'x'});
    if (!r.console_input) fw.remove_console_input();
    if (r.failing != Service::Count) fw.fail(r.failing, 1, EFI_DEVICE_ERROR);
    const outcome o = run("list");
    EXPECT_EQ(o.status, EFI_SUCCESS);
    EXPECT_TRUE(out.set_mode_calls.empty());
    EXPECT_EQ(o.record, record_bytes({1024, 768, 32, 4096, FRAME_BUFFER, {8, 0, 8, 8, 8, 16, 8, 24}}));
    EXPECT_EQ(fw.console_ascii(), listing + r.after_listing);
    EXPECT_EQ(fw.stall_calls, r.stalls ? std::vector<UINTN>{10000000} : std::vector<UINTN>{});
    if (r.console_input && r.failing != Service::CreateEvent) {
      EXPECT_EQ(fw.set_timer_calls, std::vector<UINT64>{100000000});
    }
    if (r.key_waiting && r.failing == Service::Count) {
      EXPECT_TRUE(fw.keys.empty()) << "the key was read";
    }
  }
}

// The key wait on its own: every failing service gives its status, and the
// timer event is closed once it exists (the fixture checks for live events).
TEST_F(Graphics, KeyWait) {
  struct row {
    const char* what;
    bool key_waiting;
    Service failing;
    EFI_STATUS status;
  };
  const row rows[] = {
      {"a key", true, Service::Count, EFI_SUCCESS},
      {"no key", false, Service::Count, EFI_TIMEOUT},
      {"CreateEvent", true, Service::CreateEvent, EFI_OUT_OF_RESOURCES},
      {"SetTimer", true, Service::SetTimer, EFI_OUT_OF_RESOURCES},
      {"WaitForEvent", true, Service::WaitForEvent, EFI_OUT_OF_RESOURCES},
      {"ReadKeyStroke", true, Service::ReadKeyStroke, EFI_OUT_OF_RESOURCES},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fw.keys.clear();
    fw.set_timer_calls.clear();
    if (r.key_waiting) fw.keys.push_back({0x17, u'q'});
    if (r.failing != Service::Count) fw.fail(r.failing, 1, EFI_OUT_OF_RESOURCES);
    EFI_INPUT_KEY key = {0, 0};
    const unsigned closes = fw.calls(Service::CloseEvent);
    EXPECT_EQ(wait_for_key_or_timeout(2500, &key), r.status);
    EXPECT_TRUE(fw.events.empty());
    EXPECT_EQ(fw.calls(Service::CloseEvent) - closes, r.failing == Service::CreateEvent ? 0u : 1u);
    if (r.failing != Service::CreateEvent) {
      EXPECT_EQ(fw.set_timer_calls, std::vector<UINT64>{25000});
    }
    if (r.status == EFI_SUCCESS) {
      EXPECT_EQ(key.ScanCode, 0x17);
      EXPECT_EQ(key.UnicodeChar, u'q');
    }
  }
  fw.remove_console_input();
  EFI_INPUT_KEY key;
  const unsigned creates = fw.calls(Service::CreateEvent);
  EXPECT_EQ(wait_for_key_or_timeout(1, &key), EFI_UNSUPPORTED);
  EXPECT_EQ(fw.calls(Service::CreateEvent), creates);
}

}  // namespace
