// The variable registry, its well-known slots, and the variable updates.
//
// The registry fills a variable table (Tab.h) with every variable a block
// template of a post-processor definition may name, gives each its initial
// value, and records a pointer to each variable's entry in a fixed slot, so
// that the posting engine reaches a variable by index instead of by name.
// The editor registers the 197 definition variables; posting registers them
// and then the posting engine's run-time variables, 225 in all.
//
// The updates keep the values in step with the definition and the CL data:
// QlwTabUtilUpdateVariables resets or refreshes many variables at once (the
// posting engine's start-up, tool changes and feed changes, and the editor's
// refresh before its pages draw their samples), and each group setter sets
// the variables one CL command or one name of the posting run concerns. All
// of them look variables up by name; a variable the table does not hold is
// skipped unless a function says otherwise. Failures are traced with the
// source path "src/QlwTabUtil".
#pragma once

#include <cstddef>
#include <cstdint>

#include "post/PostCmd.h"
#include "post/Tab.h"

struct Array_t;
struct PostDefinition_t;

// ---- Well-known slots -------------------------------------------------------

enum : int32_t {
  TAB_SLOT_COUNT = 225,
  TAB_DEFINITION_VARIABLES = 197,  // registered by QlwTabUtilRegisterVariables
  TAB_RUNTIME_VARIABLES = 28,      // added by QlwTabUtilRegisterRuntimeVariables
};

// Entry pointers by slot. They borrow the table's entries and are valid while
// the table is neither cleared nor destroyed; a slot whose variable is not
// registered holds null.
using TabSlots_t = TabEntry_t* [TAB_SLOT_COUNT];

