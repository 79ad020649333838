// Drag-knife compensation. A drag knife's blade tip trails the axis of its
// holder by a fixed offset and turns by itself into the direction of travel.
// A path computed for the blade tip is rewritten so that the holder axis runs
// ahead of the tip by the offset along the travel direction; at every change
// of direction the blade swivels about the vertex along an arc of the offset's
// radius, in the material when the turn is gentle, above the part at the
// clearance height (lift, swivel, plunge) when it is sharper than the swivel
// limit. ROTAXIS records orient the blade: its angle is the travel
// direction's angle in XY.
//
// A cutting pass is read by its markers: the approach point is the last GOTO
// before the PLUNGE marker, the cut starts at the first GOTO after it and
// runs over the GOTOs up to the RETRACT or TRANSFER marker; the first GOTO
// after that marker starts the retract. A pass without a PLUNGE marker, or
// with fewer than three cut points, is left as it is.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"

struct ClsKnifeParams_t {
  double offset;       // blade tip to holder axis; nothing is done at 1e-6 or less
  double clearanceZ;   // height of a lifted swivel
  double swivelLimit;  // degrees: the largest turn swivelled in the material
  double reserved1;    // set by the caller, not read
  double reserved2;
};

// Rewrites the document's records; arcs are replaced by points first (the
// swivel arcs are the only CIRCLE records of the result). -9 for a null or
// empty document. A failure leaves the document's records (with its arcs
// already replaced by points).
ErrorKind ClsKnifeCompensate(ClsDocument_t* doc, const ClsKnifeParams_t* params);

// A ROTAXIS record for the blade along the direction: primary angle the
// direction's angle from X in XY (degrees, [0, 360)), secondary angle 0, both
// "CCLW". A null record address appends it to the document; an address
// holding null receives it unlinked; otherwise it is inserted after that
// record. The address then holds the new record.
ErrorKind ClsAddBladeAngle(const Vec3_t* direction, ClsDocument_t* doc, CLSToolOp_t** record);
