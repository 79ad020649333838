/*
 * Checks the record of a stock's temp file, then a stock's validity and box. Small helpers put a
 * real file on disk and its path into the record, so clearing and freeing are judged by what is
 * left on disk. The temp file checks are one sequence: each step relies on the record and file the
 * step before left.
 */
#include "simulation/Stock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string MakeFile(const char* name) {
  const std::string path = testing::TempDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fputs("state", f);
  std::fclose(f);
  return path;
}

void SetPath(StockTempFile_t* file, const std::string& path) {
  // Widens byte by byte, which suits ASCII paths only. No terminator is written, so the units
  // after the path must already be zero.
  for (size_t i = 0; i < path.size(); ++i) file->path[i] = static_cast<char16_t>(path[i]);
}

bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

TEST(StockTempFile, CreateExistsClearAndFree) {
  StockTempFile_t* file = nullptr;
  ASSERT_EQ(StockTempFileCreate(&file), ERR_OK);
  EXPECT_EQ(file->owner, nullptr);
  EXPECT_EQ(file->path[0], u'\0');
  EXPECT_EQ(StockTempFileExists(file), 0);
  const std::string path = MakeFile("stock_temp_state.bin");
  SetPath(file, path);
  EXPECT_EQ(StockTempFileExists(file), 0);  // never saved: no owner
  int stockStandIn = 0;
  // Only a non-null owner is needed here; it points at an int, so nothing called below may read
  // through it.
  file->owner = reinterpret_cast<Stock_t*>(&stockStandIn);
  file->stamp = 9;
  EXPECT_EQ(StockTempFileExists(file), 1);
  StockTempFileClear(file);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(file->owner, nullptr);
  EXPECT_EQ(file->stamp, 0);
  EXPECT_EQ(file->path[0], path[0]);  // the path stays
  // Clearing kept the path, so a file made again under that name shows that freeing deletes it
  // even with no owner set.
  MakeFile("stock_temp_state.bin");
  StockTempFileFree(&file);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(Exists(path));
  StockTempFileFree(&file);
  StockTempFileClear(nullptr);
  EXPECT_EQ(StockTempFileExists(nullptr), 0);
}

TEST(StockRecord, BoxOfGeometryAndOfferStockAndValidity) {
  Stock_t stock{};
  Box_t out;
  EXPECT_EQ(StockIsValid(nullptr), 0);
  EXPECT_EQ(StockIsValid(&stock), 0);
  stock.valid = 1;
  EXPECT_EQ(StockIsValid(&stock), 1);
  stock.type = 1;
  EXPECT_EQ(StockGetBox(nullptr, nullptr, &stock, &out), ERR_BAD_ARG);  // no geometry
  stock.type = kStockTypeOffset;
  stock.offset = 2;
  ASSERT_EQ(StockGetBox(nullptr, nullptr, &stock, &out), ERR_OK);
  EXPECT_EQ(BoxIsSet(&out), 0);  // nothing to grow
  // Grown by the offset of 2 on every side: 0 - 2 = -2, 20 + 2 = 22, 5 + 2 = 7.
  const Box_t part{{0, 0, 0}, {10, 20, 5}};
  ASSERT_EQ(StockGetBox(nullptr, &part, &stock, &out), ERR_OK);
  EXPECT_EQ(out.min[0], -2);
  EXPECT_EQ(out.min[2], -2);
  EXPECT_EQ(out.max[1], 22);
  EXPECT_EQ(out.max[2], 7);
}

}  // namespace
