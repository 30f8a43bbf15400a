// The TPM event-log table against the fake firmware's TCG2 protocol, with
// hand-built logs in both formats (placed at odd addresses, so every field
// is read unaligned) and final-events tables.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fake_firmware/fake_tcg2.h"
#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/tpm_event_log.h"

namespace {

using fake_uefi::FakeTcg2;
using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using namespace fake_uefi::tcg_log;
using namespace uefi_stub;

const std::vector<std::pair<uint16_t, uint16_t>> ONE_SHA256 = {{TPM_ALG_SHA256, 32}};
const std::vector<std::pair<uint16_t, uint16_t>> SHA1_AND_SHA256 = {{TPM_ALG_SHA1, 20}, {TPM_ALG_SHA256, 32}};

// bytes with the byte at offset replaced.
std::vector<uint8_t> damaged(std::vector<uint8_t> bytes, size_t offset, uint8_t value) {
  bytes.at(offset) = value;
  return bytes;
}

// A log of events laid out one after another, one byte past an aligned
// address; the last event is the one the firmware names as last.
struct built_log {
  std::vector<uint8_t> storage;
  uint32_t last_offset = 0;
  uint32_t size = 0;  // all bytes, the last event included

  explicit built_log(const std::vector<std::vector<uint8_t>>& events) {
    storage.push_back(0xEE);
    for (const auto& e : events) {
      last_offset = size;
      append(&storage, e);
      size += static_cast<uint32_t>(e.size());
    }
  }
  const uint8_t* bytes() const { return storage.data() + 1; }
  FakeTcg2::Log served(uint32_t last = ~0u) const {
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytes());
    return {EFI_SUCCESS, start, start + (last == ~0u ? last_offset : last)};
  }
};

class TpmEventLog : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    tcg.install(fw);
  }
  const event_log_record* installed() const {
    for (const EFI_CONFIGURATION_TABLE& t : fw.config_tables) {
      if (fake_uefi::same_guid(t.VendorGuid, EVENT_LOG_CONFIG_TABLE_GUID)) {
        return static_cast<const event_log_record*>(t.VendorTable);
      }
    }
    return nullptr;
  }
  // Checks the installed record against the expected figures and the log's
  // first log_size bytes, then takes it out again.
  void expect_record(const built_log& log, uint32_t log_size, uint8_t format, uint32_t final_size) {
    const event_log_record* record = installed();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->log_size, log_size);
    EXPECT_EQ(record->final_events_size, final_size);
    EXPECT_EQ(record->log_format, format);
    ASSERT_EQ(fw.pool.count(reinterpret_cast<uintptr_t>(record)), 1u);
    EXPECT_EQ(fw.pool[reinterpret_cast<uintptr_t>(record)].size, log_size + 12);
    EXPECT_EQ(fw.pool[reinterpret_cast<uintptr_t>(record)].type, EfiLoaderData);
    EXPECT_EQ(memcmp(record->log_bytes, log.bytes(), log_size), 0);
    const uint8_t* tail = record->log_bytes + log_size;
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 3), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(fw.pool.size(), 1u) << "the record is the only allocation left";
    EFI_GUID guid = EVENT_LOG_CONFIG_TABLE_GUID;
    EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&guid, nullptr), EFI_SUCCESS);
    free_pool(const_cast<event_log_record*>(record));
  }
  void expect_no_table() {
    EXPECT_EQ(installed(), nullptr);
    EXPECT_TRUE(fw.pool.empty());
  }
  FakeTcg2 tcg;
};

// The TCG 1.2 example: the last event, with EventSize 10, 100 bytes after
// the first gives 142 bytes, used after a failed TCG 2 call or a TCG 2 log
// at location 0; no final-events size even with that table present.
TEST_F(TpmEventLog, Tcg12Log) {
  const built_log log({pcr_event(0, 8, 100 - 32), pcr_event(7, 0x80000001, 10)});
  ASSERT_EQ(log.last_offset, 100u);
  const built_log header({tcg2_log_header(ONE_SHA256)});
  const std::vector<uint8_t> finals =
      final_events_table(1, {pcr_event2(1, 2, {{TPM_ALG_SHA256, 32}}, 4)});
  fw.add_config_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, const_cast<uint8_t*>(finals.data()));
  const FakeTcg2::Log no_tcg2[] = {{EFI_UNSUPPORTED, 0, 0}, {EFI_SUCCESS, 0, 0}};
  for (const FakeTcg2::Log& answer : no_tcg2) {
    tcg.calls.clear();
    tcg.tcg2 = answer;
    tcg.tcg12 = log.served();
    install_tpm_event_log();
    EXPECT_EQ(tcg.calls, (std::vector<EFI_TCG2_EVENT_LOG_FORMAT>{2, 1}));
    expect_record(log, 142, 1, 0);
  }
}

