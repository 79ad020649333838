// Plain expansion of the bracketed variable names in a text.
//
// The editor's output samples turn a block template such as
// "[SPINDLE_CODE][SPINDLE_SPD][SPINDLE_ARC]" into the text it stands for:
// every bracketed name the variable table knows is replaced by its value
// text; names it does not know, and everything else, stay as written. Values
// are not scanned again. The posting engine has its own block expansion with
// modal output and sequence numbers; this one is plain.
#pragma once

#include <cstddef>

struct Tab_t;

enum : int {
  POST_EXPAND_SIZE = 2056,  // buffer units PostExpandVariables may fill, terminator included
};

// 1 when the text between a "[" and the next "]" cannot be a variable name
// and belongs to the control's own syntax: it holds a "[" or begins with a
// digit, a point, a sign, "#" or "(" (a LinuxCNC expression such as
// P[FUP[2.3]], a Fanuc macro #1=[#2+1]). Such a "[" is written as it stands
// and the names inside it are expanded. Every variable name begins with a
// letter; a blank at the start is a misspelt name, not control syntax.
int PostIsControlBracket(const char16_t* inside, size_t length);

// Expands *text in place. The buffer must hold POST_EXPAND_SIZE units; the
// result is cut to POST_EXPAND_SIZE - 1 units. An empty text or a null table
// leaves the text unchanged. Returns the number of bracket pairs replaced
// (callers need not look at it).
int PostExpandVariables(char16_t** text, Tab_t* tab);

// The same for a buffer of `capacity` units (such as the editor's 1024-unit
// line buffers): the result is cut to the smaller of capacity - 1 and
// POST_EXPAND_SIZE - 1 units, so nothing is written past the buffer.
int PostExpandVariablesInBuffer(char16_t* text, int capacity, Tab_t* tab);