// Slot of each variable: TABSLOT_ and the name without brackets; in names
// with "+", "-" or "/" these read _PLUS_, _MINUS_ and _PER_.
enum TabSlot : int32_t {
  TABSLOT_EOB = 0,
  TABSLOT_SEQ_PRECHAR = 1,
  TABSLOT_START_CHAR = 2,
  TABSLOT_STOP_CHAR = 3,
  TABSLOT_OUTPUT_UNITS_CODE = 4,
  TABSLOT_OUTPUT_MODE_CODE = 5,
  TABSLOT_START_POSITION_X = 6,
  TABSLOT_START_POSITION_Y = 7,
  TABSLOT_START_POSITION_Z = 8,
  TABSLOT_PROGRAM_NAME = 9,
  TABSLOT_DATE = 10,
  TABSLOT_TIME = 11,
  TABSLOT_SEQNUM = 12,
  TABSLOT_DELIMITER = 13,
  TABSLOT_TRANS_ERROR = 14,
  TABSLOT_TRANS_WARNING = 15,
  TABSLOT_COMMENT = 16,
  TABSLOT_FEEDRATE_BLK = 17,
  TABSLOT_FEEDRATE = 18,
  TABSLOT_FEEDRATE_CODE = 19,
  TABSLOT_CLNT_CODE = 20,
  TABSLOT_COOLANT_MODE = 21,
  TABSLOT_SPINDLE_BLK = 22,
  TABSLOT_SPINDLE_SPD = 23,
  TABSLOT_SPINDLE_ARC = 24,
  TABSLOT_SPINDLE_CODE = 25,
  TABSLOT_LINEAR = 26,
  TABSLOT_RAPID = 27,
  TABSLOT_G_CODE = 28,
  TABSLOT_BEF_GCODE = 29,
  TABSLOT_BEF_URMODE = 30,
  TABSLOT_CYCL_CODE = 31,
  TABSLOT_CYCL_CLEAR_PLUS_DEPTH = 32,
  TABSLOT_CYCL_IPM = 33,
  TABSLOT_CYCL_IPR = 34,
  TABSLOT_CYCL_TPI = 35,
  TABSLOT_CYCL_1_PER_TPI = 36,
  TABSLOT_CYCL_SCALED_DWELL = 37,
  TABSLOT_CYCL_DWELL = 38,
  TABSLOT_CYCL_ORIENT = 39,
  TABSLOT_CYCL_INCR = 40,
  TABSLOT_CYCL_TYPE = 41,
  TABSLOT_CYCL_CLEAR = 42,
  TABSLOT_CYCL_DEPTH = 43,
  TABSLOT_CYCL_Z_PLUS_CLEAR = 44,
  TABSLOT_CYCL_CSINK_DEPTH = 45,
  TABSLOT_CYCL_CSINK_DEPTH_PLUS_CLEAR = 46,
  TABSLOT_CYCL_Z_MINUS_DEPTH = 47,
  TABSLOT_CYCL_Z_PLUS_DEPTH = 48,
  TABSLOT_CYCL_NEG_CLEAR_PLUS_DEPTH = 49,
  TABSLOT_CYCL_Z_PLUS_DEPTH_PLUS_CLEAR = 50,
  TABSLOT_CYCL_TLANGL = 51,
  TABSLOT_CYCL_DIA = 52,
  TABSLOT_CYCL_CLEAR_PLUS_INCR = 53,
  TABSLOT_CYCL_NUM_STEPS = 54,
  TABSLOT_FIRST_TOOL_NUM = 55,
  TABSLOT_PREV_TOOL_NUM = 56,
  TABSLOT_PREV_TOOL_NUM_FLUTES = 57,
  TABSLOT_PREV_TOOL_ADJST_REG = 58,
  TABSLOT_PREV_TOOL_CUTCOM_REG = 59,
  TABSLOT_PREV_TOOL_ZOFFSET = 60,
  TABSLOT_TOOL_NUM = 61,
  TABSLOT_TOOL_DIA = 62,
  TABSLOT_TOOL_RAD = 63,
  TABSLOT_TOOL_LENGTH = 64,
  TABSLOT_TOOL_NUM_FLUTES = 65,
  TABSLOT_TOOL_ADJST_REG = 66,
  TABSLOT_TOOL_CUTCOM_REG = 67,
  TABSLOT_TOOL_ZOFFSET = 68,
  TABSLOT_NEXT_TOOL_NUM = 69,
  TABSLOT_FLG_TLCHANGETIMES = 70,
  TABSLOT_CIR_PLANE = 71,
  TABSLOT_CCW_ARC = 72,
  TABSLOT_CW_ARC = 73,
  TABSLOT_NEXT_I = 74,
  TABSLOT_NEXT_J = 75,
  TABSLOT_NEXT_K = 76,
  TABSLOT_NEXT_R = 77,
  TABSLOT_BEF_PMODE = 78,
  TABSLOT_COMP_LEFT = 79,
  TABSLOT_COMP_OFF = 80,
  TABSLOT_COMP_RIGHT = 81,
  TABSLOT_START_X = 82,
  TABSLOT_START_Y = 83,
  TABSLOT_START_Z = 84,
  TABSLOT_CURR_X = 85,
  TABSLOT_CURR_Y = 86,
  TABSLOT_CURR_Z = 87,
  TABSLOT_NEXT_X = 88,
  TABSLOT_NEXT_Y = 89,
  TABSLOT_NEXT_Z = 90,
  TABSLOT_NEXT_NONMDL_X = 91,
  TABSLOT_NEXT_NONMDL_Y = 92,
  TABSLOT_NEXT_NONMDL_Z = 93,
  TABSLOT_NEXT_ABS_X = 94,
  TABSLOT_NEXT_ABS_Y = 95,
  TABSLOT_NEXT_ABS_Z = 96,
  TABSLOT_SCALE_FOR_UNITS = 97,
  TABSLOT_PRE_LINE = 98,
  TABSLOT_POST_NAME = 99,
  TABSLOT_POST_NAME_LONG = 100,
  TABSLOT_INPUTFILE_NAME = 101,
  TABSLOT_INPUTFILE_NAME_LONG = 102,
  TABSLOT_QJPFILE_NAME = 103,
  TABSLOT_QJPFILE_NAME_LONG = 104,
  TABSLOT_MOP_NAME = 105,
  TABSLOT_ROTATION_AXIS = 106,
  TABSLOT_ROTATION_MODE = 107,
  TABSLOT_ANGLE = 108,
  TABSLOT_ROTATION_DIR = 109,
  TABSLOT_ROTATION_FEEDVALUE = 110,
  TABSLOT_ABS_ANGLE = 111,
  TABSLOT_PREV_I = 112,
  TABSLOT_PREV_J = 113,
  TABSLOT_PREV_K = 114,
  TABSLOT_CENTER_X = 115,
  TABSLOT_CENTER_Y = 116,
  TABSLOT_CENTER_Z = 117,
  TABSLOT_PARTNUM = 118,
  TABSLOT_PARTNAME = 119,
  TABSLOT_ZFEEDRATE = 120,
  TABSLOT_NEXT_NONMDL_L = 121,
  TABSLOT_NEXT_NONMDL_E = 122,
  TABSLOT_HELIX_RADIUS = 123,
  TABSLOT_HELIX_LEAD = 124,
  TABSLOT_HELIX_NUM_REV = 125,
  TABSLOT_HELIX_TOTAL_DEPTH = 126,
  TABSLOT_HELIX_ANGLE = 127,
  TABSLOT_SPIRAL_START_RADIUS = 128,
  TABSLOT_SPIRAL_END_RADIUS = 129,
  TABSLOT_SPIRAL_LEAD = 130,
  TABSLOT_SPIRAL_NUM_REV = 131,
  TABSLOT_SPIRAL_TOTAL_LENGTH = 132,
  TABSLOT_SPIRAL_ANGLE = 133,
  TABSLOT_HELIX_CCW_ARC = 134,
  TABSLOT_HELIX_CW_ARC = 135,
  TABSLOT_SPIRAL_CCW_ARC = 136,
  TABSLOT_SPIRAL_CW_ARC = 137,
  TABSLOT_STOCK_MIN_X = 138,
  TABSLOT_STOCK_MIN_Y = 139,
  TABSLOT_STOCK_MIN_Z = 140,
  TABSLOT_STOCK_MAX_X = 141,
  TABSLOT_STOCK_MAX_Y = 142,
  TABSLOT_STOCK_MAX_Z = 143,
  TABSLOT_STOCK_LENGTH_X = 144,
  TABSLOT_STOCK_LENGTH_Y = 145,
  TABSLOT_STOCK_LENGTH_Z = 146,
  TABSLOT_PLUNGE_FEED = 147,
  TABSLOT_APPROACH_FEED = 148,
  TABSLOT_ENGAGE_FEED = 149,
  TABSLOT_CUT_FEED = 150,
  TABSLOT_RETRACT_FEED = 151,
  TABSLOT_DEPART_FEED = 152,
  TABSLOT_RAPID_FEED = 153,
  TABSLOT_TOOL_CHG_PT_X = 154,
  TABSLOT_TOOL_CHG_PT_Y = 155,
  TABSLOT_TOOL_CHG_PT_Z = 156,
  TABSLOT_THREAD_DEPTH = 157,
  TABSLOT_THREAD_FIRST_DEPTH = 158,
  TABSLOT_THREAD_MIN_DEPTH = 159,
  TABSLOT_THREAD_MAJOR_DIA = 160,
  TABSLOT_THREAD_MINOR_DIA = 161,
  TABSLOT_THREAD_ANGLE = 162,
  TABSLOT_THREAD_PITCH = 163,
  TABSLOT_THREAD_TAPER = 164,
  TABSLOT_THREAD_LENGTH = 165,
  TABSLOT_THREAD_DIR = 166,
  TABSLOT_THREAD_FINISH_STOCK = 167,
  TABSLOT_THREAD_FINISH_NUMCUTS = 168,
  TABSLOT_THREAD_INFEED_TYPE = 169,
  TABSLOT_THREAD_FINISH_Z = 170,
  TABSLOT_FEEDRATE_UNITS_CODE = 171,
  TABSLOT_SPINDLE_SPD_TYPE = 172,
  TABSLOT_SPINDLE_SPD_MAX = 173,
  TABSLOT_ROTATION_AXIS_SECONDARY = 174,
  TABSLOT_ROTATION_DIR_SECONDARY = 175,
  TABSLOT_ABS_ANGLE_SECONDARY = 176,
  TABSLOT_ANGLE_SECONDARY = 177,
  TABSLOT_NEXT_NONMDL_R = 178,
  TABSLOT_WORK_OFFSET_PREFIX = 179,
  TABSLOT_WORK_OFFSET_NUM = 180,
  TABSLOT_OUTPUTFILE_NAME = 181,
  TABSLOT_OUTPUTFILE_NAME_LONG = 182,
  TABSLOT_NEXT_NONMDL_I = 183,
  TABSLOT_NEXT_NONMDL_J = 184,
  TABSLOT_NEXT_NONMDL_K = 185,
  TABSLOT_TOOL_NAME = 186,
  TABSLOT_TIME_STAMP = 187,
  TABSLOT_EXTRUSION_BLK = 188,
  TABSLOT_EXTRUSION = 189,
  TABSLOT_EXTRUSION_CODE = 190,
  TABSLOT_TEMPERATURE_SET_BLK = 191,
  TABSLOT_TEMPERATURE_WAIT_BLK = 192,
  TABSLOT_TEMPERATURE_EXTRUDER_SET_CODE = 193,
  TABSLOT_TEMPERATURE_EXTRUDER_WAIT_CODE = 194,
  TABSLOT_TEMPERATURE_BED_SET_CODE = 195,
  TABSLOT_TEMPERATURE_BED_WAIT_CODE = 196,
  TABSLOT_TEMPERATURE_SET_CODE = 197,
  TABSLOT_TEMPERATURE_WAIT_CODE = 198,
  TABSLOT_TEMPERATURE = 199,
  TABSLOT_THREAD_PULL_OUT_DIST = 200,
  TABSLOT_INV_TIME_FEEDRATE_ON = 201,
  TABSLOT_INV_TIME_FEEDRATE_OFF = 202,
  TABSLOT_INV_TIME_FEEDRATE_FLAG = 203,
  TABSLOT_STEP_NEXT_X = 204,
  TABSLOT_STEP_NEXT_Y = 205,
  TABSLOT_STEP_NEXT_Z = 206,
  TABSLOT_STEP_START_DEPTH = 207,
  TABSLOT_NEXT_TOOL_NAME = 208,
  TABSLOT_START_X_WCS = 209,
  TABSLOT_START_Y_WCS = 210,
  TABSLOT_START_Z_WCS = 211,
  TABSLOT_CURR_X_WCS = 212,
  TABSLOT_CURR_Y_WCS = 213,
  TABSLOT_CURR_Z_WCS = 214,
  TABSLOT_NEXT_X_WCS = 215,
  TABSLOT_NEXT_Y_WCS = 216,
  TABSLOT_NEXT_Z_WCS = 217,
  TABSLOT_NEXT_NONMDL_X_WCS = 218,
  TABSLOT_NEXT_NONMDL_Y_WCS = 219,
  TABSLOT_NEXT_NONMDL_Z_WCS = 220,
  TABSLOT_NEXT_ABS_X_WCS = 221,
  TABSLOT_NEXT_ABS_Y_WCS = 222,
  TABSLOT_NEXT_ABS_Z_WCS = 223,
  TABSLOT_COOLANT_CODE_INSERT = 224,
};

