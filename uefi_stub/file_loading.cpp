// "dtb=" files and the initrd (see file_loading.h).
#include "uefi_stub/file_loading.h"

#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/string_routines.h"

namespace uefi_stub {

const initrd_device_path_record initrd_media_device_path = {
    {{MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, MORVO_EFI_INITRD_MEDIA_GUID},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

namespace {

// The load options may sit at any address: units are read byte by byte.
struct utf16_text {
  const uint8_t* bytes;
  int32_t units;  // compared signed, as a count that may run out

  CHAR16 unit(int32_t index) const {
    return static_cast<CHAR16>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
  }
};

// The unit just after the first match of word that leaves at least one
// unit after it inside the text, or -1.
int32_t find_word(const utf16_text& text, const CHAR16* word, uint32_t word_bytes) {
  const int32_t word_units = static_cast<int32_t>(word_bytes / 2);
  for (int32_t k = 0; k + word_units < text.units; ++k) {
    if (memcmp(text.bytes + 2 * k, word, word_bytes) == 0) {
      return k + word_units;
    }
  }
  return -1;
}

bool name_end(CHAR16 unit) { return unit == 0 || unit == ' ' || unit == '\n'; }

// Copies the name that starts at unit i (after any slashes) into name,
// with '/' stored as '\'; returns the unit after everything consumed.
int32_t take_name(const utf16_text& text, int32_t i, CHAR16* name) {
  while (i < text.units && (text.unit(i) == '/' || text.unit(i) == '\\')) {
    ++i;
  }
  uint32_t length = 0;
  while (length < FILE_NAME_MAX_UNITS && i < text.units) {
    const CHAR16 unit = text.unit(i++);
    if (name_end(unit)) {
      break;
    }
    name[length++] = unit == '/' ? '\\' : unit;
  }
  name[length] = 0;
  return i;
}

EFI_STATUS allocate_file_pages(uint32_t size, uint32_t* address, uint32_t soft_limit, uint32_t hard_limit) {
  if (soft_limit < hard_limit) {
    const EFI_STATUS status = allocate_pages_below(size, address, soft_limit);
    if (status != EFI_OUT_OF_RESOURCES) {
      return status;
    }
  }
  return allocate_pages_below(size, address, hard_limit);
}

// What the files loaded so far hold, and the open root.
struct load_state {
  EFI_FILE_PROTOCOL* root;
  uint32_t buffer;
  uint32_t total;
};

// Ends a failed load: closes the file and the root, frees the pages (whose
// allocation covers pages_size bytes) and returns status.
EFI_STATUS fail_load(const load_state& state, EFI_FILE_PROTOCOL* file, uint32_t pages_size, EFI_STATUS status) {
  if (file != nullptr) {
    file->Close(file);
  }
  state.root->Close(state.root);
  free_pages_of(pages_size, state.buffer);
  return status;
}

// Opens, reads and closes one file, appending its contents to the buffer.
EFI_STATUS load_one_file(load_state* state, file_info_record* info, uint32_t soft_limit, uint32_t hard_limit) {
  EFI_FILE_PROTOCOL* file = nullptr;
  EFI_STATUS status = state->root->Open(state->root, &file, info->named.name, EFI_FILE_MODE_READ, 0);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to open file: %ls\n", info->named.name);
    return fail_load(*state, nullptr, state->total, status);
  }
  EFI_GUID info_id = EFI_FILE_INFO_ID;
  UINTN info_size = sizeof *info;
  status = file->GetInfo(file, &info_id, &info_size, info);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to get file info\n");
    return fail_load(*state, file, state->total, status);
  }
  // A size that does not fit 32 bits, or a total that would wrap, cannot be
  // held by any allocation of this stub.
  const uint32_t size = static_cast<uint32_t>(info->info.FileSize);
  const uint32_t new_total = state->total + size;
  if (info->info.FileSize > UINT32_MAX || new_total < state->total) {
    stub_print(STUB_ERROR "ERROR: Failed to allocate memory for files\n");
    return fail_load(*state, file, state->total, EFI_OUT_OF_RESOURCES);
  }
  if (pages_for_bytes(new_total) > pages_for_bytes(state->total)) {
    uint32_t address = 0;
    status = allocate_file_pages(new_total, &address, soft_limit, hard_limit);
    if (status != EFI_SUCCESS) {
      stub_print(STUB_ERROR "ERROR: Failed to allocate memory for files\n");
      return fail_load(*state, file, state->total, status);
    }
    if (state->buffer != 0) {
      memcpy(address_to_pointer(address), address_to_pointer(state->buffer), state->total);
      free_pages_of(state->total, state->buffer);
    }
    state->buffer = address;
  }
  uint8_t* position = static_cast<uint8_t*>(address_to_pointer(state->buffer)) + state->total;
  uint32_t left = size;
  while (left != 0) {
    UINTN count = left;
    status = file->Read(file, &count, position);
    // A read that delivers nothing (or more than asked) before the end
    // would never finish, or would write past the buffer.
    if (status == EFI_SUCCESS && (count == 0 || count > left)) {
      status = EFI_LOAD_ERROR;
    }
    if (status != EFI_SUCCESS) {
      stub_print(STUB_ERROR "ERROR: Failed to read file\n");
      return fail_load(*state, file, new_total, status);
    }
    position += count;
    left -= count;
  }
  file->Close(file);
  state->total = new_total;
  return EFI_SUCCESS;
}

// Opens the root directory of the volume that the image came from.
EFI_STATUS open_volume(EFI_LOADED_IMAGE_PROTOCOL* image, EFI_FILE_PROTOCOL** root) {
  EFI_GUID guid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
  void* interface = nullptr;
  EFI_STATUS status = system_table->BootServices->HandleProtocol(image->DeviceHandle, &guid, &interface);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to handle fs_proto\n");
    return status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* const fs_proto = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  status = fs_proto->OpenVolume(fs_proto, root);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to open volume\n");
  }
  return status;
}

// A failure of the initrd lookup or allocation: EFI_NOT_FOUND means that no
// initrd is offered, which is no error.
EFI_STATUS no_initrd_unless_error(EFI_STATUS status, uint32_t* out_address, uint32_t* out_size) {
  if (status == EFI_NOT_FOUND) {
    *out_address = 0;
    *out_size = 0;
    return EFI_SUCCESS;
  }
  return status;
}

}  // namespace

