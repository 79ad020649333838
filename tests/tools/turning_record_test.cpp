// Turning tool records: creation, update and copy with their outlines,
// comparisons, kind predicates, nose-centre offsets, and both binary forms
// with their malformed inputs.
#include "tools/TTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/tol.h"
#include "tests/support/tool_fixtures.h"

namespace {

TEST(TToolCreate, KindsWithoutBuilderAndWithoutOutlineFail) {
  // The explicit int32_t gives all entries one type, which a braced list in a range-for needs.
  // Known kinds without an outline and plain unknown numbers must fail alike.
  for (int32_t kind : {int32_t{TOOL_PENTAGON}, int32_t{TOOL_HEXAGON}, int32_t{TOOL_OCTAGON}, int32_t{30}, int32_t{49}, int32_t{TOOL_KNIFE}}) {
    SCOPED_TRACE(kind);
    TurnSize s;
    s.kind = kind;
    // The address 8 is only a marker and is never dereferenced. It proves that a failed creation
    // does not write to the output pointer, not even null.
    TTool_t* t = reinterpret_cast<TTool_t*>(8);
    EXPECT_EQ(CreateTurn(s, &t), ERR_EMPTY);
    EXPECT_EQ(t, reinterpret_cast<TTool_t*>(8));
  }
}

TEST(TToolCreate, StoresTheValuesAndStampsTheRecord) {
  TurnSize s;
  s.name = u"Diamant 80";
  s.orientationCode = 1;
  s.grooveOrientation = 2;
  s.holderAngle = 5.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->name), u"Diamant 80");
  EXPECT_EQ(t->kind, TOOL_DIAMOND);
  EXPECT_EQ(t->noseRadius, 0.4);
  EXPECT_EQ(t->inscribedDiameter, 12.7);
  EXPECT_EQ(t->thickness, 4.76);
  EXPECT_EQ(t->includedAngle, 80.0);
  EXPECT_EQ(t->holderAngle, 5.0);
  EXPECT_EQ(t->orientationCode, 1);
  EXPECT_EQ(t->grooveOrientation, 2);
  EXPECT_NE(t->insertProfile, nullptr);
  EXPECT_NE(t->polylineProfile, nullptr);
  // Equal values still give a second record its own, higher stamp, so stamps order records by
  // creation and say nothing about their content.
  TToolPtr u = MakeTurn(s);
  EXPECT_GT(u->changeStamp, t->changeStamp);
}

// The last unit of the field is kept for the terminator, so at most TOOL_NAME_UNITS - 1 characters
// survive. An overlong name is no error.
TEST(TToolCreate, NameLongerThanItsFieldIsCut) {
  const std::u16string longName(200, u'a');
  TurnSize s;
  s.name = longName.c_str();
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->name), longName.substr(0, TOOL_NAME_UNITS - 1));
}

TEST(TToolCreate, ChordToleranceBelowThePointToleranceIsRefused) {
  // The tolerance table is shared by all tests in the process, so the old value has to go back.
  // The checks in between are EXPECTs, which continue after a failure, so the restoring line is
  // still reached.
  double saved = 0.0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &saved), ERR_OK);
  ASSERT_EQ(TolSet(TOL_SLOT_CHORD, 1e-7), ERR_OK);
  TTool_t* t = nullptr;
  EXPECT_EQ(CreateTurn(TurnSize{}, &t), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(TolSet(TOL_SLOT_CHORD, saved), ERR_OK);
}

// The sides meet the circle at half the insert width, which therefore must not exceed the nose
// radius. With a radius of 1, a width of 2.5 gives 1.25 and fails, while 2.0 gives exactly 1 and
// is the widest that works.
TEST(TToolCreate, RoundBottomWiderThanItsCircleIsRefused) {
  for (int32_t kind : {TOOL_GROOVE_RA, TOOL_GROOVE_RD}) {
    TurnSize s;
    s.kind = kind;
    s.noseRadius = 1.0;
    s.insertWidth = 2.5;
    s.cuttingDepth = 5.0;
    s.shankWidth = 4.0;
    s.insertLength = 10.0;
    TTool_t* t = nullptr;
    EXPECT_EQ(CreateTurn(s, &t), ERR_DEGENERATE) << kind;
    EXPECT_EQ(t, nullptr);
    s.insertWidth = 2.0;  // a half circle
    EXPECT_EQ(CreateTurn(s, &t), ERR_OK) << kind;
    // Freed inside the loop because each kind creates its own record, and t is declared afresh on
    // every pass.
    TToolFree(&t);
  }
}

