// Parsers of the post words of CL COMMAND records (see PostCommand.h).
#include "post/internal/PostCommand.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/UStr.h"

namespace {

using View = std::u16string_view;

// The minor text as the parsers see it: the first POST_CMD_TEXT_SIZE - 1
// characters, as the working buffer of the command handler held them.
View Working(const char16_t* minor) {
  // A null minor becomes an empty view, which the parsers take as nothing to read, so the record
  // keeps the values it had.
  if (minor == nullptr) return View();
  View v(minor);
  if (v.size() > POST_CMD_TEXT_SIZE - 1) v = v.substr(0, POST_CMD_TEXT_SIZE - 1);
  return v;
}

// The pieces between commas of a text, one after another, without their
// surrounding blanks, empty ones included; a text without a comma is one
// piece. Read as they are needed: a command holds a few pieces, and the
// parsers read each once, in order.
class CommandPieces {
 public:
  // Only the view is kept, so the characters behind the text must outlive this object and the
  // pieces it hands out.
  explicit CommandPieces(View text) : text_(text) {}
  // The next piece into *piece; false after the last.
  bool Next(View* piece) {
    if (done_) return false;
    const size_t end = text_.find(u',', start_);
    if (end == View::npos) {
      *piece = PostCmdWord(text_.substr(start_));
      // The flag is needed because the last piece may be empty: "5," gives "5" and then an empty
      // piece, with start_ already at the end of the text.
      done_ = true;
    } else {
      *piece = PostCmdWord(text_.substr(start_, end - start_));
      start_ = end + 1;
    }
    return true;
  }

 private:
  View text_;
  size_t start_ = 0;
  bool done_ = false;
};

// Fields separated by runs of the delimiters (empty fields do not exist).
int SplitFields(View text, View delimiters, View* fields, int maxFields) {
  // Runs of delimiters count as one, so "1,,2" gives two fields and a left-out value moves the
  // later ones forward. Text after the last wanted field is not looked at.
  int n = 0;
  size_t i = 0;
  while (i < text.size() && n < maxFields) {
    while (i < text.size() && delimiters.find(text[i]) != View::npos) ++i;
    // Only delimiters were left, as after the comma in "1,2,", and they make no field.
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && delimiters.find(text[i]) == View::npos) ++i;
    fields[n++] = text.substr(start, i - start);
  }
  return n;
}

// Numbers of a piece, read like the C library's wide conversions: leading
// blanks skipped, the conversion stops where the number ends, no number is 0.
double ToDouble(View piece) {
  // A view has no terminator of its own and the conversion takes a plain pointer, so the piece is
  // copied and closed with a 0 first.
  char16_t buf[POST_CMD_TEXT_SIZE];
  size_t n = piece.size() < POST_CMD_TEXT_SIZE - 1 ? piece.size() : POST_CMD_TEXT_SIZE - 1;
  piece.copy(buf, n);
  buf[n] = 0;
  return UStrToDouble(buf);
}

int ToInt(View piece) {
  char16_t buf[POST_CMD_TEXT_SIZE];
  size_t n = piece.size() < POST_CMD_TEXT_SIZE - 1 ? piece.size() : POST_CMD_TEXT_SIZE - 1;
  piece.copy(buf, n);
  buf[n] = 0;
  return UStrToInt(buf);
}

// A null source is copied as an empty text, so a name command without a minor text clears the name
// instead of keeping the old one.
void CopyText(char16_t* dst, size_t capacity, const char16_t* src) {
  UStrCopyBounded(dst, capacity, src == nullptr ? u"" : src);
}

}  // namespace

// Strips blanks and tabs at both ends and keeps those inside; a text of blanks alone gives an
// empty view. The result points into the caller's characters and lives no longer than they do.
std::u16string_view PostCmdWord(std::u16string_view piece) {
  const size_t first = piece.find_first_not_of(u" \t");
  if (first == View::npos) return View();
  const size_t last = piece.find_last_not_of(u" \t");
  return piece.substr(first, last - first + 1);
}

// ---- initial values ----------------------------------------------------------

