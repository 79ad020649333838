// Clashes: bodies that must not touch the stock. A body marked non-cutting
// (a holder always; a tool on a transfer move) is checked instead of cut by
// every cut entry (CsCut, CsLathe): its surface is sampled once, points at
// most a voxel apart, and moved through the poses the cut would stamp; a
// sample coming deeper into the stock than the tolerance makes one clash
// naming the body and the stock, listed once per move. A non-cutting body
// never changes the stock.
//
// The clashes gather on the stock until CsClashListTake hands them over.
// The tolerance defaults to half the stock's voxel.
//
// Failures: ERR_BAD_ARG for a null handle or a tolerance negative or not
// finite (nothing changed); ERR_NO_MEMORY when memory runs out.
#pragma once

#include <cstdint>

#include "base/error.h"

struct CsStock_t;
struct CsTool_t;

struct CsClash_t {
  const CsTool_t* body;    // the body that met the stock
  const CsStock_t* stock;  // the stock it met
};

struct CsClashList_t {
  int32_t count;
  CsClash_t* clashes;
};

// cutting: whether cut entries cut with the body (the default) or check it.
ErrorKind CsBodySetCutting(CsTool_t* body, bool cutting);
// The depth (mm) a body may reach into the stock before it clashes.
ErrorKind CsClashSetTolerance(CsStock_t* stock, double tolerance);
// Hands over the clashes gathered since the last take (possibly none) and
// clears them from the stock; the caller frees the list with CsClashListFree.
ErrorKind CsClashListTake(CsStock_t* stock, CsClashList_t** out);
// Nulls the handle; a null list is nothing to do.
void CsClashListFree(CsClashList_t** list);
