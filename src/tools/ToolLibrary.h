// The tool-library file: a comma-separated text file with one tool per row
// that users edit and exchange. The writer puts a version line and a header
// line, then the caller writes one row per tool; the reader turns one line
// per call into a new Tool_t. Rows exist for milling (MILL), hole-making
// (DRILL), turning (TURN) and knife (SPECIFIC) tools, each with an optional
// FEEDSSPEEDS part carrying the tool's cutting parameters.
//
// The file is 8-bit Windows-1252 text with lines ended by "\n" (CR LF is
// read too); numbers are written and read independently of the process
// locale. Fields are split at every comma, so an empty field is a field. A
// line longer than kToolLibraryMaxLine characters is cut and the rest of it
// dropped.
//
// The reader keeps one library version for every line it reads, across
// calls and files: 4.0 until a line beginning with "Version:" sets it. The
// MILL and DRILL rows are read by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.h"
#include "tools/Tool.h"

// No further line for the reader.
enum : ErrorKind { ERR_END_OF_FILE = -75 };

// Characters of a line that the reader takes.
constexpr int32_t kToolLibraryMaxLine = 2047;
// The version the writer writes, and the one the reader starts with.
constexpr double kToolLibraryWriteVersion = 12.0;
constexpr double kToolLibraryStartVersion = 4.0;

// The fields of one line, split at every comma as they are taken; the last
// field runs to the end of the line. The cursor is the only state of the
// splitting.
struct ToolLibraryFields_t {
  std::u16string line;
  size_t position = 0;
  bool done = false;  // every field taken
};

// The next field into *field; false when every field has been taken.
bool ToolLibraryNextField(ToolLibraryFields_t* fields, std::u16string* field);

// The reader's library version and its reset to the start value, for tests
// and for callers that read unrelated files one after another.
double ToolLibraryVersion();
void ToolLibraryResetVersion();

// Writes the version line and the header line. ERR_BAD_ARG for a null file,
// ERR_WRITE when a write fails.
ErrorKind ToolLibraryWrite(FILE* file);
// A milling, hole-making or turning row by the tool's family; ERR_FAILED
// (nothing written) for another family.
ErrorKind ToolWriteRow(FILE* file, const Tool_t* tool);
// The row writers: ERR_BAD_ARG for a null file or tool or a tool of another
// family (and for a specific tool that is no knife); ERR_WRITE when a row
// holds a character the file's code page lacks (nothing is written then) or
// a write fails.
ErrorKind ToolWriteMillRow(FILE* file, const Tool_t* tool);
ErrorKind ToolWriteDrillRow(FILE* file, const Tool_t* tool);
ErrorKind ToolWriteTurnRow(FILE* file, const Tool_t* tool);
ErrorKind ToolWriteSpecificRow(FILE* file, const Tool_t* tool);
// The FEEDSSPEEDS part: the keyword and twelve values, each followed by a
// comma.
ErrorKind ToolWriteFeedsSpeeds(FILE* file, const ToolFeedsSpeeds_t* block);
// The seven knife values, each followed by a comma.
ErrorKind ToolWriteKnifeValues(FILE* file, const Tool_t* tool);

// Reads one line: 0 with a new tool in *tool for a row, 0 with null for a
// line that is no row or a row whose tool cannot be created,
// ERR_END_OF_FILE when no line is left, or a row reader's error. The unit
// flag chooses the feed defaults (non-zero: inch feeds); *feedsSeen (may be
// null) is set to 1 whenever a row carries a FEEDSSPEEDS part and never
// cleared here.
ErrorKind ToolLibraryRead(FILE* file, int32_t unitFlag, uint8_t* feedsSeen, Tool_t** tool);
// The row readers, on the fields after the row's keyword. ERR_BAD_ARG for a
// row with too few fields; nothing is handed out on failure.
ErrorKind ToolReadMillRow(ToolLibraryFields_t* fields, double version, int32_t unitFlag, uint8_t* feedsSeen,
                          Tool_t** tool);
ErrorKind ToolReadDrillRow(ToolLibraryFields_t* fields, double version, int32_t unitFlag, uint8_t* feedsSeen,
                           Tool_t** tool);
ErrorKind ToolReadTurnRow(ToolLibraryFields_t* fields, double version, int32_t unitFlag, uint8_t* feedsSeen,
                          Tool_t** tool);
// ERR_FAILED when the kind field is not "KNIFE".
ErrorKind ToolReadSpecificRow(ToolLibraryFields_t* fields, double version, int32_t unitFlag, uint8_t* feedsSeen,
                              Tool_t** tool);
// The twelve values after the keyword into the block; ERR_FAILED when fewer
// are left.
ErrorKind ToolReadFeedsSpeeds(ToolLibraryFields_t* fields, ToolFeedsSpeeds_t* block);
// The seven knife values into a new knife wrapped in a new tool.
ErrorKind ToolReadKnifeValues(ToolLibraryFields_t* fields, Tool_t** tool);
