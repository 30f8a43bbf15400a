// The random-seed table and read_rng_bytes against the fake firmware and
// its fake EFI_RNG_PROTOCOL.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fake_firmware/fake_rng.h"
#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/rng_seed.h"

namespace {

using fake_uefi::FakeRng;
using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using namespace uefi_stub;

const std::string NO_MEMORY = "EFI stub: WARNING: Failed to allocate memory for RNG seed.\r\n";
const std::string NO_SEED = "EFI stub: WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\r\n";
const std::string RETAINING = "EFI stub: WARNING: Retaining bootloader-supplied seed only";

class RngSeed : public FirmwareTest {
 protected:
  // An earlier table in pool memory, as a boot loader would leave it: size
  // word, then size bytes 0x80, 0x81, ...
  rng_seed_record* add_earlier(uint32_t size) {
    void* p = nullptr;
    EXPECT_EQ(fw.boot_services()->AllocatePool(EfiACPIReclaimMemory, 4 + size, &p), EFI_SUCCESS);
    rng_seed_record* r = static_cast<rng_seed_record*>(p);
    r->size = size;
    for (uint32_t i = 0; i < size; ++i) {
      r->bits[i] = static_cast<uint8_t>(0x80 + i);
    }
    fw.add_config_table(RNG_SEED_CONFIG_TABLE_GUID, r);
    return r;
  }
  const rng_seed_record* installed() const {
    for (const EFI_CONFIGURATION_TABLE& t : fw.config_tables) {
      if (fake_uefi::same_guid(t.VendorGuid, RNG_SEED_CONFIG_TABLE_GUID)) {
        return static_cast<const rng_seed_record*>(t.VendorTable);
      }
    }
    return nullptr;
  }
  // Takes the installed table out again and frees it, as a next row needs.
  void drop_installed() {
    void* seed = const_cast<rng_seed_record*>(installed());
    ASSERT_NE(seed, nullptr);
    EFI_GUID guid = RNG_SEED_CONFIG_TABLE_GUID;
    EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&guid, nullptr), EFI_SUCCESS);
    free_pool(seed);
  }
  FakeRng rng;
};

