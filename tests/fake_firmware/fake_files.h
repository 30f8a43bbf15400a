// Fake firmware services for loading files: a simple-file-system volume of
// named files on a device handle, and an initrd offered through
// EFI_LOAD_FILE2_PROTOCOL on a vendor media device path. Both register their
// protocols with a FakeFirmware, which must outlive them.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fake_firmware/fake_firmware.h"
#include "uefi_stub/efi.h"

namespace fake_uefi {

// A volume: files by their full name as Open receives it ("dir\\a.dtb").
// Every handle that Open or OpenVolume gives out is tracked; Close ends it.
class FakeVolume {
 public:
  explicit FakeVolume(FakeFirmware& fw);
  ~FakeVolume();
  FakeVolume(const FakeVolume&) = delete;
  FakeVolume& operator=(const FakeVolume&) = delete;

  // The handle that carries EFI_SIMPLE_FILE_SYSTEM_PROTOCOL.
  EFI_HANDLE device() const { return device_; }

  std::map<std::u16string, std::vector<uint8_t>> files;
  // FileSize that GetInfo reports instead of the contents' size.
  std::map<std::u16string, uint64_t> reported_size;

  // Failures on demand: the status of OpenVolume and of every GetInfo; the
  // open_fails_at-th Open (1 = first; 0 = none) fails with open_status; the
  // read_fails_at-th Read likewise with read_status.
  EFI_STATUS open_volume_status = EFI_SUCCESS;
  unsigned open_fails_at = 0;
  EFI_STATUS open_status = EFI_NOT_FOUND;
  EFI_STATUS get_info_status = EFI_SUCCESS;
  unsigned read_fails_at = 0;
  EFI_STATUS read_status = EFI_DEVICE_ERROR;
  // At most this many bytes per Read (0: all that is asked for); with
  // read_nothing every Read succeeds with 0 bytes.
  uint32_t read_chunk = 0;
  bool read_nothing = false;

  // What the code under test did.
  unsigned open_volume_calls = 0;
  std::vector<std::u16string> opened;  // names passed to Open, in order
  std::vector<UINT64> open_modes;
  std::vector<UINTN> get_info_sizes;  // buffer sizes passed to GetInfo
  unsigned read_calls = 0;
  // Handles still open (the root included).
  size_t open_handles() const { return handles_.size(); }

  static FakeVolume* current;

  struct Handle {
    EFI_FILE_PROTOCOL protocol;
    bool root;
    std::u16string name;
    size_t position;
  };
  Handle* handle_of(EFI_FILE_PROTOCOL* protocol);
  EFI_FILE_PROTOCOL* new_handle(bool root, const std::u16string& name);
  void close(EFI_FILE_PROTOCOL* protocol);

 private:
  FakeFirmware& fw_;
  EFI_HANDLE device_;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL file_system_{};
  std::map<EFI_FILE_PROTOCOL*, std::unique_ptr<Handle>> handles_;
};

// An initrd served by a boot loader: a handle with the vendor media path of
// guid and EFI_LOAD_FILE2_PROTOCOL. LoadFile answers the size probe (no
// buffer) with probe_status, EFI_BUFFER_TOO_SMALL by default, and a load
// into a buffer with load_status after copying the data.
class FakeInitrd {
 public:
  FakeInitrd(FakeFirmware& fw, const EFI_GUID& guid, std::vector<uint8_t> data);
  ~FakeInitrd();
  FakeInitrd(const FakeInitrd&) = delete;
  FakeInitrd& operator=(const FakeInitrd&) = delete;

  EFI_HANDLE handle() const { return handle_; }

  std::vector<uint8_t> data;
  EFI_STATUS probe_status = EFI_BUFFER_TOO_SMALL;
  EFI_STATUS load_status = EFI_SUCCESS;

  struct Call {
    const EFI_DEVICE_PATH_PROTOCOL* path;
    BOOLEAN boot_policy;
    UINTN size_in;
    void* buffer;
  };
  std::vector<Call> calls;

  static FakeInitrd* current;

  EFI_STATUS load_file(EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy, UINTN* size, void* buffer);

 private:
  EFI_HANDLE handle_;
  EFI_LOAD_FILE2_PROTOCOL load_file2_{};
  uint8_t path_[24];
};

}  // namespace fake_uefi