// TCG 2 logs measured against their header event.
TEST_F(TpmEventLog, Tcg2LastEvent) {
  const std::vector<uint8_t> header = tcg2_log_header(ONE_SHA256);
  const uint32_t h = static_cast<uint32_t>(header.size());
  struct row {
    const char* name;
    std::vector<uint8_t> header;
    std::vector<uint8_t> last;
    uint32_t log_size;
  } rows[] = {
      {"one SHA-256 digest and EventSize 8: 58 bytes", header, pcr_event2(4, 13, {{TPM_ALG_SHA256, 32}}, 8), h + 58},
      {"digest count 2 against one algorithm: the last event is left out", header,
       pcr_event2(4, 13, {{TPM_ALG_SHA256, 32}}, 8, 2), h},
      {"an algorithm the header does not list", header, pcr_event2(4, 13, {{TPM_ALG_SHA384, 48}}, 8), h},
      {"EventType 0 and EventSize 1 are measured", header, pcr_event2(4, 0, {{TPM_ALG_SHA256, 32}}, 1), h + 51},
      {"EventType 0 and EventSize 0 are not", header, pcr_event2(4, 0, {{TPM_ALG_SHA256, 32}}, 0), h},
      {"EventSize 0 alone is fine", header, pcr_event2(4, 5, {{TPM_ALG_SHA256, 32}}, 0), h + 50},
      {"two algorithms, in either order", tcg2_log_header(SHA1_AND_SHA256),
       pcr_event2(0, 1, {{TPM_ALG_SHA256, 32}, {TPM_ALG_SHA1, 20}}, 3),
       static_cast<uint32_t>(tcg2_log_header(SHA1_AND_SHA256).size()) + 12 + 34 + 22 + 4 + 3},
      {"a header with another signature", damaged(header, 32 + 14, '4'),  // "...Event04"
       pcr_event2(4, 13, {{TPM_ALG_SHA256, 32}}, 8), h},
      {"a header that is no EV_NO_ACTION event", damaged(header, 4, 4), pcr_event2(4, 13, {{TPM_ALG_SHA256, 32}}, 8),
       h},
      {"a header with a digest byte set", damaged(header, 8 + 19, 1), pcr_event2(4, 13, {{TPM_ALG_SHA256, 32}}, 8),
       h},
      {"a header of PCR 1", damaged(header, 0, 1), pcr_event2(4, 13, {{TPM_ALG_SHA256, 32}}, 8), h},
      {"a header listing no algorithm", tcg2_log_header({}), pcr_event2(4, 13, {}, 8),
       static_cast<uint32_t>(tcg2_log_header({}).size())},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const built_log log({r.header, pcr_event2(0, 5, {{TPM_ALG_SHA256, 32}}, 20), r.last});
    tcg.calls.clear();
    tcg.tcg2 = log.served();
    install_tpm_event_log();
    EXPECT_EQ(tcg.calls, (std::vector<EFI_TCG2_EVENT_LOG_FORMAT>{2}));
    expect_record(log, r.log_size + 70, 2, 0);  // + the middle event of 70 bytes
  }
}

// The header alone: measured as a TCG_PCR_EVENT2 its digest count is the
// first bytes of its zero digest, so the log size is 0.
TEST_F(TpmEventLog, HeaderOnly) {
  const built_log log({tcg2_log_header(ONE_SHA256)});
  tcg.tcg2 = log.served();
  install_tpm_event_log();
  expect_record(log, 0, 2, 0);
}

// The final-events sum stops at the first event it cannot measure.
TEST_F(TpmEventLog, FinalEvents) {
  const built_log log({tcg2_log_header(SHA1_AND_SHA256),
                       pcr_event2(0, 5, {{TPM_ALG_SHA1, 20}, {TPM_ALG_SHA256, 32}}, 2)});
  const uint32_t log_size = log.size;
  const auto good = pcr_event2(9, 6, {{TPM_ALG_SHA1, 20}, {TPM_ALG_SHA256, 32}}, 5);
  const auto good2 = pcr_event2(9, 7, {{TPM_ALG_SHA256, 32}, {TPM_ALG_SHA1, 20}}, 9);
  const auto unlisted = pcr_event2(9, 6, {{TPM_ALG_SHA1, 20}, {TPM_ALG_SHA384, 48}}, 5);
  const uint32_t g = static_cast<uint32_t>(good.size()), g2 = static_cast<uint32_t>(good2.size());
  struct row {
    const char* name;
    bool table;
    uint64_t count;
    std::vector<std::vector<uint8_t>> events;
    uint32_t size;
  } rows[] = {
      {"no table", false, 0, {}, 0},
      {"an empty table", true, 0, {}, 0},
      {"three events", true, 3, {good, good2, good}, g + g2 + g},
      {"the second of three has an unlisted algorithm", true, 3, {good, unlisted, good}, g},
      {"the first fails", true, 2, {unlisted, good}, 0},
      {"only the counted events", true, 1, {good, good2}, g},
      {"a count whose low word is negative counts none", true, 0x80000001, {good}, 0},
      {"a count above 32 bits counts its low word", true, 0x100000002ull, {good, good2, good}, g + g2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.config_tables.clear();
    const std::vector<uint8_t> table = final_events_table(r.count, r.events);
    // At an odd address, like the log.
    std::vector<uint8_t> storage(1, 0);
    append(&storage, table);
    if (r.table) {
      fw.add_config_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, storage.data() + 1);
    }
    tcg.tcg2 = log.served();
    install_tpm_event_log();
    expect_record(log, log_size, 2, r.size);
  }
}

