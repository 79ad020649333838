// Operation type classification: fixed tables over the MopType code of a
// machining operation. They look at nothing but the code; the operation
// record's own forms (MopGetClass, MopTypeGroup, MopIsSurfaceType) live with
// the record in operations/ and apply these tables to its type.
#pragma once

#include <cstdint>

enum MopClass : int32_t {
  MOP_CLASS_NONE = -1,
  MOP_CLASS_MILLING = 1,
  MOP_CLASS_HOLE = 2,
  MOP_CLASS_ROTARY = 3,
  MOP_CLASS_MULTIAXIS = 4,
  MOP_CLASS_TURNING = 5,
};

// MopClass of a type code, -1 for a code in no class.
int32_t MopTypeGetClass(int32_t type);
// The base class of a type code: 1 milling (with 151), 2 hole making, 5
// turning (with 152), -1 otherwise (also 291).
int32_t MopTypeGetBaseClass(int32_t type);
// 0 or 1 for the two groups of milling and hole-making codes, -1 otherwise.
int32_t MopTypeGroupOfType(int32_t type);
// 1 for the surface-machining codes.
int32_t MopTypeIsSurface(int32_t type);
// 0 for the rotation, set-up and program-item codes that make no toolpath.
int32_t MopTypeHasToolpath(int32_t type);
