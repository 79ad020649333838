// Post-processor definitions: the record's life cycle, the *.spm file writer
// and reader, and the upgrades of older definition versions.
//
// A caller creates a record, applies the defaults, reads a file into it (what
// the file does not set keeps its default), and frees it. The record owns its
// line lists and their lines (PostDefinition.h). A file holds one byte per
// character (U+0001..U+00FF), CR LF line ends and "." as decimal point; its
// settings are written in a fixed order, one "PREFIX_Key = value" line each,
// and its macro blocks as "PREFIX_KeyStart", the lines, "PREFIX_KeyEnd".
//
// Saving is atomic: the file is written to a temporary file beside the target,
// flushed to disk and renamed over it, so a failed save leaves the old file as
// it was. Failures are traced with the source path "src/qlw".
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "post/PostDefinition.h"

// ---- Record ------------------------------------------------------------------

// New zero-filled record with its 64 empty line lists (capacity 25, growth 5).
// On failure *out is not written and nothing stays allocated.
ErrorKind QlwCreateDefinition(PostDefinition_t** out);
// Frees every line, every list and the record, and sets *handle to null. A
// null handle or record does nothing. Returns 0.
ErrorKind QlwDestroyDefinition(PostDefinition_t** handle);
// Frees the lines of all 64 lists and empties them; the lists stay. Returns 0.
ErrorKind QlwFreeBlockLists(PostDefinition_t* def);
// Brings the record back to what QlwCreateDefinition made, in place: every
// field zero, the lists emptied and kept. For a caller that reads one
// definition after another: a new record of this size is fresh memory for
// every file. 0, or -2 for a null record.
ErrorKind QlwClearDefinition(PostDefinition_t* def);
// Writes every setting's default. Touches no line list and not Version.
void QlwSetDefaults(PostDefinition_t* def);
// Rebuilds the start, end, tool-change and cut-motion lists at capacity equal
// to their line count. On failure the list being rebuilt stays as it was.
ErrorKind QlwRepackBlockLists(PostDefinition_t* def);

// ---- Settings catalogue ------------------------------------------------------

// Every setting with a file key, in the writer's order (INFORMATION first,
// 3PEXTRUSION and 3PTEMPERATURE last), with the address of its field in a
// given record. Lets callers and tests walk a record by file key.
enum : int32_t {
  QLW_SETTING_TEXT = 0,          // char16_t[POST_TEXT_SIZE]
  QLW_SETTING_BLOCK_FORMAT = 1,  // char16_t[POST_TEXT_SIZE], leading blanks kept
  QLW_SETTING_CHAR = 2,          // char16_t[POST_CHAR_SIZE]
  QLW_SETTING_INT = 3,           // int32_t
  QLW_SETTING_DOUBLE = 4,        // double
  QLW_SETTING_LINES = 5,         // PostLineList*
};
struct QlwSetting_t {
  const char* section;  // key prefix as written in the file, "GENERAL"
  const char* key;      // key as written in the file, "PrefixLetter"
  int32_t kind;         // QLW_SETTING_...
  void* field;          // the field inside the record given to QlwSettingAt
};
int32_t QlwSettingCount();
// 0, or ERR_BAD_ARG for a null record or output or an index out of range.
ErrorKind QlwSettingAt(PostDefinition_t* def, int32_t index, QlwSetting_t* out);
// The index of the setting with a section prefix and key ("CYCLES",
// "DeepCode"), or -1.
int32_t QlwSettingIndex(const char* section, const char* key);

// ---- File form -----------------------------------------------------------------

// The first line of every definition file; a file is recognised by it alone.
extern const char16_t QLW_HEADER_LINE[];
// The version the editor writes on every save; older files are upgraded.
inline constexpr double QLW_CURRENT_VERSION = 12.0;

// ---- Writer ----------------------------------------------------------------------

// Where the writer's bytes go: write() returns 0 when it took all `count`
// bytes and nonzero when it failed. A test may pass a sink that fails.
struct QlwWriteSink_t {
  int (*write)(void* context, const char* bytes, size_t count);
  void* context;
};

