// Diagnostic log.
//
// An optional, append-only text log of time-stamped lines: the toolpath
// drivers write a banner around every run and some modules write statistics.
// A host names the file once with LogSetFile; until then (and after an empty
// name) writing a line does nothing. Every line opens the file, appends and
// closes it again, so nothing is held open between lines.
//
// A line is "<time stamp>: <text>" and a line feed, written as UTF-8. The time
// stamp is the local time as month/day/year-hour:minute:second:millisecond in
// plain decimal numbers ("3/3/2026-9:5:0:0"). The log reports nothing: a
// file that cannot be opened loses the line silently.
//
// The file name is a plain process-wide buffer, set before the kernel starts
// work and only read afterwards.
#pragma once

#include <cstddef>

// Capacity of the log file name, terminator included.
constexpr size_t kLogFileNameCapacity = 1024;

// Names the log file and deletes any existing file of that name, so that the
// log starts empty: returns 0 when a file was deleted, -1 when there was none
// or it could not be deleted. An empty or null name switches the log off and
// returns 0. A name that does not fit the name buffer is refused: the log is
// switched off, nothing is deleted, and -1 is returned.
int LogSetFile(const char16_t* fileName);
// Appends one line when the log is on; returns the result of closing the
// file (0 when all went well). 0 and nothing written when the log is off or
// the file cannot be opened.
int LogWrite(const char16_t* text);
// The same for an explicitly named file (nothing for an empty name).
void LogWriteTo(const char16_t* fileName, const char16_t* text);
// The time stamp of the current local time, cut to the buffer's capacity.
void LogTimestamp(char16_t* buffer, size_t capacity = kLogFileNameCapacity);
// Back to the start-up state (log off), for tests.
void LogResetForTests();
