/*
 * Feeds small scenario texts through parse_scenario into build_command and compares what comes
 * out: the emulator's argument vector, the files to write, the preparation steps and the helper.
 * The commands are only inspected as data; no test here runs them. PATHS gives each build the same
 * made-up folders, so expected paths can be written out in full. Refused combinations are checked
 * by their exact message, and shell_quote is tested on its own.
 */
#include "tests/qemu/command.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qemu_scenario {
namespace {

// EXPECT_TRUE is used because ASSERT_TRUE cannot appear in a function that returns a value. After
// a parse failure the test therefore goes on with whatever `s` holds, and the parser's message is
// in the output.
scenario parsed(const std::string& text) {
  scenario s;
  std::string error;
  EXPECT_TRUE(parse_scenario(text, "t", s, error)) << error;
  return s;
}

// In order: build root, work folder, semihosting file, serial file. An expected path under /b was
// resolved against the build root; one under /w is made for the run.
const run_paths PATHS{"/b", "/w", "/w/sh.txt", "/w/uart.txt"};

// The words after `flag`, or "" when it is absent.
std::string after(const command& c, const std::string& flag) {
  // Compares whole words and stops at the first match. For an option that is given several times,
  // the tests search for the value itself instead.
  auto it = std::find(c.argv.begin(), c.argv.end(), flag);
  // A flag that is the last word also gives "", so the iterator is not dereferenced at the end.
  return (it == c.argv.end() || it + 1 == c.argv.end()) ? std::string() : *(it + 1);
}

// The relative image k.bin is joined to the build root as /b/k.bin, while the absolute initrd path
// stays as written.
TEST(Command, KernelLoaderBootsTheImageWithSemihostingToAFile) {
  command c;
  std::string error;
  ASSERT_TRUE(build_command(parsed("machine: virt\ncpu: cortex-a7\nmemory: 256M\nimage: k.bin\n"
                                   "append: a b\ninitrd: /abs/initrd\nqemu: -icount shift=0\n"),
                            PATHS, c, error))
      << error;
  EXPECT_EQ(c.argv.front(), "qemu-system-arm");
  EXPECT_EQ(after(c, "-M"), "virt");
  EXPECT_EQ(after(c, "-cpu"), "cortex-a7");
  EXPECT_EQ(after(c, "-m"), "256M");
  EXPECT_EQ(after(c, "-kernel"), "/b/k.bin");
  EXPECT_EQ(after(c, "-append"), "a b");
  EXPECT_EQ(after(c, "-initrd"), "/abs/initrd");
  EXPECT_EQ(after(c, "-nic"), "none");
  EXPECT_EQ(after(c, "-semihosting-config"), "enable=on,target=native,chardev=tk_semihosting");
  // The id here must equal the chardev named in -semihosting-config, since QEMU connects the two
  // by that name.
  EXPECT_NE(std::find(c.argv.begin(), c.argv.end(), "file,id=tk_semihosting,path=/w/sh.txt"), c.argv.end());
  EXPECT_EQ(after(c, "-serial"), "chardev:tk_uart");
  EXPECT_EQ(after(c, "-bios"), "");
  // Extra arguments come last, so they can override.
  EXPECT_EQ(c.argv[c.argv.size() - 2], "-icount");
  // A plain kernel boot without device-tree source has nothing to build first.
  EXPECT_TRUE(c.prepare.empty());
}

TEST(Command, UbootBootzGetsAnEnvironmentInTheSecondFlashBank) {
  command c;
  std::string error;
  ASSERT_TRUE(build_command(parsed("machine: virt\nloader: uboot-bootz\nload-address: 0x41000000\nimage: k\n"
                                   "append: console=ttyAMA0\n"),
                            PATHS, c, error))
      << error;
  EXPECT_EQ(after(c, "-bios"), UBOOT_BIOS);
  // unit=1 selects the second flash bank. With snapshot=on the guest's writes do not reach the
  // file.
  EXPECT_EQ(after(c, "-drive"), "if=pflash,format=raw,unit=1,file=/w/uboot-env.bin,snapshot=on");
  EXPECT_EQ(after(c, "-append"), "");  // U-Boot takes the command line from its environment
  // Stops the test here if the count is wrong, because the next lines index into the vector.
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].first, "/w/uboot-env.txt");
  const std::string& env = c.files[0].second;
  // The newline is part of the searched text, so a longer value with the same beginning does not
  // match.
  EXPECT_NE(env.find("bootdelay=0\n"), std::string::npos);
  EXPECT_NE(env.find("kernel_addr_r=0x41000000\n"), std::string::npos);
  EXPECT_NE(env.find("bootargs=console=ttyAMA0\n"), std::string::npos);
  // The ${...} names must reach U-Boot unexpanded, as it fills them in itself. The "-" in the
  // middle tells bootz that there is no initrd.
  EXPECT_NE(env.find("bootz ${kernel_addr_r} - ${fdtcontroladdr}"), std::string::npos);
  ASSERT_EQ(c.prepare.size(), 2u);
  EXPECT_EQ(c.prepare[0][0], "mkenvimage");
  // 67108864 is 64 * 1024 * 1024, so the image ends up at exactly 64 MiB. This step must follow
  // mkenvimage, which writes the image.
  EXPECT_EQ(c.prepare[1], (std::vector<std::string>{"truncate", "-s", "67108864", "/w/uboot-env.bin"}));
}

