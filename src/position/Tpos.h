// The tool position record: one position of the tool over the part, as a
// drop writes it, a projection keeps it in arrays along a pass, and the
// toolpath output and the debug drawing read it. Beside it the two drops
// along a tool axis that is not vertical (rotary work).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct MTool_t;
struct Geom_t;
struct DArrayPtr_t;
struct Ring_t;

enum TposContactKind : int16_t {
  TPOS_CONTACT_FACE = 1,
  TPOS_CONTACT_EDGE = 2,
  TPOS_CONTACT_VERTEX = 3,
};

enum TposStatus : int32_t {
  TPOS_STATUS_POINT = 1,        // an ordinary position
  TPOS_STATUS_STEP_BEFORE = 2,  // the two positions that bracket a step of the part
  TPOS_STATUS_STEP_AFTER = 3,
};

enum : uint32_t {
  TPOS_F_VALID = 0x10,  // a contact was found and the position fields hold it
  TPOS_F_SHANK = 0x20,  // the contact is with the shank, not the cutting part
};

// The tip height while no contact has been found.
constexpr double kTposNoContact = 1.7976931348623157e308;

struct TposResult_t {
  Vec3_t pathPoint;      // the pass point; x and y are the query point of a drop
  Vec3_t direction;      // unit tool axis kept by callers
  Vec3_t toolPosition;   // query x, query y and the tip height
  Vec3_t contactPoint;   // the point of the part touched
  Vec3_t contactNormal;  // unit normal at the contact, towards the tool
  const void* contactElement;  // the mesh triangle, edge or vertex touched
  int16_t contactKind;   // TposContactKind
  int32_t status;        // TposStatus
  uint32_t flags;        // TPOS_F_* and the callers' own bits
};

// 1 when the record holds a contact.
inline int TposIsValid(const TposResult_t* r) { return r != nullptr && (r->flags & TPOS_F_VALID) != 0 ? 1 : 0; }
// A record with no contact: flags clear, the tip height at kTposNoContact.
void TposReset(TposResult_t* r);

// ---- Drops along a tool axis ---------------------------------------------------
//
// The tool comes down along the unit axis onto the line through the origin
// record's path point and stops where it first touches the part. Both drops
// work in the frame whose Z is the axis (Mat3FromZAxis) with the vertical
// solvers, faces first and then the edges of triangles whose face gave no
// contact, and write back in world coordinates the tip (with the tool
// copy's allowance), the contact point, the tool's own normal there (turned
// towards the tool), the element and its kind. The floor point bounds the
// tip from below: a tip raised to the floor is written but not valid.
// No contact leaves the result's position fields as they were, invalid.
//
// Both write the visit stamps of the part's meshes and its counter: no
// other drop may run on the part at the same time. They return 0 when they
// ran through and the failure that ended them otherwise (traced as
// "Tpos"); ERR_BAD_ARG for a null argument or an axis that is not a finite
// direction longer than 1e-6.

// The edge list of the cells drop: capacity and growth.
constexpr int32_t kTposAxisEdgeBlock = 500;
// The face contact's local z may lie this far outside its triangle's z range.
constexpr double kTposAxisFaceSlack = 1e-6;

// Over the triangles of a ring of MeshGridCell_t pointers (each triangle
// once, however many cells hold it).
ErrorKind TposDropAlongAxisInCells(const TposResult_t* origin, const Vec3_t* axis, const Vec3_t* floorPoint,
                                   const MTool_t* tool, Geom_t* part, const Ring_t* cells, TposResult_t* result);
// Over an array of MeshTriangle_t pointers; noFloor non-zero ignores the floor.
ErrorKind TposDropAlongAxis(int32_t noFloor, const TposResult_t* origin, const Vec3_t* axis, const Vec3_t* floorPoint,
                            const MTool_t* tool, Geom_t* part, const DArrayPtr_t* triangles, TposResult_t* result);
