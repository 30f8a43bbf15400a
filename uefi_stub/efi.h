// The part of the UEFI firmware interface that the boot stub uses, in the
// 32-bit ARM binding: UINTN and pointers are 32 bits, 64-bit values are
// 8-byte aligned inside records (AAPCS), and a 64-bit argument travels in an
// even/odd register pair, which the compiler arranges from the uint64_t
// parameters declared here.
//
// Records carry the UEFI standard's type and member names, in its member
// order. Function tables list every member, used or not, so that the offsets
// of the used ones are right. Sizes and offsets that the firmware reads or
// writes are checked at the end of this file; the checks hold both on the
// target and in the i386 host world (-malign-double gives 64-bit members the
// same 8-byte alignment), so host tests see the target's layouts.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The offsets below count 4 bytes per function pointer, so a 64-bit build is stopped here instead
// of calling through the wrong slots.
static_assert(sizeof(void*) == 4, "the firmware interface is declared for 32-bit code");

// The calling convention of firmware services. On 32-bit ARM it is the
// platform's standard one, so nothing needs to be said.
#define EFIAPI

// A plain byte rather than C++ bool, so that reading a value other than 0 or 1 stays well defined.
typedef uint8_t BOOLEAN;
// The firmware's natural-width integer. Sizes, counts and status values use it and so follow the
// pointer size, while physical addresses stay 64 bits wide.
typedef uint32_t UINTN;
typedef int32_t INTN;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int16_t INT16;
// Not the same type as char16_t, so a u"..." literal does not convert to CHAR16* without a cast.
typedef uint16_t CHAR16;
typedef char CHAR8;
typedef UINTN EFI_STATUS;
// Handles and events are both void*, so the compiler does not notice when one is passed for the
// other.
typedef void* EFI_HANDLE;
typedef void* EFI_EVENT;
typedef UINTN EFI_TPL;
// Wider than a pointer here: an address at or above 4 GiB loses its upper half when cast to a
// pointer, so check the range before narrowing.
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// The first three fields are little-endian in memory and Data4 is in plain byte order:
// 5b1b31a1-9562-11d2-8e3f-... is stored as a1 31 1b 5b 62 95 d2 11 8e 3f and so on. The fields
// fill 4 + 2 + 2 + 8 = 16 bytes without padding, which is why find_config_table can compare GUIDs
// with memcmp.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};

// ---------------------------------------------------------------------------
// Status values. Errors have the top bit of UINTN set.

constexpr EFI_STATUS EFI_ERROR_BIT = 0x80000000u;
constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EFI_ERROR_BIT | 1;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
constexpr EFI_STATUS EFI_UNSUPPORTED = EFI_ERROR_BIT | 3;
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EFI_ERROR_BIT | 4;
// Calls that take a size by pointer use this to say that the buffer was too short, and store the
// size they need there; the usual pattern is to allocate that much and call again.
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EFI_ERROR_BIT | 5;
constexpr EFI_STATUS EFI_NOT_READY = EFI_ERROR_BIT | 6;
constexpr EFI_STATUS EFI_DEVICE_ERROR = EFI_ERROR_BIT | 7;
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EFI_ERROR_BIT | 8;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9;
// The numbers are the standard's, so the jump from 9 to 14 skips codes that are not declared here.
// A newly added code must take its standard number, not the next free one.
constexpr EFI_STATUS EFI_NOT_FOUND = EFI_ERROR_BIT | 14;
constexpr EFI_STATUS EFI_ACCESS_DENIED = EFI_ERROR_BIT | 15;
constexpr EFI_STATUS EFI_TIMEOUT = EFI_ERROR_BIT | 18;
constexpr EFI_STATUS EFI_ABORTED = EFI_ERROR_BIT | 21;
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EFI_ERROR_BIT | 26;

// Looks at the top bit alone. EFI_NOT_FOUND, 0x8000000E, is an error; a warning such as 1 is not,
// although it differs from EFI_SUCCESS.
constexpr bool efi_error(EFI_STATUS status) { return (status & EFI_ERROR_BIT) != 0; }

// ---------------------------------------------------------------------------
// Memory.

enum EFI_MEMORY_TYPE : UINT32 {
  // The fixed UINT32 base keeps the enum at 4 bytes and lets it hold values that are not listed,
  // which firmware may report for vendor-defined memory.
  EfiReservedMemoryType = 0,
  EfiLoaderCode = 1,
  EfiLoaderData = 2,
  // Boot services memory, types 3 and 4, is free for the operating system after
  // ExitBootServices(). The runtime types 5 and 6 are not and must be kept intact.
  EfiBootServicesCode = 3,
  EfiBootServicesData = 4,
  EfiRuntimeServicesCode = 5,
  EfiRuntimeServicesData = 6,
  // Free memory at the time of the map. Loader and boot services ranges come on top of it once
  // boot services have ended.
  EfiConventionalMemory = 7,
  EfiUnusableMemory = 8,
  // Can be reused once the ACPI tables in it have been read, whereas ACPI NVS memory has to be
  // preserved.
  EfiACPIReclaimMemory = 9,
  EfiACPIMemoryNVS = 10,
  EfiMemoryMappedIO = 11,
  EfiMemoryMappedIOPortSpace = 12,
  EfiPalCode = 13,
  EfiPersistentMemory = 14,
  // The bound of the standard types, not a type itself; test against it before a reported type is
  // used as an array index.
  EfiMaxMemoryType = 15,
};

// Decides how AllocatePages reads its Memory argument on entry: ignored for AllocateAnyPages, the
// highest acceptable address for AllocateMaxAddress, the exact start for AllocateAddress. On
// success the chosen start is stored there.
enum EFI_ALLOCATE_TYPE : UINT32 {
  AllocateAnyPages = 0,
  AllocateMaxAddress = 1,
  AllocateAddress = 2,
  MaxAllocateType = 3,
};

constexpr UINT32 EFI_PAGE_SHIFT = 12;
// The unit of AllocatePages and of NumberOfPages, whatever page size the kernel uses. Byte counts
// must be rounded up: 5000 bytes need (5000 + 4095) >> 12 = 2 pages.
constexpr UINT32 EFI_PAGE_SIZE = 1u << EFI_PAGE_SHIFT;

// Memory attribute bits of EFI_MEMORY_DESCRIPTOR.Attribute.
constexpr UINT64 EFI_MEMORY_UC = 0x1;
// The cacheability bits say what a range supports, not how it is mapped now, so several can be set
// at once; test single bits instead of comparing the whole value.
constexpr UINT64 EFI_MEMORY_WC = 0x2;
constexpr UINT64 EFI_MEMORY_WT = 0x4;
constexpr UINT64 EFI_MEMORY_WB = 0x8;
// Bit 63, so the test must be done in 64 bits. It marks ranges that runtime services still need
// after boot and that therefore need a virtual address in SetVirtualAddressMap.
constexpr UINT64 EFI_MEMORY_RUNTIME = 0x8000000000000000ull;

// The descriptor layout declared below. GetMemoryMap reports the firmware's value, and that value
// is the one to pass back to SetVirtualAddressMap.
constexpr UINT32 EFI_MEMORY_DESCRIPTOR_VERSION = 1;

