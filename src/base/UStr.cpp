#include "base/UStr.h"

#include "base/array.h"
#include "base/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace {

const char kSrc[] = "src/UStr";

// ---- Windows-1252 ----------------------------------------------------------

// Units of the bytes 0x80..0x9F. The five bytes the code page leaves undefined
// map to the C1 control of the same value, as the system's converter does.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t AnsiToUnit(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
  return b;
}

// 0 when the code page has no byte for the unit.
unsigned char UnitToAnsi(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == u) return static_cast<unsigned char>(0x80 + i);
  }
  return 0;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool IsSpaceUnit(char16_t u) { return u == u' ' || (u >= u'\t' && u <= u'\r'); }

// Common tail of the bounded converters: `need` units including the
// terminator were produced into `out`.
template <typename Ch, typename Str>
int StoreBounded(const Str& out, Ch* destination, int capacity) {
  const size_t need = out.size() + 1;
  if (capacity == 0) return static_cast<int>(need);
  if (capacity < 0 || destination == nullptr) return 0;
  const size_t cap = static_cast<size_t>(capacity);
  if (need <= cap) {
    std::memcpy(destination, out.data(), out.size() * sizeof(Ch));
    destination[out.size()] = 0;
    return static_cast<int>(need);
  }
  std::memcpy(destination, out.data(), (cap - 1) * sizeof(Ch));
  destination[cap - 1] = 0;
  return 0;
}


char16_t* AllocCopy(const char16_t* source) {
  const size_t n = UStrLength(source);
  auto* copy = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, source, (n + 1) * sizeof(char16_t));
  return copy;
}

void CopyRange(char16_t* destination, const char16_t* from, size_t count) {
  std::memmove(destination, from, count * sizeof(char16_t));
  destination[count] = 0;
}

}  // namespace

// ---- Runtime wrappers -------------------------------------------------------

int UStrCopy(char16_t* destination, const char16_t* source) {
  std::memmove(destination, source, (UStrLength(source) + 1) * sizeof(char16_t));
  return 0;
}

char16_t* UStrCopyN(char16_t* destination, const char16_t* source, size_t n) {
  size_t i = 0;
  for (; i < n && source[i] != 0; ++i) destination[i] = source[i];
  for (; i < n; ++i) destination[i] = 0;
  return destination;
}

void UStrCat(char16_t* destination, const char16_t* source) {
  UStrCopy(destination + UStrLength(destination), source);
}

char16_t* UStrCatN(char16_t* destination, const char16_t* source, size_t n) {
  char16_t* end = destination + UStrLength(destination);
  size_t i = 0;
  for (; i < n && source[i] != 0; ++i) end[i] = source[i];
  end[i] = 0;
  return destination;
}

size_t UStrCopyBounded(char16_t* destination, size_t capacity, const char16_t* source) {
  if (destination == nullptr || capacity == 0) return 0;
  // Scan no further than what fits: the source may be a long text or a
  // fixed field filled to its end.
  size_t n = 0;
  if (source != nullptr) {
    while (n < capacity - 1 && source[n] != 0) ++n;
  }
  CopyRange(destination, source == nullptr ? u"" : source, n);
  return n;
}

size_t UStrLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int UStrCompare(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) ++i;
  if (a[i] == b[i]) return 0;
  return a[i] < b[i] ? -1 : 1;
}

const char16_t* UStrFindChar(const char16_t* text, char16_t c) {
  for (;; ++text) {
    if (*text == c) return text;
    if (*text == 0) return nullptr;
  }
}

char16_t* UStrFindChar(char16_t* text, char16_t c) {
  return const_cast<char16_t*>(UStrFindChar(static_cast<const char16_t*>(text), c));
}

const char16_t* UStrFindLastChar(const char16_t* text, char16_t c) {
  const char16_t* found = nullptr;
  for (;; ++text) {
    if (*text == c) found = text;
    if (*text == 0) return found;
  }
}

