// CL documents and their records.
//
// A CL document (ClsDocument_t) is the in-memory toolpath of one machining
// operation: a header (name, tool, cutter values, the MSYS work frame) and an
// ordered, circular list of typed records (CLSToolOp_t). Every record begins
// with the BsListNode_t links and owns a payload block whose layout depends
// on its type (the Cls*_t records below); a MARKER keeps its marker code in
// the payload slot instead.
//
// Ownership: a document owns its record list, its pool of released record
// nodes and, through them, every payload; a CYCLE payload owns its nested
// document. A new node is made in one block with room for its type's payload
// right behind it (payloadRoom bytes), so a record costs one allocation; a
// reused node whose room is too small for its new type gets a payload block
// of its own. Released records go to the document's pool (first in, first out)
// and ClsNewRecord reuses them, so rebuilding a toolpath after ClsClear
// allocates no list nodes until it outgrows the former path.
//
// Walking the records of a document:
//   CLSToolOp_t* r = doc->records;
//   if (r != nullptr) do { ...; r = ClsNext(r); } while (r != doc->records);
#pragma once

#include <cstdint>

#include "base/bslist.h"
#include "base/error.h"
#include "base/vec.h"

struct ClsDocument_t;

enum ClsRecordType : int32_t {
  CLS_REC_RAPID = 1,
  CLS_REC_FEDRAT = 2,
  CLS_REC_GOTO = 3,
  CLS_REC_CIRCLE = 4,
  CLS_REC_PAINT = 5,
  CLS_REC_COMMAND = 6,
  CLS_REC_CYCLE = 7,
  CLS_REC_MARKER = 8,
  CLS_REC_ROTABL = 9,
  CLS_REC_GOTO_AXIS = 10,
  CLS_REC_HELIX = 11,
  CLS_REC_SPIRAL = 12,
  CLS_REC_HPARMS = 13,
  CLS_REC_SPARMS = 14,
  CLS_REC_ROTABL_TEXT = 15,
  CLS_REC_RESERVED_16 = 16,
  CLS_REC_FEDSET = 17,
  CLS_REC_STKBOX = 18,
  CLS_REC_TLCHPT = 19,
  CLS_REC_DWELL = 20,
  CLS_REC_THREAD = 21,
  CLS_REC_ROTAXIS = 22,
  CLS_REC_GOTO_MULTIAXIS = 23,
  CLS_REC_EXTRUSION = 24,
  CLS_REC_FEED_CHANGE = 25,
};

// Record flags.
enum : int32_t {
  CLS_FLAG_NO_STATUS = 0x2,  // the record carries no valid status code
  CLS_FLAG_LIFTED = 0x4,
  CLS_FLAG_SPLIT = 0x10,  // inserted at a crossing point
};

// moveFlags of a linear move: the position of a canned cycle, not a traverse.
constexpr int32_t CLS_MOVEFLAG_CYCLE_POINT = 2;
// status bit set by the simulation on a colliding move.
constexpr int32_t CLS_STATUS_COLLISION = 1;
// Types 3, 10 and 23: the linear moves.
constexpr uint32_t CLS_LINEAR_MASK = 0x800408u;

// Capacities of the text fields, terminator included.
constexpr int kClsNameCapacity = 256;
constexpr int kClsToolNameCapacity = 32;
constexpr int kClsUnitCapacity = 10;
constexpr int kClsWordCapacity = 32;
constexpr int kClsMinorCapacity = 1024;
constexpr int kClsPaintTextCapacity = 12;
constexpr int kClsShortWordCapacity = 8;

// Slots of ClsDocument_t::cutter.
enum : int {
  CLS_CUTTER_RADIUS = 0,
  CLS_CUTTER_CORNER_RADIUS = 1,
  CLS_CUTTER_BOTTOM_ANGLE = 2,  // first further value of the tool
  CLS_CUTTER_SIDE_ANGLE = 3,    // second further value of the tool
  CLS_CUTTER_HEIGHT = 4,
  CLS_CUTTER_COUNT = 6,
};

// ---- Payloads, one per record type ------------------------------------------

// FEDRAT (2) and FEDSET (17).
struct ClsFedrat_t {
  double value;
  int32_t kind;  // FEDSET: 1 PLUNGE ... 7 TRANSFER (ClsFedsetKind); FEDRAT: 0
  char16_t unit[kClsUnitCapacity];
};
enum ClsFedsetKind : int32_t {
  CLS_FEDSET_PLUNGE = 1,
  CLS_FEDSET_APPROACH = 2,
  CLS_FEDSET_ENGAGE = 3,
  CLS_FEDSET_CUT = 4,
  CLS_FEDSET_RETRACT = 5,
  CLS_FEDSET_DEPART = 6,
  CLS_FEDSET_TRANSFER = 7,
};

// GOTO (3).
struct ClsGoto_t {
  Vec3_t point;
  int32_t moveFlags;
  int32_t status;
};

// CIRCLE (4), HPARMS (13), SPARMS (14): the arc from the linear move before
// the record to the next linear move after it.
struct ClsCircle_t {
  Vec3_t centre;
  Vec3_t axis;
  double radius;
  double extra;
  int32_t status;
};

