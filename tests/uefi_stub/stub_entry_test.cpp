// The boot flow against the fake firmware with the stub's real parts: what
// reaches the boot program on success, what the failure exit frees (in its
// order, once each), the message levels, the Secure Boot gate for "dtb=",
// the device-tree source order and the firmware's property tables.
#include "uefi_stub/stub_entry.h"

#include <gtest/gtest.h>
#include <setjmp.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/fdt/libfdt.h"
#include "tests/fake_firmware/fake_files.h"
#include "tests/fake_firmware/fake_graphics.h"
#include "tests/fake_firmware/fake_rng.h"
#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/cpu_registers.h"
#include "uefi_stub/cpu_state.h"
#include "uefi_stub/file_loading.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/graphics.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/rng_seed.h"

namespace {

using fake_uefi::FakeFirmware;
using fake_uefi::FakeGraphics;
using fake_uefi::FakeInitrd;
using fake_uefi::FakeRng;
using fake_uefi::FakeVolume;
using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using namespace uefi_stub;

constexpr uint32_t MiB = 1u << 20;
constexpr uint32_t KERNEL_BLOCK_BYTES = 64 * MiB;
constexpr uint32_t RESERVATION_PAGES = 32 * MiB / EFI_PAGE_SIZE;

// The boot program's re-entry, as the stub calls it: recorded, then back to
// the test (it never returns to the stub).
struct reentry_call {
  bool called;
  uint32_t kernel;
  uint32_t tree;
  uint32_t tree_size;
};
reentry_call reentry;
jmp_buf back_to_test;

}  // namespace

extern "C" void reenter_from_uefi_stub(uint32_t kernel_address, uint32_t tree, uint32_t tree_size) {
  reentry = {true, kernel_address, tree, tree_size};
  longjmp(back_to_test, 1);
}

