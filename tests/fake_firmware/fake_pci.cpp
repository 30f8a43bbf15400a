// Fake PCI devices (see fake_pci.h).
#include "tests/fake_firmware/fake_pci.h"

#include <gtest/gtest.h>
#include <string.h>

namespace fake_uefi {
namespace {

// Serves PCI location and configuration calls from per-device entries, which the callbacks recover
// by casting the protocol pointer. add() wires an entry and registers it; reads then return its
// class or command word, and an accepted write updates the command word that later reads see.
// Scripted statuses make single operations fail.
constexpr UINT32 CONFIG_COMMAND = 0x04;
constexpr UINT32 CONFIG_CLASS = 0x0A;

FakePci::Entry* entry_of(EFI_PCI_IO_PROTOCOL* self) { return reinterpret_cast<FakePci::Entry*>(self); }

bool plain_access(EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count) {
  // The expectation marks the test as failed but does not stop it, so callers still need the
  // result to refuse the access. A 16-bit read at offset 0x06, for example, ends as
  // EFI_UNSUPPORTED.
  const bool ok = width == EfiPciIoWidthUint16 && count == 1 && (offset == CONFIG_CLASS || offset == CONFIG_COMMAND);
  EXPECT_TRUE(ok) << "configuration access of width " << width << ", offset " << offset << ", count " << count;
  return ok;
}

EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL* self, UINTN* segment, UINTN* bus, UINTN* device,
                              UINTN* function) {
  const FakePciDevice& d = entry_of(self)->device;
  if (d.location_status != EFI_SUCCESS) {
    return d.location_status;
  }
  *segment = 0;
  *bus = d.bus;
  *device = d.device;
  *function = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                             void* buffer) {
  const FakePciDevice& d = entry_of(self)->device;
  if (!plain_access(width, offset, count)) {
    return EFI_UNSUPPORTED;
  }
  const EFI_STATUS status = offset == CONFIG_CLASS ? d.class_read_status : d.command_read_status;
  if (status != EFI_SUCCESS) {
    return status;
  }
  const uint16_t value = offset == CONFIG_CLASS ? d.class_word : d.command;
  memcpy(buffer, &value, sizeof value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                              void* buffer) {
  FakePci::Entry* e = entry_of(self);
  uint16_t value = 0;
  memcpy(&value, buffer, sizeof value);
  // Logged before validation, so refused and failing writes appear in writes as well.
  e->owner->writes.push_back({e->index, width, offset, count, value});
  // A well-formed write to the class word passes plain_access, so it is refused here without
  // failing the test.
  if (!plain_access(width, offset, count) || offset != CONFIG_COMMAND) {
    return EFI_UNSUPPORTED;
  }
  if (e->device.write_status != EFI_SUCCESS) {
    return e->device.write_status;
  }
  e->device.command = value;
  return EFI_SUCCESS;
}

}  // namespace

size_t FakePci::add(const FakePciDevice& device) {
  auto e = std::make_unique<Entry>();
  memset(&e->protocol, 0, sizeof e->protocol);
  e->protocol.GetLocation = GetLocation;
  e->protocol.Pci.Read = ConfigRead;
  e->protocol.Pci.Write = ConfigWrite;
  e->owner = this;
  // Taken before the push, so it equals the index returned below: 0 for the first device.
  e->index = entries_.size();
  e->handle = fw_.new_handle();
  e->device = device;
  fw_.add_protocol(e->handle, EFI_PCI_IO_PROTOCOL_GUID, &e->protocol);
  entries_.push_back(std::move(e));
  return entries_.size() - 1;
}

long FakePci::index_of(EFI_HANDLE handle) const {
  for (const auto& e : entries_) {
    if (e->handle == handle) {
      return static_cast<long>(e->index);
    }
  }
  return -1;
}

}  // namespace fake_uefi