// ---- Registration -----------------------------------------------------------

// Registers the definition variables, their initial values partly taken from
// the definition's settings. On a table holding n < 225 variables the slots n
// to 224 are cleared first. 1 when done; -1 when the working entry cannot be
// allocated or an argument is null (nothing registered).
int QlwTabUtilRegisterVariables(const PostDefinition_t* def, Tab_t** tab, TabSlots_t slots);
// Adds the posting engine's run-time variables (46 registrations, 28 new;
// the 18 repeated names are reset to their run-time initial values). Result
// as QlwTabUtilRegisterVariables.
int QlwTabUtilRegisterRuntimeVariables(const PostDefinition_t* def, Tab_t** tab, TabSlots_t slots);
// Registers one text variable with an empty value and stores its entry in
// slots[slot]. `work` is the caller's working entry; it is overwritten.
void QlwTabUtilRegisterEmptyText(Tab_t* tab, TabSlots_t slots, const char16_t* name, int slot, TabEntry_t* work);

// ---- Updates ----------------------------------------------------------------

enum : int32_t {
  QLW_UPDATE_POST_START = 0,  // posting starts: modal state and start values
  QLW_UPDATE_POST_BLOCKS = 1, // posting starts, later: block templates become values
  QLW_UPDATE_TOOL_CHANGE = 2, // no effect
  QLW_UPDATE_FEED_AGAIN = 3,  // the feed block must be written again
  QLW_UPDATE_NAMES = 4,       // coordinates show their own names
  QLW_UPDATE_EDITOR = 5,      // the editor's refresh before its samples are drawn
};