// PAINT (5).
struct ClsPaint_t {
  char16_t word[kClsWordCapacity];
  int32_t value;
  char16_t text[kClsPaintTextCapacity];
};

// COMMAND (6): major word and the parameter text after the "/". Both texts
// sit in one block the record owns, each at its own length (the capacities
// above are their limits, terminator included), so a short statement costs
// a few bytes, not the largest text it could hold. They are never null: a
// fresh record's texts are the shared empty text. Set them through
// ClsSetCommandTexts.
struct ClsCommand_t {
  const char16_t* major;
  const char16_t* minor;
};

// CYCLE (7). code and variant as cls/ClsCycles.h names them (ClsCycleCode:
// drill, tap, bore, back bore, 0 CYCLE/OFF, -1 an unknown cycle word).
struct ClsCycle_t {
  int32_t code;
  int32_t variant;
  int32_t tapKind;
  double depth;
  double tpi;
  double feed;
  double clearance;
  double increment;
  double dwell;
  double orient;
  int32_t onFlag;  // 1 for a hole cycle, 0 for CYCLE/OFF
  double csinkAngle;
  double csinkDiameter;
  ClsDocument_t* nested;  // owned; the cycle's moves at its hole, or null
  int32_t status;
};

// ROTABL (9).
struct ClsRotabl_t {
  int32_t axis;  // 0 A, 1 B, 2 C
  Vec3_t point;
  int32_t absolute;   // 1 ABS, 0 INC
  int32_t clockwise;  // 1 CLW, 0 CCLW
  double angle;       // degrees
};

// GOTO with tool axis (10).
struct ClsGotoAxis_t {
  Vec3_t point;
  int32_t moveFlags;
  int32_t status;
  Vec3_t axis;
};

// HELIX (11): lead and total depth; SPIRAL (12): lead and total length. Each
// turns the CIRCLE after it into a helical or spiral move.
struct ClsHelix_t {
  double lead;
  double total;
};

// ROTABL line of a text CL file (15), and the unused type 16.
struct ClsRotablText_t {
  char16_t axisWord[kClsShortWordCapacity];
  char16_t secondWord[kClsShortWordCapacity];
  double angle;  // degrees
  char16_t directionWord[kClsShortWordCapacity];
  double feed;
};

// STKBOX (18): the six values in the order of the statement.
struct ClsStkbox_t {
  double values[6];
};

// TLCHPT (19).
struct ClsToolChangePoint_t {
  Vec3_t point;
};

// DWELL (20).
struct ClsDwell_t {
  double time;
  double second;
};

// THREAD (21): turning thread cycle.
struct ClsThread_t {
  int32_t mode;       // 0 automatic, 1 box cycle, 2 single block, 3 double block
  int32_t side;       // 0 outside, 1 inside
  int32_t direction;  // 0 counter-clockwise, 1 clockwise
  int32_t hand;       // 1 right-hand, -1 left-hand
  int32_t infeedType;
  int32_t finishCuts;
  double pitch;
  double angle;
  double majorDiameter;
  double minorDiameter;
  double depth;
  double length;
  double taper;
  double pullOut;
  double firstCutDepth;
  double finishStock;
  double minimumDepth;
  double finishZ;
};

// ROTAXIS (22).
struct ClsRotAxis_t {
  int32_t secondary;  // 0 one rotary axis, 1 primary and secondary
  char16_t primaryName[kClsShortWordCapacity];
  double primaryAngle;
  char16_t primaryDirection[kClsShortWordCapacity];  // "CLW" or "CCLW"
  char16_t secondaryName[kClsShortWordCapacity];
  double secondaryAngle;
  char16_t secondaryDirection[kClsShortWordCapacity];
  int32_t status;
};

// Multi-axis GOTO (23). Angles are radians in kernel-built records and
// degrees when read from GOTO4AX/GOTO5AX statements. A direction is +1
// counter-clockwise, -1 clockwise, anything else undetermined.
struct ClsGotoMultiAxis_t {
  Vec3_t point;
  int32_t moveFlags;
  int32_t status;
  Vec3_t axis;
  double angle1;
  int32_t direction1;
  double angle2;
  int32_t direction2;
  double otherAngle1;
  double otherAngle2;
  Vec3_t solvedPoint;
  Vec3_t solvedAxis;
};

// EXTRUSION (24): values[0] is the amount of material to extrude.
struct ClsExtrusion_t {
  double values[4];
};

// FEED CHANGE (25): 1.0 restores the programmed feed.
struct ClsFeedChange_t {
  double factor;
};

// ---- Records and documents --------------------------------------------------

struct CLSToolOp_t : BsListNode_t {
  int32_t type;  // ClsRecordType; 0 once ClsFreeRecord released the node (one pooled with its payload keeps it)
  union {
    void* payload;   // owned payload block of the type, or null
    int32_t marker;  // MARKER: its ClsMarkerKind code
  };
  int32_t flags;
  int32_t payloadRoom;  // bytes of payload room behind the node (its own block), 0 for none
};

