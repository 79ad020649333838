// Command records of the posting engine.
//
// While posting, the words of a CL COMMAND record (COOLNT, CUTTER, FEDSET,
// LOADTL, MODE, SPINDL, TEMPRE, TLDATA and the name commands) are parsed into
// these small value records, which the variable setters of QlwTabUtil then
// turn into variable values. The records are plain values made on the
// caller's stack; each field's default member initializer is the value the
// record holds before parsing, so `PostCoolantCmd_t cmd{};` is a record
// ready to be filled. The parsers belong to the posting engine's command
// module; this header only fixes the layouts and their codes.
#pragma once

#include <cstdint>

enum : int {
  POST_CMD_TEXT_SIZE = 1024,  // a name or comment text, terminator included
  POST_CMD_UNIT_SIZE = 32,    // the unit word of a FEDSET command, terminator included
};

// Timing words shared by COOLNT, LOADTL and MODE.
enum : int32_t {
  POST_CMD_TIMING_NEXT = 7,
  POST_CMD_TIMING_NOW = 8,
};

// COOLNT kinds.
enum : int32_t {
  POST_COOLANT_NONE = 0,
  POST_COOLANT_MIST = 1,
  POST_COOLANT_FLOOD = 2,
  POST_COOLANT_THRU = 3,  // THRU or THROUGH
  POST_COOLANT_TAP = 4,
  POST_COOLANT_ON = 5,
  POST_COOLANT_OFF = 6,
};

struct PostCoolantCmd_t {
  int32_t Mode = POST_COOLANT_NONE;
  // A coolant command without a timing word takes effect at once.
  int32_t Timing = POST_CMD_TIMING_NOW;
  double Value = 0.0;  // a number given as the first word
};

// CUTTER/d, r, e, f, a, b, h: the values in the order the record keeps them.
struct PostCutterCmd_t {
  double Radius = 0.0;        // half of the first value (the diameter)
  double CornerRadius = 0.0;  // second value
  double Value3 = 0.0;
  double Value4 = 0.0;
  double Value6 = 0.0;
  double Value5 = 0.0;
  double Length = 0.0;  // seventh value, read as the tool length
  double Unused = 0.0;  // not set by the parser
};

struct PostFeedSetCmd_t {
  double Plunge = 0.0;
  double Approach = 0.0;
  double Engage = 0.0;
  double Cut = 0.0;
  double Retract = 0.0;
  double Depart = 0.0;
  double Transfer = 0.0;
  int32_t Reserved = 0;  // not set by the parser
  char16_t Unit[POST_CMD_UNIT_SIZE] = {};
};

enum : int32_t {
  POST_LOADTL_COMP_ON = 1,
  POST_LOADTL_COMP_OFF = 2,
  POST_LOADTL_AUTOMATIC = 2,
  POST_LOADTL_MANUAL = 1,
};

struct PostLoadToolCmd_t {
  int32_t ToolNumber = 0;
  double Length = 0.0;         // after LENGTH
  int32_t AdjustRegister = 0;  // after ADJUST
  int32_t Compensation = POST_LOADTL_COMP_ON;
  int32_t Timing = POST_CMD_TIMING_NEXT;
  int32_t Manual = POST_LOADTL_AUTOMATIC;
  double Radius = 0.0;          // after RADIUS
  double PreviousRadius = 0.0;  // the radius a later RADIUS replaced
  // The tool number is below 0, not a whole number, or beyond an int: no
  // control has such a tool, and none is put in its place.
  int32_t NumberRefused = 0;
};

// MODE/UNIT,n: n is 1 for inch data and 4 for millimetre data.
enum : int32_t {
  POST_MODE_UNIT_INCH = 1,
  POST_MODE_UNIT_MM = 4,
};

struct PostModeCmd_t {
  int32_t Value = 0;
  int32_t Timing = POST_CMD_TIMING_NEXT;
};

// PARTNO, PARTNM and MOPNM texts of a posting run.
struct PostNamesCmd_t {
  char16_t PartNumber[POST_CMD_TEXT_SIZE] = {};
  char16_t PartName[POST_CMD_TEXT_SIZE] = {};
  char16_t MopName[POST_CMD_TEXT_SIZE] = {};
};

// A PPRINT or MOPNM comment is a plain char16_t[POST_CMD_TEXT_SIZE] text.

enum : int32_t {
  POST_SPINDLE_MODE_RPM = 7,
  POST_SPINDLE_MODE_SURFACE = 8,         // CSS, SFM
  POST_SPINDLE_MODE_SURFACE_METRIC = 9,  // SMM
  POST_SPINDLE_ON = 1,
  POST_SPINDLE_OFF = 2,
  POST_SPINDLE_LOCK = 3,
  POST_SPINDLE_CLW = 5,
  POST_SPINDLE_CCLW = 6,
  POST_SPINDLE_KIND_RPM = 10,
  POST_SPINDLE_KIND_CSS = 11,
};

struct PostSpindleCmd_t {
  int32_t SpeedMode = POST_SPINDLE_MODE_RPM;
  int32_t State = POST_SPINDLE_ON;
  double LockValue = 0.0;  // after LOCK
  double OffValue = 0.0;   // after OFF
  double Speed = 0.0;
  double MaxSpeed = 0.0;  // after MAXRPM; the speed when none is given
  int32_t Direction = POST_SPINDLE_CLW;
  double DirectionValue = 0.0;  // after CLW or CCLW
  double Range = 0.0;           // after RANGE
  int32_t SpeedKind = POST_SPINDLE_KIND_RPM;
};

enum : int32_t {
  POST_TEMPERATURE_SET = 1,
  POST_TEMPERATURE_WAIT = 2,
  POST_TEMPERATURE_BED = 1,
  POST_TEMPERATURE_EXTRUDER = 2,
};

struct PostTemperatureCmd_t {
  double Temperature = 0.0;
  int32_t Action = 0;
  int32_t Target = 0;
};

// TLDATA/v1, flutes, adjust, cutcom, zoffset.
struct PostToolDataCmd_t {
  int32_t Value1 = 0;
  int32_t NumFlutes = 0;
  int32_t AdjustRegister = 0;
  int32_t CutComRegister = 0;
  double ZOffset = 0.0;
};
