// Canned cycles of the posting engine: drilling, tapping, boring and
// turning thread cycles.
//
// A CYCLE record switches a hole cycle on (with its depth, clearance, feed,
// dwell and step values) or off; the GOTO records that follow are the
// cycle's hole positions, for each of which PostEmitCyclePoint writes the
// cycle's block lines. With CYCLES_Optimize the look-ahead shortens a hole
// that repeats the current cycle to CYCLES_OptCycleCoordBlk. A THREAD record
// consumes the records of its thread cycle itself. The cycle state lives in
// the variable "CYCL_TYPE": 0 no cycle, 1 to 29, 38 and 39 the hole cycles,
// 31 to 33 the thread cycles, 30 cycle end pending.
//
// A cycle the definition cannot express is never posted as if it were
// ordinary moves without a word: a record that is no known cycle and a
// thread cycle without a code write a line to the listing and count an
// error; a cycle whose code text is empty counts a warning.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>

#include "cls/CLS.h"
#include "post/PostDefinition.h"
#include "post/PostEnv.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"

enum : int32_t {
  POST_CYCLE_NONE = 0,
  POST_CYCLE_OFF_PENDING = 30,
  POST_CYCLE_THREAD_AUTOMATIC = 31,
  POST_CYCLE_THREAD_BOX = 32,
  POST_CYCLE_THREAD_SINGLE = 33,
};

// The "CYCL_TYPE" of a CYCLE record (the kind of its row in the cycle table
// of cls/ClsCycles.h), or 0 when
// the record is no cycle. *code and *lines (may be null) receive the code
// text and the block lines of the definition.
int32_t PostCycleType(const ClsCycle_t* cycle, const PostDefinition_t* def, const char16_t** code,
                      PostLineList** lines);
// The block lines of a "CYCL_TYPE" (hole, thread and machine-control
// cycles), or null for an unknown type.
PostLineList* PostCycleLines(int32_t type, const PostDefinition_t* def);
// The code text (POST_TEXT_SIZE units) and the block lines a definition keeps
// for row `row` of the cycle table (kClsCycles); null for a row outside it.
const char16_t* PostCycleCodeText(const PostDefinition_t* def, int32_t row);
char16_t* PostCycleCodeText(PostDefinition_t* def, int32_t row);
PostLineList* PostCycleRowLines(const PostDefinition_t* def, int32_t row);

// CYCLE record: 1; -1 when "CYCL_TYPE" is not registered; -2 for a record
// that is not a cycle; -3 for a cycle without a code text. *cycleActive
// (may be null) is 1 while a cycle is on. listing may be null.
int PostSetCycle(const ClsCycle_t* cycle, PostDefinition_t* def, FILE* listing, int* cycleActive);

// The cycle's block lines at the current hole position: -1 + the number of
// lines written; -1 when no cycle is active or the countersink variables are
// not registered; -2 for an unknown "CYCL_TYPE" or a cycle whose block has no
// line (reported in the listing and counted as an error: the hole is not
// drilled). repeat: the hole repeats the current cycle point (optimised output).
// A hole cycle's lines are written with "[G_CODE]" = "[CYCL_CODE]", whatever
// a RAPID between the holes left in it.
// It is offered on every move, mostly by one that leaves the heights as they
// were with no cycle selected: that move is told inline, the rest is done
// out of line.
bool PostCyclePointQuiet(const PostDefinition_t* def);
int PostEmitDueCyclePoint(int repeat, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
inline int PostEmitCyclePoint(int repeat, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def != nullptr && PostCyclePointQuiet(def)) return -1;
  return PostEmitDueCyclePoint(repeat, def, tab, program, listing);
}

// Moves posted one after another with nothing else posted between them (a
// run's plain moves) leave the cycle's values and the definition as they
// were: what PostCyclePointQuiet found for one of them holds for the next,
// but for Z, until a height settles, a cycle point is computed or a cycle is
// selected or reset (each counts in g_postCycleQuietChanges). The caller
// keeps one PostQuietMoves_t for such a stretch of moves and starts a new
// one after anything else; PostQuietMovesAgain is then PostCyclePointQuiet.
struct PostQuietMoves_t {
  uint64_t changes = ~uint64_t{0};  // g_postCycleQuietChanges when proved; all ones: not proved
  uint64_t z = 0;                   // the bits of the Z the heights were made from
  const TabEntry_t* next = nullptr;  // "[NEXT_Z]"'s entry (may be null)
};
inline uint64_t g_postCycleQuietChanges = 0;
bool PostQuietMovesProve(PostQuietMoves_t* quiet, const PostDefinition_t* def);
inline bool PostQuietMovesAgain(PostQuietMoves_t* quiet, const PostDefinition_t* def) {
  if (quiet->changes != g_postCycleQuietChanges) return PostQuietMovesProve(quiet, def);
  TabSettle(quiet->next);
  return std::bit_cast<uint64_t>(quiet->next != nullptr ? quiet->next->DoubleValue : 0.0) == quiet->z;
}

// CYCLES_Optimize look-ahead over the document's record list: 0 when the
// next hole repeats the current cycle point (the records passed over are
// released), -1 otherwise (the list is as it was). settings (may be null)
// gives the Z conventions of the moves for comparing hole depths.
int PostCycleLookAhead(PostDefinition_t* def, ClsDocument_t* doc, const PostEnvSettings_t* settings = nullptr);

// Cycle end when "CYCL_TYPE" is 30: "[G_CODE]" = CYCLES_CycleOff, the lines
// of CYCLES_CycleOffCode, then the reset. Returns the lines written.
int PostEmitCycleOff(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
// "[G_CODE]" = CYCLES_CycleOff and the reset without writing: "CYCL_TYPE" 0,
// "[G_CODE]" and "BEF_URMODE" "[LINEAR]", the feed due again, and no motion
// code remembered as written (the next one is written again). 0.
int PostResetCycle(PostDefinition_t* def, Tab_t** tab);

// What a thread cycle needs of the run to set and write its moves.
struct PostThreadContext_t {
  int* listingLine;                    // the run's listing line counter (may be null)
  int* notFirstMotion;                 // the run's not-first-motion flag (may be null)
  const uint8_t* force;                // the session's ForceCoordinates (may be null)
  const PostEnvSettings_t* settings;   // the run's environment settings (may be null)
};

// THREAD record: sets the thread variables and posts the cycle's records,
// taking them off the document. 1; -2 for a thread kind the definition
// cannot express (reported in the listing, counted as an error; its records
// are consumed without output); -3 for an empty code text. The caller then
// resets the cycle (PostResetCycle).
int PostSetThreadCycle(const PostThreadContext_t* context, ClsDocument_t* doc, const ClsThread_t* thread,
                       PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// Text filters. PostFilterCycleRepeat keeps the sequence words and the X and
// Y words of a cycle line. PostStripFeedWords turns a text holding "[FEEDRATE]"
// or "[FEEDRATE_BLK]" into its other bracketed names alone.
void PostFilterCycleRepeat(char16_t* text);
void PostStripFeedWords(char16_t* text);
