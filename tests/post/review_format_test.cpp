// The number formats of the variable table checked against a second,
// independent rendering of their rules, written from the rules alone and built
// on the C library's "%.7f": many values and every option combination, with
// "." and "," as decimal character.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "post/Tab.h"

namespace {

std::string Seven(double x) {
  // The largest double takes 309 digits before the point, so sign, point and seven decimals still
  // fit.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.7f", x);
  return buffer;
}

// Trailing-zero trimming with a budget; returns the index of the last
// character looked at, or -1.
int Trim(std::string* s, int trailingZeros, int decimals) {
  if (s->find('.') == std::string::npos) return -1;
  // The budget counts characters looked at, not only zeros removed. With zeros kept and 2 decimals
  // it is 5, so "100.0000000" becomes "100.00". With 9 decimals it starts at -2 and never reaches
  // 0, so only a character other than "0" ends the loop and "100" remains.
  long budget = trailingZeros == 1 ? 7L - decimals : 7L;
  int looked = -1;
  while (budget != 0 && !s->empty()) {
    --budget;
    looked = static_cast<int>(s->size()) - 1;
    const char c = s->back();
    if (c == '0') {
      s->pop_back();
    } else {
      if (c == '.') s->pop_back();
      break;
    }
  }
  return looked;
}

std::string Reference(double x, int decimalPoint, int trailingZeros, int decimals, int plusSign, bool point,
                      char decimalChar) {
  std::string s = Seven(x);
  // A value that prints as zero is written as zero, without a sign.
  if (s == "-0.0000000") {
    s = "0.0000000";
    // The sign tests below read x, not the text, so x has to become zero too.
    x = 0.0;
  }
  const int looked = Trim(&s, trailingZeros, decimals);
  // The cut is counted from the last character looked at, not from the point. 1500.5 stops at the
  // "5" at index 5 and keeps 4 characters, "1500"; 1500.25 stops at index 6 and keeps "1500.".
  if (point && decimals == 0 && looked >= 1) s.resize(std::min<size_t>(s.size(), looked - 1));
  if (decimalPoint != 0) {
    if (s.find('.') == std::string::npos) s += '.';
  } else if (!s.empty() && s.back() == '.') {
    s.pop_back();
    if (s.empty()) s = "0";
  }
  const double small = point ? 1.0 : 0.99999999999999;
  // The size of x alone does not decide: 0.99999999 is below the bound but prints as "1.0000000",
  // so the text must also start with a zero.
  if (decimals != 0 && std::fabs(x) < small && !s.empty()) {
    if (x >= 0) {
      if (s[0] == '0') s.erase(0, 1);
    } else if (s.size() > 1 && s[0] == '-' && s[1] == '0') {
      s.erase(1, 1);
    }
  }
  // Reached by 0.0 with 9 decimals, a point and zeros kept: "0" gains its point, loses its zero
  // and becomes ".0", which the step below turns into "0.0".
  if (trailingZeros != 0 && s == ".") s += '0';
  if (plusSign != 0 && x > 0) s = "+" + s;
  // The zero comes back unless a plus sign now stands in front: 0.5 ends as "0.5", but as "+.5"
  // when the sign is asked for.
  if (std::fabs(x) < small && !s.empty()) {
    if (s[0] == '.') {
      s = "0" + s;
    } else if (s.size() > 1 && s[0] == '-' && s[1] == '.') {
      s = "-0" + s.substr(1);
    }
  }
  if (!point && decimalChar != '.') {
    for (char& c : s) {
      if (c == '.') c = decimalChar;
    }
    // With a comma a bare separator at the end is dropped even if decimalPoint asked for it:
    // "100." becomes "100".
    if (!s.empty() && s.back() == ',') {
      s.pop_back();
      if (s.empty()) s = "0";
    }
  }
  return s;
}

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// The decimal character is set without naming a table, so it outlasts the test. The destructor
// also runs when a failed ASSERT returns early.
struct DecimalCharGuard {
  ~DecimalCharGuard() { TabResetDecimalChar(); }
};

}  // namespace

TEST(ReviewNumberFormat, AgreesWithAnIndependentRenderingOfTheRules) {
  // snprintf takes its decimal point from the locale, and Trim and Reference look for ".".
  std::setlocale(LC_NUMERIC, "C");
  DecimalCharGuard guard;
  std::mt19937_64 random(20261212);
  std::vector<double> values = {0.0,       -0.0,       0.5,        -0.5,       1.0,        -1.0,
                                100.0,     1500.5,     1500.25,    0.99999999, -0.99999999, 0.999999999999999,
                                12.3456789, 1234.567,  1e-9,       -1e-9,      0.00000005, -0.00000005,
                                1e15,      -2.5e12,    57.29577951308232};
  std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
  std::uniform_int_distribution<int> digits(0, 4);
  for (int i = 0; i < 400; ++i) {
    // Values on short decimal grids meet the trimming's interesting cases.
    const double scale = std::pow(10.0, digits(random));
    values.push_back(std::round(wide(random) * scale) / scale);
  }
  for (const char decimalChar : {'.', ','}) {
    const char16_t dc[2] = {static_cast<char16_t>(decimalChar), 0};
    ASSERT_EQ(TabSetDecimalChar(dc), 1);
    for (const double x : values) {
      // Counts 8 and 9 exceed the seven printed decimals and so make the trimming budget negative.
      for (int decimals = 0; decimals <= 9; ++decimals) {
        for (int decimalPoint : {0, 1, decimals}) {
          for (int trailingZeros = 0; trailingZeros <= 1; ++trailingZeros) {
            for (int plusSign = 0; plusSign <= 1; ++plusSign) {
              TabEntry_t e;
              // The setters read fields of the entry, such as Settle, before they write, so it
              // must not hold leftovers from the stack.
              std::memset(&e, 0, sizeof e);
              TabSetDoubleFormatted(&e, x, decimalPoint, trailingZeros, decimals, plusSign);
              ASSERT_EQ(Narrow(e.ValueText),
                        Reference(x, decimalPoint, trailingZeros, decimals, plusSign, false, decimalChar))
                  << "formatted x=" << Seven(x) << " options " << decimalPoint << trailingZeros << decimals
                  << plusSign << " decimal character " << decimalChar;
              TabSetDoubleFormattedPoint(&e, x, decimalPoint, trailingZeros, decimals, plusSign);
              ASSERT_EQ(Narrow(e.ValueText),
                        Reference(x, decimalPoint, trailingZeros, decimals, plusSign, true, decimalChar))
                  << "point x=" << Seven(x) << " options " << decimalPoint << trailingZeros << decimals
                  << plusSign;
            }
          }
        }
      }
    }
  }
}