// One memory-map entry. Firmware may report a larger DescriptorSize (48 is
// common): walk a map with the reported size, never with sizeof.
struct EFI_MEMORY_DESCRIPTOR {
  // Four bytes of padding follow, because the next member is 8-byte aligned: PhysicalStart is at
  // 8, and four 64-bit members end the record at 40.
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  // Counts 4 KiB pages. Shift it as a 64-bit value: 0x100000 pages are 4 GiB, which is 0 in 32
  // bits.
  UINT64 NumberOfPages;
  UINT64 Attribute;
};

// ---------------------------------------------------------------------------
// Tables.

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  // Covers the whole table that begins with this header, not just these 24 bytes; the CRC is taken
  // over that length.
  UINT32 HeaderSize;
  // Computed with this field taken as 0, so whoever changes a table has to clear it, compute the
  // CRC and then store the result.
  UINT32 CRC32;
  UINT32 Reserved;
};

// The low byte comes first in memory, so the constant 0x5453...4249 appears there as 49 42 49 20
// 53 59 53 54.
constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249ull;  // "IBI SYST"

// The entries form an array with a stride of 16 + 4 = 20 bytes. VendorTable has no type or length
// of its own; the GUID alone says what it points to.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  void* VendorTable;
};

// Common header of the nodes in a device path. Length is two bytes, low one first, because nodes
// follow each other without alignment. It includes this 4-byte header, and the next node starts
// that many bytes further on, so a walk must reject a Length below 4 or it may never advance.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};

// The explicit pad bytes put Nanosecond at 2 + 6 = 8 and make the record 16 bytes long. Only the
// values matter to callers; the pads carry nothing.
struct EFI_TIME {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  // Signed offset in minutes. The standard reserves 2047 for a time whose zone is not specified,
  // so it must not be used as an offset.
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
};

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};

// HeaderSize may be larger than this struct, so the payload is found at HeaderSize and not at
// sizeof. CapsuleImageSize counts the header as well as the payload.
struct EFI_CAPSULE_HEADER {
  EFI_GUID CapsuleGuid;
  UINT32 HeaderSize;
  UINT32 Flags;
  UINT32 CapsuleImageSize;
};

enum EFI_RESET_TYPE : UINT32 {
  EfiResetCold = 0,
  EfiResetWarm = 1,
  EfiResetShutdown = 2,
  EfiResetPlatformSpecific = 3,
};

enum EFI_TIMER_DELAY : UINT32 {
  TimerCancel = 0,
  TimerPeriodic = 1,
  TimerRelative = 2,
};

// Selects which arguments of LocateHandle matter: none of Protocol and SearchKey for AllHandles,
// SearchKey for ByRegisterNotify, Protocol for ByProtocol.
enum EFI_LOCATE_SEARCH_TYPE : UINT32 {
  AllHandles = 0,
  ByRegisterNotify = 1,
  ByProtocol = 2,
};

enum EFI_INTERFACE_TYPE : UINT32 {
  EFI_NATIVE_INTERFACE = 0,
};

// The EVT_ values are flags for CreateEvent's Type. EVT_TIMER alone gives a timer that can be
// waited for or polled without a callback; the notify flags need a NotifyFunction.
constexpr UINT32 EVT_TIMER = 0x80000000u;
constexpr UINT32 EVT_NOTIFY_WAIT = 0x00000100u;
constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200u;

// Higher numbers run first: a callback at TPL_NOTIFY can interrupt code at TPL_CALLBACK, and
// either can interrupt an application.
constexpr EFI_TPL TPL_APPLICATION = 4;
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;

struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  UINT32 OpenCount;
};

// Context is the NotifyContext given to CreateEvent. The call happens at the event's NotifyTpl, so
// it may interrupt the code that created the event.
typedef void(EFIAPI* EFI_EVENT_NOTIFY)(EFI_EVENT Event, void* Context);

// This table stays usable after ExitBootServices(), unlike EFI_BOOT_SERVICES. The order of the
// members is the interface: removing or moving one shifts the slots behind it.
struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_STATUS(EFIAPI* GetTime)(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities);
  EFI_STATUS(EFIAPI* SetTime)(EFI_TIME* Time);
  EFI_STATUS(EFIAPI* GetWakeupTime)(BOOLEAN* Enabled, BOOLEAN* Pending, EFI_TIME* Time);
  EFI_STATUS(EFIAPI* SetWakeupTime)(BOOLEAN Enable, EFI_TIME* Time);
  // Called after ExitBootServices(), with VirtualStart filled in for the runtime ranges.
  // DescriptorSize must be the one GetMemoryMap reported, because the firmware steps through
  // VirtualMap with it. The switch can be made once per boot.
  EFI_STATUS(EFIAPI* SetVirtualAddressMap)(UINTN MemoryMapSize, UINTN DescriptorSize,
                                           UINT32 DescriptorVersion,
                                           EFI_MEMORY_DESCRIPTOR* VirtualMap);
  EFI_STATUS(EFIAPI* ConvertPointer)(UINTN DebugDisposition, void** Address);
  // DataSize is the room in Data on entry and the variable's size on return, also when the result
  // is EFI_BUFFER_TOO_SMALL. It counts bytes, not characters.
  EFI_STATUS(EFIAPI* GetVariable)(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32* Attributes,
                                  UINTN* DataSize, void* Data);
  // An enumeration: start with an empty name, then pass the last name and GUID back unchanged
  // until the result is EFI_NOT_FOUND.
  EFI_STATUS(EFIAPI* GetNextVariableName)(UINTN* VariableNameSize, CHAR16* VariableName,
                                          EFI_GUID* VendorGuid);
  // A DataSize of 0 deletes the variable in an ordinary write, so an empty value cannot be stored
  // this way.
  EFI_STATUS(EFIAPI* SetVariable)(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                                  UINTN DataSize, void* Data);
  EFI_STATUS(EFIAPI* GetNextHighMonotonicCount)(UINT32* HighCount);
  // Does not return. ResetData is meaningful when DataSize is not 0.
  void(EFIAPI* ResetSystem)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                            void* ResetData);
  EFI_STATUS(EFIAPI* UpdateCapsule)(EFI_CAPSULE_HEADER** CapsuleHeaderArray, UINTN CapsuleCount,
                                    EFI_PHYSICAL_ADDRESS ScatterGatherList);
  EFI_STATUS(EFIAPI* QueryCapsuleCapabilities)(EFI_CAPSULE_HEADER** CapsuleHeaderArray,
                                               UINTN CapsuleCount, UINT64* MaximumCapsuleSize,
                                               EFI_RESET_TYPE* ResetType);
  EFI_STATUS(EFIAPI* QueryVariableInfo)(UINT32 Attributes, UINT64* MaximumVariableStorageSize,
                                        UINT64* RemainingVariableStorageSize,
                                        UINT64* MaximumVariableSize);
};