// A buffered output stream over a sink. It turns every line feed into CR LF
// and each character into its one byte; a character above U+00FF cannot be
// stored and fails the stream. Once failed, a stream writes nothing more.
struct QlwStream_t {
  QlwWriteSink_t sink;
  ErrorKind failure;  // 0, ERR_WRITE (the sink failed) or ERR_BAD_ARG (character above U+00FF)
  size_t used;
  char buffer[8192];
};
void QlwStreamInit(QlwStream_t* stream, QlwWriteSink_t sink);
// Hands the buffered bytes to the sink; returns the stream's failure (0 when
// every byte so far went out).
ErrorKind QlwStreamFlush(QlwStream_t* stream);

// Writes the record to path. 1 when the file was written; 0 when it could not
// be created or written, or a text holds a character above U+00FF (the old
// file then stays as it was); -1 when def->Version is 0.0 (nothing opened).
// The record changes only where its lines lose trailing CR and LF.
int QlwWriteDefinition(const char16_t* path, PostDefinition_t* def);
// The whole file into a stream: 1 written and flushed, 0 the stream failed,
// -1 Version 0.0 (nothing written).
int QlwWriteDefinitionToStream(PostDefinition_t* def, QlwStream_t* stream);

// The pieces of the file. Prefixes and keys are ASCII.
void QlwWriteBanner(const char16_t* title, char16_t fill, QlwStream_t* stream);
void QlwWriteBlock(QlwStream_t* stream, const char* prefix, const char* key, PostLineList* list);
void QlwWriteInformationSection(double version, QlwStream_t* stream);
void QlwWriteGeneralSection(const PostGeneralSection_t* section, QlwStream_t* stream);
void QlwWriteMotionSection(PostMotionSection_t* section, QlwStream_t* stream);
void QlwWriteCircleSection(PostCircleSection_t* section, QlwStream_t* stream);
void QlwWriteHelixSpiralSection(PostHelixSpiralSection_t* section, QlwStream_t* stream);
void QlwWriteAxisMotionSection(PostAxisMotionSection_t* section, QlwStream_t* stream);
void QlwWriteSetupSection(PostSetupSection_t* section, QlwStream_t* stream);
void QlwWriteSpindleSection(const PostSpindleSection_t* section, QlwStream_t* stream);
void QlwWriteFeedrateSection(const PostFeedrateSection_t* section, QlwStream_t* stream);
void QlwWriteMiscSection(const PostMiscSection_t* section, QlwStream_t* stream);
void QlwWriteStartupSection(PostLineList* list, QlwStream_t* stream);
void QlwWriteToolChangeSection(PostToolChangeSection_t* section, QlwStream_t* stream);
void QlwWriteCyclesSection(PostCyclesSection_t* section, QlwStream_t* stream);
void QlwWriteEndSection(PostLineList* list, QlwStream_t* stream);
void QlwWriteCutMotionStartupSection(PostLineList* list, QlwStream_t* stream);
void QlwWriteCutMotionEndSection(PostLineList* list, QlwStream_t* stream);
// Written only for a record that read them from its file (PrintingSectionsRead).
void QlwWriteExtrusionSection(const PostExtrusionSection_t* section, QlwStream_t* stream);
void QlwWriteTemperatureSection(const PostTemperatureSection_t* section, QlwStream_t* stream);

// ---- Reader -------------------------------------------------------------------

// Sets all three flags to 1 and clears each as its test passes: the file
// opens, a first line can be read, that line begins with QLW_HEADER_LINE.
// A readable definition has all three at 0. Returns 0.
int32_t QlwCheckHeader(const char16_t* path, int32_t* cannotOpen, int32_t* cannotRead,
                       int32_t* notDefinition);

