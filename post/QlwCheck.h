// Check of a definition file's numeric settings before posting with it.
//
// The reader takes a numeric value as far as it parses and a value without a
// number as 0, so that a scale factor written "abc" collapses every move onto
// the origin. Posting needs every numeric setting to mean a number: this
// check walks the file's setting lines (macro blocks are passed over) and
// names the first whose value does not parse as a whole, is not finite, or
// lies outside what the setting can mean (a scale factor of 0, a negative
// count of decimal places). Settings the catalogue (qlw.h) does not list are
// not checked.
#pragma once

#include <cstdint>
#include <string>

struct QlwBadNumber_t {
  int32_t line = 0;       // line of the file, the first being 1
  std::string setting;    // "MOTION_ScaleFactorX"
  std::string value;      // the value as written (blanks around it dropped), cut to a readable length
  const char* problem = "";  // "is not a number", "is not finite", ...
};

// 1 when a setting is found (*out names it), 0 when every numeric setting
// reads, -1 when the file does not open or memory runs out.
int32_t QlwFindBadNumber(const char16_t* path, QlwBadNumber_t* out);

// Whether a value text means a number a setting of the kind can hold
// (QLW_SETTING_INT or QLW_SETTING_DOUBLE) with that key ("ScaleFactorX");
// null when it does, else what is wrong with it.
const char* QlwNumberProblem(const char* key, int32_t kind, const std::string& value);
