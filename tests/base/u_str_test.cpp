#include "base/UStr.h"

#include "base/array.h"
#include "base/error.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/support/judge_depth.h"

namespace {

std::u16string S(const char16_t* text) { return text == nullptr ? std::u16string(u"<null>") : std::u16string(text); }

// A fresh folder per test, removed afterwards.
class UStrFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ustr_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::u16string Path(const std::string& name) const { return UStrFromUtf8((dir_ / name).c_str()); }
  std::string Bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
  }
  std::filesystem::path dir_;
};

TEST(UStrWrappers, CopyCatAndCompare) {
  char16_t buf[16];
  EXPECT_EQ(UStrCopy(buf, u"abc"), 0);
  UStrCat(buf, u"de");
  EXPECT_EQ(S(buf), u"abcde");
  UStrCatN(buf, u"xyz", 2);
  EXPECT_EQ(S(buf), u"abcdexy");
  EXPECT_EQ(UStrLength(buf), 7u);

  char16_t n[6] = {u'q', u'q', u'q', u'q', u'q', u'q'};
  UStrCopyN(n, u"ab", 5);
  EXPECT_EQ(std::u16string(n, 6), std::u16string(u"ab\0\0\0q", 6));
  UStrCopyN(n, u"abcdefgh", 3);  // no terminator when the source is longer
  EXPECT_EQ(std::u16string(n, 3), u"abc");
  EXPECT_EQ(n[3], 0);  // left from before

  char16_t small[4];
  EXPECT_EQ(UStrCopyBounded(small, 4, u"abcdef"), 3u);
  EXPECT_EQ(S(small), u"abc");

  EXPECT_EQ(UStrCompare(u"a", u"B"), 1);
  EXPECT_EQ(UStrCompare(u"", u""), 0);
  EXPECT_EQ(UStrCompare(u"ab", u"abc"), -1);
  EXPECT_EQ(UStrCompare(u"\xE9", u"z"), 1);  // unsigned units
  EXPECT_EQ(UStrCompare(u"x\xFFFF", u"x\x0001"), 1);
}

TEST(UStrWrappers, FindAndTokenize) {
  const char16_t* text = u"a=b=c";
  EXPECT_EQ(UStrFindChar(text, u'='), text + 1);
  EXPECT_EQ(UStrFindLastChar(text, u'='), text + 3);
  EXPECT_EQ(UStrFindChar(text, u'x'), nullptr);
  EXPECT_EQ(UStrFindChar(text, 0), text + 5);

  char16_t buf[] = u"  G01, X1 ,,Y2 ";
  std::u16string tokens;
  for (char16_t* t = UStrTokenize(buf, u" ,"); t != nullptr; t = UStrTokenize(nullptr, u" ,")) tokens += S(t) + u"|";
  EXPECT_EQ(tokens, u"G01|X1|Y2|");
  char16_t only[] = u" , ";
  EXPECT_EQ(UStrTokenize(only, u" ,"), nullptr);
  // Sets of one to six delimiters, one beyond ASCII: each delimiter cuts,
  // wherever it stands in the set, and nothing else does (nor a unit beyond
  // ASCII whose low bits are those of a delimiter).
  const char16_t* kSets[] = {u";", u";:", u";:/", u";:/|", u";:/|#", u";:/|#@", u"\u00b0;"};
  for (const char16_t* set : kSets) {
    const std::u16string delimiters(set);
    std::u16string text = u"a";
    std::u16string expected = u"a|";
    for (size_t i = 0; i < delimiters.size(); ++i) {
      text += delimiters[i];
      text += delimiters[delimiters.size() - 1 - i];
      text += static_cast<char16_t>(u'b' + i);
      text += u"=-\u013b\u0100";
      expected += std::u16string(1, static_cast<char16_t>(u'b' + i)) + u"=-\u013b\u0100|";
    }
    std::vector<char16_t> line(text.begin(), text.end());
    line.push_back(0);
    std::u16string got;
    for (char16_t* t = UStrTokenize(line.data(), set); t != nullptr; t = UStrTokenize(nullptr, set)) got += S(t) + u"|";
    EXPECT_EQ(got, expected) << delimiters.size() << " delimiters";
  }
}