// Logs and firmware answers that give no table, or a table without a log.
TEST_F(TpmEventLog, NoLog) {
  const built_log log({pcr_event(0, 8, 4), pcr_event(0, 8, 6)});
  // No log in either format.
  tcg.tcg2 = {EFI_DEVICE_ERROR, 0, 0};
  tcg.tcg12 = {EFI_SUCCESS, 0, 0};
  install_tpm_event_log();
  EXPECT_EQ(tcg.calls, (std::vector<EFI_TCG2_EVENT_LOG_FORMAT>{2, 1}));
  expect_no_table();

  // A location but no last entry: an empty log still gets its record.
  tcg.tcg2 = {EFI_SUCCESS, reinterpret_cast<uintptr_t>(log.bytes()), 0};
  install_tpm_event_log();
  expect_record(log, 0, 2, 0);

  // No protocol at all.
  fw.protocols.clear();
  install_tpm_event_log();
  expect_no_table();
}

// Sizes that 32-bit arithmetic would wrap: a last entry below the first,
// and a last EventSize that makes log_size + 12 pass 4 GiB. Neither may
// allocate a small record and copy past it.
TEST_F(TpmEventLog, WrappingSizesGetNoTable) {
  const built_log log({pcr_event(0, 8, 4), pcr_event(0, 8, 6)});
  const uintptr_t first = reinterpret_cast<uintptr_t>(log.bytes());
  struct row {
    const char* name;
    FakeTcg2::Log answer;
    bool tcg12;
  } rows[] = {
      {"TCG 1.2, last entry below the first", {EFI_SUCCESS, first + 36, first}, true},
      {"TCG 2, last entry below the first", {EFI_SUCCESS, first + 36, first}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    tcg.tcg2 = r.tcg12 ? FakeTcg2::Log{EFI_NOT_FOUND, 0, 0} : r.answer;
    tcg.tcg12 = r.answer;
    install_tpm_event_log();
    expect_no_table();
    EXPECT_EQ(fw.calls(Service::AllocatePool), 0u);
  }
  // EventSize 0xFFFFFFB0 in the last event, 36 bytes in: 36 + 32 + that + 12
  // is 4 GiB, one more than the record's size can hold.
  std::vector<uint8_t> huge = log.storage;
  const uint32_t at = 1 + log.last_offset + 28;
  huge[at] = 0xB0;
  huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xFF;
  tcg.tcg2 = {EFI_NOT_FOUND, 0, 0};
  tcg.tcg12 = {EFI_SUCCESS, reinterpret_cast<uintptr_t>(huge.data() + 1),
               reinterpret_cast<uintptr_t>(huge.data() + 1 + log.last_offset)};
  install_tpm_event_log();
  expect_no_table();
  EXPECT_EQ(fw.calls(Service::AllocatePool), 0u);
  // One byte less fits: a record of 0xFFFFFFFF bytes is asked for. The pool
  // allocation is refused here (as any firmware would), with its message,
  // and nothing is copied.
  huge[at] = 0xAF;
  fw.fail(Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES);
  install_tpm_event_log();
  EXPECT_EQ(fw.console_ascii(), "EFI stub: ERROR: Unable to allocate memory for event log\r\n");
  expect_no_table();
}

// The record freed when it cannot be installed.
TEST_F(TpmEventLog, InstallFails) {
  const built_log log({tcg2_log_header(ONE_SHA256), pcr_event2(4, 13, {{TPM_ALG_SHA256, 32}}, 8)});
  tcg.tcg2 = log.served();
  fw.fail(Service::InstallConfigurationTable, 1, EFI_OUT_OF_RESOURCES);
  install_tpm_event_log();
  EXPECT_EQ(fw.calls(Service::AllocatePool), 1u);
  expect_no_table();
  EXPECT_TRUE(fw.console_calls.empty());
}

}  // namespace
