// Commands, tool change and machine-state blocks.
//
// PostHandleCommand parses the post words of a COMMAND record (LOADTL,
// TLDATA, SPINDL, COOLNT, CUTTER, MODE, PPRINT, MOPNM, PARTNM, PARTNO,
// DIAMODE, FOFFSET, TEMPRE) and stores them in the variables; the blocks that
// depend on them (tool change macro, spindle, coolant, comment, work offset,
// temperature, cutter compensation, machine control) are written by the
// emitters below at the moments the run chooses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cls/CLS.h"
#include "post/PostDefinition.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"

struct Array_t;

// A record this engine does not post: the listing says so under the
// record's echo ("\t\tError: <what> not posted: <reason>", or "Warning"),
// and the error or warning count grows. reason may be null.
void PostReportNotPosted(FILE* listing, const char* what, bool error, const char* reason);

// Handles one COMMAND record; then writes the comment block. A LOADTL
// first writes a tool change still due (with its spindle and coolant), so
// that no tool change is lost to the next one. 1.
int PostHandleCommand(Array_t* toolNumbers, int* toolChanges, const ClsCommand_t* command,
                      PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing,
                      uint8_t* forceCoordinates);

// The blocks the run offers before every move are mostly not due: whether
// one is due is tested inline, the block written out of line. Each test
// reads one or two entries, which a caller that offers the blocks on many
// moves may find once (the slots stay while the session is open, and none
// of these entries is ever a pending value).

// "[TOOL_NUM]" when a tool change can be due: null without
// "FLG_TLCHANGETIMES".
inline const TabEntry_t* PostToolChangeEntry() {
  return PostSessionSlot(TABSLOT_FLG_TLCHANGETIMES) != nullptr ? PostSessionSlot(TABSLOT_TOOL_NUM) : nullptr;
}
inline bool PostToolChangeDue(const TabEntry_t* tool) { return tool != nullptr && tool->Info == TAB_INFO_DUE; }
inline bool PostSpindleBlockDue(const TabEntry_t* spindle) {
  return spindle != nullptr && spindle->Info == TAB_INFO_DUE;
}
// "COOLANT_MODE" 3: the coolant code waits for the next move.
inline bool PostCoolantBlockDue(const TabEntry_t* mode) { return mode != nullptr && mode->IntValue == 3; }

// The tool change macro (first tool or later tools) when "[TOOL_NUM]" is due,
// and a coolant code waiting for it. Returns the number of lines written.
int PostEmitDueToolChange(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
inline int PostEmitToolChange(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (!PostToolChangeDue(PostToolChangeEntry())) return 0;
  return PostEmitDueToolChange(def, tab, program, listing);
}
int PostEmitFirstToolMacro(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
int PostEmitToolMacro(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// "[SPINDLE_BLK]" when it is due (spindle the entry of its slot).
void PostEmitDueSpindleBlock(TabEntry_t* spindle, PostDefinition_t* def, Tab_t** tab, FILE* program,
                             FILE* listing);
inline void PostEmitSpindleBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* s = PostSessionSlot(TABSLOT_SPINDLE_BLK);
  if (def == nullptr || !PostSpindleBlockDue(s)) return;
  PostEmitDueSpindleBlock(s, def, tab, program, listing);
}
// The coolant code when "[COOLANT_MODE]" says it waits for the next move (3).
void PostEmitDueCoolantBlock(TabEntry_t* mode, PostDefinition_t* def, Tab_t** tab, FILE* program,
                             FILE* listing);
inline void PostEmitCoolantBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* mode = PostSessionSlot(TABSLOT_COOLANT_MODE);
  if (def == nullptr || !PostCoolantBlockDue(mode)) return;
  PostEmitDueCoolantBlock(mode, def, tab, program, listing);
}
void PostEmitComment(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitPartInfo(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitWorkOffset(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitTemperatureBlocks(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitCutterComp(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                        FILE* listing);
void PostEmitMachineControl(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab,
                            FILE* program, FILE* listing);

// FOFFSET in the main pass: offset number, forced coordinates and the offset
// block. 0.
int PostHandleWorkOffset(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                         FILE* listing, uint8_t* forceCoordinates);
// FOFFSET in the first pass: the offset number only. 0.
int PostSetWorkOffset(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab);

void PostSetToolName(const char16_t* name);
void PostSetNextToolName(const char16_t* name);

// EXTRUSION record: a positive amount becomes "[EXTRUSION]" and makes the
// extrusion block due; 0 or less marks it written. 0 when "[EXTRUSION]" is
// not registered, else 1.
int PostSetExtrusion(const ClsExtrusion_t* extrusion, PostDefinition_t* def);
// Tool-change point: echoed to the listing and set as "[TOOL_CHG_PT_X]" ...
void PostSetToolChangePoint(const Vec3_t* point, PostDefinition_t* def, FILE* listing);
// Stock box: "[STOCK_MIN_X]" ... "[STOCK_LENGTH_Z]" in the coordinate format.
void PostSetStockBox(const double minimum[3], const double maximum[3], PostDefinition_t* def);
// "[TIME_STAMP]" = the local time.
void PostSetTimeStamp();