TEST(Command, LoaderKindsAndTheirLimits) {
  // Each text is added after the same machine and image lines, so a row holds just what makes it
  // differ. An accepted row expects an empty error.
  struct {
    const char* text;
    bool ok;
    const char* error;
  } cases[] = {
      {"loader: edk2\nappend: x\n", true, ""},
      {"loader: edk2\ndtb: t.dtb\n", false, "loader edk2 takes no dtb (the firmware passes its own tree)"},
      {"loader: uboot-bootz\ninitrd: i\n", false,
       "loader uboot-bootz takes no initrd or dtb (U-Boot passes its own tree)"},
      {"loader: floppy\n", false, "unknown loader 'floppy' (known: kernel uboot-bootz uboot-bootefi edk2 edk2-disk)"},
      {"loader: uboot-bootefi\ndtb: d\n", false,
       "loader uboot-bootefi takes no initrd or dtb (U-Boot passes its own tree)"},
      {"loader: edk2-disk\ninitrd: i\n", false,
       "loader edk2-disk takes no initrd or dtb (put files on the disk with disk-file)"},
      {"loader: edk2\ndisk-file: t.dts t.dtb\n", false,
       "disk files are for the loaders that boot from a disk (edk2-disk, uboot-bootefi)"},
      {"loader: uboot-bootefi\nvars: v.fd\n", false, "a variable store (vars) is for the EDK2 loaders only"},
  };
  // The command and the error are new for each row, so a message cannot carry over into the next.
  // EXPECT lets the remaining rows run after a mismatch.
  for (const auto& c : cases) {
    command cmd;
    std::string error;
    EXPECT_EQ(build_command(parsed(std::string("machine: virt\nimage: k\n") + c.text), PATHS, cmd, error), c.ok)
        << c.text;
    EXPECT_EQ(error, c.error);
  }
  command cmd;
  std::string error;
  ASSERT_TRUE(build_command(parsed("machine: virt\nimage: k\nloader: edk2\n"), PATHS, cmd, error));
  EXPECT_EQ(after(cmd, "-bios"), EDK2_BIOS);
}

TEST(Command, ShellQuotingSurvivesAPaste) {
  EXPECT_EQ(shell_quote({"qemu-system-arm", "-M", "virt,virtualization=on"}), "qemu-system-arm -M virt,virtualization=on");
  // Without the C++ escapes the third word is 'it'\''s': close the quote, add an escaped quote,
  // open it again. The empty word becomes '' because it would otherwise vanish from the pasted
  // line.
  EXPECT_EQ(shell_quote({"-append", "a b", "it's", ""}), "-append 'a b' 'it'\\''s' ''");
  // Unquoted, the shell would expand ${x} before the program saw it.
  EXPECT_EQ(shell_quote({"${x}"}), "'${x}'");
}

}  // namespace
}  // namespace qemu_scenario