TEST(UStrNumbers, ParseIndependentOfLocale) {
  // A decimal comma locale must not change how "." is read.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

  struct Case {
    const char16_t* text;
    double value;
  } cases[] = {
      {u"1.5", 1.5},        {u"  -2.25xyz", -2.25}, {u"+3", 3.0},   {u"1e3", 1000.0}, {u"2.5E-2", 0.025},
      {u".5", 0.5},         {u"7.", 7.0},           {u"abc", 0.0},  {u"", 0.0},       {u"1,5", 1.0},
      {u"1e", 1.0},         {u"0x10", 0.0},         {u"inf", 0.0},  {u"\t\n42", 42.0}, {u"-", 0.0},
      {u"0.000", 0.0},      {u"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(UStrToDouble(c.text), c.value) << std::string(UStrToUtf8(c.text));
  EXPECT_EQ(UStrToDouble(u"1e999"), HUGE_VAL);
  EXPECT_EQ(UStrToDouble(u"-1e999"), -HUGE_VAL);
  EXPECT_EQ(UStrToDouble(u"1e-999"), 0.0);
  EXPECT_EQ(UStrToDouble(u"0.0000001e-400"), 0.0);

  struct IntCase {
    const char16_t* text;
    int value;
  } ints[] = {{u"42", 42},   {u"  -17", -17},       {u"+8x", 8},          {u"x8", 0},
              {u"3.9", 3},   {u"99999999999", 2147483647}, {u"-99999999999", -2147483647 - 1}};
  for (const auto& c : ints) EXPECT_EQ(UStrToInt(c.text), c.value);

  char16_t out[40];
  EXPECT_EQ(UStrFromDouble(10000.0, 6, out, 40), 12);
  EXPECT_EQ(S(out), u"10000.000000");
  UStrFromDouble(57.29577951308232, 12, out, 40);
  EXPECT_EQ(S(out), u"57.295779513082");
  UStrFromDouble(-0.5, 3, out, 40);
  EXPECT_EQ(S(out), u"-0.500");
  UStrFromDouble(12.0, 2, out, 40);
  EXPECT_EQ(S(out), u"12.00");
  EXPECT_EQ(UStrFromDouble(123456.0, 3, out, 8), -1);  // "123456.000" does not fit
  EXPECT_EQ(S(out), u"");

  std::setlocale(LC_NUMERIC, saved.c_str());
}

// A number read from text is the double strtod reads from it, bit for bit:
// CL coordinates with few and many decimals, leading zeros, long digit runs
// beyond what a double holds, signs, exponents and halfway cases.
TEST(UStrNumbers, ToDoubleReadsWhatStrtodReads) {
  std::vector<std::string> texts = {"0",         "-0",          "0.000000",     "-0.000000",   "12.986000",
                                    "-1.250000", "9007199254740992", "9007199254740993", "9007199254740993.5",
                                    "0.1",       "0.30000000000000004", "1e22", "1.7976931348623157e308",
                                    "2.2250738585072014e-308", "4.9e-324", "00012.5000", "+3.", ".5",
                                    "123456789012345678901234567890", "0.000000000000000000000001",
                                    "1.00000000000000011102230246251565404236316680908203125"};
  uint64_t state = 0xD1B54A32D192ED03ull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    if ((next() & 1) != 0) t.push_back('-');
    const int integer = static_cast<int>(next() % 20);
    for (int k = 0; k < integer; ++k) t.push_back(static_cast<char>('0' + next() % 10));
    const int fraction = static_cast<int>(next() % 26);
    if (fraction > 0 || integer == 0) {
      t.push_back('.');
      for (int k = 0; k < fraction || (integer == 0 && k == 0); ++k) t.push_back(static_cast<char>('0' + next() % 10));
    }
    if (next() % 4 == 0) t += "e" + std::to_string(static_cast<int>(next() % 60) - 30);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    std::u16string wide(t.begin(), t.end());
    const double expected = std::strtod(t.c_str(), nullptr);
    const double read = UStrToDouble(wide.c_str());
    uint64_t a = 0, b = 0;
    std::memcpy(&a, &expected, sizeof a);
    std::memcpy(&b, &read, sizeof b);
    ASSERT_EQ(a, b) << t;
  }
}

// The fixed-point text of a number is what printf's "%.*f" writes for it,
// for the numbers a program holds: coordinates rounded to a few decimals,
// halves and near-halves at the last digit, signed zeros, tiny and huge
// magnitudes, and arbitrary bit patterns.
TEST(UStrNumbers, FromDoubleWritesWhatPrintfWrites) {
  std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, -0.625, 1e-300, -1e-300,
                                4503599627370496.0, 4503599627370495.5, 450359962737.0496, 9.5e15, 1e22,
                                0.05, 0.15, 0.25, 0.35, 1.005, 2.675, 1234.56785, -0.00005, 0.00005,
                                std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0), 123456789.123456789};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    const uint64_t r = next();
    const int kind = static_cast<int>(r % 5);
    double v = 0.0;
    if (kind == 0) {
      // A coordinate rounded to a few decimals the way a CL file holds it.
      const double scale = std::pow(10.0, static_cast<double>(next() % 7));
      v = std::round((static_cast<double>(next() % 2000000) - 1000000.0) / 997.0 * scale) / scale;
    } else if (kind == 1) {
      // A half at one of the next decimals.
      const double scale = std::pow(10.0, static_cast<double>(next() % 9));
      v = (static_cast<double>(next() % 100000) + 0.5) / scale;
    } else if (kind == 2) {
      std::memcpy(&v, &r, sizeof v);
    } else if (kind == 3) {
      // The exponent is drawn first, as the inputs were first generated.
      const int exponent = static_cast<int>(next() % 80) - 60;
      v = std::ldexp(static_cast<double>(next() % 1000003), exponent);
    } else {
      v = static_cast<double>(next() % 1000000000) / 1000.0 * ((next() & 1) != 0 ? -1.0 : 1.0);
    }
    values.push_back(v);
  }
  char16_t out[512];
  char expected[512];
  for (const double v : values) {
    if (!std::isfinite(v) || std::fabs(v) > 1e30) continue;
    for (int decimals = 0; decimals <= 17; ++decimals) {
      const int n = std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      ASSERT_GT(n, 0);
      ASSERT_EQ(UStrFromDouble(v, decimals, out, 512), n) << expected;
      std::string written;
      for (int k = 0; k < n; ++k) written.push_back(static_cast<char>(out[k]));
      ASSERT_EQ(written, std::string(expected)) << "decimals " << decimals;
    }
  }
}

