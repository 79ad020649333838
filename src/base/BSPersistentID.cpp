/*
 * Builds, copies, compares, frees and serialises persistent ids, records whose kind decides which
 * of the GUID, value, ints and blob fields count. Memory copies go through CopyFields, which takes
 * the source's fields by kind and duplicates the blob, so each copy owns its own bytes. Release
 * goes through BsPersistentIdClear, which also looks at the kind before it frees a blob. The
 * archive form is written and read in one order: kind, GUID, value, ints, blob size, blob bytes,
 * with fields the kind lacks left out. Reading checks the sizes it finds before it relies on them.
 */
#include "base/BSPersistentID.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "base/stream.h"

namespace {

const char kSrc[] = "src/BSPersistentID";

// Decides both what is copied or archived and what BsPersistentIdClear frees, so a record that
// owns a blob must carry one of these kinds by the time it is cleared.
bool HasBlob(int32_t kind) {
  return kind == BSPERSISTENTID_BLOB || kind == BSPERSISTENTID_GUID_BLOB || kind == BSPERSISTENTID_INT_BLOB;
}

bool HasGuid(int32_t kind) {
  return kind == BSPERSISTENTID_GUID || kind == BSPERSISTENTID_GUID_INT || kind == BSPERSISTENTID_GUID_INTS ||
         kind == BSPERSISTENTID_GUID_BLOB;
}

// A copy of size bytes, or null for size 0. *ok is false when it cannot be
// allocated.
uint8_t* CopyBytes(const void* data, int32_t size, bool* ok) {
  *ok = true;
  if (size <= 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (copy == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(copy, data, static_cast<size_t>(size));
  return copy;
}

// Compared field by field, so padding in the structure could never affect the result.
bool GuidEqual(const PlatformGuid_t& a, const PlatformGuid_t& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// Two empty blobs are equal whatever their pointers hold. With equal positive sizes, a missing
// buffer matches only another missing one, which keeps memcmp away from null.
bool BlobEqual(const BsPersistentId_t& a, const BsPersistentId_t& b) {
  if (a.blobSize != b.blobSize) return false;
  if (a.blobSize <= 0) return true;
  if (a.blob == nullptr || b.blob == nullptr) return a.blob == b.blob;
  return std::memcmp(a.blob, b.blob, static_cast<size_t>(a.blobSize)) == 0;
}

// A blob field that can be read: a size of 0, or a positive size with bytes.
bool BlobConsistent(const BsPersistentId_t& id) {
  return id.blobSize == 0 || (id.blobSize > 0 && id.blob != nullptr);
}

// The fields of the source's kind into a zeroed target, the blob copied.
// False when the blob cannot be allocated (the target then has no blob).
bool CopyFields(const BsPersistentId_t& source, BsPersistentId_t* target) {
  *target = BsPersistentId_t{};
  target->kind = source.kind;
  if (HasGuid(source.kind)) target->id = source.id;
  if (source.kind == BSPERSISTENTID_GUID_INT || source.kind == BSPERSISTENTID_INT_BLOB) target->value = source.value;
  if (source.kind == BSPERSISTENTID_GUID_INTS) std::memcpy(target->ints, source.ints, sizeof target->ints);
  // A blob whose size and pointer disagree is not an error here: the copy gets size 0 and no
  // bytes, and the call still succeeds.
  if (HasBlob(source.kind) && BlobConsistent(source)) {
    bool ok = true;
    target->blob = CopyBytes(source.blob, source.blobSize, &ok);
    if (!ok) return false;
    // Set only once the bytes exist, so a failed allocation leaves size 0 with a null pointer, a
    // pair BlobConsistent accepts.
    target->blobSize = source.blobSize;
  }
  return true;
}

// ---- Archive form ------------------------------------------------------

void PutInt32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetInt32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return v;
}

// Takes 16 bytes: data1 in 0 to 3, data2 in 4 and 5, data3 in 6 and 7, all low byte first, then
// the eight data4 bytes unchanged. GetGuid must keep the same layout.
void PutGuid(uint8_t* at, const PlatformGuid_t& g) {
  PutInt32(at, g.data1);
  at[4] = static_cast<uint8_t>(g.data2);
  at[5] = static_cast<uint8_t>(g.data2 >> 8);
  at[6] = static_cast<uint8_t>(g.data3);
  at[7] = static_cast<uint8_t>(g.data3 >> 8);
  std::memcpy(at + 8, g.data4, 8);
}

void GetGuid(const uint8_t* at, PlatformGuid_t* g) {
  g->data1 = GetInt32(at);
  g->data2 = static_cast<uint16_t>(at[4] | (at[5] << 8));
  g->data3 = static_cast<uint16_t>(at[6] | (at[7] << 8));
  std::memcpy(g->data4, at + 8, 8);
}

// Through the archive stream wrappers, as every other field of the record
// around the id, so that a record never splits between an installed archive
// stream and the file.
bool WriteBytes(FILE* file, const void* data, size_t size) {
  // Size 0 succeeds without touching the stream, since an empty blob may have a null pointer.
  // Items are one byte long, so the returned count is compared directly with the size and a short
  // write counts as failure.
  return size == 0 || StreamWrite(data, 1, size, file) == size;
}

bool ReadBytes(FILE* file, void* data, size_t size) { return size == 0 || StreamRead(data, 1, size, file) == size; }

// A stream to read or write: the file, or the installed archive stream.
bool HaveStream(FILE* file) { return file != nullptr || StreamGetOverride() != nullptr; }

bool ReadInt32(FILE* file, int32_t* value) {
  uint8_t bytes[4];
  if (!ReadBytes(file, bytes, 4)) return false;
  *value = static_cast<int32_t>(GetInt32(bytes));
  return true;
}

// Bytes left in a regular file from its position on; -1 when that cannot be
// told (a pipe), in which case only the fixed maximum guards the size.
long long BytesLeft(FILE* file) {
  // With an archive stream installed the bytes do not come from this file, so its size and
  // position would say nothing about what is left.
  if (StreamGetOverride() != nullptr || file == nullptr) return -1;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const long position = std::ftell(file);
  if (position < 0) return -1;
  // A 100-byte file at position 40 gives 60.
  return static_cast<long long>(info.st_size) - position;
}

// Reads blobSize and the blob into target.
bool ReadBlob(FILE* file, BsPersistentId_t* target) {
  int32_t size = 0;
  if (!ReadInt32(file, &size)) return false;
  // The size comes from the file, so it is held to the fixed maximum and then to the bytes really
  // left before anything is allocated. A damaged size thus fails here instead of causing a huge
  // allocation.
  if (size < 0 || size > kBsPersistentIdMaxBlob) return false;
  const long long left = BytesLeft(file);
  if (left >= 0 && size > left) return false;
  if (size == 0) return true;
  auto* blob = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (blob == nullptr) return false;
  // Attached before the bytes are read, so that after a short read BsPersistentIdRead can free it
  // by clearing the target.
  target->blob = blob;
  target->blobSize = size;
  return ReadBytes(file, blob, static_cast<size_t>(size));
}

}  // namespace

// Joins both parts into one blob and keeps the first length in value, which is what
// BsPersistentIdSplit needs to part them again. Parts of 3 and 5 bytes give value 3 and blobSize
// 8. Both must hold at least one byte, and their sum must fit in an int32_t. The caller owns the
// new id; on failure *out is not written.
ErrorKind BsPersistentIdFromParts(int length1, const void* part1, int length2, const void* part2,
                                  BsPersistentId_t** out) {
  if (part1 == nullptr || part2 == nullptr || out == nullptr || length1 < 1 || length2 < 1 ||
      length1 > INT32_MAX - length2) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  auto* id = static_cast<BsPersistentId_t*>(std::calloc(1, sizeof(BsPersistentId_t)));
  const int32_t total = length1 + length2;
  auto* blob = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
  if (id == nullptr || blob == nullptr) {
    // Either allocation may be the one that failed; free ignores the null one.
    std::free(id);
    std::free(blob);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  std::memcpy(blob, part1, static_cast<size_t>(length1));
  std::memcpy(blob + length1, part2, static_cast<size_t>(length2));
  id->kind = BSPERSISTENTID_INT_BLOB;
  id->value = length1;
  id->blob = blob;
  id->blobSize = total;
  *out = id;
  return ERR_OK;
}

// Cuts the blob at value and gives each part its own copy: value 3 with blobSize 8 yields ids of 3
// and 5 bytes. A value of 0 or of the whole size is allowed and makes one part empty, with a null
// blob. The source is unchanged, and the outputs are written only on success.
ErrorKind BsPersistentIdSplit(const BsPersistentId_t* source, BsPersistentId_t** first, BsPersistentId_t** second) {
  if (source == nullptr || first == nullptr || second == nullptr || source->kind != BSPERSISTENTID_INT_BLOB ||
      !BlobConsistent(*source) || source->value < 0 || source->value > source->blobSize) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  auto* a = static_cast<BsPersistentId_t*>(std::calloc(1, sizeof(BsPersistentId_t)));
  auto* b = static_cast<BsPersistentId_t*>(std::calloc(1, sizeof(BsPersistentId_t)));
  bool okA = a != nullptr, okB = b != nullptr;
  if (okA && okB) {
    a->blob = CopyBytes(source->blob, source->value, &okA);
    b->blob = CopyBytes(source->blob + source->value, source->blobSize - source->value, &okB);
  }
  if (!okA || !okB) {
    BsPersistentIdDestroy(&a);
    BsPersistentIdDestroy(&b);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  a->kind = BSPERSISTENTID_BLOB;
  a->blobSize = source->value;
  b->kind = BSPERSISTENTID_BLOB;
  b->blobSize = source->blobSize - source->value;
  *first = a;
  *second = b;
  return ERR_OK;
}

// A null source is a valid "no id": it returns ERR_OK with *out null. *out is also null after a
// memory failure.
ErrorKind BsPersistentIdClone(const BsPersistentId_t* source, BsPersistentId_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr) return ERR_OK;
  auto* id = static_cast<BsPersistentId_t*>(std::calloc(1, sizeof(BsPersistentId_t)));
  if (id == nullptr || !CopyFields(*source, id)) {
    // A failed CopyFields leaves no blob behind, so freeing the record alone is enough.
    std::free(id);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  *out = id;
  return ERR_OK;
}

ErrorKind BsPersistentIdCopy(const BsPersistentId_t* source, BsPersistentId_t* target) {
  if (source == nullptr || target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (source == target) return ERR_OK;
  // Copied aside first, so that the target's old blob is freed only after the
  // source has been read (the two may share it).
  BsPersistentId_t copy{};
  const bool ok = CopyFields(*source, &copy);
  // From here the target's old content is gone even if the copy failed; it then holds the source's
  // kind and fixed fields with an empty blob.
  BsPersistentIdClear(target);
  *target = copy;
  if (!ok) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

// Only the fields that belong to the shared kind are compared. A null id, or a kind not listed
// here, equals nothing, not even itself.
int BsPersistentIdEqual(const BsPersistentId_t* a, const BsPersistentId_t* b) {
  if (a == nullptr || b == nullptr || a->kind != b->kind) return 0;
  switch (a->kind) {
    case BSPERSISTENTID_GUID:
      return GuidEqual(a->id, b->id) ? 1 : 0;
    case BSPERSISTENTID_BLOB:
      return BlobEqual(*a, *b) ? 1 : 0;
    case BSPERSISTENTID_GUID_INT:
      return a->value == b->value && GuidEqual(a->id, b->id) ? 1 : 0;
    case BSPERSISTENTID_GUID_INTS:
      return std::memcmp(a->ints, b->ints, sizeof a->ints) == 0 && GuidEqual(a->id, b->id) ? 1 : 0;
    case BSPERSISTENTID_GUID_BLOB:
      return GuidEqual(a->id, b->id) && BlobEqual(*a, *b) ? 1 : 0;
    case BSPERSISTENTID_INT_BLOB:
      return a->value == b->value && BlobEqual(*a, *b) ? 1 : 0;
    default:
      return 0;
  }
}

// Unlike BsPersistentIdEqual, this looks at the GUID field alone and ignores the kinds, so ids of
// different kinds can match.
int BsPersistentIdCompareGuid(const BsPersistentId_t* a, const BsPersistentId_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  return GuidEqual(a->id, b->id) ? 1 : 0;
}

// Frees what the id owns but not the record itself, which may be an array element or a local. The
// zero fill drops the freed pointer, so clearing again frees nothing twice.
void BsPersistentIdClear(BsPersistentId_t* id) {
  if (id == nullptr) return;
  if (HasBlob(id->kind)) std::free(id->blob);
  *id = BsPersistentId_t{};
}

void BsPersistentIdDestroy(BsPersistentId_t** id) {
  if (id == nullptr || *id == nullptr) return;
  BsPersistentIdClear(*id);
  std::free(*id);
  *id = nullptr;
}

// Deep copy: each element gets its own blob. A null source returns ERR_OK and leaves *out
// unwritten.
ErrorKind BsPersistentIdCopyArray(const Array_t* source, Array_t** out) {
  if (source == nullptr) return ERR_OK;
  if (out == nullptr || source->elemSize != static_cast<int32_t>(sizeof(BsPersistentId_t))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Array_t* copy = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(BsPersistentId_t)), ArrayCount(source), 1, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = copy;
  // The array has already been handed to the caller, so after a failure in this loop *out holds
  // the elements copied so far and the caller must release it with BsPersistentIdFreeArray.
  for (int i = 0; i < ArrayCount(source); ++i) {
    const auto* element = static_cast<const BsPersistentId_t*>(ArrayAt(source, i));
    BsPersistentId_t clone{};
    if (!CopyFields(*element, &clone)) return ErrorFail(ERR_NO_MEMORY, kSrc);
    rc = ArrayAdd(&clone, copy);
    if (rc != ERR_OK) {
      // The element was not added, so its blob still belongs to the local clone.
      BsPersistentIdClear(&clone);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

void BsPersistentIdFreeArray(Array_t** array) {
  if (array == nullptr || *array == nullptr) return;
  // Blobs are released while the elements can still be reached, before the array goes.
  for (int i = 0; i < ArrayCount(*array); ++i) {
    BsPersistentIdClear(static_cast<BsPersistentId_t*>(ArrayAt(*array, i)));
  }
  ArrayFree(*array);
  *array = nullptr;
}

// Writes a fixed part and then the blob. Parts of 3 and 5 bytes joined by BsPersistentIdFromParts
// take 4 (kind) + 4 (value) + 4 (size) + 8 = 20 bytes. An inconsistent blob is refused before
// anything is written, but a later stream failure can leave part of the record behind.
ErrorKind BsPersistentIdWrite(FILE* file, const BsPersistentId_t* id) {
  if (!HaveStream(file) || id == nullptr) return ERR_WRITE;
  if (HasBlob(id->kind) && !BlobConsistent(*id)) return ERR_WRITE;
  // The fixed part in one buffer: kind, id, value and ints as the kind has them.
  uint8_t head[4 + 16 + 40 + 8];
  size_t n = 0;
  PutInt32(head, static_cast<uint32_t>(id->kind));
  n += 4;
  if (HasGuid(id->kind)) {
    PutGuid(head + n, id->id);
    n += 16;
  }
  if (id->kind == BSPERSISTENTID_GUID_INT || id->kind == BSPERSISTENTID_INT_BLOB) {
    PutInt32(head + n, static_cast<uint32_t>(id->value));
    n += 4;
  }
  if (id->kind == BSPERSISTENTID_GUID_INTS) {
    // The longest fixed part: 4 + 16 + 40 = 60 bytes, within the 68 of head.
    for (int i = 0; i < 10; ++i, n += 4) PutInt32(head + n, static_cast<uint32_t>(id->ints[i]));
  }
  if (HasBlob(id->kind)) {
    PutInt32(head + n, static_cast<uint32_t>(id->blobSize));
    n += 4;
  }
  if (!WriteBytes(file, head, n)) return ERR_WRITE;
  if (HasBlob(id->kind) && !WriteBytes(file, id->blob, static_cast<size_t>(id->blobSize))) return ERR_WRITE;
  return ERR_OK;
}

// Mirrors BsPersistentIdWrite. The target should be zeroed or cleared beforehand, because its
// fields are overwritten without freeing an old blob. A kind with no known fields succeeds after
// its four bytes.
ErrorKind BsPersistentIdRead(FILE* file, BsPersistentId_t* target) {
  if (!HaveStream(file) || target == nullptr) return ERR_READ;
  int32_t kind = 0;
  if (!ReadInt32(file, &kind)) return ERR_READ;
  // Set before the fields are read, since the clearing after a failure needs the kind to find a
  // blob to free.
  target->kind = kind;
  bool ok = true;
  uint8_t bytes[40];
  if (HasGuid(kind)) {
    ok = ReadBytes(file, bytes, 16);
    if (ok) GetGuid(bytes, &target->id);
  }
  if (ok && (kind == BSPERSISTENTID_GUID_INT || kind == BSPERSISTENTID_INT_BLOB)) ok = ReadInt32(file, &target->value);
  if (ok && kind == BSPERSISTENTID_GUID_INTS) {
    ok = ReadBytes(file, bytes, 40);
    for (int i = 0; ok && i < 10; ++i) target->ints[i] = static_cast<int32_t>(GetInt32(bytes + 4 * i));
  }
  if (ok && HasBlob(kind)) ok = ReadBlob(file, target);
  // The first part of a kind-5 blob must lie inside it.
  if (ok && kind == BSPERSISTENTID_INT_BLOB && (target->value < 0 || target->value > target->blobSize)) ok = false;
  // Any failure past the kind leaves the target zeroed, not half filled; the stream stays where
  // reading stopped.
  if (!ok) {
    BsPersistentIdClear(target);
    return ERR_READ;
  }
  return ERR_OK;
}
