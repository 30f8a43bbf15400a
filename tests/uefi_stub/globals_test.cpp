// The stub's globals as the image is loaded: their values before any code
// of the stub runs, and their order and offsets in .data.stub_globals.
#include <gtest/gtest.h>
#include <string.h>

#include "uefi_stub/efi.h"
#include "uefi_stub/globals.h"

namespace {

// No fixture: each test runs in a process of its own, so nothing has
// touched the globals yet.
TEST(Globals, InitialValues) {
  EXPECT_EQ(runtime_virtual_base, 0x20000000u);
  EXPECT_EQ(system_table, nullptr);
  EXPECT_EQ(runtime_map_is_identity, 0);
  EXPECT_EQ(graphics_option.kind, GRAPHICS_REQUEST_NONE);
  EXPECT_EQ(graphics_option.number, 0u);
  EXPECT_EQ(graphics_option.height, 0u);
  EXPECT_EQ(graphics_option.pixel_format, 0);
  EXPECT_EQ(graphics_option.depth, 0);
  const EFI_GUID cpu_state = {0xef79e4aa, 0x3c3d, 0x4989, {0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2}};
  const EFI_GUID framebuffer = {0xe03fc20a, 0x85dc, 0x406e, {0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95}};
  EXPECT_EQ(memcmp(&CPU_STATE_CONFIG_TABLE_GUID, &cpu_state, 16), 0);
  EXPECT_EQ(memcmp(&FRAMEBUFFER_CONFIG_TABLE_GUID, &framebuffer, 16), 0);
  EXPECT_EQ(cpu_state_record_ptr, nullptr);
  EXPECT_EQ(stub_log_level, 7);
  EXPECT_EQ(noinitrd_flag, 0);
  EXPECT_EQ(novamap_flag, 0);
  EXPECT_EQ(disable_early_pci_dma_flag, 0);
}

// The GUIDs in memory order: Data1..Data3 little-endian, then Data4.
TEST(Globals, GuidBytes) {
  const uint8_t want[16] = {0xaa, 0xe4, 0x79, 0xef, 0x3d, 0x3c, 0x89, 0x49,
                            0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2};
  EXPECT_EQ(memcmp(&CPU_STATE_CONFIG_TABLE_GUID, want, 16), 0);
}

// All globals sit in one section, in table order, at the offsets that the
// image's tests rely on.
TEST(Globals, OrderAndOffsets) {
  const char* base = reinterpret_cast<const char*>(&runtime_virtual_base);
  struct row {
    const void* variable;
    ptrdiff_t offset;
  };
  const row rows[] = {
      {&runtime_virtual_base, 0},          {&system_table, 8},
      {&runtime_map_is_identity, 12},      {&graphics_option, 16},
      {&CPU_STATE_CONFIG_TABLE_GUID, 36},  {&FRAMEBUFFER_CONFIG_TABLE_GUID, 52},
      {&cpu_state_record_ptr, 68},         {&stub_log_level, 72},
      {&noinitrd_flag, 76},                {&novamap_flag, 77},
      {&disable_early_pci_dma_flag, 78},
  };
  for (const row& r : rows) {
    EXPECT_EQ(reinterpret_cast<const char*>(r.variable) - base, r.offset);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 8, 0u);
}

}  // namespace
