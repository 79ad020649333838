// The example post-processor definitions shipped in examples/, built in code
// and written with the definition writer, so that the files always match the
// writer of this version. Used by quenlow-example-definitions and by the
// posting tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "post/PostDefinition.h"
#include "post/qlw.h"

namespace quenlow_examples {

// Replaces the lines of a macro block.
inline void SetLines(PostLineList* list, std::initializer_list<const char16_t*> lines) {
  if (list == nullptr) return;
  const int n = ArrayPtrCount(list);
  for (int i = 0; i < n; ++i) std::free(ArrayPtrAt(list, i));
  ArrayPtrClear(list);
  for (const char16_t* l : lines) {
    const size_t len = UStrLength(l);
    auto* copy = static_cast<char16_t*>(std::malloc((len + 1) * sizeof(char16_t)));
    if (copy == nullptr) return;
    std::memcpy(copy, l, (len + 1) * sizeof(char16_t));
    if (ArrayPtrAdd(copy, list) != 0) std::free(copy);
  }
}

inline void SetText(char16_t* field, const char16_t* text) { UStrCopyBounded(field, POST_TEXT_SIZE, text); }
inline void SetChar(char16_t* field, const char16_t* text) { UStrCopyBounded(field, POST_CHAR_SIZE, text); }

// Settings both examples share: metric output, numbered blocks N10, N20 ...,
// comments in parentheses, feed and spindle appended to the motion blocks.
inline void SetCommonMill(PostDefinition_t* d) {
  QlwSetDefaults(d);
  d->Version = QLW_CURRENT_VERSION;
  PostGeneralSection_t& g = d->General;
  g.UseSequencNo = 1;
  SetText(g.PrefixLetter, u"N");
  g.Increment = 10;
  g.SequenceStartNo = 10;
  g.ShowLeadingZeros = 0;
  g.Mode = 0;
  g.Units = 1;
  g.ModalGCode = 1;
  g.ModalXYZ = 1;
  g.ModalFeedrate = 1;
  g.ModalSpindle = 1;
  g.Delimiter = 1;
  SetChar(g.EndBlockCharacter, u"");
  g.CommentOutput = 1;
  SetText(g.CommentStartChar, u"(");
  SetText(g.CommentEndChar, u")");
  g.CommentSequenceMode = 0;
  g.XYZShowLeadingZeros = 1;

  PostMotionSection_t& m = d->Motion;
  SetText(m.LinearMotionCode, u"G01");
  SetText(m.RapidMotionCode, u"G00");
  m.NumOfDecimalPlaces = 3;
  m.ShowMotionTrailingZeros = 0;
  SetText(m.LinearBlock, u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]");
  SetLines(m.RapidBlock, {u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]"});

  PostFeedrateSection_t& f = d->Feedrate;
  SetText(f.Code, u"F");
  SetText(f.Block, u"F[FEEDRATE]");
  f.OutputPlace = 1;
  f.NumOfDecimalPlaces = 1;
  f.ShowTrailingZeros = 0;
  f.LowValue = 1.0;
  f.HighValue = 10000.0;

  PostSpindleSection_t& s = d->Spindle;
  SetText(s.Block, u"S[SPINDLE_SPD] [SPINDLE_ARC]");
  s.NumOfDecimalPlaces = 0;
  s.LowValue = 10.0;
  s.HighValue = 12000.0;

  PostMiscSection_t& x = d->Misc;
  SetText(x.CoolantMist, u"M07");
  SetText(x.CoolantFlood, u"M08");
  SetText(x.CoolantOn, u"M08");
  SetText(x.CoolantOff, u"M09");
  SetText(x.CoolantThru, u"M08");
  SetText(x.CoolantTap, u"M08");
}

// The arc and helix codes both example controls understand: G02 and G03 in
// G17, G18 and G19, the centre as I, J, K from the start, written each time.
inline void SetArcCodes(PostDefinition_t* d) {
  PostCircleSection_t& c = d->Circle;
  SetText(c.ClockwiseArcCode, u"G02");
  SetText(c.CClockwiseArcCode, u"G03");
  SetText(c.XYPlaneCode, u"G17");
  SetText(c.ZXPlaneCode, u"G18");
  SetText(c.YZPlaneCode, u"G19");
  c.ArcCenterCoordinate = 1;
  c.Format = 1;
  c.Modal = 0;
  PostHelixSpiralSection_t& h = d->HelixSpiral;
  SetText(h.ClockwiseArcCodeHelix, u"G02");
  SetText(h.CClockwiseArcCodeHelix, u"G03");
}

// One hole cycle: its code, and its block as both example controls write
// it, G98 with the hole, depth and clearance, `extra` words, then the feed
// (the cycle's feed, or the variable `feed` names).
inline void SetHoleCycle(PostLineList* list, const char16_t* code, char16_t* codeField, const char16_t* extra,
                         const char16_t* feed = u"CYCL_IPM") {
  SetText(codeField, code);
  const std::u16string line =
      std::u16string(u"[SEQ_PRECHAR][SEQNUM] G98 [G_CODE] [NEXT_X] [NEXT_Y] Z[CYCL_Z-DEPTH] R[CYCL_Z+CLEAR]") + extra +
      u" F[" + feed + u"]";
  SetLines(list, {line.c_str()});
}

// The drilling cycles (plain, with dwell, deep) and the cycle end, with
// dwells of two decimals.
inline void SetDrillCycles(PostDefinition_t* d) {
  PostCyclesSection_t& y = d->Cycles;
  SetHoleCycle(y.DrillNoDwellCode, u"G81", y.DrillNoDwell, u"");
  SetHoleCycle(y.DrillDwellCode, u"G82", y.DrillDwell, u" P[CYCL_DWELL]");
  SetHoleCycle(y.DeepCode, u"G83", y.Deep, u" Q[CYCL_INCR]");
  SetText(y.CycleOff, u"G80");
  SetLines(y.CycleOffCode, {u"[SEQ_PRECHAR][SEQNUM] [G_CODE]"});
  y.NumOfDecimalPlacesForDwell = 2;
}

// Arc, helix, cycle and rotary blocks both example controls understand
// (G17/G18/G19 with I, J, K; G81 to G89 with G98; A words).
inline void SetArcsCyclesRotary(PostDefinition_t* d) {
  SetArcCodes(d);
  SetDrillCycles(d);
  PostCircleSection_t& c = d->Circle;
  SetLines(c.BlockXY, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][NEXT_I][DELIMITER][NEXT_J]"});
  SetLines(c.BlockZX, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][NEXT_I][DELIMITER][NEXT_K]"});
  SetLines(c.BlockYZ, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][NEXT_J][DELIMITER][NEXT_K]"});
  PostHelixSpiralSection_t& h = d->HelixSpiral;
  SetLines(h.BlockXYHelix, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][NEXT_I][DELIMITER][NEXT_J]"});
  SetLines(h.BlockZXHelix, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][NEXT_I][DELIMITER][NEXT_K]"});
  SetLines(h.BlockYZHelix, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][NEXT_J][DELIMITER][NEXT_K]"});
  PostCyclesSection_t& y = d->Cycles;
  SetHoleCycle(y.BreakChipCode, u"G73", y.BreakChip, u" Q[CYCL_INCR]");
  // A tap advances one thread per turn: its feed is the thread value of the
  // cycle times the spindle speed (a tapping cycle of a CL file names no
  // feed of its own).
  SetHoleCycle(y.TapCWCode, u"G84", y.TapClockwise, u"", u"CYCL_IPR");
  SetHoleCycle(y.BoreDragNoDwellCode, u"G85", y.BoreDragNoDwell, u"");
  SetHoleCycle(y.BoreDragDwellCode, u"G89", y.BoreDragDwell, u" P[CYCL_DWELL]");
  SetHoleCycle(y.BoreNoDragNDNOCode, u"G86", y.BoreNoDragNoDwellNoOrient, u"");
  PostAxisMotionSection_t& g = d->AxisMotion;
  SetText(g.Aaxis, u"A");
  SetText(g.Baxis, u"B");
  SetText(g.Caxis, u"C");
  g.NumOfDecimalPlaces = 3;
  g.ShowTrailingZeros = 0;
  // The secondary rotary words are kept only by five-axis moves; written after
  // a plain space, they leave no second delimiter behind when they are not.
  SetLines(g.LinearBlock, {u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][ROTATION_AXIS][ANGLE]"
                           u" [ROTATION_AXIS_SECONDARY][ANGLE_SECONDARY]"});
  SetLines(g.RapidBlock, {u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][ROTATION_AXIS][ANGLE]"
                          u" [ROTATION_AXIS_SECONDARY][ANGLE_SECONDARY]"});
}

