// Shared helper of the CL tests: CL text held in memory, read by the text
// reader.
#pragma once

#include <cstdio>
#include <string>

#include "base/error.h"
#include "cls/CLS.h"
#include "cls/ClsTextRead.h"

// The document read from the text (null when none was made); *rc, when
// given, gets the reader's result.
inline ClsDocument_t* ReadString(const std::string& text, ErrorKind* rc = nullptr) {
  // fmemopen refuses an empty buffer: an empty input is one byte already read.
  std::string copy = text + '\0';
  FILE* f = fmemopen(copy.data(), text.empty() ? 1 : text.size(), "r");
  if (f == nullptr) return nullptr;
  if (text.empty()) std::fgetc(f);
  ClsDocument_t* doc = nullptr;
  const ErrorKind result = ClsReadText(f, &doc);
  if (rc != nullptr) *rc = result;
  std::fclose(f);
  return doc;
}