void load_options_hook(void** load_options, uint32_t* load_options_size) {
  (void)load_options;
  (void)load_options_size;
}

EFI_STATUS load_files_from_command_line(EFI_LOADED_IMAGE_PROTOCOL* image, const CHAR16* word,
                                        uint32_t word_bytes, uint32_t soft_limit, uint32_t hard_limit,
                                        uint32_t* out_address, uint32_t* out_size) {
  if (out_address == nullptr || out_size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  void* options = image->LoadOptions;
  uint32_t options_size = image->LoadOptionsSize;
  load_options_hook(&options, &options_size);
  utf16_text text = {static_cast<const uint8_t*>(options), static_cast<int32_t>(options_size >> 1)};

  load_state state = {nullptr, 0, 0};
  file_info_record info;
  for (;;) {
    const int32_t after_word = find_word(text, word, word_bytes);
    if (after_word < 0) {
      break;
    }
    const int32_t consumed = take_name(text, after_word, info.named.name);
    text.bytes += 2 * consumed;
    text.units -= consumed;
    if (state.root == nullptr) {
      const EFI_STATUS status = open_volume(image, &state.root);
      if (status != EFI_SUCCESS) {
        return status;
      }
    }
    const EFI_STATUS status = load_one_file(&state, &info, soft_limit, hard_limit);
    if (status != EFI_SUCCESS) {
      return status;
    }
  }
  *out_address = state.buffer;
  *out_size = state.total;
  if (state.root != nullptr) {
    state.root->Close(state.root);
  }
  return EFI_SUCCESS;
}

EFI_STATUS load_initrd_from_device_path(uint32_t* out_address, uint32_t* out_size, uint32_t limit) {
  if (out_address == nullptr || out_size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_GUID guid = EFI_LOAD_FILE2_PROTOCOL_GUID;
  // The firmware only advances this pointer; it never writes the path.
  EFI_DEVICE_PATH_PROTOCOL* path =
      const_cast<EFI_DEVICE_PATH_PROTOCOL*>(&initrd_media_device_path.Vendor.Header);
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = bs->LocateDevicePath(&guid, &path, &handle);
  if (status != EFI_SUCCESS) {
    return no_initrd_unless_error(status, out_address, out_size);
  }
  void* interface = nullptr;
  status = bs->HandleProtocol(handle, &guid, &interface);
  if (status != EFI_SUCCESS) {
    return no_initrd_unless_error(status, out_address, out_size);
  }
  EFI_LOAD_FILE2_PROTOCOL* const load_file = static_cast<EFI_LOAD_FILE2_PROTOCOL*>(interface);

  UINTN size = 0;
  if (load_file->LoadFile(load_file, path, 0, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return EFI_LOAD_ERROR;
  }
  uint32_t address = 0;
  status = allocate_pages_below(size, &address, limit);
  if (status != EFI_SUCCESS) {
    return no_initrd_unless_error(status, out_address, out_size);
  }
  const uint32_t allocated = size;
  if (load_file->LoadFile(load_file, path, 0, &size, address_to_pointer(address)) != EFI_SUCCESS) {
    free_pages_of(allocated, address);
    return EFI_LOAD_ERROR;
  }
  *out_address = address;
  *out_size = size;
  stub_print(STUB_INFO "Loaded initrd from MORVO_EFI_INITRD_MEDIA_GUID device path\n");
  return EFI_SUCCESS;
}

}  // namespace uefi_stub
