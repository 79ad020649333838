// The model surfaces an operation machines: entries of a caller's kind code,
// an int32 value and a reference to the model entity. Two containers hold
// them: the operation's holder (surfaces of Mop_t, stored as the surfaces
// chunk inside the operation record) and the surface list each of the four
// surface sets of a milling block owns, which also keeps an array of
// persistent ids and is stored in the surface-set record of the block.
//
// Surfaces chunk (little-endian): int32 count (0 and nothing else for a
// missing or empty holder), int32 stamp, per entry int32 kind, int32 value,
// the persistent id and five reserved int32 (written 0); the count is
// back-patched with the entries written.
//
// Surface-set record, four times: int32 id count (0 and nothing else for a
// set that is off, has no list or no ids), int32 value, the ids.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "cls/MopRecord.h"

// Selects every kind in the queries of the holder.
constexpr int32_t kMopSurfaceAnyKind = -1;

struct MopSurfaceEntry_t {
  int32_t kind;
  MopEntityRef_t ref;
  int32_t value;
};

struct MopMachSurfaces_t {
  int32_t stamp;
  Ring_t* entries;  // MopSurfaceEntry_t pointers, owned; created on demand
};

struct MopSurfaceList_t {
  int32_t value;
  Ring_t* entries;  // MopSurfaceEntry_t pointers, owned
  Array_t* ids;     // BsPersistentId_t, owned
};

MopSurfaceEntry_t* MopSurfaceEntryCreate(int32_t kind, const MopEntityRef_t* ref);
ErrorKind MopSurfaceEntryCopy(const MopSurfaceEntry_t* source, MopSurfaceEntry_t** out);
void MopSurfaceEntryFree(MopSurfaceEntry_t** entry);

// Takes the entry over (*entry becomes null); the stamp stays.
ErrorKind MopSurfacesAddEntry(MopMachSurfaces_t* holder, MopSurfaceEntry_t** entry);
int32_t MopSurfacesCount(const MopMachSurfaces_t* holder, int32_t kind);
MopSurfaceEntry_t* MopSurfacesGetEntry(int32_t kind, int32_t index, const MopMachSurfaces_t* holder);
void MopSurfacesRemoveAt(int32_t kind, int32_t index, MopMachSurfaces_t* holder);
// Frees every entry of the kind; the others stay in order in a new ring. Out
// of memory leaves the holder as it was and gives -7.
ErrorKind MopSurfacesRemoveKind(int32_t kind, MopMachSurfaces_t* holder);
ErrorKind MopSurfacesCopyInto(const MopMachSurfaces_t* source, MopMachSurfaces_t* destination);
ErrorKind MopSurfacesCopyEntriesInto(const MopMachSurfaces_t* source, MopMachSurfaces_t* destination);
ErrorKind MopSurfacesAppendCopies(const MopMachSurfaces_t* source, MopMachSurfaces_t** destination);
void MopSurfacesFree(MopMachSurfaces_t** holder);
// Frees only the holder record.
void MopSurfacesFreeRecord(MopMachSurfaces_t** holder);
ErrorKind MopSurfacesWrite(FILE* file, double version, const MopMachSurfaces_t* holder);
ErrorKind MopSurfacesRead(FILE* file, double version, MopMachSurfaces_t** out);

void MopSurfaceListClear(MopSurfaceList_t* list);
void MopSurfaceListFree(MopSurfaceList_t** list);
// A new list with entries carrying copies of the source's references (kind
// and value 0) and a copy of its ids; value 0. *out holds the new list also
// when a step fails.
ErrorKind MopSurfaceListClone(const MopSurfaceList_t* source, MopSurfaceList_t** out);
ErrorKind MopSurfaceListCopyInto(const MopSurfaceList_t* source, MopSurfaceList_t* destination);

// Byte copy of the block with deep copies of the source's lists; the
// destination's own lists are freed first.
ErrorKind MopSurfaceSetsCopy(const MopSurfaceSets_t* source, MopSurfaceSets_t* destination);
// Frees the lists the four sets own and nulls their pointers.
void MopSurfaceSetsFreeLists(MopSurfaceSets_t* block);
ErrorKind MopSurfaceSetsWrite(FILE* file, double version, const MopSurfaceSets_t* block);
ErrorKind MopSurfaceSetsRead(FILE* file, double version, MopSurfaceSets_t* block);
