// "dtb=" files from the image's volume and the initrd through LoadFile2,
// against the fake firmware's volume and initrd; the fixture fails a test
// for any pages left allocated, and each test checks that no file handle
// stays open.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/fake_firmware/fake_files.h"
#include "tests/fake_firmware/firmware_test.h"
#include "tests/uefi_stub/stub_test_support.h"
#include "uefi_stub/file_loading.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"

namespace {

using fake_uefi::FakeInitrd;
using fake_uefi::FakeVolume;
using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using stub_test::console_of;
using namespace uefi_stub;

typedef std::vector<uint8_t> bytes;

const CHAR16 DTB_WORD[] = {'d', 't', 'b', '='};

bytes contents(char fill, size_t size) { return bytes(size, static_cast<uint8_t>(fill)); }

class DtbFiles : public FirmwareTest {
 protected:
  // Sets the load options; size_bytes defaults to the text's size.
  void set_options(const std::u16string& text, long size_bytes = -1) {
    options = text;
    image.LoadOptions = options.empty() ? nullptr : &options[0];
    image.LoadOptionsSize = static_cast<UINT32>(size_bytes >= 0 ? size_bytes : text.size() * 2);
  }
  EFI_STATUS load(uint32_t soft = 0xFFFFFFFF, uint32_t hard = 0xFFFFFFFF) {
    address = 0xAAAA;
    size = 0xBBBB;
    return load_files_from_command_line(&image, DTB_WORD, sizeof DTB_WORD, soft, hard, &address, &size);
  }
  bytes loaded() const {
    const uint8_t* p = static_cast<const uint8_t*>(address_to_pointer(address));
    return bytes(p, p + size);
  }
  void release() {
    free_pages_of(size, address);
    size = 0;
  }
  void TearDown() override {
    EXPECT_EQ(volume.open_handles(), 0u) << "a file or the root stayed open";
    FirmwareTest::TearDown();
  }

  FakeVolume volume{fw};
  EFI_LOADED_IMAGE_PROTOCOL image = {};
  std::u16string options;
  uint32_t address = 0, size = 0;

