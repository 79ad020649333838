// Conversions between a contact point C of the part, the surface normal n
// there (a unit vector from the part towards the tool) and the tip T of a
// vertical tool touching C: the tip from contact and normal, the contact
// from tip and normal, and the tool's own surface normal at a contact.
//
// With a shank wider than the cutter, a contact farther than the top radius
// + 1e-6 from the tool axis (T's incoming x and y) is with the shank's flat
// lower face. Kinds without a rule of their own (4, 8 to 12, 15): the tip is
// the contact (after the shank test), the contact the tip, the normal
// (0, 0, 1). Results are always written. ERR_BAD_ARG for a null argument.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"

// T holds the current tool position on entry (its x and y are read).
ErrorKind TposContTipFromContact(const MTool_t* tool, const Vec3_t* contact, const Vec3_t* normal, Vec3_t* tip);
ErrorKind TposContContactFromTip(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* normal, Vec3_t* contact);
ErrorKind TposContNormal(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* contact, Vec3_t* normal);
// TposContNormal for the fields of a position record; kind and element are
// not read.
ErrorKind TposContNormalOfResult(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* contact, int32_t contactKind,
                                 const void* contactElement, Vec3_t* normal);
// The cone flank's normal (cos a u, sin a), u the XY direction from C
// towards T; returns the length by which (u, tan a) was divided, 1 with the
// normal (0, 0, 1) when T lies over C.
double TposContConeNormal(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* contact, Vec3_t* normal);
// The cone flank of a pointed or chamfer tool against a segment: the highest
// tip the flank forces over it (found 1), as TposSegment's cone.
ErrorKind TposContConeSegment(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                              Vec3_t* contact, Vec3_t* position, int32_t* found);