namespace qemu_scenario {
namespace {

TEST(Command, UbootBootefiCopiesTheImageToAFatDiskOnVirtio) {
  command c;
  std::string error;
  ASSERT_TRUE(build_command(parsed("machine: virt\nloader: uboot-bootefi\nimage: img/boot.img\n"), PATHS, c, error))
      << error;
  EXPECT_EQ(after(c, "-kernel"), "");  // bootefi does not work with -kernel
  // The drive must name the same image file that the preparation steps fill.
  EXPECT_NE(std::find(c.argv.begin(), c.argv.end(), "file=/w/efi-disk.img,format=raw,if=virtio,snapshot=on"),
            c.argv.end());
  ASSERT_EQ(c.prepare.size(), 4u);
  // -C makes the image file itself, with its size in KiB, so this has to come before mcopy writes
  // into it.
  EXPECT_EQ(c.prepare[2], (std::vector<std::string>{MKFS_FAT, "-C", "/w/efi-disk.img", EFI_DISK_KIB}));
  // "::" stands for the root of the image given with -i. The name image.efi is the one the boot
  // command loads.
  EXPECT_EQ(c.prepare[3], (std::vector<std::string>{"mcopy", "-i", "/w/efi-disk.img", "/b/img/boot.img", "::image.efi"}));
  const std::string& env = c.files.at(0).second;
  // The scan comes first so that the disk is known when load reads from it. If bootefi returns,
  // the echo leaves a trace and poweroff ends the run without waiting for the timeout.
  EXPECT_NE(env.find("bootcmd=virtio scan; load virtio 0 ${kernel_addr_r} image.efi; "
                     "bootefi ${kernel_addr_r} ${fdtcontroladdr}; echo uboot: the boot command returned; poweroff\n"),
            std::string::npos)
      << env;
}

}  // namespace
}  // namespace qemu_scenario

namespace qemu_scenario {
namespace {

TEST(Command, DeviceTreeSourceIsCompiledForTheKernelLoaderOnly) {
  command c;
  std::string error;
  ASSERT_TRUE(build_command(parsed("machine: versatilepb\nimage: k\ndts: /src/t.dts\n"), PATHS, c, error)) << error;
  EXPECT_EQ(after(c, "-dtb"), "/w/tree.dtb");
  ASSERT_EQ(c.prepare.size(), 1u);
  // The source is read where it lies and the compiled tree goes to the work folder, at the path
  // that -dtb names.
  EXPECT_EQ(c.prepare[0], (std::vector<std::string>{"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", "/w/tree.dtb", "/src/t.dts"}));
  for (const char* loader : {"uboot-bootz", "uboot-bootefi", "edk2"}) {
    EXPECT_FALSE(build_command(parsed(std::string("machine: virt\nimage: k\ndts: t.dts\nloader: ") + loader + "\n"),
                               PATHS, c, error))
        << loader;
  }
}

}  // namespace
}  // namespace qemu_scenario

