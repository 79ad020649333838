// The turning-tool values the turning passes read. The passes take the
// turning tool record (TTool_t, tools/TTool.h) and read its values only
// through TurnToolValuesOf, the one place where the record's insert sizes
// and angles are turned into the values a pass needs.
#pragma once

#include <cstdint>

#include "tools/TTool.h"

// hand values: the two mirror forms of the angle fill, and no fill.
enum : int32_t {
  TURN_HAND_FIRST = 0,
  TURN_HAND_SECOND = 1,
  TURN_HAND_NONE = 2,
};

struct TurnToolValues_t {
  double cornerRadius;  // insert corner radius: offset distance of finishing passes
  // Insert width over both corners of grooving and cut-off kinds, else 0.
  double width;
  // Where the reference point sits on a grooving insert: 0 at the corner
  // towards -D, 1 centred between the corners, 2 at the corner towards +D.
  int32_t grooveReference;
  double edgeAngle;   // degrees from +x of the first edge leaving the nose
  double trailAngle;  // degrees from +x of the second edge leaving the nose, in [0, 360)
  int32_t hand;       // TURN_HAND_FIRST, TURN_HAND_SECOND or TURN_HAND_NONE
  double insertLength;  // a length of the insert; a quarter of it is an axial scan step
};

// The values of the tool; a null tool gives zeros with hand TURN_HAND_NONE.
TurnToolValues_t TurnToolValuesOf(const TTool_t* tool);