char16_t* UStrFindLastChar(char16_t* text, char16_t c) {
  return const_cast<char16_t*>(UStrFindLastChar(static_cast<const char16_t*>(text), c));
}

const char16_t* UStrFindText(const char16_t* text, const char16_t* pattern) {
  const size_t m = UStrLength(pattern);
  if (m == 0) return text;
  for (; *text != 0; ++text) {
    size_t k = 0;
    while (k < m && text[k] == pattern[k]) ++k;
    if (k == m) return text;
  }
  return nullptr;
}

char16_t* UStrTokenize(char16_t* text, const char16_t* delimiters) {
  thread_local char16_t* position = nullptr;
  char16_t* p = text != nullptr ? text : position;
  if (p == nullptr) return nullptr;
  // The ASCII delimiters as a bit set, one shift and mask per unit of the
  // text (CL lines, whose fields are cut here, are ASCII); a unit beyond
  // ASCII is looked up in the set.
  uint64_t ascii[2] = {0, 0};
  for (const char16_t* d = delimiters; *d != 0; ++d) {
    if (*d < 128) ascii[*d >> 6] |= uint64_t{1} << (*d & 63);
  }
  const auto isDelimiter = [&ascii, delimiters](char16_t c) {
    if (c < 128) return ((ascii[c >> 6] >> (c & 63)) & 1) != 0;
    for (const char16_t* d = delimiters; *d != 0; ++d) {
      if (*d == c) return true;
    }
    return false;
  };
  while (*p != 0 && isDelimiter(*p)) ++p;
  if (*p == 0) {
    position = nullptr;
    return nullptr;
  }
  char16_t* token = p;
  while (*p != 0 && !isDelimiter(*p)) ++p;
  if (*p != 0) {
    *p = 0;
    position = p + 1;
  } else {
    position = nullptr;
  }
  return token;
}

