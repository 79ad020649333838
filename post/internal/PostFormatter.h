// Block formatter: replaces the expressions that an expanded output block
// carries between the markers "E{" and "E}" by their values.
//
// The block emitter makes one formatter per block, lets it learn the number
// of decimals from each expression's own numbers, and rewrites the block text
// in place. A failed expression prints as 0 in the current format and leaves
// its status in the formatter; the other expressions are still evaluated.
#pragma once

#include <cstdint>
#include <string>

#include "post/internal/PostExpr.h"

// Size of a block text buffer in wide characters, terminator included.
inline constexpr size_t POST_LINE_SIZE = 2056;

// Formatter status beyond the evaluator's: the rebuilt text would not fit the
// caller's buffer, so the text was left unchanged.
inline constexpr int32_t POST_FORMAT_TOO_LONG = 4;

extern const char16_t* const kPostExprStartMarker;  // "E{"
extern const char16_t* const kPostExprEndMarker;    // "E}"

struct PostFormatter_t {
  PostExprState_t evaluator;  // value and status of the last evaluation
  int32_t status;             // status of the last expression that failed, 0 while none failed
  uint8_t trim;               // remove trailing zeros of the printed fraction
  int32_t decimals;           // decimals printed; -1 prints six ("%f")
  uint8_t autoDecimals;       // learn trim and decimals from each expression
};

void PostFormatterInit(PostFormatter_t* f);
void PostFormatterFree(PostFormatter_t* f);

int32_t PostFormatterGetStatus(const PostFormatter_t* f);
int32_t PostFormatterGetDecimals(const PostFormatter_t* f);
void PostFormatterSetDecimals(PostFormatter_t* f, int32_t decimals);
int PostFormatterGetTrim(const PostFormatter_t* f);
void PostFormatterSetTrim(PostFormatter_t* f, int trim);
void PostFormatterSetAutoDecimals(PostFormatter_t* f, int on);

// 1 when the text holds both markers, else 0 (0 for null).
int PostHasExpressionMarkers(const PostFormatter_t* f, const char16_t* text);

// Learns trim and decimals from an expression text.
void PostFormatterLearnDecimals(PostFormatter_t* f, const std::u16string& expression);

// Rewrites text (a buffer of bufferSize wide characters) with every expression
// replaced by its value. 0 when every expression evaluated, -1 when one failed,
// the result would not fit (text unchanged), or text is null.
int PostFormatExpressions(PostFormatter_t* f, char16_t* text, size_t bufferSize = POST_LINE_SIZE);