namespace qemu_scenario {
namespace {

// EDK2 from a disk: the image, the compiled tree and startup.nsh on one FAT
// disk; the variable store in the second flash bank; a TPM emulator beside.
TEST(Command, Edk2DiskBootsTheImageFromItsShellWithTheCommandLine) {
  command c;
  std::string error;
  ASSERT_TRUE(build_command(parsed("machine: virt\nloader: edk2-disk\nimage: i.img\nappend: dtb=t.dtb x\n"
                                   "disk-file: /src/t.dts t.dtb\ndisk-file: /src/raw r\nvars: sb/vars.fd\ntpm: tpm2\n"),
                            PATHS, c, error))
      << error;
  EXPECT_EQ(after(c, "-kernel"), "");
  EXPECT_EQ(after(c, "-bios"), "");
  EXPECT_NE(std::find(c.argv.begin(), c.argv.end(), "if=pflash,format=raw,unit=0,readonly=on,file=" + std::string(EDK2_BIOS)),
            c.argv.end());
  // The relative sb/vars.fd is resolved against the build root, and snapshot=on keeps the guest's
  // changes out of that file.
  EXPECT_NE(std::find(c.argv.begin(), c.argv.end(), "if=pflash,format=raw,unit=1,snapshot=on,file=/b/sb/vars.fd"),
            c.argv.end());
  EXPECT_NE(std::find(c.argv.begin(), c.argv.end(), "file=/w/efi-disk.img,format=raw,if=virtio,snapshot=on"),
            c.argv.end());
  EXPECT_EQ(after(c, "-boot"), "menu=on,splash-time=0");
  // The whole list is compared because order matters: the disk is made before anything is copied,
  // and t.dts is compiled before its result is copied as t.dtb. /src/raw is not a .dts file and is
  // copied unchanged.
  const std::vector<std::vector<std::string>> steps = {
      {MKFS_FAT, "-C", "/w/efi-disk.img", EFI_DISK_KIB},
      {"mcopy", "-i", "/w/efi-disk.img", "/b/i.img", "::image.efi"},
      {"dtc", "-q", "-I", "dts", "-O", "dtb", "-o", "/w/disk-t.dtb", "/src/t.dts"},
      {"mcopy", "-i", "/w/efi-disk.img", "/w/disk-t.dtb", "::t.dtb"},
      {"mcopy", "-i", "/w/efi-disk.img", "/src/raw", "::r"},
      {"mcopy", "-i", "/w/efi-disk.img", "/w/startup.nsh", "::startup.nsh"},
      {"mkdir", "-p", "/w/tpm"},
  };
  EXPECT_EQ(c.prepare, steps);
  ASSERT_EQ(c.files.size(), 1u);
  // startup.nsh has CRLF line ends. The final reset -s shuts the machine down if the image ever
  // returns.
  EXPECT_EQ(c.files[0].second, "fs0:\\image.efi dtb=t.dtb x\r\necho edk2: the image returned\r\nreset -s\r\n");
  EXPECT_EQ(c.helper, (std::vector<std::string>{"swtpm", "socket", "--tpm2", "--tpmstate", "dir=/w/tpm", "--ctrl",
                                                "type=unixio,path=/w/swtpm.sock", "--terminate"}));
  // Must be the path given to swtpm in --ctrl, since the runner waits for this path before it
  // starts the emulator.
  EXPECT_EQ(c.helper_socket, "/w/swtpm.sock");
  // The names form a chain: the device refers to tpm0, and tpm0 refers to the chardev chrtpm.
  EXPECT_EQ(after(c, "-tpmdev"), "emulator,id=tpm0,chardev=chrtpm");
  EXPECT_EQ(after(c, "-device"), "tpm-tis-device,tpmdev=tpm0");

  // Without a command line the image is started alone; without tpm no helper.
  ASSERT_TRUE(build_command(parsed("machine: virt\nloader: edk2-disk\nimage: i.img\n"), PATHS, c, error));
  // "fs0:\image.efi" has 14 characters and CRLF adds 2, hence 16. The line end directly after the
  // name shows that no stray space is left for the absent arguments.
  EXPECT_EQ(c.files.at(0).second.substr(0, 16), "fs0:\\image.efi\r\n");
  // `c` still held the swtpm helper from the first build, so this also shows that build_command
  // does not keep old contents.
  EXPECT_TRUE(c.helper.empty());
  // Without a variable store the firmware goes in through -bios instead of the flash drives.
  EXPECT_EQ(after(c, "-bios"), EDK2_BIOS);
}

}  // namespace
}  // namespace qemu_scenario
