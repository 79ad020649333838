// Persistent ids.
//
// A BsPersistentId_t names a model entity (a face, a curve, a body of the
// host's model) so that it survives saving and reloading the part: machining
// operations find again the regions and surfaces they were built on through
// it. The kernel does not interpret an id; it stores, copies, compares, splits
// and joins it and writes it to and reads it from the part archive.
//
// A record owns its blob (kinds 1, 4, 5). Arrays of ids are Array_t holding
// the records by value; each element owns its blob, and the array is freed
// with BsPersistentIdFreeArray.
//
// Archive form (little-endian, no tags): int32 kind, then
//   0: id (16 bytes)            1: int32 blobSize, blob
//   2: id, int32 value          3: id, 10 x int32
//   4: id, int32 blobSize, blob 5: int32 value, int32 blobSize, blob
// and nothing for any other kind. The id's 16 bytes are its uint32 and two
// uint16 little-endian, then its 8 bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/array.h"
#include "base/error.h"
#include "platform/platform.h"

enum BsPersistentIdKind : int32_t {
  BSPERSISTENTID_GUID = 0,
  BSPERSISTENTID_BLOB = 1,
  BSPERSISTENTID_GUID_INT = 2,
  BSPERSISTENTID_GUID_INTS = 3,
  BSPERSISTENTID_GUID_BLOB = 4,
  BSPERSISTENTID_INT_BLOB = 5,
};

struct BsPersistentId_t {
  PlatformGuid_t id;  // kinds 0, 2, 3, 4
  uint8_t* blob;      // kinds 1, 4, 5; owned; null when blobSize is 0
  int32_t blobSize;
  int32_t kind;       // a BsPersistentIdKind
  int32_t value;      // kind 2; for kind 5 the length of the blob's first part
  int32_t ints[10];   // kind 3
};

// The largest blob the archive reader accepts; a larger stored size is taken
// as a damaged archive.
constexpr int32_t kBsPersistentIdMaxBlob = 16 * 1024 * 1024;

// New kind-5 id: blob = part1 followed by part2, value = length1.
ErrorKind BsPersistentIdFromParts(int length1, const void* part1, int length2, const void* part2,
                                  BsPersistentId_t** out);
// Two new kind-1 ids from a kind-5 id: the first value bytes and the rest.
ErrorKind BsPersistentIdSplit(const BsPersistentId_t* source, BsPersistentId_t** first, BsPersistentId_t** second);
// A new record with the source's kind and fields (blob copied); a null source
// gives 0 and a null *out. On failure *out stays null.
ErrorKind BsPersistentIdClone(const BsPersistentId_t* source, BsPersistentId_t** out);
// Gives target the source's kind and fields (blob copied), freeing the
// target's own blob. When the blob cannot be allocated the target is left
// with a null blob, which is safe to free.
ErrorKind BsPersistentIdCopy(const BsPersistentId_t* source, BsPersistentId_t* target);
// 1 when both have the same kind and equal fields of that kind, else 0.
int BsPersistentIdEqual(const BsPersistentId_t* a, const BsPersistentId_t* b);
// 1 when the 16-byte ids are equal, else 0.
int BsPersistentIdCompareGuid(const BsPersistentId_t* a, const BsPersistentId_t* b);
// Frees the record and its blob and sets *id to null.
void BsPersistentIdDestroy(BsPersistentId_t** id);
// Releases what a record owns (its blob) without freeing the record itself,
// for records held by value; the record is zeroed.
void BsPersistentIdClear(BsPersistentId_t* id);

// A new array with a copy of every id of source (capacity = source count,
// growth step 1). A null source gives 0 and leaves *out untouched; an empty
// one gives ERR_BAD_ARG. On a failure while copying *out keeps the array with
// the ids copied so far.
ErrorKind BsPersistentIdCopyArray(const Array_t* source, Array_t** out);
// Frees every element's blob and the array, and sets *array to null.
void BsPersistentIdFreeArray(Array_t** array);

// The archive form goes through the archive stream wrappers (base/stream.h);
// the file may be null while an archive stream is installed.
// Writes the archive form; ERR_WRITE when there is no stream or the id is null, the id is
// inconsistent, or a write falls short.
ErrorKind BsPersistentIdWrite(FILE* file, const BsPersistentId_t* id);
// Reads the archive form into a zero-filled target, allocating its blob; a
// kind outside 0 to 5 reads nothing more and gives 0. ERR_READ when there is
// no stream or the target is null, a read falls short, a stored size or length is out of
// range or the blob cannot be allocated; the target is then zero again.
ErrorKind BsPersistentIdRead(FILE* file, BsPersistentId_t* target);