// Results of QlwReadDefinition.
enum : int32_t {
  QLW_READ_CANNOT_OPEN = 0,   // the record was not touched
  QLW_READ_CURRENT = 1,       // Version 12.0 or above
  QLW_READ_OLD_VERSION = -3,  // Version below 12.0 (the file was upgraded)
  // ERR_NO_MEMORY (-7): memory ran out while reading a block; the record
  // holds what was read up to there.
};
// Mode 0 (editor) keeps comments in macro-block lines; any other mode (the
// posting engine passes 1) cuts them. Empties the record's lists first;
// settings the file does not set keep their values. Then upgrades older
// versions (QlwUpgradeFromVersion1, QlwUpgradeSetupBlocks).
int32_t QlwReadDefinition(const char16_t* path, int32_t mode, PostDefinition_t* def);
// The same, counting in *settings the lines that belong to a section of the
// definition: a file that passes the header check but holds none (its lines
// run together, another format under the header) leaves every default.
int32_t QlwReadDefinitionCounted(const char16_t* path, int32_t mode, PostDefinition_t* def, int32_t* settings);

// The line source a section reader takes the lines of a macro block from.
struct QlwLineReader_t;

// Section readers: each takes the text after the section prefix's "_" of one
// line. Those of sections with macro blocks also take the mode and the line
// source, read a whole block when the line starts one, and return 0 or
// ERR_NO_MEMORY; the others cannot fail.
void QlwReadInformationSection(const char16_t* rest, double* version);
void QlwReadGeneralSection(const char16_t* rest, PostGeneralSection_t* section);
void QlwReadSpindleSection(const char16_t* rest, PostSpindleSection_t* section);
void QlwReadFeedrateSection(const char16_t* rest, PostFeedrateSection_t* section);
void QlwReadMiscSection(const char16_t* rest, PostMiscSection_t* section);
void QlwReadExtrusionSection(const char16_t* rest, PostExtrusionSection_t* section);
void QlwReadTemperatureSection(const char16_t* rest, PostTemperatureSection_t* section);
ErrorKind QlwReadMotionSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                               PostMotionSection_t* section);
ErrorKind QlwReadCircleSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                               PostCircleSection_t* section);
ErrorKind QlwReadHelixSpiralSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                    PostHelixSpiralSection_t* section);
ErrorKind QlwReadStartupSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                PostLineList* list);
ErrorKind QlwReadEndSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                            PostLineList* list);
ErrorKind QlwReadCutMotionStartupSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                         PostLineList* list);
ErrorKind QlwReadCutMotionEndSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                     PostLineList* list);
ErrorKind QlwReadToolChangeSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                   PostToolChangeSection_t* section);
ErrorKind QlwReadCyclesSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                               PostCyclesSection_t* section);
ErrorKind QlwReadSetupSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                              PostSetupSection_t* section);
// GENERALMOTION and the older TOOLAXIS; also sets the three angular feed
// fields of Feedrate from their older keys.
ErrorKind QlwReadAxisMotionSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                   PostAxisMotionSection_t* section, PostFeedrateSection_t* feedrate);
// Empties a line that begins with "//".
void QlwBlankCommentLine(char16_t* line);

// ---- Version upgrades ---------------------------------------------------------------

// Builds the single-line MOTION LinearBlock and the CIRCLE and MOTION rapid
// blocks that files below version 1.1 lack, from their older settings.
void QlwUpgradeFromVersion1(PostDefinition_t* def);
// Builds the SETUP blocks that files up to version 3.0 lack, from the 4-axis
// LinearBlock.
void QlwUpgradeSetupBlocks(PostDefinition_t* def);
// Keeps a block line's literal text and its rotation variables ([ROTATION_AXIS],
// [DELIMITER], [ROTATION_DIR], [ANGLE], [FEEDRATE_CODE], [ROTATION_FEEDVALUE]);
// drops other variables and the text after the last one. In place.
void QlwReduceRotationLine(char16_t* line);
// Rewrites every *.spm definition file of a folder at the current version.
// Files that are no definitions or cannot be read or written are skipped.
void QlwConvertFolder(const char16_t* folder);
