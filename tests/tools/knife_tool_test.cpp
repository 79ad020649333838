// Specific and knife tools: shank and cutting lengths, the shank outline,
// the box with the blade, bevel widths and angles, equality, copies,
// defaults by unit, text fields, and the binary record with its malformed
// forms.
#include "tools/KnifeTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "tests/support/tool_fixtures.h"

namespace {

// The tests set knife sizes through the setters and compare the derived lengths, the box, the
// outline and the binary record with worked numbers. Setters store values without rebuilding what
// depends on them: the outline needs a call to build it, and the blade width a call to update it.
// Copying and reading a record build the outline themselves. The knife's comparison covers the
// blade, and the base class has its own for the general fields, so the tests call both where a
// whole tool matters.
constexpr double kEps = 1e-9;

// The blade takes its length from the bottom and the shank gets what is left. A knife of 10 with a
// blade of 4 has a shank of 6; a knife of 2 with a blade of 2.5 has no shank and cuts over its
// whole 2, so neither length becomes negative.
TEST(KnifeTool, ShankAndCuttingLengths) {
  struct Row {
    double length, blade, shank, cutting;
  };
  const Row rows[] = {{3.0, 2.5, 0.5, 2.5}, {2.0, 2.5, 0.0, 2.0}, {0.0, 2.5, 0.0, 0.0}, {10.0, 4.0, 6.0, 4.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.length << " " << r.blade);
    CKnifeTool k;
    k.SetLength(r.length);
    k.SetBladeLength(r.blade);
    EXPECT_DOUBLE_EQ(k.GetShankLength(), r.shank);
    EXPECT_DOUBLE_EQ(k.GetCuttingLength(), r.cutting);
  }
}

TEST(KnifeTool, ShankOutlineRunsFromTheCuttingPartToTheTop) {
  CKnifeTool k;
  k.SetLength(3.0);
  k.SetDiameter(1.0);
  // The shank fills the height from the default blade length, 2.5, to the total of 3, at half the
  // diameter. The blade itself is not part of this outline.
  ASSERT_EQ(k.BuildProfile(), ERR_OK);
  ExpectOutline(k.GetProfile(), {{0, 3, 0, 1, 0},
                                 {-0.5, 3, 0, 1, 0},
                                 {-0.5, 3, -1, 0, 0},
                                 {-0.5, 2.5, -1, 0, 0},
                                 {-0.5, 2.5, 0, -1, 0},
                                 {0, 2.5, 0, -1, 0}});
  // A knife shorter than its blade has no shank: the outline collapses to
  // height 0 at its top.
  k.SetLength(2.0);
  // The outline does not follow the setter, so it has to be built again. It keeps six vertices
  // even without a shank, with both ends at height 2.
  ASSERT_EQ(k.BuildProfile(), ERR_OK);
  ExpectOutline(k.GetProfile(), {{0, 2, 0, 1, 0},
                                 {-0.5, 2, 0, 1, 0},
                                 {-0.5, 2, -1, 0, 0},
                                 {-0.5, 2, -1, 0, 0},
                                 {-0.5, 2, 0, -1, 0},
                                 {0, 2, 0, -1, 0}});
}

TEST(KnifeTool, DefaultBoxJoinsShankAndBlade) {
  CKnifeTool k;
  Box_t box;
  k.GetBox(&box);
  // Each bevel is 0.5 high at 30 degrees, so it reaches 0.5 x tan 30, about 0.289, to its side of
  // the edge. This gives the box its extent in x.
  const double bevel = 0.5 * std::tan(30.0 * M_PI / 180.0);
  EXPECT_NEAR(bevel, 0.2886751346, 1e-10);
  EXPECT_NEAR(box.min[0], -bevel, kEps);
  EXPECT_NEAR(box.max[0], bevel, kEps);
  EXPECT_NEAR(box.min[1], -0.5, kEps);
  EXPECT_NEAR(box.max[1], 0.5, kEps);
  EXPECT_NEAR(box.min[2], 0.0, kEps);
  EXPECT_NEAR(box.max[2], 2.5, kEps);

  // The edge offset moves the blade, a wide shank widens the box.
  k.SetOffset(0.1);
  // A shank of radius 2 covers the blade, which reaches no further than 0.1 + 0.289 in x, so the
  // offset cannot be seen in this box.
  k.SetDiameter(4.0);
  k.SetLength(6.0);
  k.GetBox(&box);
  EXPECT_NEAR(box.min[0], -2.0, kEps);
  EXPECT_NEAR(box.max[0], 2.0, kEps);
  EXPECT_NEAR(box.min[1], -2.0, kEps);
  EXPECT_NEAR(box.max[2], 6.0, kEps);
  // With no shank diameter the blade alone decides x. The offset of 0.1 moves it towards negative
  // x, so the box runs from about -0.389 to 0.189.
  k.SetDiameter(0.0);
  k.GetBox(&box);
  EXPECT_NEAR(box.min[0], -0.1 - bevel, kEps);
  EXPECT_NEAR(box.max[0], bevel - 0.1, kEps);
}

// The argument of the angle getters selects the unit: 0 returns radians and 1 degrees. The setters
// take degrees.
TEST(KnifeTool, BevelAnglesWidthsAndBladeWidth) {
  CKnifeTool k;
  EXPECT_NEAR(k.GetBevelAngle1(0), 0.5235987756, 1e-10);
  EXPECT_DOUBLE_EQ(k.GetBevelAngle1(1), 30.0);
  k.SetBevelAngle2(45.0);
  EXPECT_NEAR(k.GetBevelAngle2(0), M_PI / 4.0, 1e-12);
  EXPECT_NEAR(k.GetBevelWidth2(), 0.5, 1e-12);
  k.SetBevelAngle2(30.0);
  // The stored width of 1 is unaffected by the angle changes until the update is called. The
  // update then sets it to the sum of both bevel widths, 2 x 0.5 x tan 30, about 0.577.
  EXPECT_DOUBLE_EQ(k.GetBladeWidth(), 1.0);
  k.UpdateBladeWidth();
  EXPECT_NEAR(k.GetBladeWidth(), 0.5773502692, 1e-10);
  // With bevels of different height the widths still add up: (1 + 0.5) x tan 30, about 0.866.
  k.SetBevelHeight1(1.0);
  k.UpdateBladeWidth();
  EXPECT_NEAR(k.GetBladeWidth(), 1.5 * std::tan(M_PI / 6.0), 1e-12);
}

// The metric lengths are 25 times the others, not 25.4, while the angles are the same in both.
// Name and number are set first to show that a reset also clears them, with -1 standing for no
// number.
TEST(KnifeTool, DefaultsByUnit) {
  struct Row {
    int32_t metric;
    double width, length, bevel;
  };
  for (const Row& r : {Row{0, 1.0, 2.5, 0.5}, Row{1, 25.0, 62.5, 12.5}}) {
    CKnifeTool k;
    k.SetName(u"Knife");
    k.SetToolNumber(7);
    k.Reset(r.metric);
    EXPECT_EQ(k.GetName()[0], 0);
    EXPECT_EQ(k.GetToolNumber(), -1);
    EXPECT_EQ(k.GetBladeWidth(), r.width);
    EXPECT_EQ(k.GetBladeLength(), r.length);
    EXPECT_EQ(k.GetBevelHeight1(), r.bevel);
    EXPECT_EQ(k.GetBevelHeight2(), r.bevel);
    EXPECT_EQ(k.GetBevelAngle1(1), 30.0);
    EXPECT_EQ(k.GetBevelAngle2(1), 30.0);
    EXPECT_EQ(k.GetOffset(), 0.0);
    EXPECT_EQ(k.GetKind(), TOOL_KNIFE);
  }
}

// Name and number differ from the start and do not count. A length difference of 5e-7 falls within
// the tolerance, a degree on one bevel does not, and a null tool is unequal to any knife.
TEST(KnifeTool, EqualityLooksAtTheBladeOnly) {
  CKnifeTool a;
  CKnifeTool b;
  a.SetName(u"A");
  a.SetToolNumber(1);
  b.SetName(u"B");
  b.SetToolNumber(2);
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsNotEqual(&b));
  b.SetBladeLength(2.5 + 5e-7);
  EXPECT_TRUE(a.IsEqual(&b));
  b.SetBevelAngle2(31.0);
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_TRUE(a.IsNotEqual(&b));
  EXPECT_FALSE(a.IsEqual(nullptr));
}