namespace {

constexpr EFI_STATUS REENTERED = 0x7eadbeef;  // no UEFI status has this value

bool guid_equal(const EFI_GUID& a, const EFI_GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

std::vector<uint8_t> tree_file(const char* node) {
  std::vector<uint8_t> blob(1024);
  EXPECT_EQ(fdt_create_empty_tree(blob.data(), static_cast<int>(blob.size())), 0);
  EXPECT_GE(fdt_add_subnode(blob.data(), 0, node), 0);
  EXPECT_EQ(fdt_pack(blob.data()), 0);
  blob.resize(fdt_totalsize(blob.data()));
  return blob;
}

class StubEntry : public FirmwareTest {
 public:
  // The rows of the table tests arrange their failures through these.
  using FirmwareTest::fw;
  void SetUp() override {
    FirmwareTest::SetUp();
    fw.partial_page_frees = true;
    // Room for the kernel: 64 MiB below the arena with nothing behind it
    // (the stub only reserves it). Every allocation that the stub writes
    // into is made top-down and lands in the arena above.
    kernel_block = (fw.arena_start() - KERNEL_BLOCK_BYTES - 4 * MiB) & ~(2 * MiB - 1);
    fw.map.insert(fw.map.begin(), {EfiConventionalMemory, kernel_block, KERNEL_BLOCK_BYTES / EFI_PAGE_SIZE, EFI_MEMORY_WB});
    image.Revision = 0x1000;
    image.SystemTable = fw.table();
    image.DeviceHandle = volume.device();
    image_handle = fw.new_handle();
    fw.add_protocol(image_handle, EFI_LOADED_IMAGE_PROTOCOL_GUID, &image);
    set_options(u"console=ttyAMA0");
    // The firmware's own device tree, as EDK2 offers one.
    firmware_tree.assign(4096, 0);
    ASSERT_EQ(fdt_create_empty_tree(firmware_tree.data(), firmware_tree.size()), 0);
    ASSERT_GE(fdt_add_subnode(firmware_tree.data(), 0, "firmware-node"), 0);
    fw.add_config_table(EFI_DTB_TABLE_GUID, firmware_tree.data());
    add_graphics();
    volume.files[u"board.dtb"] = tree_file("from-file");
    reentry = {};
  }

  void TearDown() override {
    EXPECT_EQ(volume.open_handles(), 0u) << "a file or the root stayed open";
    FirmwareTest::TearDown();
  }

  // What the graphics step finds: here ramfb's output in 800x600 BGRX.
  virtual void add_graphics() { graphics.add({fake_uefi::bgr_mode(800, 600)}, 0, 0x7c000000, true); }

  void set_options(const std::u16string& text) {
    options = text;
    image.LoadOptions = options.empty() ? nullptr : &options[0];
    image.LoadOptionsSize = static_cast<UINT32>(options.size() * 2);
  }

  EFI_STATUS boot() {
    fw.console_calls.clear();
    if (setjmp(back_to_test) != 0) return REENTERED;
    return stub_entry(image_handle, fw.table());
  }

  void* table(const EFI_GUID& guid) {
    for (const EFI_CONFIGURATION_TABLE& t : fw.config_tables)
      if (guid_equal(t.VendorGuid, guid)) return t.VendorTable;
    return nullptr;
  }

  bool console_has(const std::string& text) const { return fw.console_ascii().find(text) != std::string::npos; }

  // After a boot that left boot services: gives back, through the firmware,
  // all that the stub left allocated for the kernel, so that the fixture's
  // leak check sees only what the test itself did not expect.
  void release_handover() {
    fw.boot_services_exited = false;
    std::vector<uintptr_t> blocks;
    for (const auto& b : fw.pool) blocks.push_back(b.first);
    for (uintptr_t b : blocks) fw.boot_services()->FreePool(reinterpret_cast<void*>(b));
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const auto& r : fw.pages) ranges.push_back({r.first, r.second.pages});
    for (const auto& r : ranges) fw.boot_services()->FreePages(r.first, static_cast<UINTN>(r.second));
  }

  // The pool blocks that stay for the kernel after a failed boot: the
  // configuration tables installed before the failing step.
  void release_installed_tables() {
    for (const EFI_GUID& guid : {CPU_STATE_CONFIG_TABLE_GUID, RNG_SEED_CONFIG_TABLE_GUID, MEMRESERVE_CONFIG_TABLE_GUID}) {
      void* t = table(guid);
      if (t != nullptr && fw.pool.count(reinterpret_cast<uintptr_t>(t)) != 0) free_pool(t);
    }
  }

  const void* property(uint32_t tree, const char* name, int* length) {
    const void* blob = address_to_pointer(tree);
    int chosen = fdt_path_offset(blob, "/chosen");
    return chosen < 0 ? nullptr : fdt_getprop(blob, chosen, name, length);
  }

  uint32_t kernel_block = 0;
  EFI_HANDLE image_handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL image{};
  std::u16string options;
  std::vector<uint8_t> firmware_tree;
  FakeVolume volume{fw};
  // What EDK2 offers on QEMU's virt board with ramfb: one graphics output on
  // the console device, and an initrd of 4 pages through LoadFile2.
  FakeGraphics graphics{fw};
  FakeInitrd initrd{fw, MORVO_EFI_INITRD_MEDIA_GUID, std::vector<uint8_t>(3 * EFI_PAGE_SIZE + 1, 0x5a)};
};

// An EDK2-like boot: frame buffer, RNG, an initrd, the firmware's tree. The
// boot program receives K + 0x8000, the new tree and its total size; every
// table is in place and nothing of the flow was freed.
TEST_F(StubEntry, BootReachesTheBootProgramWithTheNewTreeAndTables) {
  FakeRng rng;
  rng.install(fw);

  ASSERT_EQ(boot(), REENTERED);
  ASSERT_TRUE(reentry.called);
  EXPECT_EQ(reentry.kernel, kernel_block + 0x8000);
  EXPECT_TRUE(fw.boot_services_exited);
  const void* tree = address_to_pointer(reentry.tree);
  ASSERT_EQ(fdt_check_header(tree), 0);
  EXPECT_EQ(reentry.tree_size, fdt_totalsize(tree));
  EXPECT_NE(reentry.tree, pointer_to_address(firmware_tree.data()));
  EXPECT_GE(fdt_path_offset(tree, "/firmware-node"), 0);
  EXPECT_EQ(fdt_num_mem_rsv(tree), 0);
  int length = 0;
  const char* bootargs = static_cast<const char*>(property(reentry.tree, "bootargs", &length));
  ASSERT_NE(bootargs, nullptr);
  EXPECT_STREQ(bootargs, "console=ttyAMA0");
  const uint8_t* start = static_cast<const uint8_t*>(property(reentry.tree, "morvo,initrd-start", &length));
  ASSERT_NE(start, nullptr);
  const uint32_t initrd_at = (uint32_t{start[4]} << 24) | (uint32_t{start[5]} << 16) | (uint32_t{start[6]} << 8) | start[7];
  // Below the image address rounded down to 4 MiB plus 512 MiB.
  EXPECT_LE(initrd_at + 4 * EFI_PAGE_SIZE, initrd_address_limit(reentry.kernel));
  EXPECT_EQ(static_cast<const uint8_t*>(address_to_pointer(initrd_at))[3 * EFI_PAGE_SIZE], 0x5a);

  // The tables: CPU state (with the state after the exit), frame buffer,
  // seed, and the empty memory-reservation list.
  const cpu_state_record* cpu = static_cast<const cpu_state_record*>(table(CPU_STATE_CONFIG_TABLE_GUID));
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->entry_cpsr, HOST_CPU_DEFAULT.cpsr);
  EXPECT_EQ(cpu->exit_cpsr, HOST_CPU_DEFAULT.cpsr);
  EXPECT_EQ(cpu->exit_control, HOST_CPU_DEFAULT.sctlr);
  const framebuffer_record* fb = static_cast<const framebuffer_record*>(table(FRAMEBUFFER_CONFIG_TABLE_GUID));
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->width, 800);
  EXPECT_NE(table(RNG_SEED_CONFIG_TABLE_GUID), nullptr);
  const uint8_t* reserve = static_cast<const uint8_t*>(table(MEMRESERVE_CONFIG_TABLE_GUID));
  ASSERT_NE(reserve, nullptr);
  EXPECT_EQ(fw.pool.at(reinterpret_cast<uintptr_t>(reserve)).size, 16u);
  EXPECT_EQ(std::vector<uint8_t>(reserve, reserve + 16), std::vector<uint8_t>(16, 0));

  // Messages, in order, and nothing after the exit (the fake fails any
  // console call after ExitBootServices).
  const std::string console = fw.console_ascii();
  size_t at = 0;
  for (const char* line : {"EFI stub: Entering in SVC mode with MMU enabled\r\n", "EFI stub: Booting Morvo Kernel...\r\n",
                           "EFI stub: Using DTB from configuration table\r\n",
                           "EFI stub: Loaded initrd from MORVO_EFI_INITRD_MEDIA_GUID device path\r\n",
                           "EFI stub: Exiting boot services...\r\n"}) {
    size_t found = console.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in\n" << console;
    at = found == std::string::npos ? at : found;
  }
  EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
  // Only the reservation's head and tail were given back: nothing else.
  EXPECT_EQ(fw.free_pages_calls.size(), 2u);
  EXPECT_EQ(fw.pages.count(kernel_block + 0x3000), 1u);
  release_handover();
}

