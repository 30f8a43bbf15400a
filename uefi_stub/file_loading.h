// Data for the kernel loaded under boot services: the files that the load
// options name after an option word ("dtb=..."), read back to back into one
// page allocation from the stub's own volume, and the initrd that a boot
// loader offers through EFI_LOAD_FILE2_PROTOCOL on a fixed vendor media path.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi_stub/efi.h"

namespace uefi_stub {

// A file name from the load options holds at most this many units (and a
// NUL after them).
constexpr uint32_t FILE_NAME_MAX_UNITS = 255;

// The one file-info record of load_files_from_command_line: the fixed part
// of EFI_FILE_INFO, then a name field of 256 units. The name to open is
// built in the name field; GetInfo then fills the whole record.
union file_info_record {
  EFI_FILE_INFO info;  // the fixed part (its FileName is the name field's start)
  struct {
    UINT8 fixed[EFI_FILE_INFO_FILENAME_OFFSET];
    CHAR16 name[FILE_NAME_MAX_UNITS + 1];
  } named;
};
static_assert(sizeof(file_info_record) == 592, "file_info_record");
static_assert(offsetof(file_info_record, named.name) == offsetof(EFI_FILE_INFO, FileName), "name field");

// The vendor media node under which boot loaders offer the initrd.
constexpr EFI_GUID MORVO_EFI_INITRD_MEDIA_GUID = {
    0x5568e427, 0x68fc, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68}};

// A vendor media node and the end node: read-only data holding no pointer,
// so the image needs no relocation for it.
struct initrd_device_path_record {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
static_assert(sizeof(initrd_device_path_record) == 24, "initrd_device_path_record");
static_assert(offsetof(initrd_device_path_record, Vendor.Guid) == 4, "initrd path GUID");
static_assert(offsetof(initrd_device_path_record, End) == 20, "initrd path end node");

extern const initrd_device_path_record initrd_media_device_path;

// Loads every file named after word (UTF-16, word_bytes bytes, no NUL) in
// the image's load options, from the image's own volume, into one page
// allocation below soft_limit (falling back to hard_limit when the soft one
// is lower and has no room) or below hard_limit. On EFI_SUCCESS *out_address
// and *out_size receive the contents (0 and 0 when no file is named), which
// the caller owns. On failure a message is printed, nothing stays allocated
// or open, and the failing call's status is returned (EFI_OUT_OF_RESOURCES
// when the files would not fit 32 bits, EFI_LOAD_ERROR when a read
// delivers nothing, or more than asked, before the file's end).
EFI_STATUS load_files_from_command_line(EFI_LOADED_IMAGE_PROTOCOL* image, const CHAR16* word,
                                        uint32_t word_bytes, uint32_t soft_limit, uint32_t hard_limit,
                                        uint32_t* out_address, uint32_t* out_size);

// Called with the addresses of load_files_from_command_line's copies of the
// load options and their size in bytes, before they are scanned. Changes
// nothing in this configuration: the loaded image's own options are used.
void load_options_hook(void** load_options, uint32_t* load_options_size);

// Loads the initrd offered on initrd_media_device_path into pages below
// limit. EFI_SUCCESS with the pages in *out_address and *out_size, or with 0
// and 0 when nothing offers one (EFI_NOT_FOUND from the lookup or the
// allocation); EFI_LOAD_ERROR when the loader's size probe does not answer
// EFI_BUFFER_TOO_SMALL or the load fails (its pages freed); another status
// of the lookup or the allocation as it is. Prints nothing but success.
EFI_STATUS load_initrd_from_device_path(uint32_t* out_address, uint32_t* out_size, uint32_t limit);

}  // namespace uefi_stub