TEST(TToolCreate, SizesThatAreNoNumbersAreRefused) {
  TurnSize s;
  s.inscribedDiameter = std::numeric_limits<double>::quiet_NaN();
  TTool_t* t = nullptr;
  EXPECT_EQ(CreateTurn(s, &t), ERR_BAD_ARG);
  // The valid diameter is put back so that the infinite angle alone causes the second refusal.
  s.inscribedDiameter = 12.7;
  s.orientationAngle = std::numeric_limits<double>::infinity();
  EXPECT_EQ(CreateTurn(s, &t), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
}

TEST(TToolSet, RebuildsTheOutlinesAndReleasesTheOldOnes) {
  TToolPtr holder = MakeTurn(TurnSize{});
  // A plain second pointer to the record, needed because TToolSet takes the address of a pointer.
  // The holder keeps ownership and frees the record at the end.
  TTool_t* t = holder.get();
  const int32_t stamp = t->changeStamp;
  TurnSize s;
  s.kind = TOOL_SQUARE;
  s.insertLength = 12.0;
  const TToolValues_t v = s.Values();
  ASSERT_EQ(TToolSet(&v, &t), ERR_OK);
  EXPECT_EQ(t->kind, TOOL_SQUARE);
  // An update also takes a new stamp, so a change can be noticed by comparing stamps.
  EXPECT_GT(t->changeStamp, stamp);
  ASSERT_NE(t->insertProfile, nullptr);
  // Init does the same into the record; the sanitizer build's leak check
  // sees outlines that were replaced without being released.
  ASSERT_EQ(TToolInit(&v, t), ERR_OK);
  ASSERT_EQ(TToolInit(&v, t), ERR_OK);
  // TToolSet has two levels that can be null; here the pointer's address is valid but there is no
  // record behind it to update.
  TTool_t* none = nullptr;
  EXPECT_EQ(TToolSet(&v, &none), ERR_BAD_ARG);
  EXPECT_EQ(TToolInit(&v, nullptr), ERR_BAD_ARG);
}

// The two ways of updating differ when the new kind cannot be built. Init succeeds and leaves the
// diamond's outlines on a record that now says hexagon, whereas Set fails and leaves the record
// without an insert outline.
TEST(TToolSet, KindWithoutBuilderKeepsItsOutlineOnlyThroughInit) {
  TToolPtr holder = MakeTurn(TurnSize{});
  TTool_t* t = holder.get();
  TurnSize s;
  s.kind = TOOL_HEXAGON;
  const TToolValues_t v = s.Values();
  // Init keeps the outline the record holds for a kind it cannot build.
  ASSERT_EQ(TToolInit(&v, t), ERR_OK);
  EXPECT_EQ(t->kind, TOOL_HEXAGON);
  EXPECT_NE(t->insertProfile, nullptr);
  EXPECT_NE(t->polylineProfile, nullptr);
  // Set drops it first, and then has nothing to build from.
  EXPECT_EQ(TToolSet(&v, &t), ERR_EMPTY);
  EXPECT_EQ(t->insertProfile, nullptr);
}

TEST(TToolCopy, EveryFieldWithItsOwnOutlinesAndANewStamp) {
  TurnSize s;
  s.name = u"Quelle";
  TToolPtr a = MakeTurn(s);
  a->toolNumber = 9;
  a->zOffset = 1.5;
  // This copy writes ten characters and no terminator, so the comparison below relies on the next
  // unit of the field being zero already.
  std::u16string(u"Hartmetall").copy(a->material, 10);
  // The target already has outlines of its own, so the copy has to replace them and not just fill
  // empty pointers.
  TToolPtr b = MakeTurn(TurnSize{});
  ASSERT_EQ(TToolCopy(a.get(), b.get()), ERR_OK);
  // Full equality holds although the stamps differ, so the stamp takes no part in the comparison.
  EXPECT_EQ(TToolEqualFull(a.get(), b.get()), 1);
  EXPECT_EQ(b->zOffset, 1.5);
  EXPECT_EQ(std::u16string(b->material), u"Hartmetall");
  // The pointers must differ but the vertex counts agree: the outlines are duplicated. Sharing
  // them would free the same trace twice when both records go.
  EXPECT_NE(b->insertProfile, a->insertProfile);
  EXPECT_NE(b->polylineProfile, a->polylineProfile);
  EXPECT_EQ(OutlineVertices(b->insertProfile).size(), OutlineVertices(a->insertProfile).size());
  EXPECT_GT(b->changeStamp, a->changeStamp);
  EXPECT_EQ(TToolCopy(nullptr, b.get()), ERR_BAD_ARG);
  EXPECT_EQ(TToolCopy(a.get(), nullptr), ERR_BAD_ARG);
}

// The fields are changed in steps on one record. Numbers, registers and names count only in the
// full comparison; sizes, the holder angle and the orientation code count in both the checks made
// here.
TEST(TToolEqual, GeometryOnlyVersusFull) {
  TToolPtr a = MakeTurn(TurnSize{});
  TToolPtr b = MakeTurn(TurnSize{});
  b->toolNumber = 4;
  b->adjustRegister = 2;
  ToolTextCopy(b->name, TOOL_NAME_UNITS, u"Other");
  EXPECT_EQ(TToolEqual(a.get(), b.get()), 1);
  EXPECT_EQ(TToolEqualFull(a.get(), b.get()), 0);
  b->toolNumber = a->toolNumber;
  b->adjustRegister = a->adjustRegister;
  ToolTextCopy(b->name, TOOL_NAME_UNITS, a->name);
  EXPECT_EQ(TToolEqualFull(a.get(), b.get()), 1);
  // One differing register is enough to break full equality. It stays changed from here on, which
  // does not matter to the TToolEqual calls that follow.
  b->cutComRegister = 1;
  EXPECT_EQ(TToolEqualFull(a.get(), b.get()), 0);
  b->holderAngle = 3.0;
  EXPECT_EQ(TToolEqual(a.get(), b.get()), 0);
  b->holderAngle = a->holderAngle;
  b->orientationCode = 3;
  EXPECT_EQ(TToolEqual(a.get(), b.get()), 0);
  b->orientationCode = a->orientationCode;
  b->noseRadius = std::numeric_limits<double>::quiet_NaN();
  // Both records hold the same NaN, so the result of 0 comes from comparing the values as numbers
  // and not as bytes.
  a->noseRadius = b->noseRadius;
  EXPECT_EQ(TToolEqual(a.get(), b.get()), 0);  // NaN never equals
  EXPECT_EQ(TToolEqual(nullptr, b.get()), 0);
  EXPECT_EQ(TToolEqualFull(a.get(), nullptr), 0);
}

TEST(TToolPredicates, ByKind) {
  struct Row {
    int32_t kind;
    int threading, groove, cutoff, notGrooveCOrRD;
  };
  // Groove and cutoff exclude each other, and round-bottom grooves count as grooves. The last
  // column is 1 for kinds that are no grooves at all, so it cannot stand in for a groove test.
  const Row rows[] = {
      {TOOL_CIRCLE, 0, 0, 0, 1},    {TOOL_LT, 1, 0, 0, 1},         {TOOL_K, 1, 0, 0, 1},
      {TOOL_GROOVE, 0, 1, 0, 1},    {TOOL_GROOVE_C, 0, 1, 0, 0},   {TOOL_GROOVE_DEG, 0, 1, 0, 1},
      {TOOL_GROOVE_RA, 0, 1, 0, 1}, {TOOL_GROOVE_RD, 0, 1, 0, 0},  {TOOL_CUTOFF, 0, 0, 1, 1},
  };
  for (const Row& r : rows) {
    // The predicates read only the kind, so a zeroed record without outlines is enough.
    TTool_t t{};
    t.kind = r.kind;
    EXPECT_EQ(TToolIsThreading(&t), r.threading) << r.kind;
    EXPECT_EQ(TToolIsGroove(&t), r.groove) << r.kind;
    EXPECT_EQ(TToolIsCutoff(&t), r.cutoff) << r.kind;
    EXPECT_EQ(TToolIsNotGrooveCOrRD(&t), r.notGrooveCOrRD) << r.kind;
  }
  EXPECT_EQ(TToolIsThreading(nullptr), 0);
  EXPECT_EQ(TToolIsGroove(nullptr), 0);
  EXPECT_EQ(TToolIsCutoff(nullptr), 0);
  // The negated predicate also gives 0 for null, so a result of 0 does not prove that the tool is
  // one of the two excluded kinds.
  EXPECT_EQ(TToolIsNotGrooveCOrRD(nullptr), 0);
}

TEST(TToolTipOffset, ByOrientationCodeAndGrooveSide) {
  struct Row {
    int32_t kind, code, groove, side;
    double x, z;  // in nose radii
  };
  // Inserts such as the diamond go by the orientation code, grooves and cutoffs by the groove
  // orientation. The cutoff row with code 3 gives the same result as the groove row with code 0.
  // LT and K rows, and codes or sides outside the handled range, give a zero offset.
  const Row rows[] = {
      {TOOL_DIAMOND, 1, 0, 0, -1, 1},  {TOOL_DIAMOND, 1, 0, 1, 0, 0},   {TOOL_DIAMOND, 0, 0, 0, -1, -1},
      {TOOL_DIAMOND, 2, 0, 0, 0, 0},   {TOOL_DIAMOND, 2, 0, 1, 1, -1},  {TOOL_DIAMOND, 3, 0, 1, 1, 1},
      {TOOL_DIAMOND, 0, 0, 1, 0, 0},   {TOOL_SQUARE, 3, 0, 2, -1, -1},  {TOOL_DIAMOND, 4, 0, 0, 0, 0},
      {TOOL_DIAMOND, 1, 0, 3, 0, 0},   {TOOL_GROOVE, 0, 0, 0, -1, -1},  {TOOL_GROOVE, 0, 0, 1, 1, 1},
      {TOOL_GROOVE, 0, 0, 2, 1, -1},   {TOOL_GROOVE, 0, 1, 0, -1, 0},   {TOOL_GROOVE, 0, 1, 1, 1, 0},
      {TOOL_GROOVE, 0, 1, 2, 0, -1},   {TOOL_GROOVE, 0, 2, 0, -1, 1},   {TOOL_GROOVE, 0, 2, 1, 1, -1},
      {TOOL_GROOVE, 0, 2, 2, -1, -1},  {TOOL_CUTOFF, 3, 2, 2, -1, -1},  {TOOL_GROOVE, 0, 3, 0, 0, 0},
      {TOOL_GROOVE, 0, 0, 7, 0, 0},    {TOOL_LT, 0, 0, 0, 0, 0},        {TOOL_K, 1, 0, 2, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << r.kind << " code " << r.code << " groove " << r.groove << " side "
                                    << r.side);
    TTool_t t{};
    t.kind = r.kind;
    t.noseRadius = 0.4;
    t.orientationCode = r.code;
    t.grooveOrientation = r.groove;
    // Starting from 9 proves that all three components are written, also where the offset is zero.
    // The first row gives (-0.4, 0, 0.4) for the radius 0.4.
    Vec3_t o{9, 9, 9};
    TToolTipOffset(r.side, &t, &o);
    EXPECT_DOUBLE_EQ(o.x, r.x * 0.4);
    EXPECT_EQ(o.y, 0.0);
    EXPECT_DOUBLE_EQ(o.z, r.z * 0.4);
  }
  // The radius is 0 here, so the same code and side that move the tip in the first row give no
  // offset.
  TTool_t sharp{};
  sharp.kind = TOOL_DIAMOND;
  sharp.orientationCode = 1;
  Vec3_t o{9, 9, 9};
  TToolTipOffset(0, &sharp, &o);
  EXPECT_EQ(o.x, 0.0);
  EXPECT_EQ(o.z, 0.0);
}

// Gives the fields mostly different values so that a field stored or read at the wrong place is
// noticed. The name holds characters outside ASCII to test the 16-bit texts.
TToolPtr SampleRecord() {
  TurnSize s;
  s.name = u"Stech\u00e4 \u20ac";
  s.kind = TOOL_GROOVE;
  s.noseRadius = 0.2;
  s.insertWidth = 3.0;
  s.cuttingDepth = 6.0;
  s.shankWidth = 5.0;
  s.insertLength = 15.0;
  s.grooveOrientation = 1;
  s.holderAngle = 2.0;
  TToolPtr t = MakeTurn(s);
  t->toolNumber = 12;
  t->auxInt1 = 1;
  t->auxInt2 = 2;
  t->auxInt3 = 3;
  t->adjustRegister = 22;
  t->cutComRegister = 32;
  t->coolant = COOLANT_FLOOD;
  t->zOffset = -0.75;
  t->auxValue = 4.5;
  ToolTextCopy(t->material, TOOL_MATERIAL_UNITS, u"Keramik");
  ToolTextCopy(t->comment, TOOL_TEXT_UNITS, u"Einstich");
  ToolTextCopy(t->auxText, TOOL_TEXT_UNITS, u"aux");
  return t;
}

// Returns the exact bytes that TToolWrite produces. The tests below compare them, cut them short
// or overwrite single fields.
std::vector<unsigned char> Written(const TTool_t* t) {
  FilePtr f(std::tmpfile());
  EXPECT_EQ(TToolWrite(f.get(), t), ERR_OK);
  return TempFileBytes(f.get());
}

TEST(TToolRecord, RoundTripKeepsTheStampAndRebuildsTheOutlines) {
  TToolPtr t = SampleRecord();
  const std::vector<unsigned char> bytes = Written(t.get());
  ASSERT_EQ(bytes.size(), static_cast<size_t>(TTOOL_RECORD_SIZE));
  // A few fixed offsets of the stored layout.
  int32_t kind = 0;
  // The stored fields are packed and 2318 is not a multiple of 4, so the value is copied out with
  // memcpy instead of being read through a cast pointer.
  std::memcpy(&kind, &bytes[2318], 4);
  EXPECT_EQ(kind, TOOL_GROOVE);
  double nose = 0.0;
  std::memcpy(&nose, &bytes[4898], 8);
  EXPECT_EQ(nose, 0.2);
  double z = 0.0;
  std::memcpy(&z, &bytes[5010], 8);
  EXPECT_EQ(z, -0.75);

  FilePtr f(TempFileWith(bytes));
  TTool_t* raw = nullptr;
  ASSERT_EQ(TToolRead(7.0, f.get(), &raw), ERR_OK);
  TToolPtr back(raw);
  // Reading restores the stored stamp, unlike creating or copying a record, which take a new one.
  EXPECT_EQ(back->changeStamp, t->changeStamp);
  EXPECT_EQ(TToolEqualFull(back.get(), t.get()), 1);
  EXPECT_EQ(std::u16string(back->name), u"Stech\u00e4 \u20ac");
  EXPECT_EQ(std::u16string(back->material), u"Keramik");
  EXPECT_EQ(std::u16string(back->comment), u"Einstich");
  EXPECT_EQ(std::u16string(back->auxText), u"aux");
  EXPECT_EQ(back->auxInt1, 1);
  EXPECT_EQ(back->auxInt3, 3);
  EXPECT_EQ(back->coolant, COOLANT_FLOOD);
  EXPECT_EQ(back->zOffset, -0.75);
  // The sample set this to 4.5. The value is not carried through the file, and the full comparison
  // above passes in spite of the difference.
  EXPECT_EQ(back->auxValue, 0.0);
  EXPECT_EQ(back->noseCentreX, t->noseCentreX);
  EXPECT_EQ(back->noseCentreY, t->noseCentreY);
  ASSERT_NE(back->insertProfile, nullptr);
  ASSERT_NE(back->polylineProfile, nullptr);
  EXPECT_EQ(OutlineVertices(back->insertProfile).size(), OutlineVertices(t->insertProfile).size());
  // Writing the record that was read gives the same bytes again, so no stored field is lost or
  // altered on the way in.
  EXPECT_EQ(Written(back.get()), bytes);
}

// A null record writes nothing and a null file reads nothing, yet all three calls report success.
// A caller therefore has to check the pointer as well as the return code.
TEST(TToolRecord, NullArgumentsOfTheBinaryForms) {
  FilePtr f(std::tmpfile());
  EXPECT_EQ(TToolWrite(f.get(), nullptr), ERR_OK);
  EXPECT_TRUE(TempFileBytes(f.get()).empty());
  TTool_t* t = nullptr;
  EXPECT_EQ(TToolRead(7.0, nullptr, &t), ERR_OK);
  EXPECT_EQ(TToolReadAnsi(7.0, nullptr, &t), ERR_OK);
  EXPECT_EQ(t, nullptr);
}

// Appends the bytes as they lie in memory, without padding between fields, which is what the
// packed layout requires.
void PutBytes(std::vector<unsigned char>* b, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  b->insert(b->end(), p, p + n);
}
void PutI32(std::vector<unsigned char>* b, int32_t v) { PutBytes(b, &v, 4); }
void PutF64(std::vector<unsigned char>* b, double v) { PutBytes(b, &v, 8); }
// The text must be shorter than the field; the zeros that fill the rest then also terminate it.
void PutText(std::vector<unsigned char>* b, const char* text, size_t width) {
  std::vector<unsigned char> field(width, 0);
  std::memcpy(field.data(), text, std::strlen(text));
  b->insert(b->end(), field.begin(), field.end());
}

// The older form of a DIAMOND insert, texts in Windows-1252.
std::vector<unsigned char> AnsiRecord() {
  std::vector<unsigned char> b;
  b.push_back(7);
  // The value 99 fills places whose content the tests do not expect in the record. A reader that
  // is off by some bytes would bring it, or a broken number, into a checked field.
  for (int i = 0; i < 4; ++i) PutI32(&b, 99);
  for (int i = 0; i < 10; ++i) PutF64(&b, 99.0);
  PutI32(&b, 321);
  // The byte e4 is an a with diaeresis and 80 is the euro sign in Windows-1252. The name begins at
  // offset 1 + 16 + 80 + 4 = 101.
  PutText(&b, "Dreh\xe4 \x80", 129);
  PutText(&b, "aux", 1024);
  PutI32(&b, 1);
  PutI32(&b, 2);
  PutI32(&b, TOOL_DIAMOND);
  PutI32(&b, 6);
  PutI32(&b, 3);
  PutText(&b, "HM", 258);
  PutI32(&b, COOLANT_MIST);
  PutText(&b, "alt", 1024);
  // The order matters: nose radius, inscribed diameter and thickness come first, and the ninth and
  // tenth values are the included angle and the orientation angle.
  const double sizes[] = {0.8, 12.7, 4.76, 0, 0, 0, 0, 0, 55.0, 10.0, 0.0, 0.0};
  for (double v : sizes) PutF64(&b, v);
  PutI32(&b, 11);
  PutI32(&b, 21);
  PutI32(&b, 1);
  PutI32(&b, 0);
  for (int i = 0; i < 23; ++i) PutF64(&b, 99.0);
  for (int i = 0; i < 24; ++i) PutI32(&b, 99);
  return b;
}

TEST(TToolRecord, OlderFormWithEightBitTexts) {
  const std::vector<unsigned char> bytes = AnsiRecord();
  ASSERT_EQ(bytes.size(), static_cast<size_t>(TTOOL_RECORD_SIZE_ANSI));
  FilePtr f(TempFileWith(bytes));
  TTool_t* raw = nullptr;
  ASSERT_EQ(TToolReadAnsi(7.0, f.get(), &raw), ERR_OK);
  TToolPtr t(raw);
  EXPECT_EQ(t->changeStamp, 321);
  EXPECT_EQ(std::u16string(t->name), u"Dreh\u00e4 \u20ac");
  EXPECT_EQ(std::u16string(t->auxText), u"aux");
  EXPECT_EQ(std::u16string(t->material), u"HM");
  EXPECT_EQ(std::u16string(t->comment), u"alt");
  EXPECT_EQ(t->kind, TOOL_DIAMOND);
  EXPECT_EQ(t->toolNumber, 6);
  EXPECT_EQ(t->coolant, COOLANT_MIST);
  EXPECT_EQ(t->noseRadius, 0.8);
  EXPECT_EQ(t->includedAngle, 55.0);
  EXPECT_EQ(t->orientationAngle, 10.0);
  EXPECT_EQ(t->adjustRegister, 11);
  EXPECT_EQ(t->cutComRegister, 21);
  EXPECT_EQ(t->orientationCode, 1);
  // The trailing numbers of the older form are all 99, so a zero here means that the offset is not
  // taken from them.
  EXPECT_EQ(t->zOffset, 0.0);
  EXPECT_NE(t->insertProfile, nullptr);
}

TEST(TToolRecord, MalformedRecordsFailAndHandNothingOut) {
  const std::vector<unsigned char> wide = Written(SampleRecord().get());
  const std::vector<unsigned char> ansi = AnsiRecord();
  using Reader = ErrorKind (*)(double, FILE*, TTool_t**);
  struct Row {
    const char* what;
    Reader read;
    std::vector<unsigned char> bytes;
    ErrorKind rc;
  };
  std::vector<Row> rows;
  // Some cuts fall inside a field and others just before one: 4900 splits the nose radius stored
  // at 4898, and 5009 ends one byte before the z offset at 5010.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{261}, size_t{2846}, size_t{4900}, size_t{5009}, size_t{5309}}) {
    rows.push_back({"wide truncated", TToolRead, std::vector<unsigned char>(wide.begin(), wide.begin() + cut),
                    ERR_READ});
  }
  // The sizes end at byte 2656 and the whole record at 2952, so the last two cuts are each one
  // byte short. Even the missing final byte of the filler must count as a read error.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{200}, size_t{2655}, size_t{2951}}) {
    rows.push_back({"ansi truncated", TToolReadAnsi, std::vector<unsigned char>(ansi.begin(), ansi.begin() + cut),
                    ERR_READ});
  }
  std::vector<unsigned char> pentagon = wide;
  const int32_t kind = TOOL_PENTAGON;
  // The record is complete and only its kind is changed. The error comes from rebuilding the
  // outlines, so a full read alone is not enough for success.
  std::memcpy(&pentagon[2318], &kind, 4);
  rows.push_back({"kind without builder", TToolRead, pentagon, ERR_EMPTY});
  std::vector<unsigned char> nanSize = wide;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Overwrites the sixth of the eight-byte values that begin with the nose radius at 4898.
  std::memcpy(&nanSize[4898 + 8 * 5], &nan, 8);
  rows.push_back({"size not a number", TToolRead, nanSize, ERR_BAD_ARG});
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.what << " " << r.bytes.size());
    FilePtr f(TempFileWith(r.bytes));
    TTool_t* t = nullptr;
    EXPECT_EQ(r.read(7.0, f.get(), &t), r.rc);
    EXPECT_EQ(t, nullptr);
  }
}

