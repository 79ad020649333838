// Commands, tool change and machine-state blocks (see PostMachine.h).
#include "post/internal/PostMachine.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/UStr.h"
#include "base/array.h"
#include "base/tol.h"
#include "cls/ClsPrint.h"
#include "post/internal/PostCommand.h"
#include "post/internal/PostEmit.h"
#include "post/PostMove.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"

namespace {

TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

bool Is(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

// The offset number after "ON" (up to the newline), or -1 when none follows.
// The minor text is split at "," and newline.
struct WorkOffsetWords {
  int on = 0;
  int off = 0;
  int number = 0;
  int hasNumber = 0;
};

WorkOffsetWords ReadWorkOffset(const char16_t* minor) {
  WorkOffsetWords w;
  if (minor == nullptr) return w;
  std::u16string_view text(minor);
  size_t i = 0;
  bool afterOn = false;
  while (i <= text.size()) {
    size_t end = text.find_first_of(u",\n", i);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view piece = PostCmdWord(text.substr(i, end - i));
    if (!piece.empty()) {
      if (piece == u"OFF") {
        w.off = 1;
      } else if (piece == u"ON") {
        w.on = 1;
        afterOn = true;
      } else if (afterOn && !w.hasNumber) {
        char16_t buf[64];
        size_t n = piece.size() < 63 ? piece.size() : 63;
        piece.copy(buf, n);
        buf[n] = 0;
        w.number = UStrToInt(buf);
        w.hasNumber = 1;
      }
    }
    i = end + 1;
  }
  return w;
}

int EmitBlockOfSlot(int slot, PostDefinition_t* def, int32_t kind, Tab_t** tab, FILE* program,
                    FILE* listing) {
  TabEntry_t* e = Slot(slot);
  if (e == nullptr || e->ValueText[0] == 0) return 0;
  // The value is the block: copy it, the buffer is rewritten by the emitter.
  char16_t line[POST_LINE_SIZE];
  UStrCopyBounded(line, POST_LINE_SIZE, e->ValueText);
  return PostEmitBlock(line, def, kind, tab, program, listing);
}

int EmitMacro(PostLineList* lines, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (lines == nullptr) return 0;
  int written = 0;
  const int n = ArrayPtrCount(lines);
  for (int i = 0; i < n; ++i) {
    const auto* l = static_cast<const char16_t*>(ArrayPtrAt(lines, i));
    if (l == nullptr || l[0] == 0) continue;
    written += PostEmitText(l, def, POST_BLOCK_PLAIN, tab, program, listing);
  }
  return written;
}

// Post words this engine acts on, here or in the run and the cycle builder
// (CYCLE/ON and THREAD/END end look-aheads), and the words our own CL writer
// describes the machine and the set-up with, which the document carries.
constexpr const char16_t* kKnownWords[] = {
    u"LOADTL", u"TLDATA",  u"SPINDL", u"COOLNT",  u"CUTTER", u"MODE",   u"PPRINT",   u"MOPNM",
    u"PARTNM", u"DIAMODE", u"PARTNO", u"FOFFSET", u"TEMPRE", u"CUTCOM", u"MACHCTRL", u"INVTFEED",
    u"CYCLE",  u"THREAD",  u"MSYS",   u"MACHINE", u"ROTCTR", u"ROTAXS", u"SETUP",    u"SETUPTYPE"};

bool KnownWord(std::u16string_view word) {
  for (const char16_t* k : kKnownWords) {
    if (word == k) return true;
  }
  return false;
}

void AppendNarrow(std::string* out, const char16_t* text) {
  for (; text != nullptr && *text != 0; ++text) out->push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
}

// A command no block is written for would be lost without a word: the listing
// names it and the warning count grows. Post words are upper case; a word
// that is one this engine acts on in upper case ("loadtl") is an error, as
// the tool change, spindle or coolant it gives would be missing from the
// program.
void ReportUnknownWord(const ClsCommand_t* command, FILE* listing) {
  std::u16string upper(command->major);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  const bool error = upper != command->major && KnownWord(upper);
  if (listing != nullptr) {
    std::string line = error ? "\t\tError: " : "\t\tWarning: ";
    AppendNarrow(&line, command->major);
    line += "/";
    AppendNarrow(&line, command->minor);
    line += error ? " not posted: post words are upper case (" : " not posted: unknown post word";
    if (error) {
      AppendNarrow(&line, upper.c_str());
      line += ")";
    }
    line += "\n";
    std::fputs(line.c_str(), listing);
  }
  if (TabEntry_t* w = Slot(error ? TABSLOT_TRANS_ERROR : TABSLOT_TRANS_WARNING)) TabSetInt(w, w->IntValue + 1);
}

}  // namespace

void PostReportNotPosted(FILE* listing, const char* what, bool error, const char* reason) {
  if (listing != nullptr) {
    std::fprintf(listing, "\t\t%s: %s not posted%s%s\n", error ? "Error" : "Warning", what,
                 reason != nullptr ? ": " : "", reason != nullptr ? reason : "");
  }
  if (TabEntry_t* e = Slot(error ? TABSLOT_TRANS_ERROR : TABSLOT_TRANS_WARNING)) TabSetInt(e, e->IntValue + 1);
}

namespace {

// What a command handler works on.
struct CommandContext {
  Array_t* toolNumbers;
  int* toolChanges;
  const ClsCommand_t* command;
  PostDefinition_t* def;
  Tab_t** tabp;
  uint8_t* forceCoordinates;
  FILE* program;
  FILE* listing;
  const char16_t* Minor() const { return command->minor; }
  Tab_t* TabOf() const { return *tabp; }
};

void LoadTool(const CommandContext& c) {
  PostLoadToolCmd_t cmd;
  PostCmdInitLoadTool(&cmd);
  PostCmdParseLoadTool(c.Minor(), &cmd);
  if (cmd.NumberRefused != 0) {
    // The first pass left it out of the tool list as well.
    PostReportNotPosted(c.listing, "LOADTL", true, "a tool number must be a whole number from 0 up");
    return;
  }
  // A tool change still waiting for a move is written before this one takes
  // its place, with the spindle and coolant due for it, as a move would have
  // written them: every tool change reaches the program, also in a file of
  // tool changes without moves.
  if (PostToolChangeDue(PostToolChangeEntry())) {
    PostEmitDueToolChange(c.def, c.tabp, c.program, c.listing);
    PostEmitSpindleBlock(c.def, c.tabp, c.program, c.listing);
    PostEmitCoolantBlock(c.def, c.tabp, c.program, c.listing);
  }
  QlwTabUtilUpdateVariables(c.def, QLW_UPDATE_TOOL_CHANGE, c.tabp);
  int counter = 0;
  QlwTabUtilSetToolNumbers(c.def->ToolChange.Use2DigitFormat, c.toolNumbers,
                           c.toolChanges != nullptr ? c.toolChanges : &counter, &cmd, c.TabOf());
  if (c.forceCoordinates != nullptr) *c.forceCoordinates = 1;
  if (TabEntry_t* s = Slot(TABSLOT_SPINDLE_BLK)) s->Info = TAB_INFO_DUE;
}

void ToolData(const CommandContext& c) {
  PostToolDataCmd_t cmd;
  PostCmdInitToolData(&cmd);
  PostCmdParseToolData(c.Minor(), &cmd);
  QlwTabUtilSetToolRegisters(c.def->ToolChange.Use2DigitFormat, &cmd, c.TabOf());
}

// The spindle block is due when the direction code changed, or always when
// the spindle words are not modal.
void SpindleCodeChanged(bool changed, const PostDefinition_t* def) {
  TabEntry_t* block = Slot(TABSLOT_SPINDLE_BLK);
  if (block != nullptr && (changed || def->General.ModalSpindle == 0)) block->Info = TAB_INFO_DUE;
}

// SPINDL/OFF: the spindle block stops the spindle: the off code takes the
// place of the direction code until the next SPINDL names a direction again.
// The entry's number keeps the direction that ran, for SPINDL/ON.
void SpindleOff(TabEntry_t* arc, const PostDefinition_t* def) {
  if (arc == nullptr || def->Spindle.OffCode[0] == 0) return;
  const bool changed = !Is(arc->ValueText, def->Spindle.OffCode);
  if (changed) {
    arc->IntValue =
        Is(arc->ValueText, def->Spindle.CClockwiseRotationCode) ? POST_SPINDLE_CCLW : POST_SPINDLE_CLW;
    TabSetText(arc, def->Spindle.OffCode);
  }
  SpindleCodeChanged(changed, def);
}

// SPINDL/ON without a speed restarts the spindle at the last programmed
// speed, in the direction it named or the one that ran before.
void SpindleRestart(TabEntry_t* arc, int direction, bool namesDirection, const PostDefinition_t* def) {
  if (arc == nullptr) return;
  if (!namesDirection) {
    if (def->Spindle.OffCode[0] != 0 && Is(arc->ValueText, def->Spindle.OffCode)) {
      direction = arc->IntValue == POST_SPINDLE_CCLW ? POST_SPINDLE_CCLW : POST_SPINDLE_CLW;
    } else {
      direction =
          Is(arc->ValueText, def->Spindle.CClockwiseRotationCode) ? POST_SPINDLE_CCLW : POST_SPINDLE_CLW;
    }
  }
  const char16_t* code =
      direction == POST_SPINDLE_CCLW ? def->Spindle.CClockwiseRotationCode : def->Spindle.ClockwiseRotationCode;
  const bool changed = !Is(arc->ValueText, code);
  if (changed) TabSetText(arc, code);
  SpindleCodeChanged(changed, def);
}

void Spindle(const CommandContext& c) {
  PostSpindleCmd_t cmd;
  PostCmdInitSpindle(&cmd);
  cmd.Direction = 0;  // tells whether the command names a direction
  PostCmdParseSpindle(c.Minor(), &cmd);
  const bool namesDirection = cmd.Direction != 0;
  if (!namesDirection) cmd.Direction = POST_SPINDLE_CLW;
  // SPINDL/OFF and SPINDL/LOCK name no speed: setting one would clamp 0 to
  // the lowest speed and count two warnings for a command that changes none.
  const bool noSpeed = cmd.Speed == 0.0;
  if (cmd.State == POST_SPINDLE_OFF) {
    SpindleOff(Slot(TABSLOT_SPINDLE_ARC), c.def);
  } else if (cmd.State == POST_SPINDLE_ON && noSpeed) {
    SpindleRestart(Slot(TABSLOT_SPINDLE_ARC), cmd.Direction, namesDirection, c.def);
  } else if (!(cmd.State == POST_SPINDLE_LOCK && noSpeed)) {
    QlwTabUtilSetSpindleSpeed(c.def, &cmd, c.TabOf());
  }
}

void Coolant(const CommandContext& c) {
  PostCoolantCmd_t cmd;
  PostCmdInitCoolant(&cmd);
  PostCmdParseCoolant(c.Minor(), &cmd);
  QlwTabUtilSetCoolantCode(c.def, &cmd, c.TabOf());
}

void Cutter(const CommandContext& c) {
  PostCutterCmd_t cmd;
  PostCmdInitCutter(&cmd);
  PostCmdParseCutter(c.Minor(), &cmd);
  QlwTabUtilSetToolSize(&cmd, c.TabOf());
}

void Mode(const CommandContext& c) {
  PostModeCmd_t cmd;
  PostCmdInitMode(&cmd);
  PostCmdParseMode(c.Minor(), &cmd);
  QlwTabUtilSetUnitScale(c.def, &cmd, c.TabOf());
}

// The comment of a command; a comment cut to the program's line length is
// named.
void Comment(const CommandContext& c) {
  char16_t comment[POST_CMD_TEXT_SIZE];
  PostCmdSetComment(c.Minor(), comment);
  if (QlwTabUtilSetComment(c.def, comment, c.TabOf()) == 2) {
    char what[64];
    std::snprintf(what, sizeof what, "comment beyond %zu characters a line", QLW_PROGRAM_LINE_MAX);
    PostReportNotPosted(c.listing, what, false, "the control reads no longer lines; the comment is cut there");
  }
}


void OperationName(const CommandContext& c) {
  PostNamesCmd_t names;
  PostCmdInitNames(&names);
  PostCmdSetMopName(c.Minor(), &names);
  QlwTabUtilSetMopName(&names, c.TabOf());
  Comment(c);
}

void PartName(const CommandContext& c) {
  PostNamesCmd_t names;
  PostCmdInitNames(&names);
  PostCmdSetPartName(c.Minor(), &names);
  QlwTabUtilSetPartName(&names, c.TabOf());
  QlwTabUtilSetProjectFileName(&names, c.TabOf());
}

// Diameter mode: X is written as a diameter, keeping the sign of its scale.
void DiameterMode(const CommandContext& c) {
  c.def->Motion.ScaleFactorX = c.def->Motion.ScaleFactorX < 0.0 ? -2.0 : 2.0;
}

void PartNumber(const CommandContext& c) {
  PostNamesCmd_t names;
  PostCmdInitNames(&names);
  PostCmdSetPartNumber(c.Minor(), &names);
  QlwTabUtilSetPartNumber(names.PartNumber, c.TabOf());
}

void WorkOffset(const CommandContext& c) { PostSetWorkOffset(c.command, c.def, c.tabp); }

void Temperature(const CommandContext& c) {
  PostTemperatureCmd_t cmd;
  PostCmdInitTemperature(&cmd);
  PostCmdParseTemperature(c.Minor(), &cmd);
  QlwTabUtilSetTemperature(c.def, &cmd, c.TabOf());
}

struct CommandHandler {
  const char16_t* word;
  void (*handle)(const CommandContext& c);
};

// The post words a command sets variables for.
constexpr CommandHandler kCommandHandlers[] = {
    {u"LOADTL", LoadTool},      {u"TLDATA", ToolData},       {u"SPINDL", Spindle},    {u"COOLNT", Coolant},
    {u"CUTTER", Cutter},        {u"MODE", Mode},             {u"PPRINT", Comment},    {u"MOPNM", OperationName},
    {u"PARTNM", PartName},      {u"DIAMODE", DiameterMode},  {u"PARTNO", PartNumber}, {u"FOFFSET", WorkOffset},
    {u"TEMPRE", Temperature},
};

}  // namespace

int PostHandleCommand(Array_t* toolNumbers, int* toolChanges, const ClsCommand_t* command,
                      PostDefinition_t* def, Tab_t** tabp, FILE* program, FILE* listing,
                      uint8_t* forceCoordinates) {
  if (command == nullptr || def == nullptr || tabp == nullptr || *tabp == nullptr) return 1;
  const CommandContext context{toolNumbers, toolChanges, command, def, tabp, forceCoordinates, program, listing};
  const CommandHandler* handler = nullptr;
  for (const CommandHandler& h : kCommandHandlers) {
    if (Is(command->major, h.word)) {
      handler = &h;
      break;
    }
  }
  if (handler != nullptr) {
    handler->handle(context);
  } else if (!KnownWord(command->major)) {
    ReportUnknownWord(command, listing);
  }
  // The comment block goes to the listing too, so that the listing shows
  // every line the program got.
  PostEmitComment(def, tabp, program, listing);
  return 1;
}

int PostEmitFirstToolMacro(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* flag = Slot(TABSLOT_FLG_TLCHANGETIMES);
  TabEntry_t* tool = Slot(TABSLOT_TOOL_NUM);
  if (def == nullptr || flag == nullptr || tool == nullptr || tool->Info != TAB_INFO_DUE ||
      flag->IntValue != 1) {
    return 0;
  }
  int written = EmitMacro(def->ToolChange.FirstMacro, def, tab, program, listing);
  tool->Info = TAB_INFO_WRITTEN;
  return written;
}

int PostEmitToolMacro(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* flag = Slot(TABSLOT_FLG_TLCHANGETIMES);
  TabEntry_t* tool = Slot(TABSLOT_TOOL_NUM);
  if (def == nullptr || flag == nullptr || tool == nullptr || tool->Info != TAB_INFO_DUE ||
      flag->IntValue == 1) {
    return 0;
  }
  int written = EmitMacro(def->ToolChange.Macro, def, tab, program, listing);
  tool->Info = TAB_INFO_WRITTEN;
  return written;
}

int PostEmitDueToolChange(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  int written = PostEmitFirstToolMacro(def, tab, program, listing);
  written += PostEmitToolMacro(def, tab, program, listing);
  TabEntry_t* mode = Slot(TABSLOT_COOLANT_MODE);
  if (written > 0 && mode != nullptr && mode->IntValue == 2) {
    TabSetInt(mode, 1);
    PostEmitText(u"[CLNT_CODE]", def, PostKindSeq(def), tab, program, listing);
  }
  return written;
}

void PostEmitDueSpindleBlock(TabEntry_t* spindle, PostDefinition_t* def, Tab_t** tab, FILE* program,
                             FILE* listing) {
  spindle->Info = TAB_INFO_WRITTEN;
  PostEmitText(u"[SPINDLE_BLK]", def, PostKindEob(def), tab, program, listing);
}

void PostEmitDueCoolantBlock(TabEntry_t* mode, PostDefinition_t* def, Tab_t** tab, FILE* program,
                             FILE* listing) {
  TabSetInt(mode, 0);
  EmitBlockOfSlot(TABSLOT_CLNT_CODE, def, PostKindEob(def), tab, program, listing);
}

void PostEmitComment(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* c = Slot(TABSLOT_COMMENT);
  if (def == nullptr || c == nullptr || def->General.CommentOutput == 0 || c->ValueText[0] == 0) return;
  const int32_t kind = def->General.CommentSequenceMode != 0 ? POST_BLOCK_SEQ : POST_BLOCK_PLAIN;
  EmitBlockOfSlot(TABSLOT_COMMENT, def, kind, tab, program, listing);
  TabSetText(c, u"");
}

void PostEmitPartInfo(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return;
  const int32_t kind = def->General.CommentSequenceMode != 0 ? POST_BLOCK_SEQ : POST_BLOCK_PLAIN;
  if (TabEntry_t* name = Slot(TABSLOT_PARTNAME)) {
    if (name->ValueText[0] != 0) {
      EmitBlockOfSlot(TABSLOT_PARTNAME, def, kind, tab, program, listing);
      TabSetText(name, u"");
    }
  }
  // The part number becomes a text when PARTNO sets it: "0" is none.
  if (TabEntry_t* num = Slot(TABSLOT_PARTNUM)) {
    if (num->ValueText[0] != 0 && !Is(num->ValueText, u"0")) {
      EmitBlockOfSlot(TABSLOT_PARTNUM, def, kind, tab, program, listing);
    }
  }
}

void PostEmitWorkOffset(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr || Slot(TABSLOT_WORK_OFFSET_PREFIX) == nullptr) return;
  PostEmitText(u"[WORK_OFFSET_PREFIX][WORK_OFFSET_NUM]", def, PostKindEob(def), tab, program, listing);
}