// Earlier tables of 0, 512 and 513 bytes, and none: what is kept, what the
// new table holds, what happens to the earlier one.
TEST_F(RngSeed, EarlierTables) {
  struct row {
    const char* name;
    bool earlier;
    uint32_t earlier_size;
    uint32_t kept;
  } rows[] = {
      {"no earlier table", false, 0, 0},
      {"512 bytes are carried forward", true, 512, 512},
      {"513 bytes are not", true, 513, 0},
      {"an empty earlier table", true, 0, 0},
      {"one byte", true, 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.config_tables.clear();
    fw.add_config_table(EFI_DTB_TABLE_GUID, nullptr);  // an unrelated table first
    rng_seed_record* earlier = r.earlier ? add_earlier(r.earlier_size) : nullptr;
    std::vector<uint8_t> earlier_bytes;
    if (earlier != nullptr) {
      earlier_bytes.assign(earlier->bits, earlier->bits + r.earlier_size);
    }
    rng = FakeRng();
    rng.install(fw);
    fw.console_calls.clear();

    ASSERT_EQ(install_rng_seed(), EFI_SUCCESS);
    const rng_seed_record* seed = installed();
    ASSERT_NE(seed, nullptr);
    ASSERT_NE(seed, earlier);
    EXPECT_EQ(seed->size, 32 + r.kept);
    ASSERT_EQ(fw.pool.count(reinterpret_cast<uintptr_t>(seed)), 1u);
    EXPECT_EQ(fw.pool[reinterpret_cast<uintptr_t>(seed)].size, 36 + r.kept);
    EXPECT_EQ(fw.pool[reinterpret_cast<uintptr_t>(seed)].type, EfiACPIReclaimMemory);
    for (uint32_t i = 0; i < 32; ++i) {
      EXPECT_EQ(seed->bits[i], 1 + i) << "fresh byte " << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(seed->bits + 32, seed->bits + 32 + r.kept),
              std::vector<uint8_t>(earlier_bytes.begin(), earlier_bytes.begin() + r.kept));
    ASSERT_EQ(rng.calls.size(), 1u);
    EXPECT_EQ(rng.calls[0].algorithm, FakeRng::Algorithm::Raw);
    EXPECT_EQ(rng.calls[0].length, 32u);
    EXPECT_TRUE(fw.console_calls.empty());
    if (earlier != nullptr) {
      const bool freed = fw.pool.count(reinterpret_cast<uintptr_t>(earlier)) == 0;
      EXPECT_EQ(freed, r.kept != 0) << "the earlier table is freed exactly when its bytes were kept";
      if (!freed) {
        EXPECT_EQ(earlier->size, r.earlier_size);
        EXPECT_EQ(std::vector<uint8_t>(earlier->bits, earlier->bits + r.earlier_size), earlier_bytes)
            << "an unused earlier table is left as it was";
        free_pool(earlier);
      }
    }
    drop_installed();
  }
}

// The kept bytes are cleared before the earlier table goes back: FreePool
// is made to fail once, so the block stays readable after the call.
TEST_F(RngSeed, KeptBytesClearedBeforeFree) {
  rng_seed_record* earlier = add_earlier(512);
  rng.install(fw);
  fw.fail(Service::FreePool, 1, EFI_DEVICE_ERROR);
  ASSERT_EQ(install_rng_seed(), EFI_SUCCESS);
  EXPECT_EQ(earlier->size, 512u) << "its size word is left";
  EXPECT_EQ(std::vector<uint8_t>(earlier->bits, earlier->bits + 512), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(fw.calls(Service::FreePool), 1u);
  free_pool(earlier);
  drop_installed();
}

// The fresh bytes: RAW first, the default algorithm only after
// EFI_UNSUPPORTED; any other failure is final.
TEST_F(RngSeed, Algorithms) {
  struct row {
    const char* name;
    EFI_STATUS raw, fallback;
    std::vector<FakeRng::Algorithm> asked;
    EFI_STATUS result;
  } rows[] = {
      {"RAW works", EFI_SUCCESS, EFI_DEVICE_ERROR, {FakeRng::Algorithm::Raw}, EFI_SUCCESS},
      {"RAW unsupported, the default works", EFI_UNSUPPORTED, EFI_SUCCESS,
       {FakeRng::Algorithm::Raw, FakeRng::Algorithm::Default}, EFI_SUCCESS},
      {"device error: no second request", EFI_DEVICE_ERROR, EFI_SUCCESS, {FakeRng::Algorithm::Raw},
       EFI_DEVICE_ERROR},
      {"both unsupported", EFI_UNSUPPORTED, EFI_UNSUPPORTED,
       {FakeRng::Algorithm::Raw, FakeRng::Algorithm::Default}, EFI_UNSUPPORTED},
  };
  rng.install(fw);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    rng.calls.clear();
    rng.raw_status = r.raw;
    rng.default_status = r.fallback;
    fw.console_calls.clear();
    EXPECT_EQ(install_rng_seed(), r.result);
    std::vector<FakeRng::Algorithm> asked;
    for (const auto& c : rng.calls) {
      asked.push_back(c.algorithm);
    }
    EXPECT_EQ(asked, r.asked);
    if (r.result == EFI_SUCCESS) {
      EXPECT_TRUE(fw.console_calls.empty());
      drop_installed();
    } else {
      EXPECT_EQ(installed(), nullptr);
      EXPECT_EQ(fw.console_ascii(), NO_SEED);
      EXPECT_TRUE(fw.pool.empty());
    }
  }
}

// Failures after the lookup, with an earlier table of 16 bytes: each one
// leaves that table installed and untouched, clears and frees the new block,
// and prints its warnings ("Retaining..." without a line end).
TEST_F(RngSeed, FailuresKeepTheEarlierTable) {
  struct row {
    const char* name;
    Service service;
    EFI_STATUS status;
    std::string text;
  } rows[] = {
      {"no pool", Service::AllocatePool, EFI_OUT_OF_RESOURCES, NO_MEMORY + RETAINING},
      {"install fails", Service::InstallConfigurationTable, EFI_OUT_OF_RESOURCES, NO_SEED + RETAINING},
  };
  rng_seed_record* earlier = add_earlier(16);
  const std::vector<uint8_t> earlier_bytes(earlier->bits, earlier->bits + 16);
  rng.install(fw);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.console_calls.clear();
    fw.fail(r.service, 1, r.status);
    EXPECT_EQ(install_rng_seed(), r.status);
    EXPECT_EQ(fw.console_ascii(), r.text);
    EXPECT_EQ(installed(), earlier);
    EXPECT_EQ(earlier->size, 16u);
    EXPECT_EQ(std::vector<uint8_t>(earlier->bits, earlier->bits + 16), earlier_bytes);
    EXPECT_EQ(fw.pool.size(), 1u) << "only the earlier table is live";
  }
  rng.raw_status = EFI_DEVICE_ERROR;
  fw.console_calls.clear();
  EXPECT_EQ(install_rng_seed(), EFI_DEVICE_ERROR);
  EXPECT_EQ(fw.console_ascii(), NO_SEED + RETAINING);
  EXPECT_EQ(installed(), earlier);
  free_pool(earlier);
}

