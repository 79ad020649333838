/*
 * Writes and reads the colour record through an in-memory archive and checks its exact bytes, its
 * version check and its behaviour on short data or a missing archive.
 */
#include "operations/MopVisualSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_archive.h"

namespace {

TEST(MopVisualSettings, RecordIsSevenBytesAndRoundTrips) {
  MopVisualSettings_t s;
  EXPECT_EQ(s.red + s.green + s.blue, 0);
  s.red = 200;
  s.green = 1;
  s.blue = 255;
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  ASSERT_EQ(MopVisualSettingsWrite(&s, nullptr), ERR_OK);
  // A 4-byte little-endian version 1 comes first, then red 200 as C8, green 01 and blue FF. The
  // explicit length 7 keeps the zero bytes in the string.
  EXPECT_EQ(archive.bytes(), std::string("\x01\x00\x00\x00\xC8\x01\xFF", 7));
  archive.Rewind();
  MopVisualSettings_t back;
  ASSERT_EQ(MopVisualSettingsRead(&back, nullptr), ERR_OK);
  EXPECT_EQ(back.red, 200);
  EXPECT_EQ(back.green, 1);
  EXPECT_EQ(back.blue, 255);
}

TEST(MopVisualSettings, OtherVersionsAndShortRecordsLeaveTheSettings) {
  const struct {
    std::string bytes;
    ErrorKind rc;
  } cases[] = {
      {std::string("\x02\x00\x00\x00\x01\x02\x03", 7), ERR_FAILED},
      {std::string("\x01\x00\x00\x00\x01\x02", 6), ERR_READ},
      {std::string("\x01\x00", 2), ERR_READ},
      {std::string(), ERR_READ},
  };
  for (const auto& c : cases) {
    MemoryArchive archive(c.bytes);
    MemoryArchiveInstall installed(&archive);
    MopVisualSettings_t s;
    s.red = 9;
    EXPECT_EQ(MopVisualSettingsRead(&s, nullptr), c.rc);
    EXPECT_EQ(s.red, 9);
    EXPECT_EQ(s.green, 0);
  }
  // The loop's archives are gone by now, so with none installed and a null file both calls return
  // ERR_BAD_ARG.
  MopVisualSettings_t s;
  EXPECT_EQ(MopVisualSettingsWrite(&s, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(MopVisualSettingsRead(&s, nullptr), ERR_BAD_ARG);
  // Any limit below the full 7 bytes must fail the write.
  for (size_t limit = 0; limit < 7; ++limit) {
    MemoryArchive archive;
    archive.SetWriteLimit(limit);
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MopVisualSettingsWrite(&s, nullptr), ERR_WRITE);
  }
}

}  // namespace