// Fatal steps: their message, the status returned, and what the failure
// exit frees: pages newest first (initrd, a tree from files, the
// reservation), then the frame-buffer record (its table removed) and the
// command line. The tables installed before the failure stay; the
// firmware's tree and the new tree are never the exit's to free.
struct failure_row {
  const char* name;
  void (*arrange)(class StubEntry&);
  EFI_STATUS status;
  const char* message;  // the last message shown
  bool reserved;        // the kernel reservation had been made
  bool tree_from_file;  // a "dtb=" tree had been loaded
  bool initrd;          // an initrd had been loaded
  bool exit_attempted;  // ExitBootServices failed: its final map stays allocated
};
TEST_F(StubEntry, BadSystemTableIsRefusedBeforeAnythingElse) {
  for (int byte = 0; byte < 8; ++byte) {
    SCOPED_TRACE(byte);
    EFI_SYSTEM_TABLE copy = *fw.table();
    reinterpret_cast<uint8_t*>(&copy.Hdr.Signature)[byte] ^= 0x20;
    fw.console_calls.clear();
    EXPECT_EQ(stub_entry(image_handle, &copy), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(fw.console_calls.empty());
    EXPECT_EQ(fw.calls(Service::AllocatePool), 0u);
  }
  EXPECT_EQ(stub_entry(image_handle, nullptr), EFI_INVALID_PARAMETER);
}

// "quiet" from step 6 on: the banner and the tree's source are gone, the
// errors stay; the mode message comes before the options.
TEST_F(StubEntry, QuietHidesTheLevelSixMessagesOnly) {
  set_options(u"quiet dtb=ignored");
  fw.variables.push_back({u"SecureBoot", EFI_GLOBAL_VARIABLE, 6, {1}});
  fw.variables.push_back({u"SetupMode", EFI_GLOBAL_VARIABLE, 6, {0}});
  ASSERT_EQ(boot(), REENTERED);
  EXPECT_TRUE(console_has("EFI stub: Entering in SVC mode with MMU enabled\r\n"));
  EXPECT_TRUE(console_has("EFI stub: ERROR: Ignoring DTB from command line.\r\n"));
  EXPECT_FALSE(console_has("Booting"));
  EXPECT_FALSE(console_has("Using DTB"));
  EXPECT_FALSE(console_has("Exiting boot services"));
  EXPECT_FALSE(console_has("UEFI Secure Boot is enabled"));
  release_handover();
}

// The Secure Boot gate: files named by "dtb=" are read only when Secure
// Boot is known to be off; otherwise any "dtb=" in the command line (a plain
// substring) draws the message and the firmware's tree is used.
TEST_F(StubEntry, DeviceTreeFilesOnlyWithSecureBootOff) {
  struct row {
    const char* name;
    std::vector<uint8_t> secure_boot;  // empty: no variable
    EFI_STATUS secure_boot_read;       // the first GetVariable's status
    const char16_t* options;
    bool file_read;
    bool ignored_message;
  } rows[] = {
      {"off, dtb= given", {}, EFI_SUCCESS, u"dtb=board.dtb", true, false},
      {"off, no dtb=", {0}, EFI_SUCCESS, u"console=ttyAMA0", false, false},
      {"on, dtb= given", {1}, EFI_SUCCESS, u"dtb=board.dtb", false, true},
      {"on, dtb= inside a word", {1}, EFI_SUCCESS, u"xdtb=1", false, true},
      {"on, no dtb=", {1}, EFI_SUCCESS, u"console=ttyAMA0", false, false},
      {"undetermined, dtb= given", {1}, EFI_DEVICE_ERROR, u"dtb=board.dtb", false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_uefi::reset_stub_globals();
    fw.variables.clear();
    if (!r.secure_boot.empty()) fw.variables.push_back({u"SecureBoot", EFI_GLOBAL_VARIABLE, 6, r.secure_boot});
    fw.variables.push_back({u"SetupMode", EFI_GLOBAL_VARIABLE, 6, {0}});
    if (r.secure_boot_read != EFI_SUCCESS) fw.fail(Service::GetVariable, 1, r.secure_boot_read);
    volume.opened.clear();
    set_options(r.options);
    ASSERT_EQ(boot(), REENTERED);
    const void* tree = address_to_pointer(reentry.tree);
    EXPECT_EQ(volume.opened.size(), r.file_read ? 1u : 0u);
    EXPECT_EQ(fdt_path_offset(tree, "/from-file") >= 0, r.file_read);
    EXPECT_EQ(fdt_path_offset(tree, "/firmware-node") >= 0, !r.file_read);
    EXPECT_EQ(console_has("EFI stub: ERROR: Ignoring DTB from command line.\r\n"), r.ignored_message);
    EXPECT_TRUE(console_has(r.file_read ? "Using DTB from command line" : "Using DTB from configuration table"));
    release_handover();
    fw.config_tables.clear();
    fw.add_config_table(EFI_DTB_TABLE_GUID, firmware_tree.data());
    fw.boot_services_exited = false;
  }
}

// The graphics step never stops the boot and says nothing: without a
// graphics output (the probe finds no handle), or with one whose only mode
// has no frame buffer (the record is given back and its table removed),
// the kernel gets no frame-buffer table.
class StubEntryGraphics : public StubEntry {
 protected:
  void add_graphics() override {}
};

TEST_F(StubEntryGraphics, WithoutAUsableGraphicsOutputTheBootGoesOnSilently) {
  for (bool blt_only : {false, true}) {
    SCOPED_TRACE(blt_only ? "blt-only mode" : "no graphics output");
    fake_uefi::reset_stub_globals();
    if (blt_only) graphics.add({fake_uefi::blt_mode(800, 600)}, 0, 0, true);
    ASSERT_EQ(boot(), REENTERED);
    EXPECT_EQ(table(FRAMEBUFFER_CONFIG_TABLE_GUID), nullptr);
    EXPECT_FALSE(console_has("ERROR")) << fw.console_ascii();
    EXPECT_TRUE(console_has("Exiting boot services"));
    release_handover();
    fw.config_tables.clear();
    fw.add_config_table(EFI_DTB_TABLE_GUID, firmware_tree.data());
  }
}

// No tree anywhere: the kernel gets the empty tree with two-cell addresses.
TEST_F(StubEntry, WithoutAnyTreeAnEmptyOneIsBuilt) {
  fw.config_tables.clear();
  ASSERT_EQ(boot(), REENTERED);
  EXPECT_TRUE(console_has("EFI stub: Generating empty DTB\r\n"));
  const void* tree = address_to_pointer(reentry.tree);
  int length = 0;
  const uint8_t* cells = static_cast<const uint8_t*>(fdt_getprop(tree, 0, "#address-cells", &length));
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells[3], 2);
  EXPECT_GE(fdt_path_offset(tree, "/chosen"), 0);
  release_handover();
}

// "noinitrd" skips the initrd silently; a failing load is reported and the
// boot goes on without one.
TEST_F(StubEntry, InitrdSkippedOrLostWithoutEndingTheBoot) {
  set_options(u"noinitrd");
  ASSERT_EQ(boot(), REENTERED);
  EXPECT_TRUE(initrd.calls.empty());
  int length = 0;
  EXPECT_EQ(property(reentry.tree, "morvo,initrd-start", &length), nullptr);
  EXPECT_FALSE(console_has("initrd"));
  release_handover();

  fake_uefi::reset_stub_globals();
  fw.boot_services_exited = false;
  fw.config_tables.clear();
  fw.add_config_table(EFI_DTB_TABLE_GUID, firmware_tree.data());
  initrd.load_status = EFI_DEVICE_ERROR;
  set_options(u"console=ttyAMA0");
  ASSERT_EQ(boot(), REENTERED);
  EXPECT_TRUE(console_has("EFI stub: ERROR: Failed to load initrd!\r\n"));
  EXPECT_EQ(property(reentry.tree, "morvo,initrd-start", &length), nullptr);
  release_handover();
}

// The firmware's property tables: EFI_PROPERTIES_TABLE bit 0 keeps the
// runtime regions one to one; an EFI_RT_PROPERTIES_TABLE without
// SetVirtualAddressMap sets novamap whatever the options said.
TEST_F(StubEntry, PropertyTablesSetTheRuntimeMapFlags) {
  struct row {
    const char* name;
    bool properties;
    UINT64 protection;
    bool rt_properties;
    UINT32 supported;
    const char16_t* options;
    uint8_t identity;
    uint8_t novamap;
  } rows[] = {
      {"neither table", false, 0, false, 0, u"x", 0, 0},
      {"properties, bit 0", true, 1, false, 0, u"x", 1, 0},
      {"properties, bit 0 clear", true, 2, false, 0, u"x", 0, 0},
      {"runtime properties with SetVirtualAddressMap", false, 0, true, 0x1b0, u"x", 0, 0},
      {"runtime properties without it", false, 0, true, 0x130, u"x", 0, 1},
      {"without it, an efi option cannot clear it", false, 0, true, 0x130, u"efi=debug", 0, 1},
      {"with it, efi=novamap", false, 0, true, 0x1b0, u"efi=novamap", 0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_uefi::reset_stub_globals();
    EFI_PROPERTIES_TABLE properties{0x10000, sizeof(EFI_PROPERTIES_TABLE), r.protection};
    EFI_RT_PROPERTIES_TABLE rt{1, sizeof(EFI_RT_PROPERTIES_TABLE), r.supported};
    if (r.properties) fw.add_config_table(EFI_PROPERTIES_TABLE_GUID, &properties);
    if (r.rt_properties) fw.add_config_table(EFI_RT_PROPERTIES_TABLE_GUID, &rt);
    fw.virtual_map_calls.clear();
    set_options(r.options);
    ASSERT_EQ(boot(), REENTERED);
    EXPECT_EQ(runtime_map_is_identity, r.identity);
    EXPECT_EQ(novamap_flag, r.novamap);
    EXPECT_EQ(fw.virtual_map_calls.size(), r.novamap ? 0u : 1u);
    release_handover();
    fw.config_tables.clear();
    fw.add_config_table(EFI_DTB_TABLE_GUID, firmware_tree.data());
  }
}

// The memory-reservation table is never fatal: a failed allocation or
// installation is reported and the boot goes on; a list that could not be
// installed is freed.
TEST_F(StubEntry, MemoryReservationTableFailuresAreReported) {
  // The flow's 16-byte loader-data pools: the CPU-state record, then the
  // reservation list (the command line here is longer).
  set_options(u"console=ttyAMA0 a-longer-line");
  static unsigned sixteen_byte_pools;
  static EFI_STATUS(EFIAPI * real_allocate)(EFI_MEMORY_TYPE, UINTN, void**);
  static EFI_STATUS(EFIAPI * real_install)(EFI_GUID*, void*);
  sixteen_byte_pools = 0;
  real_allocate = fw.boot_services()->AllocatePool;
  real_install = fw.boot_services()->InstallConfigurationTable;
  fw.boot_services()->AllocatePool = [](EFI_MEMORY_TYPE type, UINTN size, void** buffer) -> EFI_STATUS {
    if (type == EfiLoaderData && size == 16 && ++sixteen_byte_pools == 2) return EFI_OUT_OF_RESOURCES;
    return real_allocate(type, size, buffer);
  };
  ASSERT_EQ(boot(), REENTERED);
  EXPECT_TRUE(console_has("EFI stub: ERROR: Failed to allocate memreserve entry!\r\n"));
  EXPECT_EQ(table(MEMRESERVE_CONFIG_TABLE_GUID), nullptr);
  release_handover();

  fake_uefi::reset_stub_globals();
  fw.boot_services()->AllocatePool = real_allocate;
  static void* refused_list;
  refused_list = nullptr;
  fw.boot_services()->InstallConfigurationTable = [](EFI_GUID* guid, void* t) -> EFI_STATUS {
    if (!guid_equal(*guid, MEMRESERVE_CONFIG_TABLE_GUID)) return real_install(guid, t);
    refused_list = t;
    return EFI_OUT_OF_RESOURCES;
  };
  fw.config_tables.clear();
  fw.add_config_table(EFI_DTB_TABLE_GUID, firmware_tree.data());
  ASSERT_EQ(boot(), REENTERED);
  EXPECT_TRUE(console_has("EFI stub: ERROR: Failed to install memreserve config table!\r\n"));
  EXPECT_TRUE(console_has("Exiting boot services"));
  // The list that was not published went back to the pool.
  ASSERT_NE(refused_list, nullptr);
  EXPECT_EQ(fw.pool.count(reinterpret_cast<uintptr_t>(refused_list)), 0u);
  fw.boot_services()->InstallConfigurationTable = real_install;
  release_handover();
}

// The initrd's address limit: the image address rounded down to 4 MiB plus
// 512 MiB, computed without wrapping and capped at the last 32-bit address.
TEST(InitrdAddressLimit, RoundsDownAndCapsInsteadOfWrapping) {
  const struct {
    uint32_t image;
    uint32_t limit;
  } rows[] = {
      {0x40008000, 0x60000000}, {0x403ff000, 0x60000000}, {0x40400000, 0x60400000},
      {0xdfc08000, 0xffc00000}, {0xe0008000, 0xffffffff}, {0xfff08000, 0xffffffff},
  };
  for (const auto& r : rows) EXPECT_EQ(initrd_address_limit(r.image), r.limit) << std::hex << r.image;
}

}  // namespace

namespace {

// Rows print as their names.
void PrintTo(const failure_row& row, std::ostream* out) { *out << row.name; }

class StubFailure : public StubEntry, public ::testing::WithParamInterface<failure_row> {};

const failure_row FAILURES[] = {
    {"lpae_missing", [](StubEntry&) { host_cpu.id_mmfr0 = 0x4; }, EFI_UNSUPPORTED,
     "ERROR: This LPAE kernel is not supported by your CPU", false, false, false, false},
    {"no_loaded_image_protocol", [](StubEntry& t) { t.fw.fail(Service::HandleProtocol, 1, EFI_UNSUPPORTED); },
     EFI_UNSUPPORTED, "ERROR: Failed to get loaded image protocol", false, false, false, false},
    {"no_memory_for_the_command_line", [](StubEntry& t) { t.fw.fail(Service::AllocatePool, 2, EFI_OUT_OF_RESOURCES); },
     EFI_OUT_OF_RESOURCES, "ERROR: getting command line via LOADED_IMAGE_PROTOCOL", false, false, false, false},
    // "quiet" is not applied when parsing fails: the error is judged against
    // the initial level and shown.
    {"options_not_parsed",
     [](StubEntry& t) {
       t.set_options(u"quiet");
       t.fw.fail(Service::AllocatePool, 3, EFI_OUT_OF_RESOURCES);
     },
     EFI_OUT_OF_RESOURCES, "ERROR: Failed to parse options", false, false, false, false},
    {"no_34_mib_for_the_kernel", [](StubEntry& t) { t.fw.map.erase(t.fw.map.begin()); }, EFI_NOT_FOUND,
     "ERROR: Failed to relocate kernel", false, false, false, false},
    {"dtb_file_missing", [](StubEntry& t) { t.set_options(u"dtb=missing.dtb"); }, EFI_NOT_FOUND,
     "ERROR: Failed to load device tree!", true, false, false, false},
    {"exit_fails_with_a_tree_from_files",
     [](StubEntry& t) {
       t.set_options(u"dtb=board.dtb x");
       t.fw.fail(Service::ExitBootServices, 1, EFI_DEVICE_ERROR);
     },
     EFI_LOAD_ERROR, "ERROR: Failed to update FDT and exit boot services", true, true, true, true},
    {"exit_fails_with_the_firmware_tree", [](StubEntry& t) { t.fw.fail(Service::ExitBootServices, 1, EFI_DEVICE_ERROR); },
     EFI_LOAD_ERROR, "ERROR: Failed to update FDT and exit boot services", true, false, true, true},
};

TEST_P(StubFailure, FreesWhatTheFlowTookNewestFirstOnce) {
  const failure_row& r = GetParam();
  const std::vector<uint8_t> firmware_copy = firmware_tree;
  r.arrange(*this);
  EXPECT_EQ(boot(), r.status);
  EXPECT_FALSE(reentry.called);
  const std::string console = fw.console_ascii();
  const std::string last = std::string("EFI stub: ") + r.message + "\r\n";
  ASSERT_GE(console.size(), last.size()) << console;
  EXPECT_EQ(console.substr(console.size() - last.size()), last) << console;

  // The exit's page frees come last: initrd (4 pages), tree from files
  // (1 page), reservation (8192 pages at K + 0x3000).
  std::vector<std::pair<EFI_PHYSICAL_ADDRESS, UINTN>> calls = fw.free_pages_calls;
  std::vector<UINTN> expected_pages;
  if (r.initrd) expected_pages.push_back(4);
  if (r.tree_from_file) expected_pages.push_back(1);
  if (r.reserved) expected_pages.push_back(RESERVATION_PAGES);
  ASSERT_GE(calls.size(), expected_pages.size());
  std::vector<UINTN> tail;
  for (size_t i = calls.size() - expected_pages.size(); i < calls.size(); ++i) tail.push_back(calls[i].second);
  EXPECT_EQ(tail, expected_pages);
  if (r.reserved) EXPECT_EQ(calls.back().first, kernel_block + 0x3000);
  // The new tree's 2 MiB were freed once, by the exit step itself.
  size_t new_tree_frees = 0;
  for (const auto& call : calls) new_tree_frees += call.second == 512;
  EXPECT_EQ(new_tree_frees, r.exit_attempted ? 1u : 0u);
  EXPECT_TRUE(fw.pages.empty());
  EXPECT_EQ(firmware_tree, firmware_copy);
  EXPECT_EQ(table(FRAMEBUFFER_CONFIG_TABLE_GUID), nullptr);

  // Left: the tables installed before the failure, and after a failed
  // ExitBootServices the final map's buffer, which the exit step keeps.
  release_installed_tables();
  EXPECT_EQ(fw.pool.size(), r.exit_attempted ? 1u : 0u);
  if (r.exit_attempted && fw.pool.size() == 1) free_pool(reinterpret_cast<void*>(fw.pool.begin()->first));
}

INSTANTIATE_TEST_SUITE_P(FatalSteps, StubFailure, ::testing::ValuesIn(FAILURES),
                         [](const ::testing::TestParamInfo<failure_row>& info) { return std::string(info.param.name); });

}  // namespace