// The whole-number shortcut against the C library on the values where a
// shortcut goes wrong: halves and the doubles next to them at every decimal
// count it serves, values just below and above each power of ten (the text
// grows a digit there), the edge of the exact range, signed zeros and tiny
// values, with the capacity cut one unit short of the text.
TEST(UStrNumbers, FromDoubleNearTiesAndPowersOfTenWritesWhatPrintfWrites) {
  std::vector<double> values = {0.0, -0.0, 1e-320, -1e-320, 5e-324, -5e-324, 450359962737.0496, 4503599627370495.0,
                                4503599627370496.0, -4503599627370495.0, 0.99999999999999, 0.9999999999999999};
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int d = 0; d <= 16; ++d) {
    const double scale = std::pow(10.0, static_cast<double>(d));
    for (int i = 0, n = testsupport::JudgeCases(1500); i < n; ++i) {
      // A half of the last digit at d decimals, and its neighbours.
      const double half = (static_cast<double>(next() % 2000000) + 0.5) / scale;
      values.push_back(half);
      values.push_back(std::nextafter(half, 0.0));
      values.push_back(std::nextafter(half, 1e300));
      values.push_back(-half);
      // A value on the grid of d decimals, as a rounded coordinate is.
      const double grid = std::round(static_cast<double>(next() % 100000000) - 5e7) / scale;
      values.push_back(grid);
      values.push_back(std::nextafter(grid, 1e300));
    }
  }
  for (int k = -12; k <= 16; ++k) {
    const double power = std::pow(10.0, static_cast<double>(k));
    for (const double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), -power,
                           power - 0.5, power - 0.05, power - 0.0005, power - 5e-8, power - 4.9999999e-8}) {
      values.push_back(v);
    }
  }
  char16_t out[512];
  char expected[512];
  for (const double v : values) {
    for (int decimals = 0; decimals <= 17; ++decimals) {
      const int n = std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      ASSERT_GT(n, 0);
      ASSERT_LT(n, 400);
      ASSERT_EQ(UStrFromDouble(v, decimals, out, 512), n) << expected;
      std::string written;
      for (int k = 0; k < n; ++k) written.push_back(static_cast<char>(out[k]));
      ASSERT_EQ(written, std::string(expected)) << "decimals " << decimals;
      ASSERT_EQ(out[n], 0);
      // One unit short: nothing written, not a cut number.
      out[0] = u'x';
      ASSERT_EQ(UStrFromDouble(v, decimals, out, n), -1) << expected;
      ASSERT_EQ(out[0], 0);
      ASSERT_EQ(UStrFromDouble(v, decimals, out, n + 1), n) << expected;
    }
  }
}