// The payload room behind a node (payloadRoom bytes).
inline void* ClsPayloadRoom(CLSToolOp_t* r) { return reinterpret_cast<char*>(r) + sizeof(CLSToolOp_t); }
// Releases what the payload slot owns (a CYCLE's nested document, a
// COMMAND's texts, a payload block of its own) and empties the slot.
void ClsReleasePayload(CLSToolOp_t* r);

struct ClsDocument_t {
  int32_t id;     // state id from MopNextId at creation and at every clear
  int32_t stamp;  // change stamp, 0 in a new document
  char16_t name[kClsNameCapacity];
  char16_t toolName[kClsToolNameCapacity];
  double cutter[CLS_CUTTER_COUNT];
  Vec3_t origin;  // MSYS frame
  Mat3_t axes;
  CLSToolOp_t* records;  // head of the record list, null when empty
  CLSToolOp_t* pool;     // head of the released nodes, null when empty
  Vec3_t rotaryAxis;     // rotary axis of a wrapped path, zero otherwise
  Vec3_t rotaryPoint;
};

inline CLSToolOp_t* ClsNext(const CLSToolOp_t* r) { return static_cast<CLSToolOp_t*>(r->next); }
inline CLSToolOp_t* ClsPrev(const CLSToolOp_t* r) { return static_cast<CLSToolOp_t*>(r->prev); }
// 1 for GOTO, GOTO with axis and multi-axis GOTO.
inline int32_t ClsIsLinearType(int32_t type) {
  return type >= 0 && type < 32 && ((CLS_LINEAR_MASK >> type) & 1u) != 0 ? 1 : 0;
}
// Linear moves and CIRCLE.
inline int32_t ClsIsMotionType(int32_t type) { return ClsIsLinearType(type) || type == CLS_REC_CIRCLE ? 1 : 0; }
// The point of a linear move (the three types share the leading point).
inline const Vec3_t* ClsMovePoint(const CLSToolOp_t* r) { return static_cast<const Vec3_t*>(r->payload); }

// Links a detached record (from ClsNewRecord) at the tail of the record list.
ErrorKind ClsAppendRecord(ClsDocument_t* doc, CLSToolOp_t* record);
// Takes the first record off the record list (left linked to itself) into
// *record; -9 when the list is empty. Give it back with ClsFreeRecord.
ErrorKind ClsTakeFirstRecord(ClsDocument_t* doc, CLSToolOp_t** record);

// Bytes of a type's payload; 0 for RAPID, MARKER and unknown codes.
int32_t ClsPayloadSize(int32_t type);

// Replaces a COMMAND's texts (null reads as empty), each cut to its capacity.
// On failure (-7 out of memory, -2 null command) the texts stay as they were.
ErrorKind ClsSetCommandTexts(ClsCommand_t* command, const char16_t* major, const char16_t* minor);

// An empty document in *doc: an existing one is cleared and kept, else a new
// zero-filled one is made. Either way it gets a fresh id. -7 out of memory.
ErrorKind ClsCreate(ClsDocument_t** doc);
// Frees records, pool and document; *doc becomes null. -2 for a null address.
ErrorKind ClsDestroy(ClsDocument_t** doc);
// Every record to the pool (payload released), fresh id; the header stays.
ErrorKind ClsClear(ClsDocument_t* doc);
// Deep copy of source into *target (an existing target is cleared first and
// keeps its rotary axis; a null target gets a new document). The target takes
// the source's id and stamp.
ErrorKind ClsCopy(const ClsDocument_t* source, ClsDocument_t** target);
// A detached record of the type with a zero-filled payload, from the
// document's pool when it has one. -7 out of memory.
ErrorKind ClsNewRecord(int32_t type, ClsDocument_t* doc, CLSToolOp_t** result);
// Copies type, flags and payload of source into target, made by ClsNewRecord
// with the same type; a CYCLE's nested document is deep-copied.
ErrorKind ClsCopyRecord(const CLSToolOp_t* source, CLSToolOp_t* target);
// Releases an unlinked record into the document's pool; *record becomes null.
ErrorKind ClsFreeRecord(ClsDocument_t* doc, CLSToolOp_t** record);
// Frees every record of a list (record list or pool) outright.
ErrorKind ClsFreeRecordList(CLSToolOp_t** head);
// Frees one detached record outright; *record becomes null.
void ClsFreeRecordAndNode(CLSToolOp_t** record);
// Moves the records strictly between a and b into the pool, payloads kept,
// never past the end of the record list. *result = a.
ErrorKind ClsRecycleBefore(CLSToolOp_t* a, CLSToolOp_t* b, ClsDocument_t* doc, CLSToolOp_t** result);
// Moves the records from a (included) up to b into the pool, payloads kept;
// b goes too unless it is a linear move. *result is b when it stays, else the
// record that followed it. A walk that meets the head of the record list
// stops there (the head never moves) with *result = a.
ErrorKind ClsRecycleThrough(CLSToolOp_t* a, CLSToolOp_t* b, ClsDocument_t* doc, CLSToolOp_t** result);