namespace {

// Whole numbers up to 2^53 and powers of ten up to 10^22 are exact doubles.
constexpr uint64_t kExactWholeLimit = uint64_t{1} << 53;
constexpr int kExactPowerOfTen = 22;
constexpr double kExactPowersOfTen[kExactPowerOfTen + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

double UStrToDouble(const char16_t* text) {
  if (text == nullptr) return 0.0;
  const char16_t* p = text;
  while (IsSpaceUnit(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') {
    negative = *p == u'-';
    ++p;
  }
  // The number's ASCII form is collected only when the general conversion
  // needs it; the decimal exponent estimate tells an overflow from an
  // underflow when that conversion is out of range.
  const char16_t* const mantissa = p;
  long long magnitude = 0;  // position of the first significant digit
  bool seenSignificant = false;
  long long position = 0;
  size_t mantissaDigits = 0;
  // The digits as one whole number while it stays exact in a double.
  uint64_t whole = 0;
  bool wholeExact = true;
  const auto addDigit = [&whole, &wholeExact](char16_t d) {
    if (!wholeExact) return;
    whole = whole * 10 + static_cast<uint64_t>(d - u'0');
    if (whole > kExactWholeLimit) wholeExact = false;
  };
  for (; *p >= u'0' && *p <= u'9'; ++p, ++mantissaDigits) {
    addDigit(*p);
    if (*p != u'0' && !seenSignificant) {
      seenSignificant = true;
      magnitude = position;
    }
    ++position;
  }
  const long long integerDigits = position;
  if (*p == u'.') {
    ++p;
    long long fraction = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p, ++mantissaDigits) {
      addDigit(*p);
      ++fraction;
      if (*p != u'0' && !seenSignificant) {
        seenSignificant = true;
        magnitude = integerDigits + fraction - 1;
      }
    }
  }
  if (mantissaDigits == 0) return 0.0;
  const char16_t* const mantissaEnd = p;
  long long exponent = 0;
  bool exponentWritten = false;
  if (*p == u'e' || *p == u'E') {
    const char16_t* q = p + 1;
    bool expNegative = false;
    if (*q == u'+' || *q == u'-') {
      expNegative = *q == u'-';
      ++q;
    }
    if (*q >= u'0' && *q <= u'9') {
      for (; *q >= u'0' && *q <= u'9'; ++q) {
        if (exponent < 100000000) exponent = exponent * 10 + (*q - u'0');
      }
      if (expNegative) exponent = -exponent;
      exponentWritten = true;
    }
  }
  if (!seenSignificant) return negative ? -0.0 : 0.0;
  const long long fractionDigits = static_cast<long long>(mantissaDigits) - integerDigits;
  if (wholeExact && exponent == 0 && fractionDigits <= kExactPowerOfTen) {
    // Both operands exact: the one rounding of the division is the correctly
    // rounded value, the one the general conversion finds.
    const double value = static_cast<double>(whole) / kExactPowersOfTen[fractionDigits];
    return negative ? -value : value;
  }
  std::string digits;
  for (const char16_t* c = mantissa; c != mantissaEnd; ++c) digits.push_back(static_cast<char>(*c));
  if (exponentWritten) {
    digits.push_back('e');
    digits.append(std::to_string(exponent));
  }
  double value = 0.0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Decimal exponent of the leading significant digit.
    const long long leading = integerDigits - 1 - magnitude + exponent;
    value = leading > 0 ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    return 0.0;
  }
  return negative ? -value : value;
}

int UStrToInt(const char16_t* text) {
  if (text == nullptr) return 0;
  const char16_t* p = text;
  while (IsSpaceUnit(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') {
    negative = *p == u'-';
    ++p;
  }
  long long value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + (*p - u'0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

char16_t* UStrFromInt(int value, char16_t* destination, int radix) {
  if (radix < 2 || radix > 36) {
    destination[0] = 0;
    return destination;
  }
  char16_t reversed[34];
  int n = 0;
  bool negative = false;
  unsigned int magnitude = static_cast<unsigned int>(value);
  if (radix == 10 && value < 0) {
    negative = true;
    magnitude = 0u - magnitude;
  }
  do {
    const unsigned int digit = magnitude % static_cast<unsigned int>(radix);
    reversed[n++] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'a' + digit - 10);
    magnitude /= static_cast<unsigned int>(radix);
  } while (magnitude != 0);
  int out = 0;
  if (negative) destination[out++] = u'-';
  while (n > 0) destination[out++] = reversed[--n];
  destination[out] = 0;
  return destination;
}

namespace {

// Decimals the fixed-point shortcut below serves, and the powers of ten it
// scales by (all exact in a double).
constexpr int kShortcutDecimals = 15;
constexpr double kPowersOfTen[kShortcutDecimals + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Scaled magnitudes below this are whole numbers a double holds exactly.
constexpr double kShortcutLimit = 4503599627370496.0;  // 2^52
// A scaled value this far from a whole number or closer rounds the same way
// whatever the last bit of the product: the shortcut leaves nearer cases,
// ties among them, to the general formatter.
constexpr double kShortcutMargin = 0.4999;

// The outcome of the shortcut: written (the length), did not fit, or the
// value needs the general formatter.
constexpr int kShortcutTooLong = -1;
constexpr int kShortcutDeclined = -2;

// The text of the whole number `digits` / 10^D with D digits after the point
// (a "-" in front when negative) into destination; kShortcutTooLong when it
// does not fit.
// Compiled for each decimal count: its divisions by a power of ten are
// multiplications.
template <int D>
int WriteScaled(uint64_t digits, bool negative, char16_t* destination, int capacity) {
  constexpr uint64_t kUnit = [] {
    uint64_t u = 1;
    for (int i = 0; i < D; ++i) u *= 10;
    return u;
  }();
  uint64_t whole = digits / kUnit;
  uint64_t fraction = digits % kUnit;
  // The whole part's digits, last first; 2^52 has 16.
  char16_t reversed[20];
  int wholeDigits = 0;
  do {
    reversed[wholeDigits++] = static_cast<char16_t>(u'0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  const int n = (negative ? 1 : 0) + wholeDigits + (D > 0 ? D + 1 : 0);
  if (n + 1 > capacity) return kShortcutTooLong;
  char16_t* out = destination;
  if (negative) *out++ = u'-';
  while (wholeDigits > 0) *out++ = reversed[--wholeDigits];
  if constexpr (D > 0) {
    *out++ = u'.';
    for (int i = D - 1; i >= 0; --i) {
      out[i] = static_cast<char16_t>(u'0' + fraction % 10);
      fraction /= 10;
    }
    out += D;
  }
  *out = 0;
  return n;
}

using ScaledWriter = int (*)(uint64_t, bool, char16_t*, int);

template <int... D>
constexpr auto ScaledWriters(std::integer_sequence<int, D...>) {
  return std::array<ScaledWriter, sizeof...(D)>{WriteScaled<D>...};
}

constexpr auto kScaledWriters = ScaledWriters(std::make_integer_sequence<int, kShortcutDecimals + 1>());

// value with `decimals` digits after the point, exactly as
// std::to_chars(fixed, decimals) writes it, through whole-number arithmetic,
// written straight into destination.
int FixedShortcut(double value, int decimals, char16_t* destination, int capacity) {
  if (decimals > kShortcutDecimals || !std::isfinite(value)) return kShortcutDeclined;
  const double magnitude = std::fabs(value);
  const double power = kPowersOfTen[decimals];
  const double scaled = magnitude * power;
  if (!(scaled < kShortcutLimit)) return kShortcutDeclined;
  // The nearest whole number, ties to even, as nearbyint gives it in the
  // default rounding mode: below 2^52, adding 2^52 leaves no fraction bit.
  const double whole = (scaled + kShortcutLimit) - kShortcutLimit;
  // The exact distance from the product to the whole number, rounded once.
  const double rest = std::fma(magnitude, power, -whole);
  if (!(std::fabs(rest) < kShortcutMargin)) return kShortcutDeclined;
  return kScaledWriters[static_cast<size_t>(decimals)](static_cast<uint64_t>(whole), std::signbit(value),
                                                       destination, capacity);
}

}  // namespace

int UStrFromDouble(double value, int decimals, char16_t* destination, int capacity) {
  if (destination == nullptr || capacity < 1) return -1;
  if (decimals < 0) decimals = 0;
  if (decimals > 100) decimals = 100;
  const int shortcut = FixedShortcut(value, decimals, destination, capacity);
  if (shortcut != kShortcutDeclined) {
    if (shortcut < 0) destination[0] = 0;
    return shortcut;
  }
  char buffer[512];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  const size_t n = static_cast<size_t>(result.ptr - buffer);
  if (result.ec != std::errc() || n + 1 > static_cast<size_t>(capacity)) {
    destination[0] = 0;
    return -1;
  }
  for (size_t i = 0; i < n; ++i) destination[i] = static_cast<unsigned char>(buffer[i]);
  destination[n] = 0;
  return static_cast<int>(n);
}

char16_t* UStrReadLine(char16_t* buffer, int n, FILE* file) {
  if (buffer == nullptr || file == nullptr || n < 1) return nullptr;
  int count = 0;
  while (count < n - 1) {
    int ch = std::fgetc(file);
    if (ch == EOF) break;
    if (ch == '\r') {
      const int next = std::fgetc(file);
      if (next == '\n') {
        ch = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    buffer[count++] = static_cast<char16_t>(static_cast<unsigned char>(ch));
    if (ch == '\n') break;
  }
  if (count == 0 && n > 1) return nullptr;
  buffer[count] = 0;
  return buffer;
}

int UStrWriteText(const char16_t* text, FILE* file) {
  if (text == nullptr || file == nullptr) return -1;
  for (const char16_t* p = text; *p != 0; ++p) {
    if (*p == u'\n' && std::fputc('\r', file) == EOF) return -1;
    const int byte = *p <= 0xFF ? static_cast<int>(*p) : '?';
    if (std::fputc(byte, file) == EOF) return -1;
  }
  return 0;
}

FILE* UStrOpenFile(const char16_t* fileName, const char16_t* mode) {
  if (fileName == nullptr || mode == nullptr || fileName[0] == 0) return nullptr;
  // The C library's mode: the access letter, "+" and "b"; the runtime's text
  // flag and its encoding and caching options do not exist here.
  std::string sysMode;
  for (const char16_t* m = mode; *m != 0 && *m != u','; ++m) {
    if (*m == u'r' || *m == u'w' || *m == u'a' || *m == u'+' || *m == u'b') sysMode.push_back(static_cast<char>(*m));
  }
  if (sysMode.empty() || (sysMode[0] != 'r' && sysMode[0] != 'w' && sysMode[0] != 'a')) return nullptr;
  const std::string path = UStrToSystemPath(fileName);
  // Opened without waiting: a plain open of a pipe waits for its other end,
  // which would stall the program on a name that happens to denote one. A
  // pipe nobody writes to then reads as empty; one nobody reads is refused
  // for writing.
  const bool update = sysMode.find('+') != std::string::npos;
  int flags = update ? O_RDWR : (sysMode[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (sysMode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (sysMode[0] == 'a') flags |= O_CREAT | O_APPEND;
  const int fd = open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  // A device or socket is no file: /dev/zero would feed a reader for ever.
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    close(fd);
    errno = ENODEV;
    return nullptr;
  }
  const int status = fcntl(fd, F_GETFL);
  FILE* file = status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, sysMode.c_str());
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

const char16_t* UStrGetEnv(const char16_t* name) {
  if (name == nullptr) return nullptr;
  const char* value = std::getenv(UStrToUtf8(name).c_str());
  if (value == nullptr) return nullptr;
  thread_local std::map<std::u16string, std::u16string> values;
  std::u16string& slot = values[std::u16string(name)];
  slot = UStrFromUtf8(value);
  return slot.c_str();
}

void UStrSplitPath(const char16_t* path, char16_t* drive, char16_t* directory, char16_t* fileName,
                   char16_t* extension) {
  const char16_t* p = path == nullptr ? u"" : path;
  const size_t length = UStrLength(p);
  size_t start = 0;
  if (length >= 2 && p[1] == u':') start = 2;
  if (drive != nullptr) {
    drive[0] = 0;
    if (start == 2) CopyRange(drive, p, 2);
  }
  // The folder runs to the last separator, the extension from the last dot of
  // the file name.
  size_t nameStart = start;
  for (size_t i = start; i < length; ++i) {
    if (p[i] == u'/' || p[i] == u'\\') nameStart = i + 1;
  }
  size_t dot = length;
  for (size_t i = length; i > nameStart; --i) {
    if (p[i - 1] == u'.') {
      dot = i - 1;
      break;
    }
  }
  auto put = [](char16_t* out, size_t capacity, const char16_t* from, size_t count) {
    if (out == nullptr) return;
    if (count > capacity - 1) count = capacity - 1;
    CopyRange(out, from, count);
  };
  put(directory, USTR_MAX_DIR, p + start, nameStart - start);
  put(fileName, USTR_MAX_FNAME, p + nameStart, dot - nameStart);
  put(extension, USTR_MAX_EXT, p + dot, length - dot);
}

int UStrFromAnsi(const char* source, char16_t* destination, int capacity) {
  if (source == nullptr) return 0;
  return UStrFromAnsiN(source, INT_MAX, destination, capacity);
}

int UStrFromAnsiN(const char* source, int sourceBytes, char16_t* destination, int capacity) {
  if (source == nullptr || sourceBytes < 0 || capacity < 0) return 0;
  std::u16string out;
  for (int i = 0; i < sourceBytes && source[i] != 0; ++i) out.push_back(AnsiToUnit(static_cast<unsigned char>(source[i])));
  return StoreBounded(out, destination, capacity);
}

int UStrToAnsi(const char16_t* source, char* destination, int capacity) {
  if (source == nullptr || capacity < 0) return 0;
  std::string out;
  for (const char16_t* p = source; *p != 0; ++p) {
    if (IsHighSurrogate(p[0]) && IsLowSurrogate(p[1])) {
      out.push_back('?');
      ++p;
      continue;
    }
    const unsigned char b = UnitToAnsi(*p);
    out.push_back(b != 0 ? static_cast<char>(b) : '?');
  }
  return StoreBounded(out, destination, capacity);
}

namespace {

// A byte of a file name that is no UTF-8 travels as the unpaired low
// surrogate U+DC00 + byte (only 0x80..0xFF occur), which no valid UTF-8
// decodes to, so that the name reaches the system byte for byte.
constexpr char16_t kEscapedByteFirst = 0xDC80;
constexpr char16_t kEscapedByteLast = 0xDCFF;

std::string EncodeUtf8(const char16_t* text, bool escapedBytes) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t cp = *p;
    if (IsHighSurrogate(p[0]) && IsLowSurrogate(p[1])) {
      cp = 0x10000 + ((static_cast<char32_t>(p[0]) - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
      ++p;
    } else if (escapedBytes && *p >= kEscapedByteFirst && *p <= kEscapedByteLast) {
      out.push_back(static_cast<char>(*p - 0xDC00));
      continue;
    } else if (IsHighSurrogate(*p) || IsLowSurrogate(*p)) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string DecodeUtf8(const char* text, bool escapeBytes) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned char lead = *p;
    const unsigned char* start = p;
    char32_t cp = 0xFFFD;
    bool valid = lead < 0x80;
    int follow = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      cp = lead & 0x1F;
      follow = 1;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      cp = lead & 0x0F;
      follow = 2;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      cp = lead & 0x07;
      follow = 3;
      minimum = 0x10000;
    }
    ++p;
    if (follow > 0) {
      int k = 0;
      for (; k < follow && (p[k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[k] & 0x3F);
      if (k < follow || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        p += k;
      } else {
        p += follow;
        valid = true;
      }
    }
    if (escapeBytes && !valid) {
      // The lead byte travels as it is; the bytes after it are read again.
      out.push_back(static_cast<char16_t>(0xDC00 + lead));
      p = start + 1;
      continue;
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

std::string UStrToUtf8(const char16_t* text) { return EncodeUtf8(text, false); }

std::u16string UStrFromUtf8(const char* text) { return DecodeUtf8(text, false); }

std::u16string UStrFromSystemPath(const char* path) { return DecodeUtf8(path, true); }

int UStrFromUtf8Buffer(const char* source, char16_t* destination, int capacity) {
  if (source == nullptr || capacity < 0) return 0;
  return StoreBounded(UStrFromUtf8(source), destination, capacity);
}

// ---- Text operations --------------------------------------------------------

void UStrCutComment(char16_t* text) {
  const size_t length = UStrLength(text);
  // The last two units never start a comment, so that a "//" kept right
  // before a line end of a line read with its break is still found.
  for (size_t i = 0; i + 2 < length; ++i) {
    if (text[i] == u'/' && text[i + 1] == u'/') {
      text[i] = 0;
      return;
    }
  }
}

void UStrTrimNewline(char16_t* text) {
  size_t length = UStrLength(text);
  while (length > 0 && (text[length - 1] == u'\r' || text[length - 1] == u'\n')) text[--length] = 0;
}

void UStrFirstWord(char16_t* text) {
  auto separator = [](char16_t u) { return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r'; };
  size_t from = 0;
  while (text[from] != 0 && separator(text[from])) ++from;
  size_t n = 0;
  while (text[from + n] != 0 && !separator(text[from + n])) ++n;
  CopyRange(text, text + from, n);
}

int UStrIsBlank(const char16_t* text) {
  for (; *text != 0; ++text) {
    if (*text != u' ') return 0;
  }
  return 1;
}

void UStrSkipLeading(const char16_t* source, char16_t c, char16_t* destination) {
  const char16_t* p = source;
  while (*p != 0 && *p == c) ++p;
  CopyRange(destination, p, UStrLength(p));
}

int UStrCopyBefore(const char16_t* source, char16_t c, char16_t* destination) {
  const char16_t* found = c == 0 ? nullptr : UStrFindChar(source, c);
  if (found == nullptr) return 0;
  const size_t n = static_cast<size_t>(found - source);
  CopyRange(destination, source, n);
  return static_cast<int>(n);
}

int UStrCopyAfterLast(const char16_t* source, char16_t c, char16_t* destination) {
  const char16_t* found = c == 0 ? nullptr : UStrFindLastChar(source, c);
  if (found != nullptr) CopyRange(destination, found + 1, UStrLength(found + 1));
  return 0;
}

namespace {

// Writes after before before, so that before may be the source itself.
int SplitAt(const char16_t* source, const char16_t* found, char16_t* before, char16_t* after) {
  if (found == nullptr) {
    CopyRange(before, source, UStrLength(source));
    after[0] = 0;
    return -1;
  }
  const size_t index = static_cast<size_t>(found - source);
  CopyRange(after, found + 1, UStrLength(found + 1));
  CopyRange(before, source, index);
  return static_cast<int>(index);
}

}  // namespace

int UStrSplitAtChar(const char16_t* source, char16_t c, char16_t* before, char16_t* after) {
  return SplitAt(source, c == 0 ? nullptr : UStrFindChar(source, c), before, after);
}

int UStrSplitAtLastChar(const char16_t* source, char16_t c, char16_t* before, char16_t* after) {
  return SplitAt(source, c == 0 ? nullptr : UStrFindLastChar(source, c), before, after);
}

int UStrBetweenDelimiters(const char16_t* source, char16_t c, char16_t* between, char16_t* rest) {
  char16_t* work = AllocCopy(source);
  if (work == nullptr) return -1;
  const char16_t* first = c == 0 ? nullptr : UStrFindChar(work, c);
  const char16_t* second = first == nullptr ? nullptr : UStrFindChar(first + 1, c);
  int result = -2;
  if (second == nullptr) {
    between[0] = 0;
    rest[0] = 0;
  } else {
    CopyRange(between, first + 1, static_cast<size_t>(second - first - 1));
    const size_t restLength = UStrLength(second + 1);
    CopyRange(rest, second + 1, restLength);
    result = static_cast<int>(restLength);
  }
  std::free(work);
  return result;
}

namespace {

// The shared steps of both bracket extractions; blanks is null for the plain
// form.
int ExtractBracketed(const char16_t* source, char16_t open, char16_t close, char16_t* name, char16_t* before,
                     char16_t* blanks, char16_t* after) {
  char16_t* work = AllocCopy(source);
  if (work == nullptr) return -1;
  const size_t length = UStrLength(work);
  const char16_t* opening = open == 0 ? nullptr : UStrFindChar(work, open);
  if (opening == nullptr) {
    name[0] = 0;
    CopyRange(before, work, length);
    std::free(work);
    return -2;
  }
  size_t beforeLength = static_cast<size_t>(opening - work);
  CopyRange(before, work, beforeLength);
  if (blanks != nullptr) {
    size_t run = 0;
    while (beforeLength > 0 && before[beforeLength - 1] == u' ') {
      before[--beforeLength] = 0;
      ++run;
    }
    for (size_t i = 0; i < run; ++i) blanks[i] = u' ';
    blanks[run] = 0;
  }
  const char16_t* closing = close == 0 ? nullptr : UStrFindChar(opening + 1, close);
  int result = -2;
  if (closing == nullptr) {
    CopyRange(before, work, length);
    name[0] = 0;
    after[0] = 0;
  } else {
    const size_t nameLength = static_cast<size_t>(closing - opening - 1);
    CopyRange(name, opening + 1, nameLength);
    CopyRange(after, closing + 1, UStrLength(closing + 1));
    result = static_cast<int>(nameLength);
  }
  std::free(work);
  return result;
}

}  // namespace

int UStrExtractBracketed(const char16_t* source, char16_t open, char16_t close, char16_t* name,
                         char16_t* before, char16_t* after) {
  return ExtractBracketed(source, open, close, name, before, nullptr, after);
}

int UStrExtractBracketedBlanks(const char16_t* source, char16_t open, char16_t close, char16_t* name,
                               char16_t* before, char16_t* blanks, char16_t* after) {
  return ExtractBracketed(source, open, close, name, before, blanks, after);
}

int UStrSplitToArray(const char16_t* text, char16_t c, ArrayPtr_t* array) {
  if (array == nullptr) return 0;
  if (text == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return -1;
  }
  const char16_t* remainder = text;
  for (;;) {
    const char16_t* found = c == 0 ? nullptr : UStrFindChar(remainder, c);
    const size_t n = found != nullptr ? static_cast<size_t>(found - remainder) : UStrLength(remainder);
    auto* piece = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (piece == nullptr) {
      ErrorFail(ERR_NO_MEMORY, kSrc);
      return -1;
    }
    CopyRange(piece, remainder, n);
    const ErrorKind rc = ArrayPtrAdd(piece, array);
    if (rc != ERR_OK) {
      std::free(piece);
      ErrorFail(rc, kSrc);
      return -1;
    }
    if (found == nullptr) break;
    remainder = found + 1;
  }
  return ArrayPtrCount(array);
}

int UStrRemoveDelimiters(char16_t* text, const char16_t* delimiters) {
  size_t kept = 0;
  for (const char16_t* p = text; *p != 0; ++p) {
    if (UStrFindChar(delimiters, *p) == nullptr) ++kept;
  }
  if (kept == 0) return 0;  // no token: the text stays as it is
  size_t out = 0;
  for (size_t i = 0; text[i] != 0; ++i) {
    if (UStrFindChar(delimiters, text[i]) == nullptr) text[out++] = text[i];
  }
  text[out] = 0;
  return 0;
}

int UStrRemoveFirst(char16_t* text, const char16_t* pattern) {
  if (pattern[0] == 0) return 0;
  const char16_t* found = UStrFindText(text, pattern);
  if (found == nullptr) return 0;
  char16_t* at = text + (found - text);
  const char16_t* tail = at + UStrLength(pattern);
  const size_t moved = UStrLength(tail);
  CopyRange(at, tail, moved);
  return static_cast<int>(moved);
}

int UStrToLower(char16_t* text) {
  for (; *text != 0; ++text) {
    if (*text >= u'A' && *text <= u'Z') *text = static_cast<char16_t>(*text + (u'a' - u'A'));
  }
  return 0;
}

int UStrToUpper(char16_t* text) {
  for (; *text != 0; ++text) {
    if (*text >= u'a' && *text <= u'z') *text = static_cast<char16_t>(*text - (u'a' - u'A'));
  }
  return 0;
}

// ---- File checks ------------------------------------------------------------

int FileCanOpenRead(const char16_t* fileName) {
  FILE* file = UStrOpenFile(fileName, u"r");
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}

int FileExists(const char16_t* fileName) {
  if (fileName == nullptr || fileName[0] == 0) return 0;
  return FileCanOpenRead(fileName);
}

int FileRemove(const char16_t* fileName) {
  if (fileName == nullptr || fileName[0] == 0) return -1;
  // unlink, not remove: a folder is never deleted as a file.
  return unlink(UStrToSystemPath(fileName).c_str()) == 0 ? 0 : -1;
}

int FileRemoveIfExists(const char16_t* fileName) {
  if (!FileExists(fileName)) return 0;
  return FileRemove(fileName);
}

int FileTruncateIfExists(const char16_t* fileName) {
  if (!FileExists(fileName)) return 0;
  FILE* file = UStrOpenFile(fileName, u"w");
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}

std::string UStrToSystemPath(const char16_t* fileName) {
  std::string path = EncodeUtf8(fileName, true);
  for (char& ch : path) {
    if (ch == '\\') ch = '/';
  }
  return path;
}
