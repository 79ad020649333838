// Tool codes shared by every tool record: the family of a tool, the shape
// kind kept in each family record, the coolant code, and their keywords as
// the tool-library file writes them. Beside them stand the feeds-and-speeds
// block that operations keep per tool and store whole in their archives, and
// the tool wrapper Tool_t with its lists and the binary tool list.
//
// Keywords are compared exactly and case-sensitively over the whole text; an
// unknown keyword maps to a default kind instead of failing.
//
// Ownership: a wrapper owns its family record and its holder outline; each
// family record owns its outlines and carries its own change stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/bslist.h"
#include "base/error.h"

struct Ring_t;
using Trace_t = Ring_t;
struct MTool_t;
struct DTool_t;
struct TTool_t;
class CSpecificTool;

// ToolFamily: which family record a tool wrapper owns.
enum : int32_t {
  TOOL_FAMILY_MILL = 0,      // MTool_t
  TOOL_FAMILY_DRILL = 1,     // DTool_t (hole making)
  TOOL_FAMILY_TURN = 2,      // TTool_t
  TOOL_FAMILY_SPECIFIC = 3,  // CSpecificTool (a knife)
};

// ToolKind: milling kinds 1-15 (no 4), hole-making kinds 20-25, turning
// kinds 31-48, the knife 51.
enum : int32_t {
  TOOL_FLAT = 1,
  TOOL_BALL = 2,
  TOOL_CRAD = 3,
  TOOL_TAPER_FLAT = 5,
  TOOL_TAPER_BALL = 6,
  TOOL_TAPER_CRAD = 7,
  TOOL_THREAD = 8,
  TOOL_FACE = 9,
  TOOL_DOVETAIL = 10,
  TOOL_LOLLIPOP = 11,
  TOOL_USER_DEFINED = 12,
  TOOL_VEE = 13,
  TOOL_CHAMFER = 14,
  TOOL_FILLET = 15,
  TOOL_DRILL = 20,
  TOOL_TAP = 21,
  TOOL_BORE = 22,
  TOOL_RBORE = 23,
  TOOL_CENTER_DRILL = 24,
  TOOL_REAMER = 25,
  TOOL_CIRCLE = 31,
  TOOL_DIAMOND = 32,
  TOOL_TRIANGLE = 33,
  TOOL_TRIGON = 34,
  TOOL_SQUARE = 35,
  TOOL_RECTANGLE = 36,
  TOOL_PARALLELOGRAM = 37,
  TOOL_PENTAGON = 38,
  TOOL_HEXAGON = 39,
  TOOL_OCTAGON = 40,
  TOOL_LT = 41,
  TOOL_K = 42,
  TOOL_GROOVE = 43,
  TOOL_GROOVE_C = 44,
  TOOL_GROOVE_DEG = 45,
  TOOL_GROOVE_RA = 46,
  TOOL_GROOVE_RD = 47,
  TOOL_CUTOFF = 48,
  TOOL_KNIFE = 51,
};

// ToolCoolant.
enum : int32_t {
  COOLANT_NONE = 0,
  COOLANT_FLOOD = 1,
  COOLANT_MIST = 2,
  COOLANT_THRU = 3,
};

// Keyword functions. A null or unknown text gives the default named at each;
// a code without a keyword gives null (the coolant name gives "NONE").
int32_t ToolMillKindFromName(const char16_t* text);  // default TOOL_BALL
const char16_t* ToolMillKindName(int32_t kind);
int32_t ToolDrillKindFromName(const char16_t* text);  // default TOOL_DRILL
const char16_t* ToolDrillKindName(int32_t kind);
int32_t ToolTurnKindFromName(const char16_t* text);  // default TOOL_CIRCLE
const char16_t* ToolTurnKindName(int32_t kind);
int32_t ToolCoolantFromName(const char16_t* text);  // default COOLANT_NONE
const char16_t* ToolCoolantName(int32_t coolant);

// Fills a fixed text field of `capacity` units from source: cut at
// capacity - 1 units, terminated, and zero past the terminator, so that a
// record written whole carries no stale bytes. A null source gives an empty
// field.
void ToolTextCopy(char16_t* field, size_t capacity, const char16_t* source);

// ---- Feeds and speeds ------------------------------------------------------