// Usable until ExitBootServices() succeeds. Calls go through fixed slots, so members that the stub
// does not use must stay in place: dropping one would make the later names call their neighbours.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // Returns the previous level, which has to be handed to RestoreTPL; nested raises are undone in
  // reverse order.
  EFI_TPL(EFIAPI* RaiseTPL)(EFI_TPL NewTpl);
  void(EFIAPI* RestoreTPL)(EFI_TPL OldTpl);
  // Pages is a page count, not bytes. Memory points to a 64-bit value even here, so passing the
  // address of a 32-bit variable through a cast would let the firmware overwrite what lies behind
  // it.
  EFI_STATUS(EFIAPI* AllocatePages)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                    UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory);
  // The 64-bit address takes r0 and r1, so Pages travels in r2.
  EFI_STATUS(EFIAPI* FreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  // MemoryMapSize is in bytes and is updated to the size needed. Allocating the buffer can itself
  // add entries to the map, so leave room for a few more descriptors than the first call asked
  // for. MapKey names this state of the map and goes to ExitBootServices.
  EFI_STATUS(EFIAPI* GetMemoryMap)(UINTN* MemoryMapSize, EFI_MEMORY_DESCRIPTOR* MemoryMap,
                                   UINTN* MapKey, UINTN* DescriptorSize,
                                   UINT32* DescriptorVersion);
  EFI_STATUS(EFIAPI* AllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer);
  EFI_STATUS(EFIAPI* FreePool)(void* Buffer);
  EFI_STATUS(EFIAPI* CreateEvent)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  void* NotifyContext, EFI_EVENT* Event);
  // TriggerTime counts units of 100 ns, so 10 ms are 100000. It is the fourth-register case of the
  // pairing rule: Event in r0, Type in r1, TriggerTime in r2 and r3.
  EFI_STATUS(EFIAPI* SetTimer)(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  // Event is an array of NumberOfEvents entries, and Index receives the position of the one that
  // was signalled. It must be called at TPL_APPLICATION.
  EFI_STATUS(EFIAPI* WaitForEvent)(UINTN NumberOfEvents, EFI_EVENT* Event, UINTN* Index);
  EFI_STATUS(EFIAPI* SignalEvent)(EFI_EVENT Event);
  EFI_STATUS(EFIAPI* CloseEvent)(EFI_EVENT Event);
  // The polling counterpart of WaitForEvent: it returns EFI_NOT_READY while the event is not
  // signalled. That value has the error bit set although nothing went wrong.
  EFI_STATUS(EFIAPI* CheckEvent)(EFI_EVENT Event);
  EFI_STATUS(EFIAPI* InstallProtocolInterface)(EFI_HANDLE* Handle, EFI_GUID* Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, void* Interface);
  EFI_STATUS(EFIAPI* ReinstallProtocolInterface)(EFI_HANDLE Handle, EFI_GUID* Protocol,
                                                 void* OldInterface, void* NewInterface);
  EFI_STATUS(EFIAPI* UninstallProtocolInterface)(EFI_HANDLE Handle, EFI_GUID* Protocol,
                                                 void* Interface);
  EFI_STATUS(EFIAPI* HandleProtocol)(EFI_HANDLE Handle, EFI_GUID* Protocol, void** Interface);
  // Slot 17 of the table. It is never called, but without it RegisterProtocolNotify and the
  // members after it would sit 4 bytes too low.
  void* Reserved;
  EFI_STATUS(EFIAPI* RegisterProtocolNotify)(EFI_GUID* Protocol, EFI_EVENT Event,
                                             void** Registration);
  // BufferSize is in bytes: three handles need 12. If the buffer is too short, it receives the
  // size required.
  EFI_STATUS(EFIAPI* LocateHandle)(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID* Protocol,
                                   void* SearchKey, UINTN* BufferSize, EFI_HANDLE* Buffer);
  // Moves *DevicePath forward to the part that the found handle does not cover, so pass a copy of
  // the pointer when the start is still needed.
  EFI_STATUS(EFIAPI* LocateDevicePath)(EFI_GUID* Protocol, EFI_DEVICE_PATH_PROTOCOL** DevicePath,
                                       EFI_HANDLE* Device);
  // The firmware keeps the pointer and does not copy the table, so the memory must outlive the
  // call. Table replaces an entry with the same GUID, and null removes it.
  EFI_STATUS(EFIAPI* InstallConfigurationTable)(EFI_GUID* Guid, void* Table);
  EFI_STATUS(EFIAPI* LoadImage)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                EFI_DEVICE_PATH_PROTOCOL* DevicePath, void* SourceBuffer,
                                UINTN SourceSize, EFI_HANDLE* ImageHandle);
  EFI_STATUS(EFIAPI* StartImage)(EFI_HANDLE ImageHandle, UINTN* ExitDataSize, CHAR16** ExitData);
  EFI_STATUS(EFIAPI* Exit)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                           CHAR16* ExitData);
  EFI_STATUS(EFIAPI* UnloadImage)(EFI_HANDLE ImageHandle);
  // MapKey must come from the latest GetMemoryMap. Any allocation in between can make it stale;
  // the call then fails with EFI_INVALID_PARAMETER, and the map has to be fetched again before the
  // next try.
  EFI_STATUS(EFIAPI* ExitBootServices)(EFI_HANDLE ImageHandle, UINTN MapKey);
  EFI_STATUS(EFIAPI* GetNextMonotonicCount)(UINT64* Count);
  // Counts microseconds, while SetTimer counts 100 ns units: 10 ms are 10000 here.
  EFI_STATUS(EFIAPI* Stall)(UINTN Microseconds);
  // Timeout is in seconds, and 0 turns the watchdog off. WatchdogCode needs an even register, so
  // it goes to r2 and r3 and r1 stays unused.
  EFI_STATUS(EFIAPI* SetWatchdogTimer)(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                       CHAR16* WatchdogData);
  EFI_STATUS(EFIAPI* ConnectController)(EFI_HANDLE ControllerHandle, EFI_HANDLE* DriverImageHandle,
                                        EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath,
                                        BOOLEAN Recursive);
  EFI_STATUS(EFIAPI* DisconnectController)(EFI_HANDLE ControllerHandle,
                                           EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle);
  EFI_STATUS(EFIAPI* OpenProtocol)(EFI_HANDLE Handle, EFI_GUID* Protocol, void** Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                   UINT32 Attributes);
  EFI_STATUS(EFIAPI* CloseProtocol)(EFI_HANDLE Handle, EFI_GUID* Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle);
  EFI_STATUS(EFIAPI* OpenProtocolInformation)(EFI_HANDLE Handle, EFI_GUID* Protocol,
                                              EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** EntryBuffer,
                                              UINTN* EntryCount);
  EFI_STATUS(EFIAPI* ProtocolsPerHandle)(EFI_HANDLE Handle, EFI_GUID*** ProtocolBuffer,
                                         UINTN* ProtocolBufferCount);
  // Unlike LocateHandle, this allocates the array itself and returns a count of handles rather
  // than bytes; the caller releases it with FreePool.
  EFI_STATUS(EFIAPI* LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID* Protocol,
                                         void* SearchKey, UINTN* NoHandles, EFI_HANDLE** Buffer);
  EFI_STATUS(EFIAPI* LocateProtocol)(EFI_GUID* Protocol, void* Registration, void** Interface);
  // The arguments after Handle are pairs of GUID pointer and interface pointer, ended by a null
  // GUID pointer. The compiler checks neither their types nor the end mark.
  EFI_STATUS(EFIAPI* InstallMultipleProtocolInterfaces)(EFI_HANDLE* Handle, ...);
  EFI_STATUS(EFIAPI* UninstallMultipleProtocolInterfaces)(EFI_HANDLE Handle, ...);
  EFI_STATUS(EFIAPI* CalculateCrc32)(void* Data, UINTN DataSize, UINT32* Crc32);
  void(EFIAPI* CopyMem)(void* Destination, void* Source, UINTN Length);
  void(EFIAPI* SetMem)(void* Buffer, UINTN Size, UINT8 Value);
  // The last slot, number 43, at 24 + 4 * 43 = 196. Its context and group are const, unlike the
  // arguments of CreateEvent.
  EFI_STATUS(EFIAPI* CreateEventEx)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    const void* NotifyContext, const EFI_GUID* EventGroup,
                                    EFI_EVENT* Event);
};

