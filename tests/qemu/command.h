// The emulator's command line for a scenario, and the files a loader needs.
//
// Loaders are a small table: each kind adds its firmware and boot arguments
// and may write helper files (U-Boot's environment) into the run's folder.
#ifndef TESTS_QEMU_COMMAND_H
#define TESTS_QEMU_COMMAND_H

#include <string>
#include <vector>

#include "tests/qemu/scenario.h"

namespace qemu_scenario {

struct run_paths {
  std::string build_root;   // images are relative to it
  std::string work_dir;     // this run's folder (helper files, outputs)
  std::string semihosting;  // semihosting output file
  std::string uart;         // serial output file
};

struct command {
  std::vector<std::string> argv;
  // Helper files to write before the run: path, contents.
  std::vector<std::pair<std::string, std::string>> files;
  // Commands to run before the emulator (each an argv), e.g. mkenvimage.
  std::vector<std::vector<std::string>> prepare;
  // A helper that runs beside the emulator (swtpm), started after the
  // preparation and stopped after the run; empty for none. The emulator is
  // started once the helper's socket exists.
  std::vector<std::string> helper;
  std::string helper_socket;
};

// Firmware of the loader kinds, as Debian installs it.
constexpr const char* UBOOT_BIOS = "/usr/lib/u-boot/qemu_arm/u-boot.bin";
constexpr const char* EDK2_BIOS = "/usr/share/AAVMF/AAVMF32_CODE.fd";
// U-Boot's environment lives in the second flash bank: 64 MiB, environment in the first 256 KiB.
constexpr const char* UBOOT_ENV_SIZE = "0x40000";
constexpr unsigned long UBOOT_FLASH_SIZE = 64ul << 20;
constexpr const char* UBOOT_DEFAULT_LOAD_ADDRESS = "0x40400000";
// Where qfw load puts an initrd (none is given; the command still needs the address).
constexpr const char* UBOOT_RAMDISK_ADDRESS = "0x44000000";

// U-Boot's EFI disk: a FAT file system of this many KiB holding the image under this name.
constexpr const char* EFI_DISK_KIB = "65536";
constexpr const char* EFI_DISK_FILE = "image.efi";
// dosfstools installs it outside an ordinary user's PATH.
constexpr const char* MKFS_FAT = "/usr/sbin/mkfs.fat";

// EDK2 booting from a disk: its shell runs startup.nsh (after a 5 s
// countdown), which starts the image with the scenario's command line and,
// should the image return, says so and shuts the machine down.
constexpr const char* EDK2_RETURNED_TEXT = "edk2: the image returned";
constexpr const char* EDK2_STARTUP_FILE = "startup.nsh";

// What U-Boot does when the boot command returns (the image was refused or
// returned): says so on the serial port and powers off, which ends QEMU
// with status 0 at once instead of at the timeout.
constexpr const char* UBOOT_RETURNED_TEXT = "uboot: the boot command returned";
constexpr const char* UBOOT_AFTER_BOOT = "echo uboot: the boot command returned; poweroff";

// The names of the loader kinds ("kernel", "uboot-bootz", "uboot-bootefi", "edk2", "edk2-disk").
std::vector<std::string> loader_names();

// An absolute path: `path` itself when absolute, else build_root/path.
std::string resolve_image(const std::string& build_root, const std::string& path);

// Builds the command for `s`. Returns false with `error` for a loader kind
// that does not exist or options it cannot take.
bool build_command(const scenario& s, const run_paths& paths, command& out, std::string& error);

// The shell script EDK2's shell runs from the disk: the image with the
// scenario's command line, then a message and a shutdown.
std::string edk2_startup_script(const scenario& s);

// The environment text U-Boot boots from (NUL-separated variables are made by mkenvimage from these lines).
std::string uboot_environment(const scenario& s);

// A command line a person can paste into a shell.
std::string shell_quote(const std::vector<std::string>& argv);

}  // namespace qemu_scenario

#endif