// The four-axis feed move names its feed: without it the move would run at
// whatever F the control had last, a tap cycle's for example.
inline void SetRotaryFeed(PostDefinition_t* d) {
  SetLines(d->AxisMotion.LinearBlock,
           {u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][ROTATION_AXIS][ANGLE]"
            u" [ROTATION_AXIS_SECONDARY][ANGLE_SECONDARY][DELIMITER][FEEDRATE_CODE][ROTATION_FEEDVALUE]"});
}

// A rotary set-up indexes the table at rapid: axis words alone, without a
// motion code, are refused by the controls. Five-axis set-ups (ROT5AXIS) turn
// both axes, four-axis ones (ROT4AXIS) the first.
inline void SetRotarySetup(PostDefinition_t* d) {
  SetLines(d->Setup.Setup0Block,
           {u"[RAPID][DELIMITER][ROTATION_AXIS][ANGLE] [ROTATION_AXIS_SECONDARY][ANGLE_SECONDARY]"});
  SetLines(d->Setup.Setup1Block, {u"[RAPID][DELIMITER][ROTATION_AXIS][ANGLE]"});
}

// Cutter radius compensation with the diameter register of the loaded tool.
inline void SetCutterCompensation(PostDefinition_t* d) {
  SetLines(d->ToolChange.CutComLeft, {u"[SEQ_PRECHAR][SEQNUM] G41 D[TOOL_ADJST_REG]"});
  SetLines(d->ToolChange.CutComRight, {u"[SEQ_PRECHAR][SEQNUM] G42 D[TOOL_ADJST_REG]"});
  SetLines(d->ToolChange.CutComOff, {u"[SEQ_PRECHAR][SEQNUM] G40"});
}