TEST(SpecificTool, BaseEqualityComparesFieldsNotStampOrComment) {
  CKnifeTool a;
  CKnifeTool b;
  a.SetComment(u"one");
  b.SetComment(u"two");
  a.SetChangeStamp(4);
  const CSpecificTool& base = a;
  // The qualified call bypasses the virtual dispatch, which would otherwise choose the knife's own
  // comparison of the blade.
  EXPECT_TRUE(base.CSpecificTool::IsEqual(&b));
  b.SetMaterial(u"HSS");
  EXPECT_FALSE(base.CSpecificTool::IsEqual(&b));
  // The material is put back first, so the next result depends on the small length difference
  // alone.
  b.SetMaterial(u"");
  b.SetLength(5e-7);
  EXPECT_TRUE(base.CSpecificTool::IsEqual(&b));
  b.SetZOffset(1.0);
  EXPECT_FALSE(base.CSpecificTool::IsEqual(&b));
}

// The source never built an outline, so the copy cannot have taken one over: it builds its own
// from the copied sizes and leaves the source without. The change stamp is copied along with the
// other fields.
TEST(KnifeTool, CopyTakesEveryFieldAndBuildsItsOwnProfile) {
  CKnifeTool a;
  a.SetName(u"Blade");
  a.SetLength(4.0);
  a.SetDiameter(2.0);
  a.SetCoolant(COOLANT_MIST);
  a.SetComment(u"note");
  a.SetBevelHeight1(0.25);
  a.SetChangeStamp(12);
  CKnifeTool b(a);
  EXPECT_EQ(std::u16string(b.GetName()), u"Blade");
  EXPECT_EQ(std::u16string(b.GetComment()), u"note");
  EXPECT_EQ(b.GetChangeStamp(), 12);
  EXPECT_EQ(b.GetCoolant(), COOLANT_MIST);
  EXPECT_EQ(b.GetBevelHeight1(), 0.25);
  ASSERT_NE(b.GetProfile(), nullptr);
  EXPECT_EQ(a.GetProfile(), nullptr);
  EXPECT_EQ(OutlineVertices(b.GetProfile()).size(), 6u);
}