// ---------------------------------------------------------------------------
// Console protocols.

struct EFI_INPUT_KEY {
  // Nonzero for keys that produce no character, such as the arrows; UnicodeChar is then 0.
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_STATUS(EFIAPI* Reset)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, BOOLEAN ExtendedVerification);
  // Does not wait: without a pending key it returns EFI_NOT_READY. To block, wait for WaitForKey
  // first.
  EFI_STATUS(EFIAPI* ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key);
  EFI_EVENT WaitForKey;
};

struct SIMPLE_TEXT_OUTPUT_MODE {
  INTN MaxMode;
  INTN Mode;
  INTN Attribute;
  INTN CursorColumn;
  INTN CursorRow;
  BOOLEAN CursorVisible;
};

// These are C-style objects: each call passes the protocol pointer again as This, as
// console_output_string does with ConOut. Nine function slots come before Mode, which puts it at
// 36.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_STATUS(EFIAPI* Reset)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN ExtendedVerification);
  // String is not const, so callers need a writable CHAR16 buffer; console_write_utf8 passes its
  // staging array. A line feed alone does not return the cursor to column 0.
  EFI_STATUS(EFIAPI* OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* String);
  EFI_STATUS(EFIAPI* TestString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* String);
  EFI_STATUS(EFIAPI* QueryMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber,
                                UINTN* Columns, UINTN* Rows);
  EFI_STATUS(EFIAPI* SetMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber);
  EFI_STATUS(EFIAPI* SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Attribute);
  EFI_STATUS(EFIAPI* ClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This);
  EFI_STATUS(EFIAPI* SetCursorPosition)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Column,
                                        UINTN Row);
  EFI_STATUS(EFIAPI* EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN Visible);
  SIMPLE_TEXT_OUTPUT_MODE* Mode;
};

// The root from which the other tables are reached. Twelve 4-byte members after the 24-byte header
// make 72 bytes. After ExitBootServices() the console and boot services members must no longer be
// used.
struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16* FirmwareVendor;
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  EFI_BOOT_SERVICES* BootServices;
  // Length of the ConfigurationTable array in entries, not bytes; it can change when a table is
  // installed, so read it anew for each search.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE* ConfigurationTable;
};

// ---------------------------------------------------------------------------
// Loaded image.

struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL* FilePath;
  void* Reserved;
  // In bytes, while the options are usually UTF-16 text: 20 bytes are 10 units. Use this length as
  // the limit, because a terminator is not assured.
  UINT32 LoadOptionsSize;
  void* LoadOptions;
  void* ImageBase;
  // ImageBase ends at 36, so four bytes of padding come before this 8-byte aligned member at 40.
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_STATUS(EFIAPI* Unload)(EFI_HANDLE ImageHandle);
};

// ---------------------------------------------------------------------------
// Files.

constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001ull;
constexpr UINT64 EFI_FILE_MODE_WRITE = 0x0000000000000002ull;
// Valid together with both read and write, so creating a file takes the value 0x8000000000000003.
constexpr UINT64 EFI_FILE_MODE_CREATE = 0x8000000000000000ull;
// From here on these are file attributes, not open modes. EFI_FILE_READ_ONLY has the same value as
// EFI_FILE_MODE_READ, and Open takes both as UINT64, so swapped arguments still compile.
constexpr UINT64 EFI_FILE_READ_ONLY = 0x01;
constexpr UINT64 EFI_FILE_HIDDEN = 0x02;
constexpr UINT64 EFI_FILE_SYSTEM = 0x04;
constexpr UINT64 EFI_FILE_DIRECTORY = 0x10;
constexpr UINT64 EFI_FILE_ARCHIVE = 0x20;

// Belongs to the Ex calls of EFI_FILE_PROTOCOL. With an Event the work may finish after the call
// returns, so token and buffer must stay in place until the event is signalled.
struct EFI_FILE_IO_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  UINTN BufferSize;
  void* Buffer;
};

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  // The three pointers fill r0 to r2. OpenMode cannot start in r3, so it and Attributes go on the
  // stack. The new handle is separate from This, and both need their own Close.
  EFI_STATUS(EFIAPI* Open)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle,
                           CHAR16* FileName, UINT64 OpenMode, UINT64 Attributes);
  EFI_STATUS(EFIAPI* Close)(EFI_FILE_PROTOCOL* This);
  // Closes the handle as well, even when the file could not be deleted, so Close must not follow.
  EFI_STATUS(EFIAPI* Delete)(EFI_FILE_PROTOCOL* This);
  // BufferSize is the wish on entry and the number of bytes read on return. At the end of a file
  // the call succeeds with 0, so a read loop has to test the size as well as the status.
  EFI_STATUS(EFIAPI* Read)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, void* Buffer);
  EFI_STATUS(EFIAPI* Write)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, void* Buffer);
  EFI_STATUS(EFIAPI* GetPosition)(EFI_FILE_PROTOCOL* This, UINT64* Position);
  // The position is absolute; all one bits mean the end of the file.
  EFI_STATUS(EFIAPI* SetPosition)(EFI_FILE_PROTOCOL* This, UINT64 Position);
  EFI_STATUS(EFIAPI* GetInfo)(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType,
                              UINTN* BufferSize, void* Buffer);
  EFI_STATUS(EFIAPI* SetInfo)(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType,
                              UINTN BufferSize, void* Buffer);
  EFI_STATUS(EFIAPI* Flush)(EFI_FILE_PROTOCOL* This);
  // The Ex members exist in later revisions of the protocol, so check Revision before calling
  // through them.
  EFI_STATUS(EFIAPI* OpenEx)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle,
                             CHAR16* FileName, UINT64 OpenMode, UINT64 Attributes,
                             EFI_FILE_IO_TOKEN* Token);
  EFI_STATUS(EFIAPI* ReadEx)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);
  EFI_STATUS(EFIAPI* WriteEx)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);
  EFI_STATUS(EFIAPI* FlushEx)(EFI_FILE_PROTOCOL* This, EFI_FILE_IO_TOKEN* Token);
};

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  // Root receives an open directory handle, which the caller has to close.
  EFI_STATUS(EFIAPI* OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);
};

