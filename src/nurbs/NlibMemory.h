// Work contexts and the library's allocators.
//
// Every block the library hands out belongs to one work context and is a node
// of one of the context's 37 singly linked lists: the node's first word points
// at the link that points at the node, its second word is the link to the
// next node (null in the last). A list that has held a block starts with a
// marker node of the library. Because a node knows the link that points at it,
// a block is released without its context: U_kilcur and U_kilsur release
// through whichever context is passed, also one other than the block was made
// in, and also after the kernel has moved the lists of one context onto the
// ends of another's (the merge of two part geometries). Closing a context
// releases every block still listed.
//
// The allocators hand out n + 1 zero-filled elements for an argument n (the
// library's last-index convention); NULL for a negative n, a missing context,
// a size that overflows 64 bits or exceeds kNlibMaxBlockBytes, or no memory.
// Sizes are computed in 64 bits: a short block is never handed out.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// The largest block the library allocates (16 GiB); larger requests fail.
constexpr uint64_t kNlibMaxBlockBytes = uint64_t{1} << 34;

// Opens a zero-filled context (status 2 for NULL). Opening a context that is
// still open changes nothing.
NlibStatus N_inurbs(NlibContext* context);
// Releases every block listed in the context and empties its lists; the
// context may be opened again. Status 2 for NULL.
NlibStatus N_enurbs(NlibContext* context);

// Records. S_getcus and S_getsus hand out one empty zero-filled record
// (U_inicur state); S_getcur (last pole index, degree, last knot index) a
// curve with a polygon of lastPole + 1 poles and lastKnot + 1 knots, its degree
// set and its dimension 3; S_getsur (last u, last v, degree u, degree v, last
// knot u, last knot v) a surface with its net and knot vectors so sized.
// S_getcur and S_getsur check nothing but the sizes: a degree outside
// 1 .. kNlibMaxDegree gives NULL too.
NlibCurve_t* S_getcus(NlibContext* context);
NlibSurface_t* S_getsus(NlibContext* context);
NlibCurve_t* S_getcur(int32_t lastPole, int16_t degree, int32_t lastKnot, NlibContext* context);
NlibSurface_t* S_getsur(int32_t lastU, int32_t lastV, int16_t degreeU, int16_t degreeV, int32_t lastKnotU,
                        int32_t lastKnotV, NlibContext* context);

// Array records: a polygon of last + 1 poles, a knot vector of last + 1
// values, a net of lastU + 1 rows of lastV + 1 poles (its `last` fields set).
NlibPolygon_t* S_getpol(int32_t last, NlibContext* context);
NlibKnots_t* S_getknt(int32_t last, NlibContext* context);
NlibNet_t* S_getnet(int32_t lastU, int32_t lastV, NlibContext* context);

// Bare arrays: homogeneous poles (c), Euclidean points (p), doubles (r),
// int32 (i), int32 pointers (i1p), curve pointers (cua), arrays of curve
// pointers (cub) and curve records (cuc). The two-dimensional forms hand out
// lastU + 1 row pointers into one block of rows of lastV + 1 elements.
NlibPoint_t* S_getc1d(int32_t last, NlibContext* context);
NlibPoint_t** S_getc2d(int32_t lastU, int32_t lastV, NlibContext* context);
NlibVec_t* S_getp1d(int32_t last, NlibContext* context);
NlibVec_t** S_getp2d(int32_t lastU, int32_t lastV, NlibContext* context);
double* S_getr1d(int32_t last, NlibContext* context);
int32_t* S_geti1d(int32_t last, NlibContext* context);
int32_t** S_geti1p(int32_t last, NlibContext* context);
NlibCurve_t** S_getcua(int32_t last, NlibContext* context);
NlibCurve_t*** S_getcub(int32_t last, NlibContext* context);
NlibCurve_t* S_getcuc(int32_t last, NlibContext* context);

// Releases one bare array handed out above (S_getc1d to S_getcuc) before its
// context closes; NULL is ignored. Records and their arrays are released
// with U_kilcur and U_kilsur instead.
void S_relblk(void* array);