// Deleting through a base pointer needs a virtual destructor; without one the behaviour is
// undefined and the derived part might not be cleaned up.
TEST(KnifeTool, DeletedThroughTheBaseReleasesItsProfile) {
  CSpecificTool* tool = new CKnifeTool();
  ASSERT_EQ(tool->BuildProfile(), ERR_OK);
  EXPECT_NE(tool->GetProfile(), nullptr);
  delete tool;  // the leak checker of the sanitizer build sees a lost profile
}

TEST(SpecificTool, TextsAreCutAtTheirFieldAndZeroFilled) {
  CKnifeTool k;
  const std::u16string longName(300, u'n');
  k.SetName(longName.c_str());
  // One unit of the field is reserved for the terminator, so a text that is too long keeps one
  // unit less than the field holds.
  EXPECT_EQ(std::u16string(k.GetName()), longName.substr(0, TOOL_NAME_UNITS - 1));
  k.SetName(u"ab");
  const char16_t* name = k.GetName();
  // The short name follows a much longer one, so this finds any units left behind after the
  // terminator. Such leftovers would make the written records of equal tools differ.
  for (int i = 2; i < TOOL_NAME_UNITS; ++i) ASSERT_EQ(name[i], 0) << i;
  const std::u16string longComment(5000, u'c');
  k.SetComment(longComment.c_str());
  EXPECT_EQ(std::u16string(k.GetComment()).size(), static_cast<size_t>(TOOL_TEXT_UNITS - 1));
  k.SetMaterial(nullptr);
  EXPECT_EQ(k.GetMaterial()[0], 0);
}

// Neighbouring fields get different values, so a record that swaps two of them is noticed. The
// name has characters outside ASCII, one of them above 0xFF, which needs both bytes of its unit.
CKnifeTool SampleKnife() {
  CKnifeTool k;
  k.SetChangeStamp(33);
  k.SetName(u"Kn\u00e4fe \u20ac");
  k.SetToolNumber(5);
  k.SetLength(3.0);
  k.SetDiameter(0.75);
  k.SetAuxInt1(8);
  k.SetAuxInt2(9);
  k.SetMaterial(u"Steel");
  k.SetZOffset(0.125);
  k.SetAdjustRegister(15);
  k.SetCutComRegister(25);
  k.SetCoolant(COOLANT_FLOOD);
  k.SetComment(u"sharp");
  k.SetBladeWidth(0.6);
  k.SetBladeLength(2.0);
  k.SetBevelHeight1(0.3);
  k.SetBevelHeight2(0.4);
  k.SetBevelAngle1(20.0);
  k.SetBevelAngle2(25.0);
  k.SetOffset(0.05);
  return k;
}

// The record goes through a temporary file, which the system removes when it is closed, so the
// tests can compare and alter it as bytes.
std::vector<unsigned char> Written(const CSpecificTool& tool) {
  FilePtr f(std::tmpfile());
  EXPECT_EQ(tool.Write(f.get()), ERR_OK);
  return TempFileBytes(f.get());
}