// Followed in memory by the NUL-terminated FileName.
struct EFI_FILE_INFO {
  // Length of this record including the name, in bytes; the length of the file's contents is
  // FileSize.
  UINT64 Size;
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];
};
// Use this, not sizeof, to size a buffer: one name unit and tail padding make sizeof 88. A
// 10-character name with its NUL needs 80 + 22 = 102 bytes.
constexpr UINT32 EFI_FILE_INFO_FILENAME_OFFSET = 80;

struct EFI_LOAD_FILE2_PROTOCOL {
  // Called with a null Buffer first, it answers EFI_BUFFER_TOO_SMALL and stores the size in
  // BufferSize; a second call then loads the data. BootPolicy must be 0 for this protocol.
  EFI_STATUS(EFIAPI* LoadFile)(EFI_LOAD_FILE2_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                               BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer);
};

// Device path node types used to describe media.
constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
// A SubType, which has a meaning only together with its Type; here it goes with MEDIA_DEVICE_PATH.
constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7f;
// Ends the whole path. An end node with another subtype may merely separate two instances, so a
// walk should test both bytes.
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xff;

// 4 + 16 = 20 bytes, so Header.Length is {20, 0}. As a complete path it still needs an end node
// directly behind it.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};

// ---------------------------------------------------------------------------
// Graphics output.

enum EFI_GRAPHICS_PIXEL_FORMAT : UINT32 {
  // The names list the colours from the lowest address up, so a 32-bit little-endian pixel of this
  // format reads as 0xrrBBGGRR, with the reserved byte on top.
  PixelRedGreenBlueReserved8BitPerColor = 0,
  PixelBlueGreenRedReserved8BitPerColor = 1,
  PixelBitMask = 2,
  // There is no linear frame buffer in this format, so FrameBufferBase must not be used; drawing
  // goes through Blt.
  PixelBltOnly = 3,
  PixelFormatMax = 4,
};

// Counts when PixelFormat is PixelBitMask. A mask gives both position and width: 0x00FF0000 is 8
// bits starting at bit 16.
struct EFI_PIXEL_BITMASK {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
  UINT32 Version;
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  EFI_PIXEL_BITMASK PixelInformation;
  // May exceed HorizontalResolution, so rows must be stepped with this value: 1366 visible pixels
  // stored as 1376 take 1376 * 4 = 5504 bytes per row at 32 bits each.
  UINT32 PixelsPerScanLine;
};

// Describes the current mode. Mode numbers run from 0 to MaxMode - 1. The base address is 64-bit
// and may lie above what a pointer here can reach.
struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
  UINT32 MaxMode;
  UINT32 Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
};

// The layout of Blt buffers whatever the screen's PixelFormat is; the firmware converts.
struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
};

enum EFI_GRAPHICS_OUTPUT_BLT_OPERATION : UINT32 {
  EfiBltVideoFill = 0,
  EfiBltVideoToBltBuffer = 1,
  EfiBltBufferToVideo = 2,
  EfiBltVideoToVideo = 3,
  EfiGraphicsOutputBltOperationMax = 4,
};

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  // The firmware allocates Info, and the caller releases it with FreePool.
  EFI_STATUS(EFIAPI* QueryMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber,
                                UINTN* SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
  // Changes what the Mode member describes, so resolution, stride and frame buffer address have to
  // be read again afterwards.
  EFI_STATUS(EFIAPI* SetMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber);
  // Coordinates are in pixels, but Delta is the length of a BltBuffer row in bytes. Delta may be 0
  // when the rectangle spans whole buffer rows.
  EFI_STATUS(EFIAPI* Blt)(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                          EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX,
                          UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                          UINTN Height, UINTN Delta);
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};

// ---------------------------------------------------------------------------
// Random numbers.

typedef EFI_GUID EFI_RNG_ALGORITHM;

struct EFI_RNG_PROTOCOL {
  EFI_STATUS(EFIAPI* GetInfo)(EFI_RNG_PROTOCOL* This, UINTN* RNGAlgorithmListSize,
                              EFI_RNG_ALGORITHM* RNGAlgorithmList);
  // A null RNGAlgorithm selects the firmware's default; a named one that it lacks gives
  // EFI_UNSUPPORTED, after which a caller can fall back to null.
  EFI_STATUS(EFIAPI* GetRNG)(EFI_RNG_PROTOCOL* This, EFI_RNG_ALGORITHM* RNGAlgorithm,
                             UINTN RNGValueLength, UINT8* RNGValue);
};

// ---------------------------------------------------------------------------
// TPM 2.0.

typedef UINT32 EFI_TCG2_EVENT_LOG_BITMAP;
typedef UINT32 EFI_TCG2_EVENT_LOG_FORMAT;
typedef UINT32 EFI_TCG2_EVENT_ALGORITHM_BITMAP;
// The two formats are single bits, so they can be tested in the SupportedEventLogs mask, but
// GetEventLog takes one of them at a time.
constexpr EFI_TCG2_EVENT_LOG_FORMAT EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 0x00000001;
constexpr EFI_TCG2_EVENT_LOG_FORMAT EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 0x00000002;

struct EFI_TCG2_VERSION {
  UINT8 Major;
  UINT8 Minor;
};

// Byte-packed in the TCG definition: ProtocolVersion sits at offset 3.
struct __attribute__((packed)) EFI_TCG2_BOOT_SERVICE_CAPABILITY {
  // The caller sets this to the size of its struct before GetCapability, so that the firmware
  // knows how much it may fill in.
  UINT8 Size;
  EFI_TCG2_VERSION StructureVersion;
  EFI_TCG2_VERSION ProtocolVersion;
  // At offset 5 because of the packing, so a pointer to it is misaligned; read the member through
  // the struct instead.
  EFI_TCG2_EVENT_ALGORITHM_BITMAP HashAlgorithmBitmap;
  EFI_TCG2_EVENT_LOG_BITMAP SupportedEventLogs;
  BOOLEAN TPMPresentFlag;
  UINT16 MaxCommandSize;
  UINT16 MaxResponseSize;
  UINT32 ManufacturerID;
  UINT32 NumberOfPCRBanks;
  EFI_TCG2_EVENT_ALGORITHM_BITMAP ActivePcrBanks;
};

struct EFI_TCG2_EVENT;  // only passed by pointer