TEST(TToolList, MaxStampAndFree) {
  TToolListNode_t* list = nullptr;
  EXPECT_EQ(TToolListMaxStamp(list), -1);
  int32_t last = -1;
  for (int i = 0; i < 3; ++i) {
    TToolListNode_t* node = static_cast<TToolListNode_t*>(std::calloc(1, sizeof(TToolListNode_t)));
    // A single node must form a ring by itself, with both links pointing to the node, before it is
    // appended.
    node->next = node;
    node->prev = node;
    // The release hands the record over to the list, so no TToolPtr may free it later.
    node->tool = MakeTurn(TurnSize{}).release();
    last = node->tool->changeStamp;
    BsListAppendTyped(node, &list);
  }
  // A node without a record is skipped.
  TToolListNode_t* empty = static_cast<TToolListNode_t*>(std::calloc(1, sizeof(TToolListNode_t)));
  // The node comes from calloc, so its tool pointer is null.
  empty->next = empty;
  empty->prev = empty;
  BsListAppendTyped(empty, &list);
  // Stamps rise with each creation, so the record made last has the highest one.
  EXPECT_EQ(TToolListMaxStamp(list), last);
  EXPECT_EQ(TToolListFree(&list), ERR_OK);
  EXPECT_EQ(list, nullptr);
  TTool_t* none = nullptr;
  // Freeing a null record is reported as an error, so callers that may hold none have to check
  // first.
  EXPECT_EQ(TToolFree(&none), ERR_BAD_ARG);
  EXPECT_EQ(TToolFree(nullptr), ERR_BAD_ARG);
}

}  // namespace