// 1; ERR_BAD_ARG (traced) for a null definition or table.
int QlwTabUtilUpdateVariables(const PostDefinition_t* def, int mode, Tab_t** tab);

// The group setters. Each returns ERR_BAD_ARG (traced) when a pointer it
// needs is null; otherwise the result given with it.

// "[CLNT_CODE]" from the coolant kind, and COOLANT_MODE. 0 when
// "[CLNT_CODE]" is missing or the kind is not 1 to 6; 1 unchanged; 2 changed.
int QlwTabUtilSetCoolantCode(const PostDefinition_t* def, const PostCoolantCmd_t* cmd, Tab_t* tab);
// "[TOOL_RAD]", "[TOOL_DIA]", "[TOOL_LENGTH]" scaled by SCALE_FOR_UNITS. 1.
int QlwTabUtilSetToolSize(const PostCutterCmd_t* cmd, Tab_t* tab);
// "[FIRST_TOOL_NUM]". 1.
int QlwTabUtilSetFirstToolNumber(const int* toolNumber, Tab_t* tab);
// "[OUTPUTFILE_NAME_LONG]" = path, "[OUTPUTFILE_NAME]" = its file name. 0.
int QlwTabUtilSetOutputFileName(const void* unused, const char16_t* path, Tab_t** tab);
// SCALE_FOR_UNITS from the CL data's units and the output units. 1.
int QlwTabUtilSetUnitScale(const PostDefinition_t* def, const PostModeCmd_t* cmd, Tab_t* tab);
// "[MOP_NAME]". 0 when it is missing, else 1.
int QlwTabUtilSetMopName(const PostNamesCmd_t* names, Tab_t* tab);
// "[PARTNAME]". 1.
int QlwTabUtilSetPartName(const PostNamesCmd_t* names, Tab_t* tab);
// "[PARTNUM]" = text (a text variable from then on). 1.
int QlwTabUtilSetPartNumber(const char16_t* text, Tab_t* tab);
// "[POST_NAME_LONG]" = path of the definition, "[POST_NAME]" its file name. 0.
int QlwTabUtilSetPostName(const char16_t* path, Tab_t** tab);
// Longest program line written for a comment, in characters: LinuxCNC's
// interpreter refuses a line of 253 or more ("Command too long").
inline constexpr size_t QLW_PROGRAM_LINE_MAX = 252;

