/*
 * Exercises the platform layer through its public calls: language codes, shared libraries, local
 * time, error texts, random identifiers and temporary files. Each group compares a result with an
 * independent source, such as a fixed table, the C library or the file system, and then feeds the
 * call missing or refused input. Library tests follow the handle's life: load by absolute path or
 * from the program's folder, look up a symbol, free. The locale tests change process-wide
 * environment variables, so a fixture saves and restores them around each test.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace {

std::u16string Code(const char* locale) {
  // Prefilled with no terminator, so a code that was not written and ended by the call cannot pass
  // for a right one. Three letters and the final zero fill the four elements exactly.
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  PlatformLanguageFromLocale(locale, out);
  return out;
}

TEST(PlatformLanguage, LocaleTable) {
  struct Case {
    const char* locale;
    // The table also fixes the fallbacks: de_BE has no code of its own and takes German's DEU,
    // while an unknown language such as xx_YY gives ENU.
    const char16_t* code;
  } cases[] = {
      {"de_DE", u"DEU"},        {"de_AT.UTF-8", u"DEA"},  {"de_CH.utf8", u"DES"},      {"en_US.UTF-8", u"ENU"},
      {"en_GB", u"ENG"},        {"fr_FR@euro", u"FRA"},   {"it_IT.ISO-8859-1", u"ITA"}, {"es_ES", u"ESN"},
      {"ja_JP.eucJP", u"JPN"},  {"zh_CN.GB18030", u"CHS"}, {"zh_TW", u"CHT"},          {"pt_BR", u"PTB"},
      {"C", u"ENU"},            {"POSIX", u"ENU"},        {"C.UTF-8", u"ENU"},         {"", u"ENU"},
      {nullptr, u"ENU"},        {"de_BE", u"DEU"},        {"fr", u"FRA"},              {"xx_YY", u"ENU"},
      {"de_DEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", u"DEU"},
  };
  // One case is a null locale, and a null char pointer must not be streamed, so the message puts a
  // text in its place.
  for (const auto& c : cases) EXPECT_EQ(Code(c.locale), c.code) << (c.locale ? c.locale : "(null)");
}

// Restores the locale variables a test changes.
class LocaleEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The "\x01" marks a variable that was not set, which keeps it apart from one set to an
      // empty string. The value is copied because a later setenv may invalidate the pointer from
      // getenv.
      saved_[name] = v != nullptr ? std::string(v) : std::string("\x01");
    }
  }
  void TearDown() override {
    for (const char* name : kNames) {
      if (saved_[name] == "\x01") {
        unsetenv(name);
      } else {
        setenv(name, saved_[name].c_str(), 1);
      }
    }
  }
  // Saving and restoring both walk this list, so a test that changes another locale variable must
  // add it here or the change leaks into later tests.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::string> saved_;
};

TEST_F(LocaleEnv, VariablesInPrecedenceOrder) {
  char16_t out[4];
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  setenv("LANG", "it_IT.UTF-8", 1);
  PlatformLanguageCode(out);
  EXPECT_EQ(std::u16string(out), u"DEA");
  setenv("LC_ALL", "", 1);  // empty counts as unset
  PlatformLanguageCode(out);
  EXPECT_EQ(std::u16string(out), u"FRA");
  unsetenv("LC_MESSAGES");
  PlatformLanguageCode(out);
  EXPECT_EQ(std::u16string(out), u"ITA");
  unsetenv("LANG");
  unsetenv("LC_ALL");
  PlatformLanguageCode(out);
  EXPECT_EQ(std::u16string(out), u"ENU");
}

TEST(PlatformLibrary, LoadsByAbsolutePathOnly) {
  PlatformLibrary_t* lib = PlatformLibraryLoad(QUENLOW_PLATFORM_TESTLIB);
  ASSERT_NE(lib, nullptr) << PlatformLibraryError();
  using Answer = int (*)();
  // The library is C source, so its symbol is unmangled and is found under the name as spelled.
  // The cast must match the signature there: no arguments, int result.
  auto answer = reinterpret_cast<Answer>(PlatformLibrarySymbol(lib, "QuenlowTestLibraryAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(PlatformLibrarySymbol(lib, "NoSuchSymbol"), nullptr);
  PlatformLibraryFree(&lib);
  EXPECT_EQ(lib, nullptr);
  PlatformLibraryFree(&lib);  // second free does nothing

  // A bare or relative name never goes through the search path.
  EXPECT_EQ(PlatformLibraryLoad(PLATFORM_TESTLIB_NAME), nullptr);
  EXPECT_FALSE(PlatformLibraryError().empty());
  // The C library can be found by its bare name through the loader's search, so a null here shows
  // that the name itself is refused, not that a file is missing.
  EXPECT_EQ(PlatformLibraryLoad("libc.so.6"), nullptr);
  EXPECT_EQ(PlatformLibraryLoad(nullptr), nullptr);
  EXPECT_EQ(PlatformLibraryLoad("/nonexistent/QuenlowDEU.so"), nullptr);
  EXPECT_FALSE(PlatformLibraryError().empty());
}

TEST(PlatformLibrary, LoadsFromProgramFolder) {
  const std::string folder = PlatformProgramFolder();
  ASSERT_FALSE(folder.empty());
  // Absolute and without a trailing slash, so that callers can append "/" and a file name.
  EXPECT_EQ(folder.front(), '/');
  EXPECT_NE(folder.back(), '/');
  // The test library is built beside this program, and the command that
  // started it (CTest names it by its full path) names the same folder.
  EXPECT_TRUE(std::filesystem::equivalent(QUENLOW_PLATFORM_TESTLIB, folder + "/" + PLATFORM_TESTLIB_NAME));
  // This is argv[0] as glibc keeps it. It has no folder part when the program was found through
  // PATH, and the comparison is then left out.
  const std::filesystem::path invoked(program_invocation_name);
  if (invoked.has_parent_path()) {
    EXPECT_TRUE(std::filesystem::equivalent(invoked.parent_path() / PLATFORM_TESTLIB_NAME,
                                            folder + "/" + PLATFORM_TESTLIB_NAME));
  }

  PlatformLibrary_t* lib = PlatformLibraryLoadFromProgramFolder(PLATFORM_TESTLIB_NAME);
  ASSERT_NE(lib, nullptr) << PlatformLibraryError();
  PlatformLibraryFree(&lib);
  EXPECT_EQ(PlatformLibraryLoadFromProgramFolder("../x.so"), nullptr);
  EXPECT_EQ(PlatformLibraryLoadFromProgramFolder("QuenlowXYZ.so"), nullptr);
}

TEST(PlatformTime, LocalTimeMatchesTheClock) {
  PlatformLocalTime_t t{};
  // Only the year is compared for equality. The smaller fields may move on between the two clock
  // readings, so they are checked by range.
  const time_t before = std::time(nullptr);
  PlatformGetLocalTime(&t);
  tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(t.year, local.tm_year + 1900);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_LE(t.dayOfWeek, 6);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.minute, 59);
  EXPECT_LE(t.second, 59);
  EXPECT_LE(t.milliseconds, 999);
  PlatformGetLocalTime(nullptr);
}

TEST(PlatformErrors, ErrorTexts) {
  EXPECT_EQ(PlatformErrorText(ENOENT), std::string(std::strerror(ENOENT)));
  EXPECT_FALSE(PlatformErrorText(99999).empty());
}

TEST(PlatformGuid, RandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    PlatformGuid_t g{};
    PlatformNewGuid(&g);
    // For example 0x4ABC shifted right by 12 leaves 4.
    EXPECT_EQ(g.data3 >> 12, 4);           // version 4 in the third field's top nibble
    EXPECT_EQ(g.data4[0] & 0xC0, 0x80);    // RFC 4122 variant
    // The length is passed because an identifier may hold zero bytes, which would cut short a C
    // string.
    seen.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(PlatformTemp, NewFilesInTheGivenOrTheSystemFolder) {
  testsupport::ScratchDir dir;
  std::set<std::string> made;
  for (int i = 0; i < 20; ++i) {
    std::string path;
    ASSERT_TRUE(PlatformTempFile(dir.path().c_str(), "grid-", &path));
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(path.rfind(dir.path() + "/grid-", 0), 0u) << path;
    // One for the slash, five for "grid-" and six for the characters that make the name unique.
    EXPECT_EQ(path.size(), dir.path().size() + 1 + 5 + 6);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    made.insert(path);
  }
  EXPECT_EQ(made.size(), 20u);
  EXPECT_EQ(dir.names().size(), 20u);
  // No folder: $TMPDIR, which here is the scratch folder (a trailing "/" too).
  {
    testsupport::ScopedEnv tmp("TMPDIR", (dir.path() + "/").c_str());
    std::string path;
    ASSERT_TRUE(PlatformTempFile(nullptr, "snap", &path));
    // The folder's own trailing slash must not be doubled: a path starting with "//snap" after the
    // folder would fail this prefix.
    EXPECT_EQ(path.rfind(dir.path() + "/snap", 0), 0u) << path;
    ASSERT_TRUE(PlatformTempFile("", "", &path));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir.path()));
  }
  // Refused: a missing folder, a prefix with a folder in it, no output.
  std::string path = "left over";
  EXPECT_FALSE(PlatformTempFile(dir.file("missing").c_str(), "x", &path));
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(PlatformTempFile(dir.path().c_str(), "../x", &path));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(PlatformTempFile(dir.path().c_str(), "x", nullptr));
  // The 20 files of the loop and the two made through TMPDIR; the refused calls left nothing
  // behind.
  EXPECT_EQ(dir.names().size(), 22u);
}

}  // namespace
