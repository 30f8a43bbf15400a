// Configuration-table lookup (see memory.h).
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/string_routines.h"

namespace uefi_stub {

// Compares all 16 GUID bytes entry by entry, so the first match wins; with no entries the loop is
// skipped and the result is null.
void* find_config_table(EFI_GUID guid) {
  const EFI_SYSTEM_TABLE* const table = system_table;
  for (UINTN i = 0; i < table->NumberOfTableEntries; ++i) {
    const EFI_CONFIGURATION_TABLE& entry = table->ConfigurationTable[i];
    if (memcmp(&entry.VendorGuid, &guid, sizeof guid) == 0) {
      return entry.VendorTable;
    }
  }
  return nullptr;
}

}  // namespace uefi_stub