// "[COMMENT]": the text in the definition's comment characters, or after a
// leading "$" as it stands. Inside the comment characters, a character of
// either of them becomes "<" or ">" (a blank when the comment characters
// hold these), so that the comment neither ends early nor nests. The text
// is cut where the comment's line (sequence number and end-of-block
// character included) would exceed QLW_PROGRAM_LINE_MAX. 0 when "[COMMENT]"
// is missing, 2 when the text was cut, else 1.
int QlwTabUtilSetComment(const PostDefinition_t* def, const char16_t* text, Tab_t* tab);
// The spindle variables, clamped to the definition's speed range (each clamp
// counted in TRANS_WARNING). The number of changed values (0 to 4), or
// ERR_NO_VARIABLE (untraced) when "[SPINDLE_SPD_TYPE]" or "[SPINDLE_ARC]" is
// missing.
int QlwTabUtilSetSpindleSpeed(const PostDefinition_t* def, const PostSpindleCmd_t* cmd, Tab_t* tab);
// The tool register variables and their previous values from a TLDATA
// command. The number of changed values.
int QlwTabUtilSetToolRegisters(int twoDigits, const PostToolDataCmd_t* cmd, Tab_t* tab);
// "[TEMPERATURE]" and the set or wait code of a TEMPRE command. 0.
int QlwTabUtilSetTemperature(const PostDefinition_t* def, const PostTemperatureCmd_t* cmd, Tab_t* tab);
// A tool change: raises *toolChanges, sets the previous, current and next
// tool numbers (the next from `toolNumbers`, an Array_t of int32 in order of
// use), the adjust register and the tool length. The number of changed values.
int QlwTabUtilSetToolNumbers(int twoDigits, const Array_t* toolNumbers, int* toolChanges,
                             const PostLoadToolCmd_t* cmd, Tab_t* tab);
// "[QJPFILE_NAME_LONG]" = the part-name text, "[QJPFILE_NAME]" its file name. 1.
int QlwTabUtilSetProjectFileName(const PostNamesCmd_t* names, Tab_t* tab);