// The feeds-and-speeds block. Its layout is a stored format (the operation
// archive writes it whole): every field sits at a fixed offset, the gaps are
// explicit fields kept at zero. Texts are zero-terminated UTF-16.
struct ToolFeedsSpeeds_t {
  int32_t changeStamp;
  int32_t gap0;
  double auxValue1;
  char16_t auxText1[32];
  double auxValue2;
  char16_t auxText2[32];
  double spindleSpeed;  // RPM, or the surface speed under constantSurfaceSpeed; < 0 counter-clockwise
  double maxSpindleSpeed;
  double plungeFeed;
  double approachFeed;
  double engageFeed;
  double cutFeed;
  double retractFeed;
  double departFeed;
  double transferFeed;
  int32_t rapidTransfer;         // 1: transfer moves are output as rapid moves
  int32_t constantSurfaceSpeed;  // 1: surface speed, capped at maxSpindleSpeed
  int32_t feedPerRevolution;     // 1: per revolution, 0: per minute
  int32_t gap1;
  double auxFactor1;
  double auxFactor2;
  double auxFactor3;
  double auxFactor4;
  double auxValue3;
  char16_t auxText3[32];
  double auxValue4;
  double auxValue5;
  double auxValue6;
  int32_t auxInt;
  int32_t spindleDirection;  // 1: counter-clockwise
  double feedFactorPercent;  // below 1 taken as 100 by the operations
  double firstCutPercent;    // below 1 taken as 100 by the operations
  int32_t coolant;           // ToolCoolant
  unsigned char gap2[228];
  double defaultCutFeed;  // cutFeed as the defaults set it
};

static_assert(offsetof(ToolFeedsSpeeds_t, auxValue1) == 8);
static_assert(offsetof(ToolFeedsSpeeds_t, auxText1) == 16);
static_assert(offsetof(ToolFeedsSpeeds_t, auxValue2) == 80);
static_assert(offsetof(ToolFeedsSpeeds_t, auxText2) == 88);
static_assert(offsetof(ToolFeedsSpeeds_t, spindleSpeed) == 152);
static_assert(offsetof(ToolFeedsSpeeds_t, maxSpindleSpeed) == 160);
static_assert(offsetof(ToolFeedsSpeeds_t, plungeFeed) == 168);
static_assert(offsetof(ToolFeedsSpeeds_t, approachFeed) == 176);
static_assert(offsetof(ToolFeedsSpeeds_t, engageFeed) == 184);
static_assert(offsetof(ToolFeedsSpeeds_t, cutFeed) == 192);
static_assert(offsetof(ToolFeedsSpeeds_t, retractFeed) == 200);
static_assert(offsetof(ToolFeedsSpeeds_t, departFeed) == 208);
static_assert(offsetof(ToolFeedsSpeeds_t, transferFeed) == 216);
static_assert(offsetof(ToolFeedsSpeeds_t, rapidTransfer) == 224);
static_assert(offsetof(ToolFeedsSpeeds_t, constantSurfaceSpeed) == 228);
static_assert(offsetof(ToolFeedsSpeeds_t, feedPerRevolution) == 232);
static_assert(offsetof(ToolFeedsSpeeds_t, auxFactor1) == 240);
static_assert(offsetof(ToolFeedsSpeeds_t, auxFactor4) == 264);
static_assert(offsetof(ToolFeedsSpeeds_t, auxValue3) == 272);
static_assert(offsetof(ToolFeedsSpeeds_t, auxText3) == 280);
static_assert(offsetof(ToolFeedsSpeeds_t, auxValue4) == 344);
static_assert(offsetof(ToolFeedsSpeeds_t, auxValue5) == 352);
static_assert(offsetof(ToolFeedsSpeeds_t, auxValue6) == 360);
static_assert(offsetof(ToolFeedsSpeeds_t, auxInt) == 368);
static_assert(offsetof(ToolFeedsSpeeds_t, spindleDirection) == 372);
static_assert(offsetof(ToolFeedsSpeeds_t, feedFactorPercent) == 376);
static_assert(offsetof(ToolFeedsSpeeds_t, firstCutPercent) == 384);
static_assert(offsetof(ToolFeedsSpeeds_t, coolant) == 392);
static_assert(offsetof(ToolFeedsSpeeds_t, gap2) == 396);
static_assert(offsetof(ToolFeedsSpeeds_t, defaultCutFeed) == 624);
static_assert(sizeof(ToolFeedsSpeeds_t) == 632);

// The whole block zeroed, then the defaults of the family (0-3): feeds from
// the base feed F (50 for a non-zero unit flag, else 1000). An unknown family
// leaves the block zero. ERR_BAD_ARG for a null block.
ErrorKind ToolFeedsSpeedsDefaults(int32_t family, int32_t unitFlag, ToolFeedsSpeeds_t* out);
// 1 when the feeds, the spindle speed and direction, the transfer, surface
// speed and per-revolution switches and both feed percentages are equal
// (exactly; NaN never equals); 0 otherwise and when either block is null.
int ToolFeedsSpeedsEqual(const ToolFeedsSpeeds_t* a, const ToolFeedsSpeeds_t* b);
// The same without the two feed percentages.
int ToolFeedsSpeedsEqualNoFactors(const ToolFeedsSpeeds_t* a, const ToolFeedsSpeeds_t* b);