TEST(UStrNumbers, FromIntRadix) {
  char16_t out[40];
  struct Case {
    int value;
    int radix;
    const char16_t* text;
  } cases[] = {{0, 10, u"0"},          {-123, 10, u"-123"},      {255, 16, u"ff"},
               {-1, 16, u"ffffffff"},  {5, 2, u"101"},           {-2147483647 - 1, 10, u"-2147483648"},
               {35, 36, u"z"},         {7, 1, u""},              {7, 37, u""}};
  for (const auto& c : cases) EXPECT_EQ(S(UStrFromInt(c.value, out, c.radix)), c.text);
}

TEST(UStrAnsi, Windows1252Table) {
  // Latin-1 bytes map to the same unit; 0x80..0x9F through the code page.
  const char bytes[] = "A\xE4\xF6\xFC\xDF\x80\x8A\x9F\x81";
  char16_t wide[16];
  EXPECT_EQ(UStrFromAnsi(bytes, wide, 16), 10);
  EXPECT_EQ(S(wide), u"A\u00E4\u00F6\u00FC\u00DF\u20AC\u0160\u0178\u0081");

  char back[16];
  EXPECT_EQ(UStrToAnsi(wide, back, 16), 10);
  EXPECT_EQ(std::string(back), std::string(bytes));

  // Unmappable characters become "?", a surrogate pair one "?".
  EXPECT_EQ(UStrToAnsi(u"a\u4E2Db\U0001F600c", back, 16), 6);
  EXPECT_EQ(std::string(back), "a?b?c");

  // Capacity 0 asks for the size; a short buffer is cut, terminated and 0.
  EXPECT_EQ(UStrFromAnsi("hello", nullptr, 0), 6);
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(UStrFromAnsi("hello", small, 4), 0);
  EXPECT_EQ(S(small), u"hel");
  char nsmall[3];
  EXPECT_EQ(UStrToAnsi(u"hello", nsmall, 3), 0);
  EXPECT_EQ(std::string(nsmall), "he");
  EXPECT_EQ(UStrFromAnsi(nullptr, wide, 16), 0);

  // A fixed field without a zero byte stops at its end.
  const char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(UStrFromAnsiN(field, 3, wide, 16), 4);
  EXPECT_EQ(S(wide), u"abc");
}