// A Fanuc-style milling control: program number, spindle and coolant off and
// G28 return before a tool change, G43 tool length compensation, M30 at the end.
inline void BuildFanucMill(PostDefinition_t* d) {
  SetCommonMill(d);
  SetArcsCyclesRotary(d);
  SetRotaryFeed(d);
  SetRotarySetup(d);
  SetCutterCompensation(d);
  SetText(d->Spindle.ClockwiseRotationCode, u"M03");
  SetText(d->Spindle.CClockwiseRotationCode, u"M04");
  SetText(d->Spindle.OffCode, u"M05");
  SetLines(d->StartupProgramCode, {u"%", u"O1000", u"[SEQ_PRECHAR][SEQNUM] G21 G17 G40 G49 G80 G90"});
  SetLines(d->ToolChange.FirstMacro,
           {u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M06", u"[SEQ_PRECHAR][SEQNUM] G43 H[TOOL_NUM]"});
  SetLines(d->ToolChange.Macro,
           {u"[SEQ_PRECHAR][SEQNUM] M05", u"[SEQ_PRECHAR][SEQNUM] M09", u"[SEQ_PRECHAR][SEQNUM] G91 G28 Z0.",
            u"[SEQ_PRECHAR][SEQNUM] G90", u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M06",
            u"[SEQ_PRECHAR][SEQNUM] G43 H[TOOL_NUM]"});
  SetLines(d->EndProgramCode,
           {u"[SEQ_PRECHAR][SEQNUM] M05", u"[SEQ_PRECHAR][SEQNUM] M09",
            u"[SEQ_PRECHAR][SEQNUM] G91 G28 Z0.", u"[SEQ_PRECHAR][SEQNUM] M30", u"%"});
}

// LinuxCNC's spindle and coolant codes, without leading zeros.
inline void SetLinuxCncCodes(PostDefinition_t* d) {
  SetText(d->Spindle.ClockwiseRotationCode, u"M3");
  SetText(d->Spindle.CClockwiseRotationCode, u"M4");
  SetText(d->Spindle.OffCode, u"M5");
  SetText(d->Misc.CoolantMist, u"M7");
  SetText(d->Misc.CoolantFlood, u"M8");
  SetText(d->Misc.CoolantOn, u"M8");
  SetText(d->Misc.CoolantOff, u"M9");
  SetText(d->Misc.CoolantThru, u"M8");
  SetText(d->Misc.CoolantTap, u"M8");
}

// A LinuxCNC mill: four decimals, M6 tool change with G43, M2 at the end.
inline void BuildLinuxCnc(PostDefinition_t* d) {
  SetCommonMill(d);
  SetArcsCyclesRotary(d);
  SetRotaryFeed(d);
  SetRotarySetup(d);
  SetCutterCompensation(d);
  d->Motion.NumOfDecimalPlaces = 4;
  // LinuxCNC turns a helix P times, counting the last part turn as one: the
  // end point gives the remainder and P the turns begun. P must be a whole
  // number; the control rounds the turn count up with its own FUP.
  PostHelixSpiralSection_t& h = d->HelixSpiral;
  SetLines(h.BlockXYHelix, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]"
                            u"[DELIMITER][NEXT_I][DELIMITER][NEXT_J][DELIMITER]P[FUP[[HELIX_NUM_REV]]]"});
  SetLines(h.BlockZXHelix, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]"
                            u"[DELIMITER][NEXT_I][DELIMITER][NEXT_K][DELIMITER]P[FUP[[HELIX_NUM_REV]]]"});
  SetLines(h.BlockYZHelix, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]"
                            u"[DELIMITER][NEXT_J][DELIMITER][NEXT_K][DELIMITER]P[FUP[[HELIX_NUM_REV]]]"});
  SetLinuxCncCodes(d);
  SetLines(d->StartupProgramCode, {u"(POSTED BY QUENLOW FOR LINUXCNC)", u"G21 G17 G40 G49 G80 G90 G94",
                                   u"G64 P0.01"});
  SetLines(d->ToolChange.FirstMacro,
           {u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M6", u"[SEQ_PRECHAR][SEQNUM] G43 H[TOOL_NUM]"});
  SetLines(d->ToolChange.Macro,
           {u"[SEQ_PRECHAR][SEQNUM] M5", u"[SEQ_PRECHAR][SEQNUM] M9",
            u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M6", u"[SEQ_PRECHAR][SEQNUM] G43 H[TOOL_NUM]"});
  SetLines(d->EndProgramCode, {u"[SEQ_PRECHAR][SEQNUM] M5", u"[SEQ_PRECHAR][SEQNUM] M9",
                               u"[SEQ_PRECHAR][SEQNUM] M2"});
}

// A LinuxCNC lathe: the XZ plane with X written as a diameter (G7, the
// Motion section's X scale 2), four decimals, T<n> M6 G43 tool changes, M2 at
// the end. Moves carry X and Z only. Arcs are G2/G3 in G18 with I and K from
// the start: with unequal axis scales the engine writes the centre offsets as
// radius lengths, and LinuxCNC reads I as a radius length in G7 too.
inline void BuildLinuxCncLathe(PostDefinition_t* d) {
  SetCommonMill(d);
  SetArcCodes(d);
  SetText(d->Motion.LinearMotionCode, u"G1");
  SetText(d->Motion.RapidMotionCode, u"G0");
  d->Motion.NumOfDecimalPlaces = 4;
  d->Motion.ScaleFactorX = 2.0;
  SetText(d->Motion.LinearBlock, u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Z]");
  SetLines(d->Motion.RapidBlock, {u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Z]"});
  PostCircleSection_t& c = d->Circle;
  SetText(c.ClockwiseArcCode, u"G2");
  SetText(c.CClockwiseArcCode, u"G3");
  SetLines(c.BlockZX, {u"[CIR_PLANE][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Z][DELIMITER][NEXT_I][DELIMITER][NEXT_K]"});
  SetLinuxCncCodes(d);
  SetLines(d->StartupProgramCode, {u"(POSTED BY QUENLOW FOR A LINUXCNC LATHE)", u"G18 G7 G21 G90 G40 G94"});
  SetLines(d->ToolChange.FirstMacro, {u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M6 G43"});
  SetLines(d->ToolChange.Macro,
           {u"[SEQ_PRECHAR][SEQNUM] M5", u"[SEQ_PRECHAR][SEQNUM] M9", u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M6 G43"});
  SetLines(d->EndProgramCode, {u"[SEQ_PRECHAR][SEQNUM] M5", u"[SEQ_PRECHAR][SEQNUM] M9",
                               u"[SEQ_PRECHAR][SEQNUM] M2"});
}

}  // namespace quenlow_examples
