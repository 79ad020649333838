/*
 * Checks the lookup functions that sort operation type codes into class and group and tell whether
 * they are surface types and have a toolpath. A table pins single codes, and two sweeps over a
 * wide range of codes check that the answers agree with one another.
 */
#include "cls/ClsOpType.h"

#include <gtest/gtest.h>

namespace {

// One row of expected answers. A class or group of -1 means that the code has none; the two flags
// are 0 or 1.
struct TypeCase {
  int32_t type;
  int32_t cls;
  int32_t group;
  int32_t surface;
  int32_t toolpath;
};

// Class, group, surface flag and toolpath flag of each code, with the
// boundaries of every range.
const TypeCase kCases[] = {
    {0, -1, -1, 0, 1},     {1, 1, 0, 1, 1},       {4, 1, 0, 1, 1},       {5, -1, -1, 0, 1},
    {10, 1, 0, 1, 1},      {12, -1, -1, 0, 1},    {33, 1, 0, 1, 1},      {34, 1, 0, 0, 1},
    {37, 1, 0, 1, 1},      {38, 1, 0, 0, 1},      {39, -1, -1, 0, 1},    {40, 1, 0, 0, 1},
    {62, 1, 0, 0, 1},      {80, 1, 0, 0, 1},      {86, 1, 0, 1, 1},      {100, 2, 0, 0, 1},
    {101, 3, 0, 0, 0},     {102, 1, 1, 1, 1},     {104, -1, -1, 0, 1},   {105, 1, 1, 0, 1},
    {108, 1, 1, 1, 1},     {110, 2, 0, 0, 1},     {111, 1, 1, 1, 1},     {112, -1, -1, 0, 1},
    {120, 2, 0, 0, 1},     {121, 1, 1, 1, 1},     {140, 2, 0, 0, 1},     {150, -1, -1, 0, 1},
    {151, 3, 0, 0, 0},     {152, 3, 0, 0, 0},     {160, 2, 1, 0, 1},     {200, 2, 1, 0, 1},
    {252, 1, 1, 0, 1},     {257, 1, 1, 0, 1},     {258, -1, -1, 0, 1},   {291, 1, 0, 0, 1},
    {300, 4, -1, 0, 0},    {301, 4, -1, 0, 0},    {302, 3, -1, 0, 0},    {303, 4, -1, 0, 0},
    {304, 4, -1, 0, 0},    {305, -1, -1, 0, 1},   {401, 5, -1, 0, 1},    {402, -1, -1, 0, 1},
    {403, -1, -1, 0, 1},   {404, 5, -1, 0, 1},    {409, 5, -1, 0, 1},    {410, -1, -1, 0, 1},
    {-5, -1, -1, 0, 1},
};

TEST(ClsOpType, TablesAnswerEachCode) {
  for (const TypeCase& c : kCases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(MopTypeGetClass(c.type), c.cls);
    EXPECT_EQ(MopTypeGroupOfType(c.type), c.group);
    EXPECT_EQ(MopTypeIsSurface(c.type), c.surface);
    EXPECT_EQ(MopTypeHasToolpath(c.type), c.toolpath);
  }
}

// The sweep starts below zero and runs past the highest code in the table, so unassigned codes are
// covered too.
TEST(ClsOpType, EverySurfaceTypeIsMilling) {
  for (int32_t t = -10; t < 600; ++t) {
    if (MopTypeIsSurface(t)) {
      EXPECT_EQ(MopTypeGetClass(t), MOP_CLASS_MILLING) << t;
    }
  }
}

// The second check leaves out the rotary class on purpose: type 302 belongs to it yet has no
// group, while 101 has group 0. Milling and hole types must have one.
TEST(ClsOpType, GroupedCodesAreMillingHoleOrSetUp) {
  for (int32_t t = -10; t < 600; ++t) {
    const int32_t cls = MopTypeGetClass(t);
    if (MopTypeGroupOfType(t) != -1) {
      EXPECT_TRUE(cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE || cls == MOP_CLASS_ROTARY) << t;
    }
    if (cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE) {
      EXPECT_NE(MopTypeGroupOfType(t), -1) << t;
    }
  }
}

}  // namespace