TEST(UStrUtf8, RoundTripAndRepair) {
  const char16_t* text = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(UStrFromUtf8(UStrToUtf8(text).c_str()), text);
  EXPECT_EQ(UStrToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");           // lone surrogate
  EXPECT_EQ(UStrFromUtf8("a\xC3"), u"a\uFFFD");                  // cut sequence
  EXPECT_EQ(UStrFromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");          // overlong form
  char16_t small[3];
  EXPECT_EQ(UStrFromUtf8Buffer("\xC3\xA4\xC3\xB6\xC3\xBC", small, 3), 0);
  EXPECT_EQ(S(small), u"\u00E4\u00F6");
}

TEST(UStrText, CutCommentTrimAndFirstWord) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case comments[] = {
      {u"G00 X1 // rapid\n", u"G00 X1 "}, {u"ab//", u"ab//"}, {u"//\n", u""},
      {u"a//b//c", u"a"},                  {u"", u""},         {u"/", u"/"},
  };
  for (const auto& c : comments) {
    char16_t buf[64];
    UStrCopy(buf, c.in);
    UStrCutComment(buf);
    EXPECT_EQ(S(buf), c.out) << UStrToUtf8(c.in);
  }
  const Case trims[] = {{u"abc\r\n", u"abc"}, {u"abc\n\r\n\r", u"abc"}, {u"a\rb\n", u"a\rb"}, {u"\r\n", u""}};
  for (const auto& c : trims) {
    char16_t buf[64];
    UStrCopy(buf, c.in);
    UStrTrimNewline(buf);
    EXPECT_EQ(S(buf), c.out);
  }
  const Case words[] = {{u"  KEY \n", u"KEY"}, {u"KEY", u"KEY"}, {u"\t\r\n", u""}, {u"", u""}, {u"\tA B", u"A"}};
  for (const auto& c : words) {
    char16_t buf[64];
    UStrCopy(buf, c.in);
    UStrFirstWord(buf);
    EXPECT_EQ(S(buf), c.out);
  }
  EXPECT_EQ(UStrIsBlank(u""), 1);
  EXPECT_EQ(UStrIsBlank(u"   "), 1);
  EXPECT_EQ(UStrIsBlank(u" \t"), 0);
}

TEST(UStrText, SplitCopyAndSkip) {
  char16_t before[32], after[32];
  EXPECT_EQ(UStrSplitAtChar(u"NAME=", u'=', before, after), 4);
  EXPECT_EQ(S(before), u"NAME");
  EXPECT_EQ(S(after), u"");
  EXPECT_EQ(UStrSplitAtChar(u"NAME", u'=', before, after), -1);
  EXPECT_EQ(S(before), u"NAME");
  EXPECT_EQ(S(after), u"");
  EXPECT_EQ(UStrSplitAtChar(u"A_B_C", u'_', before, after), 1);
  EXPECT_EQ(S(after), u"B_C");
  EXPECT_EQ(UStrSplitAtLastChar(u"A_B_C", u'_', before, after), 3);
  EXPECT_EQ(S(before), u"A_B");
  EXPECT_EQ(S(after), u"C");
  EXPECT_EQ(UStrSplitAtLastChar(u"ABC", 0, before, after), -1);

  // The definition reader splits a line in place into its section name.
  char16_t line[] = u"GENERAL_PrefixLetter = N";
  EXPECT_EQ(UStrSplitAtChar(line, u'_', line, after), 7);
  EXPECT_EQ(S(line), u"GENERAL");
  EXPECT_EQ(S(after), u"PrefixLetter = N");

  char16_t dest[32] = u"untouched";
  EXPECT_EQ(UStrCopyBefore(u"abc", u'x', dest), 0);
  EXPECT_EQ(S(dest), u"untouched");
  EXPECT_EQ(UStrCopyBefore(u"ab=c", u'=', dest), 2);
  EXPECT_EQ(S(dest), u"ab");
  EXPECT_EQ(UStrCopyBefore(u"=c", u'=', dest), 0);
  EXPECT_EQ(S(dest), u"");
  UStrCopy(dest, u"untouched");
  EXPECT_EQ(UStrCopyAfterLast(u"a.b", u'/', dest), 0);
  EXPECT_EQ(S(dest), u"untouched");
  UStrCopyAfterLast(u"dir/sub/file.spm", u'/', dest);
  EXPECT_EQ(S(dest), u"file.spm");

  UStrSkipLeading(u"000120", u'0', dest);
  EXPECT_EQ(S(dest), u"120");
  UStrSkipLeading(u"0000", u'0', dest);
  EXPECT_EQ(S(dest), u"");

  char16_t between[32], rest[32];
  EXPECT_EQ(UStrBetweenDelimiters(u"x\"quoted\" tail", u'"', between, rest), 5);
  EXPECT_EQ(S(between), u"quoted");
  EXPECT_EQ(S(rest), u" tail");
  EXPECT_EQ(UStrBetweenDelimiters(u"x\"open", u'"', between, rest), -2);
  EXPECT_EQ(S(between), u"");
  EXPECT_EQ(S(rest), u"");
}

TEST(UStrText, ExtractBracketed) {
  struct Case {
    const char16_t* source;
    int result;
    const char16_t* name;
    const char16_t* before;
    const char16_t* after;
  } cases[] = {
      {u"X[A]Y", 1, u"A", u"X", u"Y"},
      {u"X[]Y", 0, u"", u"X", u"Y"},
      {u"X[AY", -2, u"", u"X[AY", u""},
      {u"XY", -2, u"", u"XY", u"(old)"},  // after untouched
      {u"[[A]]", 2, u"[A", u"", u"]"},
      {u"N[A][B]", 1, u"A", u"N", u"[B]"},
  };
  for (const auto& c : cases) {
    char16_t name[32] = u"(old)", before[32] = u"(old)", after[32] = u"(old)";
    EXPECT_EQ(UStrExtractBracketed(c.source, u'[', u']', name, before, after), c.result) << UStrToUtf8(c.source);
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(S(before), c.before);
    EXPECT_EQ(S(after), c.after);
  }

  char16_t name[32], before[32], blanks[32] = u"(old)", after[32];
  EXPECT_EQ(UStrExtractBracketedBlanks(u"N10  [A]", u'[', u']', name, before, blanks, after), 1);
  EXPECT_EQ(S(before), u"N10");
  EXPECT_EQ(S(blanks), u"  ");
  EXPECT_EQ(S(name), u"A");
  EXPECT_EQ(S(after), u"");
  UStrCopy(blanks, u"(old)");
  EXPECT_EQ(UStrExtractBracketedBlanks(u"N10 ", u'[', u']', name, before, blanks, after), -2);
  EXPECT_EQ(S(blanks), u"(old)");
  EXPECT_EQ(UStrExtractBracketedBlanks(u"G1 [X", u'[', u']', name, before, blanks, after), -2);
  EXPECT_EQ(S(before), u"G1 [X");
  EXPECT_EQ(S(blanks), u" ");
}

// The pieces of a split, freed afterwards.
std::vector<std::u16string> TakePieces(ArrayPtr_t* array) {
  std::vector<std::u16string> pieces;
  for (int i = 0; i < ArrayPtrCount(array); ++i) {
    auto* piece = static_cast<char16_t*>(ArrayPtrAt(array, i));
    pieces.push_back(piece);
    std::free(piece);
  }
  ArrayPtrFree(array);
  return pieces;
}

TEST(UStrText, SplitToArray) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {u"a,b,", {u"a", u"b", u""}},
      {u"", {u""}},
      {u"GOTO/1.5,2,3", {u"GOTO/1.5", u"2", u"3"}},
      {u",,", {u"", u"", u""}},
      {u"single", {u"single"}},
  };
  for (const auto& c : cases) {
    ArrayPtr_t* array = nullptr;
    ASSERT_EQ(ArrayPtrCreate(1, 1, &array), ERR_OK);
    EXPECT_EQ(UStrSplitToArray(c.text, u',', array), static_cast<int>(c.pieces.size()));
    EXPECT_EQ(TakePieces(array), c.pieces);
  }
  // Pieces are appended after what the array holds; a null array gets nothing.
  ArrayPtr_t* array = nullptr;
  ASSERT_EQ(ArrayPtrCreate(4, 2, &array), ERR_OK);
  ArrayPtrAdd(nullptr, array);
  EXPECT_EQ(UStrSplitToArray(u"x,y", u',', array), 3);
  EXPECT_EQ(ArrayPtrAt(array, 0), nullptr);
  ArrayPtrRemoveAt(array, 0);
  EXPECT_EQ(TakePieces(array), (std::vector<std::u16string>{u"x", u"y"}));
  EXPECT_EQ(UStrSplitToArray(u"x,y", u',', nullptr), 0);
  // A long text is no problem (no fixed working buffers).
  std::u16string longText(3000, u'a');
  longText += u",b";
  ASSERT_EQ(ArrayPtrCreate(1, 1, &array), ERR_OK);
  EXPECT_EQ(UStrSplitToArray(longText.c_str(), u',', array), 2);
  EXPECT_EQ(TakePieces(array)[0].size(), 3000u);
}