void PostCmdInitCoolant(PostCoolantCmd_t* cmd) {
  // The parsers write only the fields their words name and never reset the others, so a record
  // that is used again has to be initialized before each command.
  if (cmd != nullptr) *cmd = PostCoolantCmd_t{};
}
void PostCmdInitCutter(PostCutterCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostCutterCmd_t{};
}
// Has the same effect as PostCmdInitCutter: every field goes back to 0.
void PostCmdInitCutterValues(PostCutterCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostCutterCmd_t{};
}
void PostCmdInitFeedSet(PostFeedSetCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostFeedSetCmd_t{};
}
void PostCmdInitLoadTool(PostLoadToolCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostLoadToolCmd_t{};
}
void PostCmdInitMode(PostModeCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostModeCmd_t{};
}
void PostCmdInitNames(PostNamesCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostNamesCmd_t{};
}
// Only the first character is cleared, which is enough for an empty text; the rest of the buffer
// keeps its old content.
void PostCmdInitComment(char16_t* comment) {
  if (comment != nullptr) comment[0] = 0;
}
void PostCmdInitSpindle(PostSpindleCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostSpindleCmd_t{};
}
void PostCmdInitTemperature(PostTemperatureCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostTemperatureCmd_t{};
}
void PostCmdInitToolData(PostToolDataCmd_t* cmd) {
  if (cmd != nullptr) *cmd = PostToolDataCmd_t{};
}

// ---- piece-based parsers -------------------------------------------------------

void PostCmdParseCoolant(const char16_t* minor, PostCoolantCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  CommandPieces pieces(text);
  int i = 0;
  // The words may come in any order and a later one of the same group wins. The counter i includes
  // empty pieces, so it is the true position in the command.
  for (View p; pieces.Next(&p); ++i) {
    if (p == u"MIST") {
      cmd->Mode = POST_COOLANT_MIST;
    } else if (p == u"FLOOD") {
      cmd->Mode = POST_COOLANT_FLOOD;
    } else if (p == u"THRU" || p == u"THROUGH") {
      cmd->Mode = POST_COOLANT_THRU;
    } else if (p == u"TAP") {
      cmd->Mode = POST_COOLANT_TAP;
    } else if (p == u"ON") {
      cmd->Mode = POST_COOLANT_ON;
    } else if (p == u"OFF") {
      cmd->Mode = POST_COOLANT_OFF;
    } else if (p == u"NOW") {
      cmd->Timing = POST_CMD_TIMING_NOW;
    } else if (p == u"NEXT") {
      cmd->Timing = POST_CMD_TIMING_NEXT;
    } else if (i == 0) {
      // Only the first piece can be the number; an unknown word further on is ignored. An unknown
      // first word converts to 0.
      cmd->Value = ToDouble(p);
    }
  }
}

void PostCmdParseLoadTool(const char16_t* minor, PostLoadToolCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  CommandPieces pieces(text);
  // Which field the next number goes to. It never returns to 0, so the tool number is read only
  // before the first LENGTH, ADJUST or RADIUS. "5,LENGTH,120,OFF,ADJUST,3" gives tool 5, length
  // 120, compensation off and register 3.
  int state = 0;
  for (View p; pieces.Next(&p);) {
    if (p == u"LENGTH") {
      state = 1;
    } else if (p == u"ADJUST") {
      state = 2;
    } else if (p == u"RADIUS") {
      state = 3;
    } else if (p == u"OFF") {
      cmd->Compensation = POST_LOADTL_COMP_OFF;
    } else if (p == u"NOW") {
      cmd->Timing = POST_CMD_TIMING_NOW;
    } else if (p == u"NEXT") {
      cmd->Timing = POST_CMD_TIMING_NEXT;
    } else if (p == u"MANUAL") {
      cmd->Manual = POST_LOADTL_MANUAL;
    } else if (state == 0) {
      cmd->ToolNumber = ToInt(p);
      // "5" and "5.000000" name tool 5; "-3" and "2.7" name no tool.
      const double number = ToDouble(p);
      // The range and the fraction are checked on the double because the whole-number conversion
      // would hide a lost fraction. The comparisons are written so that a NaN fails them and is
      // refused too.
      cmd->NumberRefused = number >= 0.0 && number <= INT32_MAX && number == std::floor(number) ? 0 : 1;
    } else if (state == 1) {
      cmd->Length = ToDouble(p);
    } else if (state == 2) {
      cmd->AdjustRegister = ToInt(p);
    } else {
      // The old radius must be saved before it is overwritten: "RADIUS,3,4" leaves 4 in Radius and
      // 3 in PreviousRadius.
      cmd->PreviousRadius = cmd->Radius;
      cmd->Radius = ToDouble(p);
    }
  }
}

