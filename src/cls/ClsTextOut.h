// Buffered narrow text output of the CL writers.
//
// The writers assemble their statements here and hand the bytes to the
// stream in large pieces. Record texts go out one byte per character as the
// text CL reader reads them back (a character above U+00FF becomes "?");
// numbers are formatted independently of the process locale with the digits
// of C's "%f" (and "%.Nf") in the C locale, "-0.000000" included. A failed
// write is remembered and reported by Finish as ERR_WRITE; nothing more is
// sent to a stream that has failed once. Without a stream the text stays in
// the buffer for the caller (Buffer).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.h"

class ClsTextOut {
 public:
  explicit ClsTextOut(FILE* file) : file_(file) {
    if (file != nullptr) text_.reserve(kChunk + 512);
  }
  ClsTextOut(const ClsTextOut&) = delete;
  ClsTextOut& operator=(const ClsTextOut&) = delete;
  ~ClsTextOut() { Flush(); }

  ClsTextOut& Text(const char* s) {
    text_ += s;
    return Spill();
  }
  ClsTextOut& Char(char c) {
    text_ += c;
    return Spill();
  }
  // A wide record text up to its terminator or its capacity (a field filled
  // from outside need not be terminated); a null text writes nothing.
  ClsTextOut& Wide(const char16_t* s, int capacity = 1 << 30) {
    if (s == nullptr) return *this;
    for (int n = 0; n < capacity && s[n] != 0; ++n) text_ += s[n] <= 0xFF ? static_cast<char>(s[n]) : '?';
    return Spill();
  }
  // "%.Nf" with N decimals ("%f" is 6).
  ClsTextOut& Num(double v, int decimals = 6) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) text_.append(buffer, static_cast<size_t>(r.ptr - buffer));
    return Spill();
  }
  // "%d"
  ClsTextOut& Int(int64_t v) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    text_.append(buffer, static_cast<size_t>(r.ptr - buffer));
    return Spill();
  }

  // Writes what is buffered; ERR_WRITE when this or an earlier write failed.
  ErrorKind Finish() {
    Flush();
    // A stream buffers what it is given: its failure shows when it writes.
    if (file_ != nullptr && !failed_ && std::fflush(file_) != 0) failed_ = true;
    return failed_ ? ERR_WRITE : ERR_OK;
  }
  bool Failed() const { return failed_; }
  const std::string& Buffer() const { return text_; }

 private:
  static constexpr size_t kChunk = 1 << 16;

  ClsTextOut& Spill() {
    if (file_ != nullptr && text_.size() >= kChunk) Flush();
    return *this;
  }
  void Flush() {
    if (file_ == nullptr || text_.empty()) return;
    if (!failed_ && (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size() || std::ferror(file_) != 0))
      failed_ = true;
    text_.clear();
  }

  FILE* file_;
  std::string text_;
  bool failed_ = false;
};