TEST(UStrText, RemoveAndCase) {
  char16_t buf[64];
  UStrCopy(buf, u" a, b ,c ");
  EXPECT_EQ(UStrRemoveDelimiters(buf, u" ,"), 0);
  EXPECT_EQ(S(buf), u"abc");
  UStrCopy(buf, u" ,, ");
  UStrRemoveDelimiters(buf, u" ,");
  EXPECT_EQ(S(buf), u" ,, ");  // no token: unchanged

  UStrCopy(buf, u"N10 G01 G01 X5");
  EXPECT_EQ(UStrRemoveFirst(buf, u"G01 "), 6);
  EXPECT_EQ(S(buf), u"N10 G01 X5");
  EXPECT_EQ(UStrRemoveFirst(buf, u"Z"), 0);
  EXPECT_EQ(S(buf), u"N10 G01 X5");
  EXPECT_EQ(UStrRemoveFirst(buf, u"X5"), 0);
  EXPECT_EQ(S(buf), u"N10 G01 ");

  UStrCopy(buf, u"Feed \u00C4x\u0130");
  UStrToUpper(buf);
  EXPECT_EQ(S(buf), u"FEED \u00C4X\u0130");
  UStrToLower(buf);
  EXPECT_EQ(S(buf), u"feed \u00C4x\u0130");
}

