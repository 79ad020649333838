#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "operations/Mop.h"

namespace {

// References of every blob kind: copies own their blobs, clearing and
// freeing release them (the leak check of the sanitizer build sees the rest).
TEST(MopEntityRef, CopiesOwnTheBlobOfEveryKindThatCarriesOne) {
  for (int32_t kind : {BSPERSISTENTID_GUID, BSPERSISTENTID_BLOB, BSPERSISTENTID_GUID_BLOB, BSPERSISTENTID_INT_BLOB}) {
    SCOPED_TRACE(kind);
    MopEntityRef_t source{};
    int entity = 0;
    source.entity = &entity;
    source.id.kind = kind;
    source.id.id.data2 = 0x1234;
    const bool blob = kind != BSPERSISTENTID_GUID;
    if (blob) {
      source.id.blob = static_cast<uint8_t*>(std::malloc(4));
      std::memcpy(source.id.blob, "abcd", 4);
      source.id.blobSize = 4;
    }
    MopEntityRef_t copy{};
    ASSERT_EQ(MopEntityRefCopy(&source, &copy), ERR_OK);
    EXPECT_EQ(copy.entity, &entity);
    EXPECT_EQ(copy.id.id.data2, 0x1234);
    if (blob) {
      ASSERT_NE(copy.id.blob, nullptr);
      EXPECT_NE(copy.id.blob, source.id.blob);
      EXPECT_EQ(std::memcmp(copy.id.blob, "abcd", 4), 0);
    }
    // Copying again over a reference that owns a blob releases the old one.
    ASSERT_EQ(MopEntityRefCopy(&source, &copy), ERR_OK);
    ASSERT_EQ(MopEntityRefCopy(&copy, &copy), ERR_OK);
    MopEntityRefClear(&copy);
    EXPECT_EQ(copy.id.blob, nullptr);
    EXPECT_EQ(copy.entity, nullptr);
    auto* heap = static_cast<MopEntityRef_t*>(std::calloc(1, sizeof(MopEntityRef_t)));
    ASSERT_EQ(MopEntityRefCopy(&source, heap), ERR_OK);
    MopEntityRefFree(&heap);
    EXPECT_EQ(heap, nullptr);
    MopEntityRefClear(&source);
  }
  MopEntityRef_t ref{};
  EXPECT_EQ(MopEntityRefCopy(nullptr, &ref), ERR_EMPTY);
  EXPECT_EQ(MopEntityRefCopy(&ref, nullptr), ERR_EMPTY);
  MopEntityRefClear(nullptr);
  MopEntityRefFree(nullptr);
}

}  // namespace
