// Checks inside fuzz targets. A failed check prints what failed and aborts,
// which libFuzzer reports as a crash with the input saved, and the replay
// program as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#define FUZZ_CHECK(condition)                                                                      \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

// Control characters and bytes above 0x7E as \xNN, line feeds kept.
inline std::string FuzzVisible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Two texts that must be equal; on a difference prints where they part.
#define FUZZ_CHECK_EQUAL_TEXT(a, b) FuzzCheckEqualText((a), (b), __FILE__, __LINE__, #a " == " #b)

inline void FuzzCheckEqualText(const std::string& a, const std::string& b, const char* file, int line,
                               const char* what) {
  if (a == b) return;
  // For a closer look: QUENLOW_FUZZ_DUMP names a folder that gets both texts.
  if (const char* dump = std::getenv("QUENLOW_FUZZ_DUMP")) {
    for (const auto& [suffix, text] : {std::pair{"/first", &a}, std::pair{"/second", &b}}) {
      if (FILE* f = std::fopen((std::string(dump) + suffix).c_str(), "wb")) {
        std::fwrite(text->data(), 1, text->size(), f);
        std::fclose(f);
      }
    }
  }
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at > 80 ? at - 80 : 0;
  std::fprintf(stderr, "%s:%d: check failed: %s\nthey part at byte %zu:\n--- first\n%s\n--- second\n%s\n", file,
               line, what, at, FuzzVisible(a.substr(from, 200)).c_str(), FuzzVisible(b.substr(from, 200)).c_str());
  std::abort();
}