TEST(UStrPath, SplitPath) {
  struct Case {
    const char16_t* path;
    const char16_t* drive;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* ext;
  } cases[] = {
      {u"C:\\dir/sub\\file.tar.spm", u"C:", u"\\dir/sub\\", u"file.tar", u".spm"},
      {u"/home/u/post.spm", u"", u"/home/u/", u"post", u".spm"},
      {u"noext", u"", u"", u"noext", u""},
      {u"dir.d/noext", u"", u"dir.d/", u"noext", u""},
      {u"", u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    char16_t drive[USTR_MAX_DRIVE], dir[USTR_MAX_DIR], name[USTR_MAX_FNAME], ext[USTR_MAX_EXT];
    UStrSplitPath(c.path, drive, dir, name, ext);
    EXPECT_EQ(S(drive), c.drive);
    EXPECT_EQ(S(dir), c.dir);
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(S(ext), c.ext);
  }
  // Over-long parts are cut to their buffers.
  std::u16string longName(400, u'n');
  char16_t name[USTR_MAX_FNAME];
  UStrSplitPath((u"/x/" + longName + u".e").c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_EQ(UStrLength(name), static_cast<size_t>(USTR_MAX_FNAME - 1));
}

TEST(UStrEnv, GetEnv) {
  setenv("QUENLOW_USTR_TEST", "Wert \xC3\xA4", 1);
  EXPECT_EQ(S(UStrGetEnv(u"QUENLOW_USTR_TEST")), u"Wert \u00E4");
  unsetenv("QUENLOW_USTR_TEST");
  EXPECT_EQ(UStrGetEnv(u"QUENLOW_USTR_TEST"), nullptr);
}

TEST_F(UStrFileTest, ReadLinesOneBytePerCharacterWithCrLf) {
  Put("in.txt", "line1\r\nline2\n\xE4\xFC\r\nlone\rcr\r\nlast");
  const std::u16string path = Path("in.txt");
  FILE* f = UStrOpenFile(path.c_str(), u"r");
  ASSERT_NE(f, nullptr);
  char16_t buf[64];
  std::u16string got;
  while (UStrReadLine(buf, 64, f) != nullptr) got += S(buf) + u"|";
  std::fclose(f);
  EXPECT_EQ(got, u"line1\n|line2\n|\u00E4\u00FC\n|lone\rcr\n|last|");

  // A long line arrives in pieces of n-1 units.
  Put("long.txt", "abcdefg\r\n");
  f = UStrOpenFile(Path("long.txt").c_str(), u"rt");
  ASSERT_NE(f, nullptr);
  got.clear();
  while (UStrReadLine(buf, 4, f) != nullptr) got += S(buf) + u"|";
  std::fclose(f);
  EXPECT_EQ(got, u"abc|def|g\n|");
}

TEST_F(UStrFileTest, WriteTextWritesCrLfAndOneByte) {
  const std::u16string path = Path("out.spm");
  FILE* f = UStrOpenFile(path.c_str(), u"w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(UStrWriteText(u"A\u00E4\u20AC\n", f), 0);
  EXPECT_EQ(UStrWriteText(u"G01\r\nG02\n", f), 0);  // an embedded CR stays
  std::fclose(f);
  EXPECT_EQ(Bytes("out.spm"), std::string("A\xE4?\r\nG01\r\r\nG02\r\n"));

  // Read back: the embedded CR LF gives two lines.
  f = UStrOpenFile(path.c_str(), u"r");
  char16_t buf[64];
  std::u16string got;
  while (UStrReadLine(buf, 64, f) != nullptr) got += S(buf) + u"|";
  std::fclose(f);
  EXPECT_EQ(got, u"A\u00E4?\n|G01\r\n|G02\n|");
}

TEST_F(UStrFileTest, FileChecks) {
  EXPECT_EQ(FileExists(u""), 0);
  EXPECT_EQ(FileExists(nullptr), 0);
  const std::u16string path = Path("f\u00FCr.txt");
  EXPECT_EQ(FileExists(path.c_str()), 0);
  EXPECT_EQ(FileRemoveIfExists(path.c_str()), 0);
  EXPECT_EQ(FileTruncateIfExists(path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "f\xC3\xBCr.txt"));  // nothing created

  Put("f\xC3\xBCr.txt", "content");
  EXPECT_EQ(FileExists(path.c_str()), 1);
  EXPECT_EQ(FileCanOpenRead(path.c_str()), 1);
  EXPECT_EQ(FileTruncateIfExists(path.c_str()), 1);
  EXPECT_EQ(Bytes("f\xC3\xBCr.txt"), "");
  EXPECT_EQ(FileRemoveIfExists(path.c_str()), 0);
  EXPECT_EQ(FileExists(path.c_str()), 0);

  // A folder is not a file, whatever the mode.
  std::filesystem::create_directories(dir_ / "folder");
  const std::u16string folder = Path("folder");
  EXPECT_EQ(FileExists(folder.c_str()), 0);
  EXPECT_EQ(UStrOpenFile(folder.c_str(), u"r"), nullptr);
  EXPECT_EQ(UStrOpenFile(folder.c_str(), u"a+"), nullptr);
  EXPECT_EQ(FileRemoveIfExists(folder.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder"));

  // A backslash is a folder separator.
  Put("folder/inner.txt", "x");
  std::u16string backslashed = folder + u"\\inner.txt";
  EXPECT_EQ(FileExists(backslashed.c_str()), 1);

  EXPECT_EQ(UStrOpenFile(path.c_str(), u"q"), nullptr);
  EXPECT_EQ(UStrOpenFile(path.c_str(), nullptr), nullptr);
}

}  // namespace

// A file name that names a pipe must not stall the program: a plain open of
// a pipe waits for its other end, so the file checks would hang on a name a
// user typed or a definition carried.
namespace {

class UStrPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ustr_pipe_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    fifo_ = dir_ / "pipe";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the check on its own thread; when it blocks, the pipe is opened from
  // the other end so that the thread can finish, and the block is reported.
  template <typename Check>
  void ExpectReturnsPromptly(Check check, int expected, bool reader) {
    auto result = std::async(std::launch::async, check);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Opening and closing the other end at once wakes the waiting open and
      // leaves the pipe at its end, so the check cannot wait again.
      const int fd = open(fifo_.c_str(), (reader ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
      if (fd >= 0) close(fd);
      result.wait();
      ADD_FAILURE() << "the check blocked on a pipe";
      return;
    }
    EXPECT_EQ(result.get(), expected);
  }

  std::filesystem::path dir_;
  std::filesystem::path fifo_;
};

TEST_F(UStrPipeTest, APipeWithoutItsOtherEndNeverStalls) {
  const std::u16string name = UStrFromUtf8(fifo_.c_str());
  // Nobody writes: the pipe reads as an empty file.
  ExpectReturnsPromptly([&] { return FileExists(name.c_str()); }, 1, false);
  ExpectReturnsPromptly(
      [&] {
        FILE* f = UStrOpenFile(name.c_str(), u"r");
        if (f == nullptr) return -1;
        char16_t line[16];
        const bool empty = UStrReadLine(line, 16, f) == nullptr;
        std::fclose(f);
        return empty ? 1 : 0;
      },
      1, false);
  // Nobody reads: writing is refused.
  ExpectReturnsPromptly(
      [&] {
        FILE* f = UStrOpenFile(name.c_str(), u"w");
        if (f != nullptr) std::fclose(f);
        return f == nullptr ? 0 : 1;
      },
      0, true);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo_));  // left alone
}

TEST_F(UStrPipeTest, APipeWithAReaderTakesTheOutput) {
  // As when the program's output is handed to another program.
  const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::u16string name = UStrFromUtf8(fifo_.c_str());
  FILE* f = UStrOpenFile(name.c_str(), u"w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(UStrWriteText(u"G00\n", f), 0);
  std::fclose(f);
  char bytes[8] = {};
  EXPECT_EQ(read(reader, bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "G00\r\n");
  close(reader);
}

}  // namespace

namespace {

// Devices and sockets are no files: reading /dev/zero would never end and
// /dev/urandom would feed a reader without limit.
TEST(UStrOpenFile, RefusesWhatIsNotARegularFileOrPipe) {
  const char* devices[] = {"/dev/zero", "/dev/null", "/dev/urandom"};
  for (const char* device : devices) {
    for (const char16_t* mode : {u"r", u"rb", u"w", u"a", u"r+"}) {
      SCOPED_TRACE(std::string(device));
      const std::u16string name = UStrFromUtf8(device);
      errno = 0;
      FILE* f = UStrOpenFile(name.c_str(), mode);
      EXPECT_EQ(f, nullptr);
      if (f != nullptr) std::fclose(f);
      else EXPECT_EQ(errno, ENODEV);
    }
    EXPECT_EQ(FileExists(UStrFromUtf8(device).c_str()), 0);
  }
}

// A name that is no UTF-8 reaches the file system byte for byte.
TEST(UStrSystemPath, BytesThatAreNoUtf8TravelUnchanged) {
  const std::string names[] = {
      "plain.nc", "f\xC3\xBCr.nc", "latin1-f\xFCr.nc", "\xFF\xFE", "cut-\xE2\x82", "\xED\xA0\x80-surrogate",
      "\xC0\xAF-overlong", "keeps-\xEF\xBF\xBD-replacement",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::u16string wide = UStrFromSystemPath(name.c_str());
    EXPECT_EQ(UStrToSystemPath(wide.c_str()), name);
  }
  // Valid UTF-8 reads as with UStrFromUtf8.
  EXPECT_EQ(UStrFromSystemPath("f\xC3\xBCr"), u"f\u00FCr");
  EXPECT_EQ(UStrFromSystemPath("\xFC"), std::u16string(1, char16_t{0xDCFC}));
}

TEST(UStrSystemPath, AFileWithANameThatIsNoUtf8Opens) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ustr_bytes_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "latin1-f\xFCr.cl").string();
  FILE* f = UStrOpenFile(UStrFromSystemPath(name.c_str()).c_str(), u"w");
  ASSERT_NE(f, nullptr);
  std::fputs("GOTO/1,2,3\n", f);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(FileExists(UStrFromSystemPath(name.c_str()).c_str()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
