// The command line: UTF-16 load options to UTF-8 with the 1023-byte limit,
// the option split and the options' effect on the stub's globals, against
// the fake firmware.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/command_line.h"
#include "uefi_stub/globals.h"

namespace {

using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using namespace uefi_stub;

std::u16string units(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
std::u16string repeat(char16_t unit, size_t count) { return std::u16string(count, unit); }

class CommandLine : public FirmwareTest {
 protected:
  struct converted {
    std::string text;
    uint32_t size;
    EFI_MEMORY_TYPE pool_type;
    uint32_t pool_size;
  };

  // Converts exactly the given units (no terminator is added), held in a
  // buffer of exactly that many bytes, so a read past them is caught.
  converted convert(const std::u16string& options, int32_t size_bytes = -1) {
    const size_t count = options.size();
    std::unique_ptr<CHAR16[]> buffer(new CHAR16[count]);
    memcpy(buffer.get(), options.data(), count * sizeof(CHAR16));
    EFI_LOADED_IMAGE_PROTOCOL image = {};
    image.LoadOptions = buffer.get();
    image.LoadOptionsSize = size_bytes >= 0 ? static_cast<uint32_t>(size_bytes)
                                            : static_cast<uint32_t>(count * sizeof(CHAR16));
    return convert_image(image);
  }

  converted convert_image(const EFI_LOADED_IMAGE_PROTOCOL& image) {
    uint32_t size = 0xdead;
    char* text = convert_command_line(&image, &size);
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return {"", size, EfiMaxMemoryType, 0};
    const auto& block = fw.pool.at(reinterpret_cast<uintptr_t>(text));
    converted c = {text, size, block.type, block.size};
    free_pool(text);
    return c;
  }

  // The message of a cut command line, as the console shows it.
  static std::string cut_message(unsigned length) {
    return "EFI stub: ERROR: Command line is too long: truncated to " + std::to_string(length) + " bytes\r\n";
  }
};

// Short load options: where the walk ends, and how each kind of unit is
// counted and converted. The size is always the string's length + 1, except
// where an unpaired high surrogate ends the text (the conversion stops in
// front of it, the size keeps its 3 bytes).
TEST_F(CommandLine, ConvertsUnitsToUtf8) {
  struct row {
    std::u16string options;
    int32_t size_bytes;  // -1: all units
    std::string text;
    uint32_t size;
  };
  const row rows[] = {
      {u"", -1, "", 1},
      {u"a", 1, "", 1},  // one byte: no whole unit
      {u"abc", 5, "ab", 3},  // an odd last byte is ignored
      {u"ab", -1, "ab", 3},  // no terminator in the buffer
      {units("a b\nc d"), -1, "a b", 4},
      {units("a\rb\tc"), -1, "a\rb\tc", 6},
      {std::u16string(u"a\0b", 3), -1, "a", 2},
      {u"\u00e9\u07ff", -1, "\xc3\xa9\xdf\xbf", 5},
      {u"\u0800\uffff", -1, "\xe0\xa0\x80\xef\xbf\xbf", 7},
      {u"x\U0001F600", -1, "x\xf0\x9f\x98\x80", 6},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", -1, "a\xef\xbf\xbd" "b", 6},
      {std::u16string(u"a") + char16_t(0xDC00), -1, "a\xef\xbf\xbd", 5},
      {std::u16string(u"ab") + char16_t(0xD83D), -1, "ab", 3},  // half a pair at the end: dropped
      {std::u16string(u"ab") + char16_t(0xD800) + char16_t(0), -1, "ab", 6},
      {std::u16string(u"ab") + char16_t(0xD800) + u"\n", -1, "ab", 6},
      {u"\u00a0x\u00a0", -1, "\xc2\xa0x\xc2\xa0", 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row of " << r.options.size() << " units, text " << r.text);
    const converted c = convert(r.options, r.size_bytes);
    EXPECT_EQ(c.text, r.text);
    EXPECT_EQ(c.size, r.size);
    EXPECT_EQ(c.pool_size, r.size);
    EXPECT_EQ(c.pool_type, EfiLoaderData);
  }
  EXPECT_EQ(fw.console_ascii(), "");
}

TEST_F(CommandLine, NullLoadOptionsGiveAnEmptyLine) {
  EFI_LOADED_IMAGE_PROTOCOL image = {};
  image.LoadOptionsSize = 40;  // a size without options counts for nothing
  const converted c = convert_image(image);
  EXPECT_EQ(c.text, "");
  EXPECT_EQ(c.size, 1u);
}

// The 1024-byte limit: the text is cut before the last white space outside
// double quotes; without one it becomes empty.
TEST_F(CommandLine, LongLinesAreCutAtTheLastSpaceOutsideQuotes) {
  const std::u16string a1023 = repeat(u'a', 1023);
  struct row {
    const char* what;
    std::u16string options;
    int cut;  // -1: no cut, the whole text stays
    size_t kept;  // bytes of the text kept (the prefix of the UTF-8 text)
  };
  const row rows[] = {
      {"1023 bytes stay whole", a1023, -1, 1023},
      {"1023 bytes and a LF", a1023 + u"\n" + repeat(u'b', 5), -1, 1023},
      {"1024 bytes cut at the space", repeat(u'a', 500) + u" " + repeat(u'a', 523), 500, 500},
      {"a TAB is a cut point", repeat(u'a', 600) + u"\t" + repeat(u'a', 500), 600, 600},
      {"a CR is a cut point", repeat(u'a', 7) + u"\r" + repeat(u'a', 1100), 7, 7},
      {"the last space counts", u"a b " + repeat(u'a', 1030), 3, 3},
      {"space as the 1024th byte", a1023 + u" b", 1023, 1023},
      {"only space inside quotes", u"\"" + repeat(u'a', 10) + u" " + repeat(u'a', 1013), 0, 0},
      {"a quoted space is no cut point",
       u"x \"" + repeat(u'a', 600) + u" " + repeat(u'a', 100) + u"\"" + repeat(u'a', 400), 1, 1},
      {"after the quotes close", u"\"a b\" " + repeat(u'c', 1100), 5, 5},
      {"two-byte character from 1023 to 1025", repeat(u'a', 10) + u" " + repeat(u'a', 1012) + u"\u00e9", 10, 10},
      {"two-byte character to 1024", repeat(u'a', 10) + u" " + repeat(u'a', 1011) + u"\u00e9", 10, 10},
      {"two-byte character to 1023", repeat(u'a', 10) + u" " + repeat(u'a', 1010) + u"\u00e9", -1, 1023},
      {"surrogate pair to 1024", u"a " + repeat(u'a', 1018) + u"\U0001F600", 1, 1},
      {"surrogate pair to 1023", u"a " + repeat(u'a', 1017) + u"\U0001F600", -1, 1023},
      {"U+00A0 is no cut point", repeat(u'a', 5) + u" " + repeat(u'a', 500) + u"\u00a0" + repeat(u'a', 600), 5, 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fw.console_calls.clear();
    const converted c = convert(r.options);
    std::string whole;
    for (char16_t u : r.options) {
      if (u == u'\n') break;
      whole.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    }
    EXPECT_EQ(c.text.size(), r.kept);
    EXPECT_EQ(c.size, r.kept + 1);
    if (r.cut < 0) {
      EXPECT_EQ(fw.console_ascii(), "");
    } else {
      EXPECT_EQ(c.text, whole.substr(0, r.kept));
      EXPECT_EQ(fw.console_ascii(), cut_message(static_cast<unsigned>(r.cut)));
    }
  }
}

TEST_F(CommandLine, ConversionAllocationFailureGivesNone) {
  fw.fail(Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES);
  const std::u16string options = u"quiet";
  EFI_LOADED_IMAGE_PROTOCOL image = {};
  image.LoadOptions = const_cast<char16_t*>(options.data());
  image.LoadOptionsSize = 10;
  uint32_t size = 0xdead;
  EXPECT_EQ(convert_command_line(&image, &size), nullptr);
  EXPECT_EQ(size, 0xdeadu);
  EXPECT_EQ(fw.console_ascii(), "");
}

// Splitting one word in place: which quotes go, where "=" splits, where the
// next word starts.
TEST_F(CommandLine, SplitNextParam) {
  struct row {
    const char* word;
    const char* name;
    const char* value;  // null: none
    const char* next;
  };
  const row rows[] = {
      {"a=b c", "a", "b", "c"},
      {"a   b", "a", nullptr, "b"},
      {"a=\"b c\" d", "a", "b c", "d"},
      {"\"a=b\"", "a", "b", ""},
      {"\"quiet\" x", "quiet", nullptr, "x"},
      {"\"a b\"=c d", "a b\"", "c", "d"},
      {"a=b\"c d\"e f", "a", "b\"c d\"e", "f"},
      {"a\"b c\"d e", "a\"b c\"d", nullptr, "e"},
      {"a=1\"", "a", "1\"", ""},
      {"=a b", "=a", nullptr, "b"},
      {"a==b", "a", "=b", ""},
      {"a= b", "a", "", "b"},
      {"a=\"", "a", "", ""},
      {"\"a", "a", nullptr, ""},
      {"\"", "", nullptr, ""},
      {"a\xa0\xa0" "b", "a", nullptr, "b"},
      {"\xc3\xa0x", "\xc3", nullptr, "x"},
      {"a\tb\r\nc", "a", nullptr, "b\r\nc"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    std::vector<char> text(r.word, r.word + strlen(r.word) + 1);
    char* name = nullptr;
    char* value = reinterpret_cast<char*>(1);
    char* next = split_next_param(text.data(), &name, &value);
    EXPECT_STREQ(name, r.name);
    if (r.value == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, r.value);
    }
    EXPECT_STREQ(next, r.next);
    EXPECT_GE(next, text.data());
    EXPECT_LT(next, text.data() + text.size());
  }
}

TEST_F(CommandLine, ListHasOption) {
  struct row {
    const char* list;
    const char* word;
    int result;
  };
  const row rows[] = {
      {"novamap", "novamap", 1},         {"debug,novamap", "novamap", 1},
      {"novamap,", "novamap", 1},        {",novamap", "novamap", 1},
      {"a,,novamap", "novamap", 1},      {"", "novamap", 0},
      {"novamapx", "novamap", 0},        {"xnovamap", "novamap", 0},
      {"nova", "novamap", 0},            {"Novamap", "novamap", 0},
      {"no_disable_early_pci_dma", "disable_early_pci_dma", 0},
      {"novamap ,debug", "novamap", 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(list_has_option(r.list, r.word), r.result) << r.list << " / " << r.word;
  }
}

TEST_F(CommandLine, SkipClassSpaces) {
  char spaces[] = " \t\r\n\v\f\xa0x";
  EXPECT_STREQ(skip_class_spaces(spaces), "x");
  char none[] = "\x85x";  // 0x80-0x9F have no class
  EXPECT_EQ(skip_class_spaces(none), none);
  char empty[] = "";
  EXPECT_EQ(skip_class_spaces(empty), empty);
}

// Every option and the order rules: each row starts from the image's
// initial globals (with novamap_flag preset where the row says so).
TEST_F(CommandLine, OptionsSetTheGlobals) {
  struct row {
    std::string line;
    uint8_t novamap_before;
    int32_t log_level;
    uint8_t noinitrd;
    uint8_t novamap;
    uint8_t pci_dma;
    uint32_t video_kind;
  };
  const row rows[] = {
      {"", 0, 7, 0, 0, 0, 0},
      {"quiet", 0, 4, 0, 0, 0, 0},
      {"quiet=no", 0, 4, 0, 0, 0, 0},
      {"noinitrd=0", 0, 7, 1, 0, 0, 0},
      {"nokaslr nokaslr=1", 0, 7, 0, 0, 0, 0},
      {"efi=novamap", 0, 7, 0, 1, 0, 0},
      {"efi=novamap efi=debug", 0, 10, 0, 0, 0, 0},
      {"efi=disable_early_pci_dma efi=debug", 0, 10, 0, 0, 1, 0},
      {"efi=no_disable_early_pci_dma,disable_early_pci_dma", 0, 7, 0, 0, 0, 0},
      {"efi=nochunk,disable_early_pci_dma", 0, 7, 0, 0, 1, 0},
      {"quiet efi=debug", 0, 10, 0, 0, 0, 0},
      {"efi=debug quiet", 0, 4, 0, 0, 0, 0},
      {"efi", 1, 7, 0, 1, 0, 0},
      {"efi=", 1, 7, 0, 0, 0, 0},
      {"efi=Debug", 1, 7, 0, 0, 0, 0},
      {"efi=xdebug,debugx", 0, 7, 0, 0, 0, 0},
      {"-- quiet", 0, 7, 0, 0, 0, 0},
      {"noinitrd -- quiet", 0, 7, 1, 0, 0, 0},
      {"--=x quiet", 0, 4, 0, 0, 0, 0},
      {"\"quiet\"", 0, 4, 0, 0, 0, 0},
      {"\"efi=novamap\"", 0, 7, 0, 1, 0, 0},
      {"efi=\"debug,novamap\"", 0, 10, 0, 1, 0, 0},
      {"=quiet", 0, 7, 0, 0, 0, 0},
      {"Quiet NOINITRD", 0, 7, 0, 0, 0, 0},
      {" \t quiet\xa0noinitrd  ", 0, 4, 1, 0, 0, 0},
      {"\xc3\xa0quiet", 0, 4, 0, 0, 0, 0},
      {"video=efifb:mode=2", 0, 7, 0, 0, 0, GRAPHICS_REQUEST_MODE},
      {"video=efifb:", 0, 7, 0, 0, 0, 0},
      {"video=other:mode=2 video video=efifb", 0, 7, 0, 0, 0, 0},
      {"video=efifb:list video=efifb:bad", 0, 7, 0, 0, 0, GRAPHICS_REQUEST_LIST},
      {"dtb=a.dtb initrd=x root=/dev/vda", 0, 7, 0, 0, 0, 0},
      {std::string(1020, 'a') + " quiet", 0, 7, 0, 0, 0, 0},  // beyond 1023 bytes: not parsed
      {std::string(1015, 'a') + " quiet", 0, 4, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line.size() > 80 ? r.line.substr(r.line.size() - 20) : r.line);
    fake_uefi::reset_stub_globals();
    novamap_flag = r.novamap_before;
    const std::string before = r.line;
    EXPECT_EQ(apply_command_line_options(r.line.c_str()), EFI_SUCCESS);
    EXPECT_EQ(r.line, before) << "the command line itself changed";
    EXPECT_EQ(stub_log_level, r.log_level);
    EXPECT_EQ(noinitrd_flag, r.noinitrd);
    EXPECT_EQ(novamap_flag, r.novamap);
    EXPECT_EQ(disable_early_pci_dma_flag, r.pci_dma);
    EXPECT_EQ(graphics_option.kind, r.video_kind);
  }
  EXPECT_EQ(fw.console_ascii(), "");
}

TEST_F(CommandLine, OptionsCopyAllocationFailureAppliesNothing) {
  EXPECT_EQ(apply_command_line_options(nullptr), EFI_SUCCESS);
  EXPECT_EQ(fw.calls(Service::AllocatePool), 0u);
  fw.fail(Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(apply_command_line_options("quiet noinitrd efi=novamap"), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(stub_log_level, 7);
  EXPECT_EQ(noinitrd_flag, 0);
  EXPECT_EQ(novamap_flag, 0);
}

}  // namespace