void PostEmitTemperatureBlocks(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return;
  for (int slot : {static_cast<int>(TABSLOT_TEMPERATURE_SET_BLK), static_cast<int>(TABSLOT_TEMPERATURE_WAIT_BLK)}) {
    TabEntry_t* e = Slot(slot);
    if (e == nullptr || e->Info != TAB_INFO_DUE) continue;
    e->Info = TAB_INFO_WRITTEN;
    EmitBlockOfSlot(slot, def, PostKindEob(def), tab, program, listing);
  }
}

void PostEmitCutterComp(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                        FILE* listing) {
  if (command == nullptr || def == nullptr) return;
  // The side is the first word: "CUTCOM/LEFT,XYPLAN" compensates to the left
  // as "CUTCOM/LEFT" does.
  const std::u16string_view minor(command->minor);
  const std::u16string_view side = PostCmdWord(minor.substr(0, minor.find(u',')));
  PostLineList* lines = def->ToolChange.CutComOff;
  const char* name = "CUTCOM/OFF";
  if (side == u"LEFT") lines = def->ToolChange.CutComLeft, name = "CUTCOM/LEFT";
  if (side == u"RIGHT") lines = def->ToolChange.CutComRight, name = "CUTCOM/RIGHT";
  if (!PostLinesHaveText(lines)) {
    // The control would cut the uncompensated path without a word.
    PostReportNotPosted(listing, name, false, "the definition has no block for it");
    return;
  }
  PostEmitLines(lines, def, POST_BLOCK_EOB, tab, program, listing);
}

