// Fake PCI devices: one handle with EFI_PCI_IO_PROTOCOL per device, with its
// location, class word and command word in a small configuration space.
// Registers with a FakeFirmware, which must outlive it.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "tests/fake_firmware/fake_firmware.h"
#include "uefi_stub/efi.h"

namespace fake_uefi {

struct FakePciDevice {
  UINTN bus;
  UINTN device;
  uint16_t class_word;  // base class high byte, sub-class low byte
  uint16_t command;
  // Failures on demand.
  EFI_STATUS location_status = EFI_SUCCESS;
  EFI_STATUS class_read_status = EFI_SUCCESS;
  EFI_STATUS command_read_status = EFI_SUCCESS;
  EFI_STATUS write_status = EFI_SUCCESS;
};

struct PciConfigWrite {
  size_t device;  // index in FakePci::devices
  EFI_PCI_IO_PROTOCOL_WIDTH width;
  UINT32 offset;
  UINTN count;
  uint16_t value;
};

class FakePci {
 public:
  explicit FakePci(FakeFirmware& fw) : fw_(fw) {}
  FakePci(const FakePci&) = delete;
  FakePci& operator=(const FakePci&) = delete;

  // Adds a device on a new handle; returns its index.
  size_t add(const FakePciDevice& device);
  EFI_HANDLE handle(size_t index) const { return entries_[index]->handle; }
  FakePciDevice& device(size_t index) { return entries_[index]->device; }
  size_t size() const { return entries_.size(); }
  // The index of the device whose handle this is, or -1.
  long index_of(EFI_HANDLE handle) const;

  std::vector<PciConfigWrite> writes;
  // Configuration reads with anything but a 16-bit width and count 1, or of
  // an offset other than the class and command words, fail the test.

  struct Entry {
    EFI_PCI_IO_PROTOCOL protocol;  // first: the thunks find the entry from This
    FakePci* owner;
    size_t index;
    EFI_HANDLE handle;
    FakePciDevice device;
  };

 private:
  FakeFirmware& fw_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace fake_uefi