// ---- Tool wrapper ----------------------------------------------------------

struct Tool_t {
  int32_t family;         // ToolFamily
  double holderDiameter;  // 0 for turning tools
  double holderLength;
  Trace_t* holderProfile;  // owned; null without a holder size and for turning tools
  // Owned family record: MTool_t, DTool_t, TTool_t or CSpecificTool by family.
  void* record;
  ToolFeedsSpeeds_t feedsSpeeds;
};

// A tool list: a bslist whose nodes carry an owned wrapper each.
struct ToolListNode_t : BsListNode_t {
  Tool_t* tool;
};

// The family record, or null when the tool is null or of another family.
MTool_t* ToolMillRecord(const Tool_t* tool);
DTool_t* ToolDrillRecord(const Tool_t* tool);
TTool_t* ToolTurnRecord(const Tool_t* tool);
CSpecificTool* ToolSpecificRecord(const Tool_t* tool);

// A new wrapper around a family record that the caller hands over (kept by
// the caller on failure). ERR_BAD_ARG for a family above 3, ERR_EMPTY for a
// null record. Milling, hole-making and specific tools get the holder and
// its outline above the tool's total length; a turning tool has neither.
ErrorKind ToolCreate(int32_t family, void* record, double holderDiameter, double holderLength, Tool_t** out);
// A deep copy; each record copy takes a new change stamp. A specific tool
// other than a knife cannot be copied: ERR_BAD_ARG, nothing handed out. The
// holder outline's copy status is the result, and the copy is handed out
// once it exists.
ErrorKind ToolCopy(const Tool_t* source, Tool_t** out);
// Frees the record by family, the holder outline and the wrapper; clears the
// handle. ERR_BAD_ARG for a null handle.
ErrorKind ToolFree(Tool_t** tool);
// 1 when both tools are given, of one family, and their records compare
// equal by the family's own test. Holders and feeds take no part.
int ToolEqual(const Tool_t* a, const Tool_t* b);
// 1 for the form kinds (face, dovetail, lollipop, user-defined, fillet).
int ToolIsFormKind(const Tool_t* tool);
int32_t ToolGetCoolant(const Tool_t* tool);
// The left half of a rectangle in XZ from bottom to top, radius wide,
// corners doubled, each vertex with its edge's outward normal in auxDir0.
ErrorKind ToolHalfRectOutline(double bottom, double top, double radius, Trace_t** out);
// The holder outline: the left half of a rectangle in XZ from base up by
// length, corners doubled, each vertex with its edge's outward normal in
// auxDir0. A length or radius below kTolZero gives null and 0.
ErrorKind ToolHolderProfile(double base, double radius, double length, Trace_t** out);
// Builds the holder outline again from the holder values and the tool's
// total length (milling, hole-making and specific tools).
ErrorKind ToolRebuildHolderProfile(Tool_t* tool);
// The record's legacy upgrade, holder 3 x 4 radii and its outline; other
// families return their family code, with nothing changed.
ErrorKind ToolApplyLegacyDefaults(Tool_t* tool);
// One line describing the tool, cut to the buffer's capacity (units,
// terminator included); empty for a null tool and for specific tools.
void ToolDescribe(const Tool_t* tool, char16_t* buffer, size_t capacity);

ErrorKind ToolListFree(ToolListNode_t** list);
// Largest change stamp of the tools' records, -1 for an empty list.
int32_t ToolListMaxStamp(const ToolListNode_t* list);
// The binary tool list: an int32 count of the milling, hole-making and
// turning tools, then per tool its family tag and record (specific tools,
// holders and feeds are not stored). ERR_WRITE on a failed write.
ErrorKind ToolListWrite(FILE* file, const ToolListNode_t* list);
// Reads a list written with the given record version. Milling and
// hole-making records are kept only when their kind is among the first
// kindCount entries of kinds (all of them for null kinds). ERR_READ for a
// short count or tag or an unknown family tag; nothing is handed out on
// failure. A count below 1 leaves *out as it was; otherwise *out receives
// the list (null when nothing was kept).
ErrorKind ToolListRead(double version, FILE* file, const int32_t* kinds, int32_t kindCount, ToolListNode_t** out);
// A milling-only list with 8-bit texts (archive version 2.0).
ErrorKind ToolListReadMilling(FILE* file, const int32_t* kinds, int32_t kindCount, ToolListNode_t** out);

struct ToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using ToolPtr = std::unique_ptr<Tool_t, ToolDeleter>;

struct ToolListDeleter {
  void operator()(ToolListNode_t* l) const { ToolListFree(&l); }
};
using ToolListPtr = std::unique_ptr<ToolListNode_t, ToolListDeleter>;