struct EFI_TCG2_PROTOCOL {
  EFI_STATUS(EFIAPI* GetCapability)(EFI_TCG2_PROTOCOL* This,
                                    EFI_TCG2_BOOT_SERVICE_CAPABILITY* ProtocolCapability);
  // The results are 64-bit physical addresses. EventLogLastEntry is the start of the last entry,
  // not the end of the log, so the log's size also needs the length of that entry.
  EFI_STATUS(EFIAPI* GetEventLog)(EFI_TCG2_PROTOCOL* This, EFI_TCG2_EVENT_LOG_FORMAT EventLogFormat,
                                  EFI_PHYSICAL_ADDRESS* EventLogLocation,
                                  EFI_PHYSICAL_ADDRESS* EventLogLastEntry,
                                  BOOLEAN* EventLogTruncated);
  // This takes r0, and Flags needs an even register, so it goes to r2 and r3; the other arguments
  // are on the stack.
  EFI_STATUS(EFIAPI* HashLogExtendEvent)(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                         EFI_PHYSICAL_ADDRESS DataToHash, UINT64 DataToHashLen,
                                         EFI_TCG2_EVENT* EfiTcgEvent);
  EFI_STATUS(EFIAPI* SubmitCommand)(EFI_TCG2_PROTOCOL* This, UINT32 InputParameterBlockSize,
                                    UINT8* InputParameterBlock, UINT32 OutputParameterBlockSize,
                                    UINT8* OutputParameterBlock);
  EFI_STATUS(EFIAPI* GetActivePcrBanks)(EFI_TCG2_PROTOCOL* This, UINT32* ActivePcrBanks);
  EFI_STATUS(EFIAPI* SetActivePcrBanks)(EFI_TCG2_PROTOCOL* This, UINT32 ActivePcrBanks);
  EFI_STATUS(EFIAPI* GetResultOfSetActivePcrBanks)(EFI_TCG2_PROTOCOL* This,
                                                   UINT32* OperationPresent, UINT32* Response);
};

// Followed in memory by NumberOfEvents events in the crypto-agile format.
struct EFI_TCG2_FINAL_EVENTS_TABLE {
  UINT64 Version;
  // The events differ in length, so the next one can be found only by parsing the one before it.
  UINT64 NumberOfEvents;
};

// ---------------------------------------------------------------------------
// PCI I/O.

enum EFI_PCI_IO_PROTOCOL_WIDTH : UINT32 {
  // An access is 1 << value bytes wide, from 1 for 0 to 8 for 3. Count arguments are in these
  // units, not in bytes.
  EfiPciIoWidthUint8 = 0,
  EfiPciIoWidthUint16 = 1,
  EfiPciIoWidthUint32 = 2,
  EfiPciIoWidthUint64 = 3,
};

// Directions are seen from the device: BusMasterRead means that the device reads system memory.
enum EFI_PCI_IO_PROTOCOL_OPERATION : UINT32 {
  EfiPciIoOperationBusMasterRead = 0,
  EfiPciIoOperationBusMasterWrite = 1,
  EfiPciIoOperationBusMasterCommonBuffer = 2,
};

enum EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION : UINT32 {
  EfiPciIoAttributeOperationGet = 0,
  EfiPciIoAttributeOperationSet = 1,
  EfiPciIoAttributeOperationEnable = 2,
  EfiPciIoAttributeOperationDisable = 3,
  EfiPciIoAttributeOperationSupported = 4,
};

// Declared ahead because the function types below take a pointer to it before its members are
// known.
struct EFI_PCI_IO_PROTOCOL;

// Polls until (value read & Mask) == Value or until Delay, in 100 ns units, has run out; Result
// receives the last value read.
typedef EFI_STATUS(EFIAPI* EFI_PCI_IO_PROTOCOL_POLL_IO_MEM)(
    EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 BarIndex, UINT64 Offset,
    UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64* Result);
typedef EFI_STATUS(EFIAPI* EFI_PCI_IO_PROTOCOL_IO_MEM)(EFI_PCI_IO_PROTOCOL* This,
                                                       EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT8 BarIndex, UINT64 Offset, UINTN Count,
                                                       void* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL* This,
                                                       EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, void* Buffer);

struct EFI_PCI_IO_PROTOCOL_ACCESS {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
};

// Configuration space has no BAR and a 32-bit offset, hence function types of its own. One 32-bit
// read at offset 0 gives the vendor ID in the low half and the device ID in the high half.
struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
};

struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  EFI_STATUS(EFIAPI* CopyMem)(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                              UINT8 DestBarIndex, UINT64 DestOffset, UINT8 SrcBarIndex,
                              UINT64 SrcOffset, UINTN Count);
  // NumberOfBytes may come back smaller than asked, so a large transfer can take several rounds.
  // The device must be given DeviceAddress, not HostAddress, and Mapping is kept for Unmap.
  EFI_STATUS(EFIAPI* Map)(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_OPERATION Operation,
                          void* HostAddress, UINTN* NumberOfBytes,
                          EFI_PHYSICAL_ADDRESS* DeviceAddress, void** Mapping);
  EFI_STATUS(EFIAPI* Unmap)(EFI_PCI_IO_PROTOCOL* This, void* Mapping);
  EFI_STATUS(EFIAPI* AllocateBuffer)(EFI_PCI_IO_PROTOCOL* This, EFI_ALLOCATE_TYPE Type,
                                     EFI_MEMORY_TYPE MemoryType, UINTN Pages, void** HostAddress,
                                     UINT64 Attributes);
  EFI_STATUS(EFIAPI* FreeBuffer)(EFI_PCI_IO_PROTOCOL* This, UINTN Pages, void* HostAddress);
  EFI_STATUS(EFIAPI* Flush)(EFI_PCI_IO_PROTOCOL* This);
  EFI_STATUS(EFIAPI* GetLocation)(EFI_PCI_IO_PROTOCOL* This, UINTN* SegmentNumber,
                                  UINTN* BusNumber, UINTN* DeviceNumber, UINTN* FunctionNumber);
  // One entry for five operations: Result is filled by the get and supported queries, while the
  // set, enable and disable operations use Attributes.
  EFI_STATUS(EFIAPI* Attributes)(EFI_PCI_IO_PROTOCOL* This,
                                 EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                                 UINT64 Attributes, UINT64* Result);
  EFI_STATUS(EFIAPI* GetBarAttributes)(EFI_PCI_IO_PROTOCOL* This, UINT8 BarIndex,
                                       UINT64* Supports, void** Resources);
  EFI_STATUS(EFIAPI* SetBarAttributes)(EFI_PCI_IO_PROTOCOL* This, UINT64 Attributes,
                                       UINT8 BarIndex, UINT64* Offset, UINT64* Length);
  // The members before it take 18 words, 72 bytes, so no padding is needed here; four bytes follow
  // RomImage to round the size up to 88.
  UINT64 RomSize;
  void* RomImage;
};

// ---------------------------------------------------------------------------
// Tables the firmware may publish.

struct EFI_PROPERTIES_TABLE {
  UINT32 Version;
  UINT32 Length;
  UINT64 MemoryProtectionAttribute;
};
// When set, code and data of a runtime image are listed as separate memory ranges, and the virtual
// map has to keep their distance from each other.
constexpr UINT64 EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA = 0x1;

struct EFI_RT_PROPERTIES_TABLE {
  UINT16 Version;
  UINT16 Length;
  UINT32 RuntimeServicesSupported;
};
// Bit 7, though the function is slot 4 of the runtime table: the bits do not follow the slot
// order. Without the table, all runtime services count as supported.
constexpr UINT32 EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x0080;

// ---------------------------------------------------------------------------
// GUIDs defined by the UEFI and TCG standards. Plain constexpr (one copy per
// object that uses it): an inline variable would be a weak symbol, which
// position-independent code reaches through a GOT.

constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
// Services take a non-const EFI_GUID*, so these constants cannot be passed directly: a caller
// needs a copy or a cast.
constexpr EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID = {
    0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
constexpr EFI_GUID EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID = {
    0x9042a9de, 0x23dc, 0x4a38, {0x96, 0xfb, 0x7a, 0xde, 0xd0, 0x80, 0x51, 0x6a}};
// This GUID, like those of the other tables below, names an entry for find_config_table;
// LocateProtocol would not find it.
constexpr EFI_GUID EFI_PROPERTIES_TABLE_GUID = {
    0x880aaca3, 0x4adc, 0x4a04, {0x90, 0x79, 0xb7, 0x47, 0x34, 0x08, 0x25, 0xe5}};
constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID = {
    0xeb66918a, 0x7eef, 0x402a, {0x84, 0x2e, 0x93, 0x1d, 0x21, 0xc3, 0x8a, 0xe9}};
constexpr EFI_GUID EFI_DTB_TABLE_GUID = {
    0xb1b621d5, 0xf19c, 0x41a5, {0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0}};
constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964e5b22, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
// An InformationType for GetInfo, not a protocol. It differs from the device path GUID in the last
// digit of the first field alone, 0x09576e92 against 0x09576e91.
constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576e92, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID = {
    0x3152bca5, 0xeade, 0x433d, {0x86, 0x2e, 0xc0, 0x1c, 0xdc, 0x29, 0x1f, 0x44}};
constexpr EFI_GUID EFI_RNG_ALGORITHM_RAW = {
    0xe43176d7, 0xb6e8, 0x4827, {0xb7, 0x84, 0x7f, 0xfd, 0xc4, 0xb6, 0x85, 0x61}};
// The VendorGuid of the variables that the UEFI standard itself defines, for GetVariable and
// SetVariable.
constexpr EFI_GUID EFI_GLOBAL_VARIABLE = {
    0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};
constexpr EFI_GUID EFI_LOAD_FILE2_PROTOCOL_GUID = {
    0x4006c0c1, 0xfcb3, 0x403e, {0x99, 0x6d, 0x4a, 0x6c, 0x87, 0x24, 0xe0, 0x6d}};
constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID = {
    0x4cf5b200, 0x68b8, 0x4ca5, {0x9e, 0xec, 0xb2, 0x3e, 0x3f, 0x50, 0x02, 0x9a}};
constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID = {
    0x607f766c, 0x7455, 0x42be, {0x93, 0x0b, 0xe4, 0xd7, 0x6d, 0xb2, 0x72, 0x0f}};
constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID = {
    0x1e2ed096, 0x30e2, 0x4254, {0xbd, 0x89, 0x86, 0x3b, 0xbe, 0xf8, 0x23, 0x25}};
constexpr EFI_GUID EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID = {
    0x387477c1, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
constexpr EFI_GUID EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID = {
    0x387477c2, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
constexpr EFI_GUID EFI_CONSOLE_OUT_DEVICE_GUID = {
    0xd3b36f2c, 0xd551, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
constexpr EFI_GUID MOK_VARIABLE_GUID = {
    0x605dab50, 0xe046, 0x4300, {0xab, 0xb6, 0x3d, 0xd8, 0x10, 0xdd, 0x8b, 0x23}};

// ---------------------------------------------------------------------------
// The layout the firmware sees: sizes and the offsets it reads or writes.

static_assert(sizeof(EFI_GUID) == 16 && alignof(EFI_GUID) == 4, "EFI_GUID");
static_assert(sizeof(EFI_STATUS) == 4 && sizeof(UINTN) == 4 && sizeof(CHAR16) == 2, "base types");

static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER");
static_assert(offsetof(EFI_TABLE_HEADER, Revision) == 8, "EFI_TABLE_HEADER.Revision");
static_assert(offsetof(EFI_TABLE_HEADER, Reserved) == 20, "EFI_TABLE_HEADER.Reserved");

// Fails in an i386 build without -malign-double: the 64-bit members would then start at 4, and the
// size would be 36.
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40, "EFI_MEMORY_DESCRIPTOR");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, Type) == 0, "EFI_MEMORY_DESCRIPTOR.Type");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8, "EFI_MEMORY_DESCRIPTOR.PhysicalStart");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, VirtualStart) == 16, "EFI_MEMORY_DESCRIPTOR.VirtualStart");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24, "EFI_MEMORY_DESCRIPTOR.NumberOfPages");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, Attribute) == 32, "EFI_MEMORY_DESCRIPTOR.Attribute");

static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 20, "EFI_CONFIGURATION_TABLE");
static_assert(offsetof(EFI_CONFIGURATION_TABLE, VendorTable) == 16, "EFI_CONFIGURATION_TABLE.VendorTable");

static_assert(sizeof(EFI_SYSTEM_TABLE) == 72, "EFI_SYSTEM_TABLE");
static_assert(offsetof(EFI_SYSTEM_TABLE, FirmwareVendor) == 24, "EFI_SYSTEM_TABLE.FirmwareVendor");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConIn) == 36, "EFI_SYSTEM_TABLE.ConIn");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 44, "EFI_SYSTEM_TABLE.ConOut");
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 56, "EFI_SYSTEM_TABLE.RuntimeServices");
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 60, "EFI_SYSTEM_TABLE.BootServices");
static_assert(offsetof(EFI_SYSTEM_TABLE, NumberOfTableEntries) == 64, "EFI_SYSTEM_TABLE.NumberOfTableEntries");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 68, "EFI_SYSTEM_TABLE.ConfigurationTable");

// Boot services: the header, then 44 function slots of 4 bytes.
static_assert(offsetof(EFI_BOOT_SERVICES, RaiseTPL) == 24, "EFI_BOOT_SERVICES.RaiseTPL");
// The factor is the slot number, with RaiseTPL as slot 0. When a member is added to these checks,
// take its number from the standard's order, not from the neighbouring lines.
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePages) == 24 + 4 * 2, "EFI_BOOT_SERVICES.AllocatePages");
static_assert(offsetof(EFI_BOOT_SERVICES, FreePages) == 24 + 4 * 3, "EFI_BOOT_SERVICES.FreePages");
static_assert(offsetof(EFI_BOOT_SERVICES, GetMemoryMap) == 24 + 4 * 4, "EFI_BOOT_SERVICES.GetMemoryMap");
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == 24 + 4 * 5, "EFI_BOOT_SERVICES.AllocatePool");
static_assert(offsetof(EFI_BOOT_SERVICES, FreePool) == 24 + 4 * 6, "EFI_BOOT_SERVICES.FreePool");
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEvent) == 24 + 4 * 7, "EFI_BOOT_SERVICES.CreateEvent");
static_assert(offsetof(EFI_BOOT_SERVICES, SetTimer) == 24 + 4 * 8, "EFI_BOOT_SERVICES.SetTimer");
static_assert(offsetof(EFI_BOOT_SERVICES, WaitForEvent) == 24 + 4 * 9, "EFI_BOOT_SERVICES.WaitForEvent");
static_assert(offsetof(EFI_BOOT_SERVICES, CloseEvent) == 24 + 4 * 11, "EFI_BOOT_SERVICES.CloseEvent");
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 24 + 4 * 16, "EFI_BOOT_SERVICES.HandleProtocol");
// HandleProtocol is slot 16 and this is slot 19, so the check also proves that Reserved still
// holds its place between them.
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandle) == 24 + 4 * 19, "EFI_BOOT_SERVICES.LocateHandle");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateDevicePath) == 24 + 4 * 20, "EFI_BOOT_SERVICES.LocateDevicePath");
static_assert(offsetof(EFI_BOOT_SERVICES, InstallConfigurationTable) == 24 + 4 * 21,
              "EFI_BOOT_SERVICES.InstallConfigurationTable");
