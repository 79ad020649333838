// The machining operation record Mop_t. Its layout, its parameter blocks and
// the queries the CL writers ask of it (coolant, fixture offset, origin
// point) are declared with the CL output that reads them (cls/MopRecord.h);
// this module owns the operations. The classification of an operation by its
// type code applies the tables of cls/ClsOpType.h.
#pragma once

#include <cstdint>

#include "cls/ClsOpType.h"
#include "cls/MopRecord.h"

// Classification of the operation's type code (the operation must be valid).
int32_t MopGetClass(const Mop_t* mop);
int32_t MopTypeGroup(const Mop_t* mop);
int32_t MopIsSurfaceType(const Mop_t* mop);


struct MopMachRegions_t;
struct MopRegionEntry_t;
class CMachFeature;

// ---- Entity references -------------------------------------------------------
// A reference owns the blob of its persistent id (kinds 1, 4 and 5); the live
// entity is borrowed. The destination of a copy is zero-filled or a valid
// reference: its own blob is released before the source's 96 bytes are taken
// over, and it gets its own copy of the source's blob.
ErrorKind MopEntityRefCopy(const MopEntityRef_t* source, MopEntityRef_t* destination);
// Releases the blob and zero-fills the reference.
void MopEntityRefClear(MopEntityRef_t* ref);
// Releases the blob, frees the heap reference and nulls the handle.
void MopEntityRefFree(MopEntityRef_t** ref);

// ---- Region holders of the operation record ----------------------------------
// The source's entries copied into the destination, then its stamp and
// auxValue, and a new list of borrowed-region nodes pointing to the source's
// regions.
ErrorKind MopRegionsCopyInto(const MopMachRegions_t* source, MopMachRegions_t* destination);
// The nodes of the borrowed list that point to a region.
int32_t MopRegionsCountBorrowed(const MopMachRegions_t* holder);

// ---- Region entries for machining features -----------------------------------
// A new zero-filled entry for the feature: a new stamp, the feature, its GUID
// and a copy of its hole profile when it has one. The entry is handed out
// also when the profile copy fails; that code is returned.
ErrorKind MopRegionEntryFromFeature(CMachFeature* feature, MopRegionEntry_t** out);
// The same for the feature an entry refers to (a zero entry when none).
ErrorKind MopRegionEntryFromFeatureRef(const MopRegionEntry_t* entry, MopRegionEntry_t** out);
// 1 when the entry refers to a feature.
int32_t MopRegionEntryHasFeature(const MopRegionEntry_t* entry);