TEST(KnifeToolRecord, RoundTripOfTheBaseAndKnifeParts) {
  const CKnifeTool k = SampleKnife();
  const std::vector<unsigned char> bytes = Written(k);
  // The knife part is a version of 4 bytes followed by 56 bytes, the seven blade values of 8 bytes
  // each.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kSpecificToolRecordSize + 4 + 56));
  // Record versions at the start of both parts.
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[kSpecificToolRecordSize], 1);
  // The name starts at offset 8 in UTF-16.
  EXPECT_EQ(bytes[8], 'K');
  // The third character starts at 8 + 2 x 2 = 12, and its low byte comes first in the file.
  EXPECT_EQ(bytes[12], 0xe4);

  FilePtr f(TempFileWith(bytes));
  CKnifeTool back;
  ASSERT_EQ(back.Read(f.get()), ERR_OK);
  EXPECT_EQ(back.GetChangeStamp(), 33);
  EXPECT_EQ(std::u16string(back.GetName()), u"Kn\u00e4fe \u20ac");
  EXPECT_EQ(back.GetToolNumber(), 5);
  EXPECT_EQ(back.GetLength(), 3.0);
  EXPECT_EQ(back.GetDiameter(), 0.75);
  EXPECT_EQ(back.GetAuxInt1(), 8);
  EXPECT_EQ(back.GetAuxInt2(), 9);
  EXPECT_EQ(std::u16string(back.GetMaterial()), u"Steel");
  EXPECT_EQ(back.GetZOffset(), 0.125);
  EXPECT_EQ(back.GetAdjustRegister(), 15);
  EXPECT_EQ(back.GetCutComRegister(), 25);
  EXPECT_EQ(back.GetCoolant(), COOLANT_FLOOD);
  EXPECT_EQ(std::u16string(back.GetComment()), u"sharp");
  // The two comparisons cover different fields, so both are needed. They also allow small
  // differences, which is why single values are checked exactly as well.
  EXPECT_TRUE(back.IsEqual(&k));
  EXPECT_TRUE(back.CSpecificTool::IsEqual(&k));
  EXPECT_EQ(back.GetBladeWidth(), 0.6);
  EXPECT_EQ(back.GetOffset(), 0.05);
  // Reading builds the profile, which the record does not store.
  ASSERT_NE(back.GetProfile(), nullptr);
  // Writing the tool again must give the same bytes, which also covers fields without a check of
  // their own above.
  EXPECT_EQ(Written(back), bytes);
}

TEST(KnifeToolRecord, MalformedRecordsAreRefused) {
  const std::vector<unsigned char> good = Written(SampleKnife());
  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<Row> rows;
  // The cuts range from an empty file to a record short of its last byte, and include places
  // inside a version and between values. Each must end in a read error instead of a half-filled
  // tool reported as good.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{4}, size_t{100}, size_t{2877}, size_t{2878}, size_t{2881},
                     size_t{2882}, good.size() - 1}) {
    rows.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.begin() + cut)});
  }
  std::vector<unsigned char> baseVersion0 = good;
  baseVersion0[0] = 0;
  rows.push_back({"base version 0", baseVersion0});
  std::vector<unsigned char> baseNegative = good;
  // The version is stored with its low byte first, so the fourth byte holds the sign, and 0x80
  // makes the number negative.
  baseNegative[3] = 0x80;
  rows.push_back({"base version negative", baseNegative});
  std::vector<unsigned char> knifeVersion0 = good;
  knifeVersion0[kSpecificToolRecordSize] = 0;
  rows.push_back({"knife version 0", knifeVersion0});
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.what << " " << r.bytes.size());
    FilePtr f(TempFileWith(r.bytes));
    CKnifeTool k;
    EXPECT_EQ(k.Read(f.get()), ERR_READ);
  }
  // A name without a terminator is cut to its field.
  std::vector<unsigned char> noTerminator = good;
  // The loop fills the whole name field with the letter x as two-byte units, overwriting the
  // terminator and the zeros after it.
  for (int i = 0; i < 2 * TOOL_NAME_UNITS; i += 2) {
    noTerminator[8 + i] = 'x';
    noTerminator[8 + i + 1] = 0;
  }
  FilePtr f(TempFileWith(noTerminator));
  CKnifeTool k;
  // A missing terminator is repaired and not refused: the last unit gives way to the end of the
  // text, leaving one letter less than the field holds.
  ASSERT_EQ(k.Read(f.get()), ERR_OK);
  EXPECT_EQ(std::u16string(k.GetName()), std::u16string(TOOL_NAME_UNITS - 1, u'x'));
}

}  // namespace