void PostEmitMachineControl(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab,
                            FILE* program, FILE* listing) {
  if (command == nullptr || def == nullptr) return;
  PostLineList* lists[4] = {def->Cycles.MachControlCycle1Code, def->Cycles.MachControlCycle2Code,
                            def->Cycles.MachControlCycle3Code, def->Cycles.MachControlCycle4Code};
  const int n = UStrToInt(command->minor);
  if (n >= 0 && n <= 3) PostEmitLines(lists[n], def, POST_BLOCK_EOB, tab, program, listing);
}

int PostHandleWorkOffset(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                         FILE* listing, uint8_t* forceCoordinates) {
  if (command == nullptr || def == nullptr) return 0;
  WorkOffsetWords w = ReadWorkOffset(command->minor);
  TabEntry_t* num = Slot(TABSLOT_WORK_OFFSET_NUM);
  if (w.off) {
    if (num != nullptr) TabSetInt(num, 0);
  } else if (w.on) {
    if (forceCoordinates != nullptr) *forceCoordinates = 1;
    if (w.hasNumber) {
      if (num != nullptr) TabSetInt(num, w.number);
      if (Slot(TABSLOT_WORK_OFFSET_PREFIX) != nullptr) PostEmitWorkOffset(def, tab, program, listing);
    }
  }
  return 0;
}

