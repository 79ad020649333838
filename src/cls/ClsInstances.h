// Link sequences added to a whole document: the motion repeated at several
// Z levels, each copy entered from and left to a clearance height, and the
// link of a rotary toolpath that leaves a point radially, turns about the
// rotary axis at a clearance radius and comes back radially.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"

// Marks the motion after the record following MOTION/START as a Z instance
// ("PPRINT"/"Z INSTANCE" and a ZLEVEL marker) and adds count - 1 copies of
// it stepped by zStep, all in the order of falling Z. -2 without a linear
// move or without MOTION/START (nothing changes); a count below 1 adds
// nothing. The copies are built aside: a failure leaves the document whole.
ErrorKind ClsAddZInstances(double clearance, int32_t count, double zStep, ClsDocument_t* doc);
// Appends the link from p to q about the unit axis through axisPoint at the
// clearance radius.
ErrorKind ClsAddRotaryLink(const Vec3_t* axisPoint, const Vec3_t* axis, double radius, const Vec3_t* p,
                           const Vec3_t* q, ClsDocument_t* doc);