void PostCmdParseMode(const char16_t* minor, PostModeCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  CommandPieces pieces(text);
  // Numbers count only once UNIT has been seen, so "UNIT,4,NOW" stores 4 while a number ahead of
  // UNIT is ignored.
  bool unit = false;
  for (View p; pieces.Next(&p);) {
    if (p == u"UNIT") {
      unit = true;
    } else if (p == u"NOW") {
      cmd->Timing = POST_CMD_TIMING_NOW;
    } else if (p == u"NEXT") {
      cmd->Timing = POST_CMD_TIMING_NEXT;
    } else if (unit) {
      cmd->Value = ToInt(p);
    }
  }
}

// Each number goes to the field of the last announcing word. "CSS,200,CLW,MAXRPM,3000" gives a
// surface speed of 200, clockwise direction and a maximum of 3000.
void PostCmdParseSpindle(const char16_t* minor, PostSpindleCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  CommandPieces pieces(text);
  // The word that announced the next value.
  enum { NONE, OFF, LOCK, SPEED, DIRECTION, RANGE, MAXRPM } last = NONE;
  for (View p; pieces.Next(&p);) {
    // An empty piece would convert to 0 and overwrite a value; skipped, it also leaves the
    // announcing word in force, so "RPM,,1200" still sets the speed to 1200.
    if (p.empty()) continue;
    if (p == u"ON") {
      // ON announces no value and leaves last alone, so in "RPM,ON,1200" the number is still the
      // speed.
      cmd->State = POST_SPINDLE_ON;
    } else if (p == u"OFF") {
      cmd->State = POST_SPINDLE_OFF;
      last = OFF;
    } else if (p == u"LOCK") {
      cmd->State = POST_SPINDLE_LOCK;
      last = LOCK;
    } else if (p == u"RPM") {
      cmd->SpeedMode = POST_SPINDLE_MODE_RPM;
      cmd->SpeedKind = POST_SPINDLE_KIND_RPM;
      last = SPEED;
    } else if (p == u"CSS") {
      cmd->SpeedMode = POST_SPINDLE_MODE_SURFACE;
      cmd->SpeedKind = POST_SPINDLE_KIND_CSS;
      last = SPEED;
    } else if (p == u"SFM") {
      // SFM and SMM change the speed mode only; SpeedKind is set by RPM and CSS.
      cmd->SpeedMode = POST_SPINDLE_MODE_SURFACE;
      last = SPEED;
    } else if (p == u"SMM") {
      cmd->SpeedMode = POST_SPINDLE_MODE_SURFACE_METRIC;
      last = SPEED;
    } else if (p == u"CLW") {
      cmd->Direction = POST_SPINDLE_CLW;
      last = DIRECTION;
    } else if (p == u"CCLW") {
      cmd->Direction = POST_SPINDLE_CCLW;
      last = DIRECTION;
    } else if (p == u"RANGE") {
      last = RANGE;
    } else if (p == u"MAXRPM") {
      last = MAXRPM;
    } else {
      switch (last) {
        // A number ahead of any announcing word is the speed and keeps its decimals.
        case NONE: cmd->Speed = ToDouble(p); break;
        case OFF: cmd->OffValue = ToDouble(p); break;
        case LOCK: cmd->LockValue = ToDouble(p); break;
        case SPEED: cmd->Speed = ToInt(p); break;
        case DIRECTION: cmd->DirectionValue = ToInt(p); break;
        case RANGE:
          // The named ranges have no number and would convert to 0, so they leave Range as it is.
          if (p != u"LOW" && p != u"MEDIUM" && p != u"HIGH") cmd->Range = ToDouble(p);
          break;
        case MAXRPM: cmd->MaxSpeed = ToInt(p); break;
      }
    }
  }
  // This waits for the end of the loop because the speed may follow MAXRPM in the command. A
  // maximum given as 0 counts as not given.
  if (cmd->MaxSpeed == 0.0) cmd->MaxSpeed = cmd->Speed;
}

void PostCmdParseTemperature(const char16_t* minor, PostTemperatureCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  CommandPieces pieces(text);
  for (View p; pieces.Next(&p);) {
    // Without this skip an empty piece would reach the last branch and set the temperature to 0.
    if (p.empty()) continue;
    if (p == u"BED") {
      cmd->Target = POST_TEMPERATURE_BED;
    } else if (p == u"EXTRUDER") {
      cmd->Target = POST_TEMPERATURE_EXTRUDER;
    } else if (p == u"SET") {
      cmd->Action = POST_TEMPERATURE_SET;
    } else if (p == u"WAIT") {
      cmd->Action = POST_TEMPERATURE_WAIT;
    } else {
      cmd->Temperature = ToDouble(p);
    }
  }
}

// ---- field-based parsers --------------------------------------------------------