int PostSetWorkOffset(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab) {
  (void)tab;
  if (command == nullptr || def == nullptr) return 0;
  WorkOffsetWords w = ReadWorkOffset(command->minor);
  TabEntry_t* num = Slot(TABSLOT_WORK_OFFSET_NUM);
  if (num == nullptr) return 0;
  if (w.off) {
    TabSetInt(num, 0);
  } else if (w.on && w.hasNumber) {
    TabSetInt(num, w.number);
  }
  return 0;
}

void PostSetToolName(const char16_t* name) {
  if (name == nullptr || name[0] == 0) return;
  if (TabEntry_t* e = Slot(TABSLOT_TOOL_NAME)) TabSetText(e, name);
}

void PostSetNextToolName(const char16_t* name) {
  if (TabEntry_t* e = Slot(TABSLOT_NEXT_TOOL_NAME)) TabSetText(e, name != nullptr ? name : u"");
}

int PostSetExtrusion(const ClsExtrusion_t* extrusion, PostDefinition_t* def) {
  TabEntry_t* amount = Slot(TABSLOT_EXTRUSION);
  if (amount == nullptr || extrusion == nullptr || def == nullptr) return 0;
  TabEntry_t* block = Slot(TABSLOT_EXTRUSION_BLK);
  if (extrusion->values[0] > 0.0) {
    const int nd = def->Extrusion.NumOfDecimalPlaces;
    TabSetDoubleFormatted(amount, MathRoundDecimals(extrusion->values[0], nd), nd, 0, nd, 0);
    if (block != nullptr) block->Info = TAB_INFO_DUE;
  } else if (block != nullptr) {
    block->Info = TAB_INFO_WRITTEN;
  }
  return 1;
}

