// The firmware's tree and the construction of the kernel's tree (see
// fdt_update.h).
#include "uefi_stub/fdt_update.h"

#include "lib/fdt/libfdt.h"
#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/string_routines.h"

namespace uefi_stub {
namespace {

// #address-cells and #size-cells of an empty tree's root.
constexpr uint32_t EMPTY_TREE_CELLS = 2;
// The memory-map placeholders: all ones, of the final lengths.
constexpr uint64_t PLACEHOLDER = ~0ull;

// Opens the given tree into buffer, or makes an empty tree there. Prints the
// header and truncation messages itself.
bool open_or_create(const void* given_tree, uint32_t given_size, void* buffer) {
  if (given_tree == nullptr) {
    if (fdt_create_empty_tree(buffer, NEW_FDT_SIZE) != 0) {
      return false;
    }
    // The results are not looked at: an empty tree in 2 MiB always has room
    // for the two cells.
    const int root = fdt_path_offset(buffer, "/");
    uint8_t cells[4];
    store_be32(cells, EMPTY_TREE_CELLS);
    fdt_setprop(buffer, root, "#address-cells", cells, sizeof cells);
    fdt_setprop(buffer, root, "#size-cells", cells, sizeof cells);
    return true;
  }
  if (fdt_check_header(given_tree) != 0) {
    stub_print(STUB_ERROR "ERROR: Device Tree header not valid!\n");
    return false;
  }
  if (given_size != 0 && given_size < fdt_totalsize(given_tree)) {
    stub_print(STUB_ERROR "ERROR: Truncated device tree! foo!\n");
    return false;
  }
  return fdt_open_into(given_tree, buffer, NEW_FDT_SIZE) == 0;
}

bool setprop_be64(void* tree, int node, const char* name, uint64_t value) {
  uint8_t bytes[8];
  store_be64(bytes, value);
  return fdt_setprop(tree, node, name, bytes, sizeof bytes) == 0;
}

bool setprop_be32(void* tree, int node, const char* name, uint32_t value) {
  uint8_t bytes[4];
  store_be32(bytes, value);
  return fdt_setprop(tree, node, name, bytes, sizeof bytes) == 0;
}

// Everything after the allocation; false on the first failure.
bool fill_tree(void* tree, const void* given_tree, uint32_t given_size, const char* command_line,
               uint64_t initrd_start, uint64_t initrd_size) {
  if (!open_or_create(given_tree, given_size, tree)) {
    return false;
  }
  // The last entry first, so that the indexes still to delete stay valid.
  for (int n = fdt_num_mem_rsv(tree) - 1; n >= 0; --n) {
    fdt_del_mem_rsv(tree, n);
  }
  int chosen = fdt_subnode_offset(tree, 0, "chosen");
  if (chosen < 0) {
    chosen = fdt_add_subnode(tree, 0, "chosen");
    if (chosen < 0) {
      return false;
    }
  }
  if (command_line != nullptr) {
    const size_t length = strlen(command_line);
    if (length != 0 &&
        fdt_setprop(tree, chosen, CHOSEN_BOOTARGS, command_line, static_cast<int>(length + 1)) != 0) {
      return false;
    }
  }
  if (initrd_size != 0) {
    if (!setprop_be64(tree, chosen, CHOSEN_INITRD_START, initrd_start)) {
      return false;
    }
    if (!setprop_be64(tree, chosen, CHOSEN_INITRD_END, initrd_start + initrd_size)) {
      return false;
    }
  }
  // /chosen is looked up again before the properties that are always
  // written; a bad offset makes the next fdt_setprop fail.
  chosen = fdt_subnode_offset(tree, 0, "chosen");
  return setprop_be64(tree, chosen, CHOSEN_SYSTEM_TABLE, pointer_to_address(system_table)) &&
         setprop_be64(tree, chosen, CHOSEN_MMAP_START, PLACEHOLDER) &&
         setprop_be32(tree, chosen, CHOSEN_MMAP_SIZE, static_cast<uint32_t>(PLACEHOLDER)) &&
         setprop_be32(tree, chosen, CHOSEN_MMAP_DESC_SIZE, static_cast<uint32_t>(PLACEHOLDER)) &&
         setprop_be32(tree, chosen, CHOSEN_MMAP_DESC_VER, static_cast<uint32_t>(PLACEHOLDER));
}

}  // namespace

void* get_fdt_from_config_table(uint32_t* size) {
  void* const tree = find_config_table(EFI_DTB_TABLE_GUID);
  if (tree == nullptr) {
    return nullptr;
  }
  if (fdt_check_header(tree) != 0) {
    stub_print(STUB_ERROR "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
    return nullptr;
  }
  *size = fdt_totalsize(tree);
  return tree;
}

EFI_STATUS build_kernel_fdt(const void* given_tree, uint32_t given_size, const char* command_line,
                            uint64_t initrd_start, uint64_t initrd_size, void** new_tree) {
  uint32_t address = 0;
  const EFI_STATUS status = allocate_pages_below(NEW_FDT_SIZE, &address, NEW_FDT_MAX_ADDRESS);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
    return status;
  }
  void* const tree = address_to_pointer(address);
  if (!fill_tree(tree, given_tree, given_size, command_line, initrd_start, initrd_size)) {
    stub_print(STUB_ERROR "ERROR: Unable to construct new device tree.\n");
    free_pages_of(NEW_FDT_SIZE, address);
    return EFI_LOAD_ERROR;
  }
  fdt_pack(tree);
  *new_tree = tree;
  return EFI_SUCCESS;
}

}  // namespace uefi_stub
