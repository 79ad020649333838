// Entity references of an operation (MopEntityRef_t): copies that own their
// own persistent-id blob, clearing and freeing. The surface, region and
// feature lists of an operation hold them, so they sit below all three.
#include <cstdlib>
#include <cstring>

#include "operations/Mop.h"

namespace {

constexpr const char* kSrc = "src/MopEntityRef";

bool OwnsBlob(const BsPersistentId_t& id) {
  return id.kind == BSPERSISTENTID_BLOB || id.kind == BSPERSISTENTID_GUID_BLOB || id.kind == BSPERSISTENTID_INT_BLOB;
}

void ReleaseBlob(BsPersistentId_t* id) {
  if (OwnsBlob(*id)) std::free(id->blob);
  id->blob = nullptr;
  id->blobSize = 0;
}

}  // namespace

ErrorKind MopEntityRefCopy(const MopEntityRef_t* source, MopEntityRef_t* destination) {
  if (source == nullptr || destination == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (source == destination) return ERR_OK;
  ReleaseBlob(&destination->id);
  std::memcpy(destination, source, sizeof(*destination));
  destination->id.blob = nullptr;
  destination->id.blobSize = 0;
  if (!OwnsBlob(source->id) || source->id.blob == nullptr || source->id.blobSize <= 0) return ERR_OK;
  auto* blob = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(source->id.blobSize), 1));
  if (blob == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::memcpy(blob, source->id.blob, static_cast<size_t>(source->id.blobSize));
  destination->id.blob = blob;
  destination->id.blobSize = source->id.blobSize;
  return ERR_OK;
}

void MopEntityRefClear(MopEntityRef_t* ref) {
  if (ref == nullptr) return;
  ReleaseBlob(&ref->id);
  std::memset(ref, 0, sizeof(*ref));
}

void MopEntityRefFree(MopEntityRef_t** ref) {
  if (ref == nullptr || *ref == nullptr) return;
  ReleaseBlob(&(*ref)->id);
  std::free(*ref);
  *ref = nullptr;
}
