// Debug drawing of tool positions through the installed display hooks
// (trace/displayHooks.h); nothing is drawn while none are installed.
#pragma once

#include "base/array.h"
#include "position/Tpos.h"

// Colour of tool positions and their links.
constexpr int kTposDisplayColour = 6;

// An element array of TposResult_t: the tool position of every record that
// is valid and a shank contact as a point, and a plain line between the tool
// positions of consecutive valid records.
void DisplayPathPoints(const Array_t* positions);
// A line between the contact points of consecutive valid records.
void DisplayPathLinks(const Array_t* positions);