void PostCmdParseCutter(const char16_t* minor, PostCutterCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  View f[7];
  // All or nothing: with fewer than seven values the record stays untouched. "10,1,0,0,0,0,75"
  // gives radius 5, corner radius 1 and length 75.
  if (SplitFields(text, u",", f, 7) < 7) return;
  cmd->Radius = ToDouble(f[0]) / 2.0;
  cmd->CornerRadius = ToDouble(f[1]);
  cmd->Value3 = ToDouble(f[2]);
  cmd->Value4 = ToDouble(f[3]);
  cmd->Value6 = ToDouble(f[5]);
  cmd->Value5 = ToDouble(f[4]);
  cmd->Length = ToDouble(f[6]);
}

void PostCmdParseToolData(const char16_t* minor, PostToolDataCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  View f[5];
  // Empty fields do not count, so "1,4,,7,0.5" has only four and sets nothing.
  if (SplitFields(text, u",", f, 5) < 5) return;
  cmd->Value1 = ToInt(f[0]);
  cmd->NumFlutes = ToInt(f[1]);
  cmd->AdjustRegister = ToInt(f[2]);
  cmd->CutComRegister = ToInt(f[3]);
  cmd->ZOffset = ToDouble(f[4]);
}

// Reads one kind, its value and the unit per call. The feeds of earlier calls stay in the record,
// while Unit is rewritten by each call that has text.
void PostCmdParseFeedKind(const char16_t* minor, PostFeedSetCmd_t* cmd) {
  View text = Working(minor);
  if (cmd == nullptr || text.empty()) return;
  text = PostCmdWord(text);
  size_t kindEnd = text.find_first_of(u", ");
  View kind = text.substr(0, kindEnd);
  // For "CUT,300,IPM" the rest is "300,IPM". The test for npos matters: npos + 1 wraps to 0 and
  // would hand back the whole text.
  View rest = kindEnd == View::npos ? View() : PostCmdWord(text.substr(kindEnd + 1));
  // "CUT , 300": the blank ended the kind word, the comma still separates.
  if (kindEnd != View::npos && text[kindEnd] == u' ' && !rest.empty() && rest[0] == u',') rest = rest.substr(1);
  double* target = nullptr;
  if (kind == u"PLUNGE") {
    target = &cmd->Plunge;
  } else if (kind == u"APPROACH") {
    target = &cmd->Approach;
  } else if (kind == u"ENGAGE") {
    target = &cmd->Engage;
  } else if (kind == u"CUT") {
    target = &cmd->Cut;
  } else if (kind == u"RETRACT") {
    target = &cmd->Retract;
  } else if (kind == u"DEPART") {
    target = &cmd->Depart;
  } else if (kind == u"TRANSFER") {
    target = &cmd->Transfer;
  }
  // An unknown kind takes no value, so the first piece of the rest is then read as the unit.
  if (target != nullptr) {
    size_t valueEnd = rest.find(u',');
    *target = ToDouble(rest.substr(0, valueEnd));
    rest = valueEnd == View::npos ? View() : rest.substr(valueEnd + 1);
  }
  View unit = PostCmdWord(rest.substr(0, rest.find(u',')));
  // A longer unit word is cut to 31 characters, which leaves room for the terminator that copy
  // does not write.
  size_t n = unit.size() < POST_CMD_UNIT_SIZE - 1 ? unit.size() : POST_CMD_UNIT_SIZE - 1;
  unit.copy(cmd->Unit, n);
  cmd->Unit[n] = 0;
}

// ---- names ------------------------------------------------------------------------

void PostCmdSetMopName(const char16_t* minor, PostNamesCmd_t* cmd) {
  // The names bypass Working and the splitting, so commas and surrounding blanks in them are not
  // treated as separators.
  if (cmd != nullptr) CopyText(cmd->MopName, POST_CMD_TEXT_SIZE, minor);
}

void PostCmdSetPartName(const char16_t* minor, PostNamesCmd_t* cmd) {
  if (cmd != nullptr) CopyText(cmd->PartName, POST_CMD_TEXT_SIZE, minor);
}

void PostCmdSetPartNumber(const char16_t* minor, PostNamesCmd_t* cmd) {
  if (cmd != nullptr) CopyText(cmd->PartNumber, POST_CMD_TEXT_SIZE, minor);
}

// The caller's buffer must hold POST_CMD_TEXT_SIZE characters, as its size is assumed and not
// passed in.
void PostCmdSetComment(const char16_t* minor, char16_t* comment) {
  if (comment != nullptr) CopyText(comment, POST_CMD_TEXT_SIZE, minor);
}