static_assert(offsetof(EFI_BOOT_SERVICES, ExitBootServices) == 24 + 4 * 26, "EFI_BOOT_SERVICES.ExitBootServices");
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 24 + 4 * 28, "EFI_BOOT_SERVICES.Stall");
static_assert(offsetof(EFI_BOOT_SERVICES, DisconnectController) == 24 + 4 * 31,
              "EFI_BOOT_SERVICES.DisconnectController");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 24 + 4 * 37, "EFI_BOOT_SERVICES.LocateProtocol");
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEventEx) == 24 + 4 * 43, "EFI_BOOT_SERVICES.CreateEventEx");
// 24 + 176 = 200 bytes: a missing or extra member anywhere in the table changes this sum even if
// its own offset is not checked.
static_assert(sizeof(EFI_BOOT_SERVICES) == 24 + 4 * 44, "EFI_BOOT_SERVICES");

// Runtime services: the header, then 14 function slots.
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetTime) == 24, "EFI_RUNTIME_SERVICES.GetTime");
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap) == 24 + 4 * 4,
              "EFI_RUNTIME_SERVICES.SetVirtualAddressMap");
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 24 + 4 * 6, "EFI_RUNTIME_SERVICES.GetVariable");
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 24 + 4 * 10, "EFI_RUNTIME_SERVICES.ResetSystem");
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 24 + 4 * 14, "EFI_RUNTIME_SERVICES");

static_assert(sizeof(EFI_INPUT_KEY) == 4, "EFI_INPUT_KEY");
static_assert(offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, ReadKeyStroke) == 4, "ConIn.ReadKeyStroke");
static_assert(offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey) == 8, "ConIn.WaitForKey");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 4, "ConOut.OutputString");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode) == 36, "ConOut.Mode");

// Unload ends at 60; the 8-byte alignment that ImageSize brings rounds the size up to 64.
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 64, "EFI_LOADED_IMAGE_PROTOCOL");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 12, "LoadedImage.DeviceHandle");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, FilePath) == 16, "LoadedImage.FilePath");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 24, "LoadedImage.LoadOptionsSize");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 28, "LoadedImage.LoadOptions");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 32, "LoadedImage.ImageBase");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == 40, "LoadedImage.ImageSize");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 56, "LoadedImage.Unload");

static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME");
static_assert(offsetof(EFI_TIME, Nanosecond) == 8 && offsetof(EFI_TIME, TimeZone) == 12, "EFI_TIME fields");
// Revision and one pointer take 12 bytes, rounded up to 16 for the 64-bit member.
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL");
static_assert(offsetof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8, "FileSystem.OpenVolume");
static_assert(offsetof(EFI_FILE_PROTOCOL, Open) == 8, "File.Open");
static_assert(offsetof(EFI_FILE_PROTOCOL, Close) == 12, "File.Close");
static_assert(offsetof(EFI_FILE_PROTOCOL, Read) == 20, "File.Read");
static_assert(offsetof(EFI_FILE_PROTOCOL, SetPosition) == 32, "File.SetPosition");
static_assert(offsetof(EFI_FILE_PROTOCOL, GetInfo) == 36, "File.GetInfo");
// The 64-bit Revision, then 13 slots before this one: 8 + 4 * 13 = 60.
static_assert(offsetof(EFI_FILE_PROTOCOL, FlushEx) == 60, "File.FlushEx");
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8, "EFI_FILE_INFO.FileSize");
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 24, "EFI_FILE_INFO.CreateTime");
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72, "EFI_FILE_INFO.Attribute");
// Three 64-bit sizes, three 16-byte times and the 64-bit attributes: 24 + 48 + 8 = 80.
static_assert(offsetof(EFI_FILE_INFO, FileName) == EFI_FILE_INFO_FILENAME_OFFSET, "EFI_FILE_INFO.FileName");
static_assert(sizeof(EFI_LOAD_FILE2_PROTOCOL) == 4, "EFI_LOAD_FILE2_PROTOCOL");
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "EFI_DEVICE_PATH_PROTOCOL");
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20, "VENDOR_DEVICE_PATH");

static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL) == 16, "EFI_GRAPHICS_OUTPUT_PROTOCOL");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode) == 12, "GOP.Mode");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == 32, "EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, Info) == 8, "GOP mode.Info");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase) == 16, "GOP mode.FrameBufferBase");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferSize) == 24, "GOP mode.FrameBufferSize");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36, "EFI_GRAPHICS_OUTPUT_MODE_INFORMATION");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelFormat) == 12, "GOP info.PixelFormat");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelInformation) == 16, "GOP info.PixelInformation");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelsPerScanLine) == 32, "GOP info.PixelsPerScanLine");

static_assert(sizeof(EFI_RNG_PROTOCOL) == 8, "EFI_RNG_PROTOCOL");
static_assert(sizeof(EFI_TCG2_PROTOCOL) == 28, "EFI_TCG2_PROTOCOL");
static_assert(offsetof(EFI_TCG2_PROTOCOL, GetEventLog) == 4, "Tcg2.GetEventLog");
// Without the packing the bitmaps would move to 4-byte boundaries and the size would be 36.
static_assert(sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY) == 30, "EFI_TCG2_BOOT_SERVICE_CAPABILITY");
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, SupportedEventLogs) == 9, "Tcg2 capability.SupportedEventLogs");
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, TPMPresentFlag) == 13, "Tcg2 capability.TPMPresentFlag");
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, ActivePcrBanks) == 26, "Tcg2 capability.ActivePcrBanks");
static_assert(sizeof(EFI_TCG2_FINAL_EVENTS_TABLE) == 16, "EFI_TCG2_FINAL_EVENTS_TABLE");

// Two poll functions and two read/write pairs come first: 8 + 8 + 8 = 24.
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 24, "PciIo.Pci");
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 56, "PciIo.GetLocation");
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Attributes) == 60, "PciIo.Attributes");
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, RomSize) == 72, "PciIo.RomSize");
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 88, "EFI_PCI_IO_PROTOCOL");

static_assert(offsetof(EFI_PROPERTIES_TABLE, MemoryProtectionAttribute) == 8, "EFI_PROPERTIES_TABLE");
static_assert(offsetof(EFI_RT_PROPERTIES_TABLE, RuntimeServicesSupported) == 4, "EFI_RT_PROPERTIES_TABLE");
