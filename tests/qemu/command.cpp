// Emulator command lines per loader kind.
#include "tests/qemu/command.h"

namespace qemu_scenario {

namespace {

using loader_fn = bool (*)(const scenario&, const run_paths&, command&, std::string&);

// Appends whole argv words. Nothing splits them again, so a path with spaces needs no quotes here;
// shell_quote adds them for display.
void add(command& c, std::initializer_list<std::string> words) { c.argv.insert(c.argv.end(), words); }

void add_boot_files(const scenario& s, const run_paths& p, command& c) {
  // Tests has_append and not the text, so an empty command line is still passed as an empty
  // argument.
  if (s.has_append) add(c, {"-append", s.append});
  if (!s.initrd.empty()) add(c, {"-initrd", resolve_image(p.build_root, s.initrd)});
  if (!s.dtb.empty()) add(c, {"-dtb", resolve_image(p.build_root, s.dtb)});
}

// A FAT disk in the run's folder with the image as image.efi and the
// scenario's disk files (device-tree sources compiled first).
std::string add_efi_disk(const scenario& s, const run_paths& p, command& c) {
  std::string disk = p.work_dir + "/efi-disk.img";
  // -C creates the file with the given number of 1 KiB blocks, 64 MiB here. It has to be the first
  // disk step in prepare, since the mcopy commands write into the file system it makes.
  c.prepare.push_back({MKFS_FAT, "-C", disk, EFI_DISK_KIB});
  c.prepare.push_back({"mcopy", "-i", disk, resolve_image(p.build_root, s.image), std::string("::") + EFI_DISK_FILE});
  for (const auto& f : s.disk_files) {
    std::string source = f.first;
    // The length test keeps size() - 4 from wrapping around for short names, which would make
    // compare throw.
    if (source.size() > 4 && source.compare(source.size() - 4, 4, ".dts") == 0) {
      // Named after the target on the disk, so sources with the same file name in different
      // folders do not overwrite each other as long as their targets differ.
      std::string compiled = p.work_dir + "/disk-" + f.second;
      c.prepare.push_back({"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", compiled, source});
      source = compiled;
    }
    c.prepare.push_back({"mcopy", "-i", disk, source, "::" + f.second});
  }
  return disk;
}

// EDK2's code, and with `vars` its variable store, in the two flash banks.
void add_edk2_firmware(const scenario& s, const run_paths& p, command& c) {
  std::string code = s.bios.empty() ? EDK2_BIOS : s.bios;
  // Without a variable store the firmware goes in through -bios. With one, both flash banks are
  // given explicitly: code read-only in unit 0, variables in unit 1.
  if (s.vars.empty()) {
    add(c, {"-bios", code});
    return;
  }
  add(c, {"-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + code});
  // snapshot=on sends the guest's writes to a temporary overlay, so the store in the build tree is
  // the same for the next run.
  add(c, {"-drive", "if=pflash,format=raw,unit=1,snapshot=on,file=" + resolve_image(p.build_root, s.vars)});
}

// QEMU's own loader: the image is placed at RAM base + 0x10000 and entered.
bool loader_kernel(const scenario& s, const run_paths& p, command& c, std::string&) {
  if (!s.bios.empty()) add(c, {"-bios", s.bios});
  add(c, {"-kernel", resolve_image(p.build_root, s.image)});
  add_boot_files(s, p, c);
  if (!s.dts.empty()) {
    std::string tree = p.work_dir + "/tree.dtb";
    // The tree is compiled into the run's folder before QEMU starts. Unlike image and dtb, the dts
    // path is used as it stands, without resolve_image.
    c.prepare.push_back({"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", tree, s.dts});
    add(c, {"-dtb", tree});
  }
  return true;
}

// U-Boot fetches the image from QEMU's firmware configuration to
// load-address and starts it with bootz, passing its own device tree.
bool loader_uboot_bootz(const scenario& s, const run_paths& p, command& c, std::string& error) {
  // Refused with a message and not ignored, so a scenario cannot appear to test a tree or initrd
  // that U-Boot never receives.
  if (!s.initrd.empty() || !s.dtb.empty() || !s.dts.empty()) {
    error = "loader uboot-bootz takes no initrd or dtb (U-Boot passes its own tree)";
    return false;
  }
  std::string env_text = p.work_dir + "/uboot-env.txt";
  std::string env_image = p.work_dir + "/uboot-env.bin";
  c.files.emplace_back(env_text, uboot_environment(s));
  // Reads the text file queued in files above, so that must be written before the prepare commands
  // run. The result is 256 KiB including its checksum.
  c.prepare.push_back({"mkenvimage", "-s", UBOOT_ENV_SIZE, "-o", env_image, env_text});
  // Extends the image with zeros from 256 KiB to the 64 MiB of the flash bank; it must come after
  // mkenvimage, which creates the file.
  c.prepare.push_back({"truncate", "-s", std::to_string(UBOOT_FLASH_SIZE), env_image});
  add(c, {"-bios", s.bios.empty() ? UBOOT_BIOS : s.bios});
  add(c, {"-drive", "if=pflash,format=raw,unit=1,file=" + env_image + ",snapshot=on"});
  // The scenario's command line is not passed with -append here: U-Boot hands it on from bootargs
  // in its environment.
  add(c, {"-kernel", resolve_image(p.build_root, s.image)});
  return true;
}

// U-Boot starts the image as an EFI application: it is copied to a FAT
// disk on virtio, loaded to load-address and started with bootefi, with
// U-Boot's device tree.
bool loader_uboot_bootefi(const scenario& s, const run_paths& p, command& c, std::string& error) {
  if (!s.initrd.empty() || !s.dtb.empty() || !s.dts.empty()) {
    error = "loader uboot-bootefi takes no initrd or dtb (U-Boot passes its own tree)";
    return false;
  }
  std::string env_text = p.work_dir + "/uboot-env.txt";
  std::string env_image = p.work_dir + "/uboot-env.bin";
  c.files.emplace_back(env_text, uboot_environment(s));
  c.prepare.push_back({"mkenvimage", "-s", UBOOT_ENV_SIZE, "-o", env_image, env_text});
  c.prepare.push_back({"truncate", "-s", std::to_string(UBOOT_FLASH_SIZE), env_image});
  // Appends its own prepare steps and returns the disk's path, which is attached below as the
  // virtio disk that bootcmd loads from.
  std::string disk = add_efi_disk(s, p, c);
  add(c, {"-bios", s.bios.empty() ? UBOOT_BIOS : s.bios});
  add(c, {"-drive", "if=pflash,format=raw,unit=1,file=" + env_image + ",snapshot=on"});
  add(c, {"-drive", "file=" + disk + ",format=raw,if=virtio,snapshot=on"});
  return true;
}

// EDK2 starts the image as an EFI application from QEMU's -kernel.
bool loader_edk2(const scenario& s, const run_paths& p, command& c, std::string& error) {
  if (!s.dtb.empty() || !s.dts.empty()) {
    error = "loader edk2 takes no dtb (the firmware passes its own tree)";
    return false;
  }
  if (!s.disk_files.empty()) {
    error = "loader edk2 takes no disk files (the image comes from -kernel; use edk2-disk)";
    return false;
  }
  add_edk2_firmware(s, p, c);
  add(c, {"-kernel", resolve_image(p.build_root, s.image)});
  // With dtb already refused, this can add only the command line and the initrd.
  add_boot_files(s, p, c);
  return true;
}

// EDK2 boots from a FAT disk: its shell runs startup.nsh, which starts the
// image with the command line (argv[0] first) from the disk's file system,
// so that files the command line names are read from that disk.
bool loader_edk2_disk(const scenario& s, const run_paths& p, command& c, std::string& error) {
  if (!s.initrd.empty() || !s.dtb.empty() || !s.dts.empty()) {
    error = "loader edk2-disk takes no initrd or dtb (put files on the disk with disk-file)";
    return false;
  }
  // Called before the script's mcopy is queued, because prepare runs in order and the disk must
  // exist by then.
  std::string disk = add_efi_disk(s, p, c);
  std::string script = p.work_dir + "/" + EDK2_STARTUP_FILE;
  c.files.emplace_back(script, edk2_startup_script(s));
  c.prepare.push_back({"mcopy", "-i", disk, script, std::string("::") + EDK2_STARTUP_FILE});
  add_edk2_firmware(s, p, c);
  add(c, {"-drive", "file=" + disk + ",format=raw,if=virtio,snapshot=on"});
  add(c, {"-boot", "menu=on,splash-time=0"});
  return true;
}

struct loader_kind {
  const char* name;
  loader_fn build;
};

// The single list of loader kinds: lookup, loader_names and the error text follow it. Some names
// are also compared as text in build_command and uboot_environment, so renaming a kind means
// changing those too.
const loader_kind LOADERS[] = {
    {"kernel", loader_kernel},
    {"uboot-bootz", loader_uboot_bootz},
    {"uboot-bootefi", loader_uboot_bootefi},
    {"edk2", loader_edk2},
    {"edk2-disk", loader_edk2_disk},
};

// A TPM 2.0 emulator for the run, on QEMU's TPM TIS device; it ends when
// QEMU closes its control socket.
void add_tpm(const run_paths& p, command& c) {
  std::string state = p.work_dir + "/tpm";
  std::string socket = p.work_dir + "/swtpm.sock";
  // swtpm keeps its state in this folder, which must exist before the helper starts.
  c.prepare.push_back({"mkdir", "-p", state});
  c.helper = {"swtpm", "socket", "--tpm2", "--tpmstate", "dir=" + state, "--ctrl", "type=unixio,path=" + socket,
              "--terminate"};
  // QEMU connects to this socket as a client, so whoever runs the command waits for the path to
  // appear before starting QEMU.
  c.helper_socket = socket;
  add(c, {"-chardev", "socket,id=chrtpm,path=" + socket, "-tpmdev", "emulator,id=tpm0,chardev=chrtpm", "-device",
          "tpm-tis-device,tpmdev=tpm0"});
}

}  // namespace

std::vector<std::string> loader_names() {
  std::vector<std::string> names;
  for (const loader_kind& l : LOADERS) names.push_back(l.name);
  return names;
}

// Plain joining: with root /b, out/a.img becomes /b/out/a.img and /x/a.img stays. An empty path
// yields the root with a slash, so callers test optional paths for emptiness first.
std::string resolve_image(const std::string& build_root, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return build_root + "/" + path;
}

// With the command line a=1 the first line reads fs0:\image.efi a=1. The echo and the shutdown are
// reached only if the image returns. Lines end in CR LF.
std::string edk2_startup_script(const scenario& s) {
  std::string line = std::string("fs0:\\") + EFI_DISK_FILE;
  if (s.has_append && !s.append.empty()) line += " " + s.append;
  return line + "\r\necho " + EDK2_RETURNED_TEXT + "\r\nreset -s\r\n";
}

// One name=value per line, so the command line must not contain a newline. The ${...} names are
// left for U-Boot to expand at boot.
std::string uboot_environment(const scenario& s) {
  std::string address = s.load_address.empty() ? UBOOT_DEFAULT_LOAD_ADDRESS : s.load_address;
  std::string env;
  env += "bootdelay=0\n";
  env += "kernel_addr_r=" + address + "\n";
  env += std::string("ramdisk_addr_r=") + UBOOT_RAMDISK_ADDRESS + "\n";
  if (s.has_append) env += "bootargs=" + s.append + "\n";
  // Every other loader name gets the bootz command. Its "-" stands for no initrd, and
  // fdtcontroladdr is U-Boot's own tree. The commands are joined by semicolons, so the closing
  // message and poweroff also run after a failed boot.
  if (s.loader == "uboot-bootefi")
    env += std::string("bootcmd=virtio scan; load virtio 0 ${kernel_addr_r} ") + EFI_DISK_FILE +
           "; bootefi ${kernel_addr_r} ${fdtcontroladdr}; " + UBOOT_AFTER_BOOT + "\n";
  else
    env += std::string("bootcmd=qfw load ${kernel_addr_r} ${ramdisk_addr_r}; bootz ${kernel_addr_r} - ${fdtcontroladdr}; ") +
           UBOOT_AFTER_BOOT + "\n";
  return env;
}

bool build_command(const scenario& s, const run_paths& paths, command& out, std::string& error) {
  // Clears what an earlier call left. After a failure, out can hold part of a command, so it is
  // usable only when true is returned.
  out = command{};
  const loader_kind* kind = nullptr;
  for (const loader_kind& l : LOADERS)
    if (s.loader == l.name) kind = &l;
  if (kind == nullptr) {
    error = "unknown loader '" + s.loader + "' (known:";
    for (const std::string& name : loader_names()) error += " " + name;
    error += ")";
    return false;
  }
  add(out, {"qemu-system-arm", "-M", s.machine});
  if (!s.cpu.empty()) add(out, {"-cpu", s.cpu});
  if (!s.memory.empty()) add(out, {"-m", s.memory});
  // -no-reboot makes QEMU exit when the guest resets, so a crashing guest cannot loop through its
  // boot. With networking and the monitor off, the guest's output goes to the two files named
  // below.
  add(out, {"-nic", "none", "-nographic", "-monitor", "none", "-no-reboot"});
  add(out, {"-chardev", "file,id=tk_uart,path=" + paths.uart, "-serial", "chardev:tk_uart"});
  add(out, {"-chardev", "file,id=tk_semihosting,path=" + paths.semihosting, "-semihosting-config",
            "enable=on,target=native,chardev=tk_semihosting"});
  // These checks need facts about the loader that the table does not hold, and they run before the
  // builder adds anything.
  bool edk2 = s.loader == "edk2" || s.loader == "edk2-disk";
  if (!s.vars.empty() && !edk2) {
    error = "a variable store (vars) is for the EDK2 loaders only";
    return false;
  }
  if (!s.disk_files.empty() && s.loader != "edk2-disk" && s.loader != "uboot-bootefi") {
    error = "disk files are for the loaders that boot from a disk (edk2-disk, uboot-bootefi)";
    return false;
  }
  if (!kind->build(s, paths, out, error)) return false;
  if (s.tpm) add_tpm(paths, out);
  // Last on purpose in the order of words: the scenario's own arguments follow everything
  // generated, including the TPM device.
  out.argv.insert(out.argv.end(), s.qemu_args.begin(), s.qemu_args.end());
  return true;
}

// Words made only of harmless characters stay bare; others go in single quotes, where the shell
// expands nothing.
std::string shell_quote(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    // An empty word must be quoted as '' or it would vanish from the pasted line and shift the
    // arguments after it.
    bool plain = !word.empty();
    for (char c : word)
      if (!(isalnum(static_cast<unsigned char>(c)) || std::string("-_./=,:+@%").find(c) != std::string::npos))
        plain = false;
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    // A single quote cannot appear inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    for (char c : word) {
      if (c == '\'')
        line += "'\\''";
      else
        line += c;
    }
    line += '\'';
  }
  return line;
}

}  // namespace qemu_scenario