namespace {

double UnitScale() {
  TabEntry_t* units = Slot(TABSLOT_SCALE_FOR_UNITS);
  return units != nullptr ? units->DoubleValue : 1.0;
}

}  // namespace

void PostSetToolChangePoint(const Vec3_t* point, PostDefinition_t* def, FILE* listing) {
  if (point == nullptr || def == nullptr) return;
  ClsPrintToolChangePoint(point->x, point->y, point->z, listing);
  const double u = UnitScale();
  const int nd = def->Motion.NumOfDecimalPlaces;
  PostSetCoordinate(Slot(TABSLOT_TOOL_CHG_PT_X), MathRoundDecimals(point->x * def->Motion.ScaleFactorX * u, nd), def);
  PostSetCoordinate(Slot(TABSLOT_TOOL_CHG_PT_Y), MathRoundDecimals(point->y * def->Motion.ScaleFactorY * u, nd), def);
  PostSetCoordinate(Slot(TABSLOT_TOOL_CHG_PT_Z), MathRoundDecimals(point->z * def->Motion.ScaleFactorZ * u, nd), def);
}

void PostSetStockBox(const double minimum[3], const double maximum[3], PostDefinition_t* def) {
  if (minimum == nullptr || maximum == nullptr || def == nullptr) return;
  const double u = UnitScale();
  const int nd = def->Motion.NumOfDecimalPlaces;
  const int kMin[3] = {TABSLOT_STOCK_MIN_X, TABSLOT_STOCK_MIN_Y, TABSLOT_STOCK_MIN_Z};
  const int kMax[3] = {TABSLOT_STOCK_MAX_X, TABSLOT_STOCK_MAX_Y, TABSLOT_STOCK_MAX_Z};
  const int kLength[3] = {TABSLOT_STOCK_LENGTH_X, TABSLOT_STOCK_LENGTH_Y, TABSLOT_STOCK_LENGTH_Z};
  for (int a = 0; a < 3; ++a) {
    PostSetCoordinate(Slot(kMin[a]), MathRoundDecimals(minimum[a] * u, nd), def);
    PostSetCoordinate(Slot(kMax[a]), MathRoundDecimals(maximum[a] * u, nd), def);
    PostSetCoordinate(Slot(kLength[a]), MathRoundDecimals((maximum[a] - minimum[a]) * u, nd), def);
  }
}

void PostSetTimeStamp() {
  TabEntry_t* e = Slot(TABSLOT_TIME_STAMP);
  if (e == nullptr) return;
  char16_t text[256];
  PostFormatTimeStamp(text, 256);
  TabSetText(e, text);
}
