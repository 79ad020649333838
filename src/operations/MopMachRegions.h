// The machining regions of an operation: entries that reference model
// entities by persistent id, a point with boundary traces, or boundary traces
// alone, held in one holder per operation (regions of Mop_t), and the regions
// chunk the operation archive writes inside the operation record.
//
// Entry kinds by what they carry: 0, 4, 5, 7 the reference; 1 the point, the
// traces and the reference (the reference is not stored); 6 the traces; 2, 3
// and every kind above 7 nothing beyond kind and subKind.
//
// Regions chunk (little-endian, at the current position of a seekable
// stream): int32 count (0 and nothing else for a holder without entries),
// int32 stamp, then per entry 16-bit kind, 16-bit subKind and the body: the
// persistent id (kinds 0 and 4 read with a version other than 6.1 take only
// its 16-byte id), or the point as three doubles, int32 trace count and the
// trace records. The count is back-patched with the number of entries
// written; kind-1 and kind-6 entries without traces are left out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/MopRecord.h"
#include "trace/trace.h"

class CMachFeature;

// The chunk version of the current operation record; version 6 records store
// only the 16-byte id of kinds 0 and 4.
constexpr double kMopRegionsVersion = 6.1;
constexpr double kMopRegionsVersion6 = 6.0;

struct MopRegionEntry_t {
  int32_t kind;     // stored as 16 bits
  int32_t subKind;  // stored as 16 bits
  MopEntityRef_t ref;
  Vec3_t point;              // kind 1
  TraceListNode_t* traces;   // owned (kinds 1 and 6)
  // An entry made for a machining feature: its stamp and the feature
  // (borrowed); the feature's GUID is the id of ref (kind 0) and its hole
  // profile the copy in traces.
  int32_t stamp;
  CMachFeature* feature;
};

struct MopMachRegions_t {
  int32_t stamp;
  Ring_t* auxRing;                // owned; filled by no kernel function
  TraceListNode_t* borrowedList;  // nodes owned, their traces borrowed
  Array_t* persistentIds;         // owned BsPersistentId_t; filled by no kernel function
  int32_t auxValue;
  Ring_t* entries;  // MopRegionEntry_t pointers, owned; created on demand
};

// A new entry of the kind with copies of what the kind carries (the point is
// required for kind 1); null when memory runs out or a copy fails.
MopRegionEntry_t* MopRegionEntryCreate(int32_t kind, const Vec3_t* point, const MopEntityRef_t* ref,
                                       const TraceListNode_t* traces);
ErrorKind MopRegionEntryCopy(const MopRegionEntry_t* source, MopRegionEntry_t** out);
void MopRegionEntryFree(MopRegionEntry_t** entry);

// Takes the entry over (*entry becomes null) and raises the stamp by one.
ErrorKind MopRegionsAddEntry(MopMachRegions_t* holder, MopRegionEntry_t** entry);
int32_t MopRegionsCount(const MopMachRegions_t* holder);
MopRegionEntry_t* MopRegionsGetEntry(int32_t position, const MopMachRegions_t* holder);
void MopRegionsRemoveAt(int32_t position, MopMachRegions_t* holder);
// 1 when an entry references the same live entity as ref.
int32_t MopRegionsReferences(const MopMachRegions_t* holder, const MopEntityRef_t* ref);
int32_t MopRegionsRemoveByEntity(MopMachRegions_t* holder, const void* entity);
void MopRegionsKeepKind7(MopMachRegions_t* holder);
void MopRegionsClearEntries(MopMachRegions_t* holder);
void MopRegionsFree(MopMachRegions_t** holder);
// The destination's entries replaced by copies of the source's; the stamp is
// not touched.
ErrorKind MopRegionsCopyEntries(const MopMachRegions_t* source, MopMachRegions_t* destination);
// Appends copies of the entries that pass the filters (null: any), creating
// the destination holder when *destination is null; the destination's stamp
// is raised to the source's.
ErrorKind MopRegionsCopyFiltered(const MopMachRegions_t* source, MopMachRegions_t** destination,
                                 const int32_t* kindFilter, const int32_t* subKindFilter);

ErrorKind MopRegionsWrite(FILE* file, double version, const MopMachRegions_t* holder);
// *out receives a new holder only on success.
ErrorKind MopRegionsRead(FILE* file, double version, MopMachRegions_t** out);