  void SetUp() override {
    FirmwareTest::SetUp();
    image.DeviceHandle = volume.device();
    volume.files[u"a.dtb"] = contents('a', 100);
    volume.files[u"b.dtb"] = contents('b', 5000);
    volume.files[u"empty"] = {};
    volume.files[u"dir\\sub\\c.dtb"] = contents('c', 7);
    volume.files[u"tab\t\"q"] = contents('t', 3);
    volume.files[std::u16string(255, u'n')] = contents('n', 9);
  }
};

TEST_F(DtbFiles, SearchAndNameRules) {
  const bytes a = contents('a', 100), b = contents('b', 5000), c = contents('c', 7);
  auto cat = [](std::vector<bytes> parts) {
    bytes all;
    for (const bytes& p : parts) {
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  };
  struct row {
    const char* name;
    std::u16string options;
    long size_bytes;  // -1: the whole text
    std::vector<std::u16string> opened;
    bytes expected;
  };
  const std::u16string long_name(255, u'n');
  const row rows[] = {
      {"no load options", u"", 0, {}, {}},
      {"no word", u"console=ttyAMA0 root=/dev/vda", -1, {}, {}},
      {"word at the very end", u"console=ttyAMA0 dtb=", -1, {}, {}},
      {"one unit after the word", u"dtb=a", -1, {u"a"}, {}},  // no such file: see below
      {"a letter before the word", u"xdtb=a.dtb", -1, {u"a.dtb"}, a},
      {"leading slashes dropped, others turned", u"dtb=/\\/dir/sub\\c.dtb", -1, {u"dir\\sub\\c.dtb"}, c},
      {"two files back to back", u"dtb=a.dtb quiet dtb=b.dtb", -1, {u"a.dtb", u"b.dtb"}, cat({a, b})},
      {"an empty first file", u"dtb=empty dtb=a.dtb", -1, {u"empty", u"a.dtb"}, a},
      {"tab and quote belong to the name", u"dtb=tab\t\"q", -1, {u"tab\t\"q"}, contents('t', 3)},
      {"NUL ends the name, not the search", std::u16string(u"dtb=a.dtb\0dtb=c", 15) + u"", -1, {u"a.dtb", u"c"}, {}},
      {"line feed ends the name", u"dtb=a.dtb\ndtb=b.dtb", -1, {u"a.dtb", u"b.dtb"}, cat({a, b})},
      {"255 units, then the search goes on", u"dtb=" + long_name + u"dtb=a.dtb", -1, {long_name, u"a.dtb"},
       cat({contents('n', 9), a})},
      {"an odd last byte is dropped", u"dtb=a.dtbX", 19, {u"a.dtb"}, a},
      {"the size bounds the text", u"dtb=a.dtb dtb=b.dtb", 20, {u"a.dtb"}, a},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    set_options(r.options, r.size_bytes);
    volume.opened.clear();
    volume.open_volume_calls = 0;
    fw.console_calls.clear();
    const EFI_STATUS status = load();
    EXPECT_EQ(volume.opened, r.opened);
    for (UINT64 mode : volume.open_modes) {
      EXPECT_EQ(mode, EFI_FILE_MODE_READ);
    }
    EXPECT_EQ(volume.open_volume_calls, r.opened.empty() ? 0u : 1u);
    bool missing = false;
    for (const std::u16string& name : r.opened) {
      missing = missing || volume.files.count(name) == 0;
    }
    if (missing) {
      EXPECT_EQ(status, EFI_NOT_FOUND);
      EXPECT_NE(fw.console_ascii().find("ERROR: Failed to open file: "), std::string::npos);
      continue;
    }
    ASSERT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(size, r.expected.size());
    if (r.expected.empty()) {
      EXPECT_EQ(address, 0u);
    } else {
      EXPECT_EQ(loaded(), r.expected);
      // One allocation of whole pages, below 4 GiB.
      EXPECT_EQ(fw.pages.size(), 1u);
      EXPECT_EQ(fw.pages.begin()->second.pages, pages_for_bytes(size));
    }
    EXPECT_EQ(fw.console_ascii(), "");
    release();
  }
}

TEST_F(DtbFiles, BufferGrowsOnlyWhenPagesRunOut) {
  volume.files[u"x"] = contents('x', 3000);
  volume.files[u"y"] = contents('y', 1000);  // 4000: still one page
  volume.files[u"z"] = contents('z', 200);   // 4200: two pages, one copy
  volume.read_chunk = 7;                     // many short reads
  set_options(u"dtb=x dtb=y dtb=z");
  ASSERT_EQ(load(), EFI_SUCCESS);
  bytes expected = contents('x', 3000);
  const bytes y = contents('y', 1000), z = contents('z', 200);
  expected.insert(expected.end(), y.begin(), y.end());
  expected.insert(expected.end(), z.begin(), z.end());
  EXPECT_EQ(loaded(), expected);
  ASSERT_EQ(fw.allocate_pages_calls.size(), 2u);
  EXPECT_EQ(fw.allocate_pages_calls[0].pages, 1u);
  EXPECT_EQ(fw.allocate_pages_calls[1].pages, 2u);
  ASSERT_EQ(fw.free_pages_calls.size(), 1u);
  EXPECT_EQ(fw.free_pages_calls[0].second, 1u);
  EXPECT_EQ(volume.get_info_sizes, (std::vector<UINTN>{592, 592, 592}));
  release();
}

TEST_F(DtbFiles, SoftLimitFirstThenHard) {
  const uint32_t arena = fw.arena_start();
  const uint32_t hard = arena + fake_uefi::FakeFirmware::ARENA_SIZE - 1;
  struct row {
    const char* name;
    uint32_t soft;
    EFI_STATUS injected;  // the first AllocatePages' failure, or success
    EFI_STATUS status;
    std::vector<EFI_PHYSICAL_ADDRESS> limits;  // AllocateMaxAddress limits passed
  };
  const row rows[] = {
      {"soft below hard, room there", arena + 0x100000 - 1, EFI_SUCCESS, EFI_SUCCESS, {arena + 0x100000 - 1}},
      {"soft without room", arena - 1, EFI_SUCCESS, EFI_SUCCESS, {arena - 1, hard}},
      {"soft fails otherwise: no retry", arena + 0x100000 - 1, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR,
       {arena + 0x100000 - 1}},
      {"soft not below hard", hard, EFI_SUCCESS, EFI_SUCCESS, {hard}},
  };
  set_options(u"dtb=a.dtb");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.allocate_pages_calls.clear();
    if (r.injected != EFI_SUCCESS) {
      fw.fail(Service::AllocatePages, 1, r.injected);
    }
    EXPECT_EQ(load(r.soft, hard), r.status);
    std::vector<EFI_PHYSICAL_ADDRESS> limits;
    for (const auto& call : fw.allocate_pages_calls) {
      limits.push_back(call.memory);
    }
    EXPECT_EQ(limits, r.limits);
    if (r.status == EFI_SUCCESS) {
      EXPECT_LE(address + size - 1, r.limits.back());
      release();
    }
  }
}

TEST_F(DtbFiles, FailuresCloseAndFreeWhatWasTaken) {
  struct row {
    const char* name;
    std::function<void()> arrange;
    EFI_STATUS status;
    std::string message;
    unsigned frees;  // FreePages calls
  };
  const row rows[] = {
      {"no file system on the device",
       [this] { image.DeviceHandle = fw.new_handle(); }, EFI_UNSUPPORTED,
       "ERROR: Failed to handle fs_proto\n", 0},
      {"OpenVolume", [this] { volume.open_volume_status = EFI_DEVICE_ERROR; }, EFI_DEVICE_ERROR,
       "ERROR: Failed to open volume\n", 0},
      {"Open of the second file",
       [this] {
         volume.open_fails_at = 2;
         volume.open_status = EFI_ACCESS_DENIED;
       },
       EFI_ACCESS_DENIED, "ERROR: Failed to open file: b.dtb\n", 1},
      {"GetInfo", [this] { volume.get_info_status = EFI_DEVICE_ERROR; }, EFI_DEVICE_ERROR,
       "ERROR: Failed to get file info\n", 0},
      {"allocation for the second file",
       [this] { fw.fail(Service::AllocatePages, 2, EFI_OUT_OF_RESOURCES); }, EFI_OUT_OF_RESOURCES,
       "ERROR: Failed to allocate memory for files\n", 1},
      {"Read of the second file",
       [this] {
         volume.read_fails_at = 2;
         volume.read_status = EFI_DEVICE_ERROR;
       },
       EFI_DEVICE_ERROR, "ERROR: Failed to read file\n", 2},  // old pages at the growth, then the new
      // A FileSize beyond 32 bits is not cut to its low word.
      {"file larger than 4 GiB",
       [this] { volume.reported_size[u"b.dtb"] = 0x100000000ull + 16; }, EFI_OUT_OF_RESOURCES,
       "ERROR: Failed to allocate memory for files\n", 1},
      // A total that would wrap is no small allocation.
      {"total wraps 32 bits",
       [this] { volume.reported_size[u"b.dtb"] = 0xFFFFFFF0u; }, EFI_OUT_OF_RESOURCES,
       "ERROR: Failed to allocate memory for files\n", 1},
      // A read that succeeds with nothing before the end would loop forever.
      {"Read delivers nothing", [this] { volume.read_nothing = true; }, EFI_LOAD_ERROR,
       "ERROR: Failed to read file\n", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.console_calls.clear();
    fw.free_pages_calls.clear();
    FakeVolume& v = volume;
    v.open_volume_status = EFI_SUCCESS;
    v.open_fails_at = 0;
    v.get_info_status = EFI_SUCCESS;
    v.read_fails_at = 0;
    v.read_calls = 0;
    v.read_nothing = false;
    v.opened.clear();
    v.reported_size.clear();
    image.DeviceHandle = v.device();
    set_options(u"dtb=a.dtb dtb=b.dtb");
    r.arrange();
    EXPECT_EQ(load(), r.status);
    EXPECT_EQ(address, 0xAAAAu);
    EXPECT_EQ(size, 0xBBBBu);
    EXPECT_EQ(fw.console_ascii(), console_of({r.message}));
    EXPECT_EQ(fw.free_pages_calls.size(), r.frees);
    EXPECT_TRUE(fw.pages.empty());
    EXPECT_EQ(volume.open_handles(), 0u);
  }
}

TEST_F(DtbFiles, NullOutVariables) {
  set_options(u"dtb=a.dtb");
  uint32_t value = 0;
  EXPECT_EQ(load_files_from_command_line(&image, DTB_WORD, 8, ~0u, ~0u, nullptr, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(load_files_from_command_line(&image, DTB_WORD, 8, ~0u, ~0u, &value, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(volume.open_volume_calls, 0u);
  EXPECT_EQ(fw.console_ascii(), "");
}

// The initrd media path as the firmware reads it, byte for byte.
TEST(InitrdDevicePath, Bytes) {
  const uint8_t expected[24] = {0x04, 0x03, 0x14, 0x00, 0x27, 0xe4, 0x68, 0x55, 0xfc, 0x68, 0x3d, 0x4f,
                                0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68, 0x7f, 0xff, 0x04, 0x00};
  EXPECT_EQ(memcmp(&initrd_media_device_path, expected, sizeof expected), 0);
}

class Initrd : public FirmwareTest {
 protected:
  EFI_STATUS load(uint32_t limit) {
    address = 0xAAAA;
    size = 0xBBBB;
    return load_initrd_from_device_path(&address, &size, limit);
  }
  uint32_t address = 0, size = 0;
  const uint32_t limit = 0xFFFFFFFF;
};

TEST_F(Initrd, LoadedBelowTheLimitInOneCopy) {
  bytes data(5000);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i * 7);
  }
  FakeInitrd initrd(fw, MORVO_EFI_INITRD_MEDIA_GUID, data);
  const uint32_t top = fw.arena_start() + 0x400000;
  ASSERT_EQ(load(top), EFI_SUCCESS);
  ASSERT_EQ(size, data.size());
  EXPECT_EQ(memcmp(address_to_pointer(address), data.data(), size), 0);
  EXPECT_LE(address + pages_for_bytes(size) * EFI_PAGE_SIZE - 1, top);
  ASSERT_EQ(initrd.calls.size(), 2u);
  for (const FakeInitrd::Call& call : initrd.calls) {
    // The rest of the path after the handle's own: the end node.
    EXPECT_EQ(call.path, &initrd_media_device_path.End);
    EXPECT_EQ(call.boot_policy, 0);
  }
  EXPECT_EQ(initrd.calls[0].buffer, nullptr);
  EXPECT_EQ(initrd.calls[1].buffer, address_to_pointer(address));
  EXPECT_EQ(initrd.calls[1].size_in, data.size());
  EXPECT_EQ(fw.console_ascii(), console_of({"Loaded initrd from MORVO_EFI_INITRD_MEDIA_GUID device path\n"}));
  free_pages_of(size, address);
}

TEST_F(Initrd, AbsentOrFailing) {
  struct row {
    const char* name;
    bool offered;
    EFI_STATUS probe, load_status;
    Service failing;  // Count: none
    EFI_STATUS injected;
    EFI_STATUS status;
    bool outputs_zero;  // else untouched
  };
  const row rows[] = {
      {"nothing offers an initrd", false, 0, 0, Service::Count, 0, EFI_SUCCESS, true},
      {"another vendor path only", false, 0, 0, Service::Count, 0, EFI_SUCCESS, true},
      {"size probe answers success", true, EFI_SUCCESS, EFI_SUCCESS, Service::Count, 0, EFI_LOAD_ERROR, false},
      {"size probe fails", true, EFI_DEVICE_ERROR, EFI_SUCCESS, Service::Count, 0, EFI_LOAD_ERROR, false},
      {"second LoadFile fails", true, EFI_BUFFER_TOO_SMALL, EFI_DEVICE_ERROR, Service::Count, 0, EFI_LOAD_ERROR,
       false},
      {"LocateDevicePath fails otherwise", true, EFI_BUFFER_TOO_SMALL, EFI_SUCCESS, Service::LocateDevicePath,
       EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, false},
      {"HandleProtocol: not found", true, EFI_BUFFER_TOO_SMALL, EFI_SUCCESS, Service::HandleProtocol,
       EFI_NOT_FOUND, EFI_SUCCESS, true},
      {"pages: not found", true, EFI_BUFFER_TOO_SMALL, EFI_SUCCESS, Service::AllocatePages, EFI_NOT_FOUND,
       EFI_SUCCESS, true},
      {"pages: out of resources", true, EFI_BUFFER_TOO_SMALL, EFI_SUCCESS, Service::AllocatePages,
       EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_uefi::FakeFirmware::current->console_calls.clear();
    std::unique_ptr<FakeInitrd> initrd;
    if (r.offered || std::string(r.name) == "another vendor path only") {
      EFI_GUID guid = MORVO_EFI_INITRD_MEDIA_GUID;
      if (!r.offered) {
        guid.Data1 ^= 1;
      }
      initrd = std::make_unique<FakeInitrd>(fw, guid, bytes(100, 1));
      initrd->probe_status = r.probe;
      initrd->load_status = r.load_status;
    }
    if (r.failing != Service::Count) {
      fw.fail(r.failing, 1, r.injected);
    }
    EXPECT_EQ(load(limit), r.status);
    EXPECT_EQ(address, r.outputs_zero ? 0u : 0xAAAAu);
    EXPECT_EQ(size, r.outputs_zero ? 0u : 0xBBBBu);
    EXPECT_EQ(fw.console_ascii(), "");
    EXPECT_TRUE(fw.pages.empty());
    fw.protocols.clear();
  }
}

TEST_F(Initrd, NullOutVariables) {
  FakeInitrd initrd(fw, MORVO_EFI_INITRD_MEDIA_GUID, bytes(10));
  uint32_t value = 0;
  EXPECT_EQ(load_initrd_from_device_path(nullptr, &value, limit), EFI_INVALID_PARAMETER);
  EXPECT_EQ(load_initrd_from_device_path(&value, nullptr, limit), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(initrd.calls.empty());
}

}  // namespace