// A block given up after GetRNG wrote into it is cleared before FreePool:
// the failing install leaves it readable because FreePool is made to fail.
TEST_F(RngSeed, GivenUpBlockClearedBeforeFree) {
  rng.install(fw);
  fw.fail(Service::InstallConfigurationTable, 1, EFI_OUT_OF_RESOURCES);
  fw.fail(Service::FreePool, 1, EFI_DEVICE_ERROR);
  EXPECT_EQ(install_rng_seed(), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(fw.pool.size(), 1u);
  const auto block = *fw.pool.begin();
  EXPECT_EQ(block.second.size, 36u);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.first);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 36), std::vector<uint8_t>(36, 0));
  free_pool(reinterpret_cast<void*>(block.first));
}

// No protocol: nothing happens, no message, an earlier table untouched.
// "quiet" hides the warnings.
TEST_F(RngSeed, NoProtocolAndQuiet) {
  rng_seed_record* earlier = add_earlier(8);
  EXPECT_EQ(install_rng_seed(), EFI_NOT_FOUND);
  EXPECT_TRUE(fw.console_calls.empty());
  EXPECT_EQ(installed(), earlier);
  EXPECT_EQ(fw.calls(Service::AllocatePool), 1u) << "only the test's own";

  rng.install(fw);
  rng.raw_status = EFI_DEVICE_ERROR;
  stub_log_level = STUB_LOG_LEVEL_QUIET;
  EXPECT_EQ(install_rng_seed(), EFI_DEVICE_ERROR);
  EXPECT_TRUE(fw.console_calls.empty()) << fw.console_ascii();
  free_pool(earlier);
}

TEST_F(RngSeed, ReadRngBytes) {
  uint8_t buffer[5] = {};
  EXPECT_EQ(read_rng_bytes(sizeof buffer, buffer), EFI_NOT_FOUND);
  rng.install(fw);
  ASSERT_EQ(read_rng_bytes(sizeof buffer, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(rng.calls.size(), 1u);
  EXPECT_EQ(rng.calls[0].algorithm, FakeRng::Algorithm::Default);
  rng.default_status = EFI_NOT_READY;
  EXPECT_EQ(read_rng_bytes(sizeof buffer, buffer), EFI_NOT_READY);
}

}  // namespace
