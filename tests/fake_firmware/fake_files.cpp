// Fake file-system volume and LoadFile2 initrd (see fake_files.h).
#include "tests/fake_firmware/fake_files.h"

#include <gtest/gtest.h>
#include <string.h>

namespace fake_uefi {

// Serves files and an initrd from memory through the protocol tables that boot code calls. The
// free functions placed in those tables find their object through the static current pointer, so
// one volume and one initrd can exist at a time. A file handle starts in OpenVolume or Open,
// carries its read position through Read, and ends in Close. Calls are recorded along the way, and
// the public status fields make chosen ones fail.
FakeVolume* FakeVolume::current = nullptr;
FakeInitrd* FakeInitrd::current = nullptr;

namespace {

FakeVolume& volume() { return *FakeVolume::current; }

std::u16string from_units(const CHAR16* text) {
  std::u16string s;
  for (const CHAR16* p = text; *p != 0; ++p) {
    s.push_back(static_cast<char16_t>(*p));
  }
  return s;
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** root) {
  FakeVolume& v = volume();
  ++v.open_volume_calls;
  if (v.open_volume_status != EFI_SUCCESS) {
    return v.open_volume_status;
  }
  *root = v.new_handle(true, u"");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** out, CHAR16* name, UINT64 mode, UINT64) {
  FakeVolume& v = volume();
  FakeVolume::Handle* h = v.handle_of(self);
  if (h == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EXPECT_TRUE(h->root) << "Open is only used on the root";
  const std::u16string wanted = from_units(name);
  // Logged before any failure is decided, so opened.size() is the 1-based number of this Open and
  // names that fail or do not exist are recorded too.
  v.opened.push_back(wanted);
  v.open_modes.push_back(mode);
  if (v.open_fails_at != 0 && v.opened.size() == v.open_fails_at) {
    return v.open_status;
  }
  if (v.files.count(wanted) == 0) {
    return EFI_NOT_FOUND;
  }
  *out = v.new_handle(false, wanted);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* self) {
  volume().close(self);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
  FakeVolume& v = volume();
  FakeVolume::Handle* h = v.handle_of(self);
  if (h == nullptr || h->root) {
    return EFI_INVALID_PARAMETER;
  }
  ++v.read_calls;
  // read_calls counts over all handles, not per file. A failed Read leaves the position and *size
  // untouched.
  if (v.read_fails_at != 0 && v.read_calls == v.read_fails_at) {
    return v.read_status;
  }
  const std::vector<uint8_t>& data = v.files[h->name];
  // Reads shrink to what is left, then to read_chunk. A 10-byte file with read_chunk 4 and
  // requests of 8 yields 4, 4 and 2 bytes, then success with 0 at the end of the file.
  UINTN count = static_cast<UINTN>(data.size() - h->position);
  if (*size < count) {
    count = *size;
  }
  if (v.read_chunk != 0 && count > v.read_chunk) {
    count = v.read_chunk;
  }
  if (v.read_nothing) {
    count = 0;
  }
  memcpy(buffer, data.data() + h->position, count);
  h->position += count;
  *size = count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL* self, EFI_GUID* type, UINTN* size, void* buffer) {
  FakeVolume& v = volume();
  FakeVolume::Handle* h = v.handle_of(self);
  if (h == nullptr || !same_guid(*type, EFI_FILE_INFO_ID)) {
    return EFI_UNSUPPORTED;
  }
  v.get_info_sizes.push_back(*size);
  if (v.get_info_status != EFI_SUCCESS) {
    return v.get_info_status;
  }
  // The file's own name: the last part of its path.
  const size_t slash = h->name.rfind(u'\\');
  // "dir\\a.dtb" gives "a.dtb"; a path without a backslash is used whole.
  const std::u16string own = slash == std::u16string::npos ? h->name : h->name.substr(slash + 1);
  // The size includes the terminating zero: "a.dtb" needs 6 units, 12 bytes past the file name
  // offset.
  const UINTN needed = static_cast<UINTN>(EFI_FILE_INFO_FILENAME_OFFSET + (own.size() + 1) * sizeof(CHAR16));
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_FILE_INFO info = {};
  info.Size = needed;
  info.FileSize = v.reported_size.count(h->name) != 0 ? v.reported_size[h->name] : v.files[h->name].size();
  info.PhysicalSize = info.FileSize;
  // Only the fixed part comes from info; the name, whose length varies, is copied in behind it.
  memcpy(buffer, &info, EFI_FILE_INFO_FILENAME_OFFSET);
  memcpy(static_cast<uint8_t*>(buffer) + EFI_FILE_INFO_FILENAME_OFFSET, own.c_str(),
         (own.size() + 1) * sizeof(CHAR16));
  *size = needed;
  return EFI_SUCCESS;
}

}  // namespace

FakeVolume::FakeVolume(FakeFirmware& fw) : fw_(fw) {
  EXPECT_EQ(current, nullptr) << "only one fake volume at a time";
  current = this;
  file_system_.OpenVolume = OpenVolume;
  device_ = fw_.new_handle();
  fw_.add_protocol(device_, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &file_system_);
}

FakeVolume::~FakeVolume() { current = nullptr; }

// Maps the protocol pointer that a caller holds back to its Handle. An unknown pointer, such as
// one already closed, fails the test and gives null, which callers must check.
FakeVolume::Handle* FakeVolume::handle_of(EFI_FILE_PROTOCOL* protocol) {
  auto it = handles_.find(protocol);
  if (it == handles_.end()) {
    ADD_FAILURE() << "file protocol call on a handle that is not open";
    return nullptr;
  }
  return it->second.get();
}

EFI_FILE_PROTOCOL* FakeVolume::new_handle(bool root, const std::u16string& name) {
  auto h = std::make_unique<Handle>();
  h->protocol.Open = Open;
  h->protocol.Close = Close;
  h->protocol.Read = Read;
  h->protocol.GetInfo = GetInfo;
  h->root = root;
  h->name = name;
  h->position = 0;
  // Taken before the move, which leaves h empty. The Handle lives on the heap, so this address
  // stays valid as a map key and for the caller until close erases it.
  EFI_FILE_PROTOCOL* const p = &h->protocol;
  handles_[p] = std::move(h);
  return p;
}

void FakeVolume::close(EFI_FILE_PROTOCOL* protocol) {
  if (handles_.erase(protocol) == 0) {
    ADD_FAILURE() << "Close of a file handle that is not open (closed twice?)";
  }
}

namespace {

EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE2_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN policy, UINTN* size,
                           void* buffer) {
  return FakeInitrd::current->load_file(path, policy, size, buffer);
}

}  // namespace

FakeInitrd::FakeInitrd(FakeFirmware& fw, const EFI_GUID& guid, std::vector<uint8_t> contents)
    : data(std::move(contents)) {
  EXPECT_EQ(current, nullptr) << "only one fake initrd at a time";
  current = this;
  // A node header is type, subtype and a little-endian length. 20 covers the 4-byte header and the
  // 16-byte GUID; with the 4-byte end node that fills the 24 bytes of path_.
  const uint8_t node[4] = {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, 20, 0};
  const uint8_t end[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  memcpy(path_, node, 4);
  memcpy(path_ + 4, &guid, 16);
  memcpy(path_ + 20, end, 4);
  load_file2_.LoadFile = LoadFile;
  handle_ = fw.new_handle();
  fw.add_protocol(handle_, EFI_DEVICE_PATH_PROTOCOL_GUID, path_);
  fw.add_protocol(handle_, EFI_LOAD_FILE2_PROTOCOL_GUID, &load_file2_);
}

FakeInitrd::~FakeInitrd() { current = nullptr; }

EFI_STATUS FakeInitrd::load_file(EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy, UINTN* size, void* buffer) {
  // The incoming size must be saved here, since the code below may overwrite *size.
  calls.push_back({path, boot_policy, *size, buffer});
  const UINTN needed = static_cast<UINTN>(data.size());
  if (buffer == nullptr) {
    if (probe_status == EFI_BUFFER_TOO_SMALL) {
      *size = needed;
    }
    return probe_status;
  }
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, data.data(), needed);
  *size = needed;
  return load_status;
}

}  // namespace fake_uefi
