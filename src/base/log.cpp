/*
 * Keeps one process-wide file name, whose empty first character means the log is off. LogSetFile
 * fills or empties it, LogWrite tests it, and both write functions go through AppendLine, which
 * stamps, encodes and appends a single line. The name buffer has no lock, so it must be set before
 * other threads log.
 */
#include "base/log.h"

#include "base/UStr.h"
#include "platform/platform.h"

#include <cstdio>
#include <string>

namespace {

char16_t g_logFile[kLogFileNameCapacity] = {};

// Appends one line to the named file; the result of closing it, or 0 when it
// does not open.
int AppendLine(const char16_t* fileName, const char16_t* text) {
  FILE* file = UStrOpenFile(fileName, u"a+");
  if (file == nullptr) return 0;
  char16_t stamp[64];
  LogTimestamp(stamp, 64);
  std::string line = UStrToUtf8(stamp);
  line += ": ";
  line += UStrToUtf8(text != nullptr ? text : u"");
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file);
  // Buffered text may reach the file only at closing, so the close result is what gets reported.
  return std::fclose(file) == 0 ? 0 : -1;
}

}  // namespace

int LogSetFile(const char16_t* fileName) {
  if (fileName == nullptr || fileName[0] == 0) {
    g_logFile[0] = 0;
    return 0;
  }
  // A cut name would name (and delete) some other file.
  if (UStrLength(fileName) >= kLogFileNameCapacity) {
    g_logFile[0] = 0;
    return -1;
  }
  UStrCopyBounded(g_logFile, kLogFileNameCapacity, fileName);
  // The name is already stored, so the log is on even when this returns -1.
  return FileRemove(g_logFile);
}

int LogWrite(const char16_t* text) {
  if (g_logFile[0] == 0) return 0;
  return AppendLine(g_logFile, text);
}

void LogWriteTo(const char16_t* fileName, const char16_t* text) {
  if (fileName == nullptr || fileName[0] == 0) return;
  AppendLine(fileName, text);
}

void LogTimestamp(char16_t* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  PlatformLocalTime_t now{};
  PlatformGetLocalTime(&now);
  const int fields[7] = {now.month, now.day, now.year, now.hour, now.minute, now.second, now.milliseconds};
  const char16_t separators[7] = {u'/', u'/', u'-', u':', u':', u':', 0};
  std::u16string stamp;
  for (int i = 0; i < 7; ++i) {
    char16_t number[34];
    stamp += UStrFromInt(fields[i], number, 10);
    if (separators[i] != 0) stamp += separators[i];
  }
  UStrCopyBounded(buffer, capacity, stamp.c_str());
}

void LogResetForTests() { g_logFile[0] = 0; }
