// The tool position record: one position of the tool over the part, as a
// drop writes it, a projection keeps it in arrays along a pass, and the
// toolpath output and the debug drawing read it.
#pragma once

#include <cstdint>

#include "base/vec.h"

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
