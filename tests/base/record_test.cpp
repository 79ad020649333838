// Stored record descriptions: every field type against bytes built by hand,
// version gates, the narrow form, limits, short reads, defaults, the
// comparison, and descriptions refused when they are built.
#include "base/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/UStr.h"

namespace {

// Stored as 8 + 8 + 2 = 18 bytes, without whatever padding the compiler adds after tag. The sizes
// and offsets in the tests below rely on that 18.
struct Point {
  double x;
  double y;
  int16_t tag;
};

// One member for each kind of stored field. The capacities differ from the stored sizes on
// purpose: narrow holds 10 units but is stored in 6 bytes, and direction is an int32_t stored as a
// two-byte code. points is a heap array of pointCount elements that the record owns.
struct Sample {
  int8_t i8;
  int16_t i16;
  int32_t i32;
  int64_t i64;
  double d;
  double triple[3];
  char16_t wide[12];
  char16_t narrow[10];
  char16_t counted[16];
  int32_t direction;
  Point inner;
  int32_t pointCount;
  Point* points;
  int32_t late;   // stored from version 2
  int32_t early;  // stored before version 2
};

constexpr RecordField_t kPointFields[] = {
    RECORD_F64(Point, x),
    RECORD_F64(Point, y),
    RECORD_INT(Point, tag, 2).Default(-7),
};
constexpr RecordDesc_t kPointDesc = {"Point", kPointFields, 3, sizeof(Point)};
// A table that breaks the rules stops the build here instead of failing at run time.
static_assert(RecordDescValid(kPointDesc));

constexpr RecordCode_t kDirectionCodes[] = {{0, u'U'}, {-1, u'1'}, {1, u'0'}};
constexpr int32_t kMaxPoints = 100;
// Limits the stored length, not the member: counted holds only 16 units, so a text of 17 to 300
// bytes is still accepted and then cut.
constexpr int32_t kCountedLimit = 300;

// The row order is the stored order, and Expected must follow it. The 12 in the points row is the
// index of the pointCount row, which has to come earlier so that the count is known before the
// elements; a row inserted above it shifts that index. late and early split at version 2, and the
// last row stores i32 a second time.
constexpr RecordField_t kSampleFields[] = {
    RECORD_INT(Sample, i8, 1).Default(3),
    RECORD_INT(Sample, i16, 2),
    RECORD_I32(Sample, i32).Default(42),
    RECORD_INT(Sample, i64, 8),
    RECORD_F64(Sample, d).DefaultF64(2.5),
    RECORD_F64(Sample, triple),
    RECORD_TEXT16(Sample, wide, 12).DefaultText(u"wide"),
    RECORD_TEXT8(Sample, narrow, 6),
    RecordCounted8("counted", offsetof(Sample, counted), sizeof(Sample::counted), kCountedLimit),
    RecordCode16("direction", offsetof(Sample, direction), sizeof(Sample::direction), kDirectionCodes, 3),
    RecordReserved("reserved", 5),
    RecordNested("inner", offsetof(Sample, inner), sizeof(Sample::inner), &kPointDesc),
    RECORD_I32(Sample, pointCount),
    RecordArray("points", offsetof(Sample, points), sizeof(Sample::points), &kPointDesc, 12, kMaxPoints),
    RECORD_I32(Sample, late).From(2.0),
    RECORD_I32(Sample, early).Until(2.0),
    RECORD_I32(Sample, i32).Again(),
};
constexpr int32_t kSampleFieldCount = sizeof(kSampleFields) / sizeof(kSampleFields[0]);
constexpr RecordDesc_t kSampleDesc = {"Sample", kSampleFields, kSampleFieldCount, sizeof(Sample)};
static_assert(RecordDescValid(kSampleDesc));

// ---- The judge: the stored bytes built by hand ---------------------------------

struct Bytes {
  std::vector<unsigned char> b;
  // Writes the low byte first, so Int(-2, 4) gives fe ff ff ff. The cast to unsigned keeps the
  // shift of a negative value well defined.
  void Int(int64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i)));
  }
  void F64(double v) {
    uint64_t u;
    // Copies the bit pattern, so that values which compare equal but differ in bits, such as 0.0
    // and -0.0, stay distinct in the bytes.
    std::memcpy(&u, &v, 8);
    Int(static_cast<int64_t>(u), 8);
  }
  void Wide(const char16_t* text, int units) {
    bool ended = false;
    for (int i = 0; i < units; ++i) {
      // Once the terminator is seen, text is not read again and zeros fill the rest. Wide(u"ABC",
      // 6) therefore gives three units and three zero units without running past the literal.
      if (!ended && text[i] == 0) ended = true;
      Int(ended ? 0 : text[i], 2);
    }
  }
  void Ansi(const char* text, int bytes) {
    bool ended = false;
    for (int i = 0; i < bytes; ++i) {
      if (!ended && text[i] == 0) ended = true;
      b.push_back(ended ? 0 : static_cast<unsigned char>(text[i]));
    }
  }
  // Goes member by member, because copying the struct would bring its padding along.
  void PointOf(const Point& p) {
    F64(p.x);
    F64(p.y);
    Int(p.tag, 2);
  }
};

// Uses the library's own conversion, so the expected bytes check the layout of the record and not
// the character mapping itself.
std::string AnsiOf(const char16_t* text) {
  char bytes[512] = {};
  UStrToAnsi(text, bytes, sizeof bytes);
  return bytes;
}

// Repeats the layout of kSampleFields by hand instead of walking the table, so an error in how the
// table is interpreted cannot hide in the expectation. A change to the table needs the matching
// change here.
std::vector<unsigned char> Expected(const Sample& s, double version) {
  Bytes e;
  e.Int(s.i8, 1);
  e.Int(s.i16, 2);
  e.Int(s.i32, 4);
  e.Int(s.i64, 8);
  e.F64(s.d);
  for (double v : s.triple) e.F64(v);
  e.Wide(s.wide, 12);
  e.Ansi(AnsiOf(s.narrow).c_str(), 6);
  const std::string counted = AnsiOf(s.counted);
  // The length counts converted bytes, not UTF-16 units, and the text follows without a
  // terminator. An empty text takes just these four bytes.
  e.Int(static_cast<int64_t>(counted.size()), 4);
  e.Ansi(counted.c_str(), static_cast<int>(counted.size()));
  e.Int(s.direction == -1 ? u'1' : (s.direction == 1 ? u'0' : u'U'), 2);
  e.Int(0, 5);
  e.PointOf(s.inner);
  e.Int(s.pointCount, 4);
  for (int k = 0; k < s.pointCount; ++k) e.PointOf(s.points[k]);
  if (version >= 2.0) e.Int(s.late, 4);
  if (version < 2.0) e.Int(s.early, 4);
  e.Int(s.i32, 4);
  return e.b;
}

// ---- Streams -------------------------------------------------------------------

std::vector<unsigned char> Write(const RecordDesc_t* d, double version, const void* rec, ErrorKind* rc) {
  FILE* f = std::tmpfile();
  *rc = RecordWrite(d, version, f, rec);
  std::vector<unsigned char> out;
  // Switching a stream from writing to reading needs a reposition in between; this one also goes
  // back to the first byte. The bytes are collected even when the write failed, so callers must
  // look at rc first.
  std::rewind(f);
  // Must be an int: in a char, the byte 0xff could not be told apart from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return out;
}

ErrorKind Read(const RecordDesc_t* d, double version, int32_t form, const std::vector<unsigned char>& bytes,
               void* rec) {
  FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  const ErrorKind rc = RecordRead(d, version, form, f, rec);
  std::fclose(f);
  return rc;
}

// Frees the point array on every way out, including the early return of a failed ASSERT. The
// record starts zeroed, so an owner that was never filled has a null array.
struct SampleOwner {
  Sample s{};
  ~SampleOwner() { RecordFree(&kSampleDesc, &s); }
};

void RandomText(std::mt19937& rng, char16_t* field, int capacity) {
  static const char16_t kUnits[] = u"abcXYZ09 _-\u00e9\u00fc\u20ac";
  std::uniform_int_distribution<int> len(0, capacity - 1);
  // The array size includes the terminator, and the bounds are inclusive: 15 units minus 2 gives
  // 13, the index of the last real character.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kUnits / 2) - 2);
  // Clears the whole member, so a text of at most capacity - 1 units always ends in a zero.
  std::memset(field, 0, 2 * static_cast<size_t>(capacity));
  const int n = len(rng);
  for (int i = 0; i < n; ++i) field[i] = kUnits[pick(rng)];
}

void RandomSample(std::mt19937& rng, Sample* s) {
  std::uniform_int_distribution<int64_t> any(INT64_MIN, INT64_MAX);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  s->i8 = static_cast<int8_t>(any(rng));
  s->i16 = static_cast<int16_t>(any(rng));
  s->i32 = static_cast<int32_t>(any(rng));
  s->i64 = any(rng);
  s->d = real(rng);
  for (double& v : s->triple) v = real(rng);
  RandomText(rng, s->wide, 12);
  RandomText(rng, s->narrow, 7);  // at most six bytes stored
  RandomText(rng, s->counted, 16);
  s->direction = std::uniform_int_distribution<int>(-1, 1)(rng);
  s->inner = {real(rng), real(rng), static_cast<int16_t>(any(rng))};
  s->pointCount = std::uniform_int_distribution<int>(0, 6)(rng);
  // The array is handed to SampleOwner and released through RecordFree, so it has to come from the
  // C allocator. A count of zero goes with a null pointer.
  s->points = s->pointCount > 0 ? static_cast<Point*>(std::calloc(static_cast<size_t>(s->pointCount), sizeof(Point)))
                                : nullptr;
  for (int k = 0; k < s->pointCount; ++k) s->points[k] = {real(rng), real(rng), static_cast<int16_t>(any(rng))};
  s->late = static_cast<int32_t>(any(rng));
  s->early = static_cast<int32_t>(any(rng));
}

TEST(RecordTest, WritesTheBytesOfEveryFieldTypeAndReadsThemBack) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Versions 1.0 and 3.0 lie on either side of the gate at 2.0, so alternate rounds store early
    // and late.
    const double version = round % 2 == 0 ? 1.0 : 3.0;
    SampleOwner in;
    RandomSample(rng, &in.s);
    ErrorKind rc = ERR_FAILED;
    const std::vector<unsigned char> bytes = Write(&kSampleDesc, version, &in.s, &rc);
    ASSERT_EQ(rc, ERR_OK);
    // Comparing with the hand-built bytes first matters: a writer and a reader that shared the
    // same mistake would still pass the round trip below.
    ASSERT_EQ(bytes, Expected(in.s, version));

    SampleOwner out;
    ASSERT_EQ(Read(&kSampleDesc, version, RECORD_FORM_WIDE, bytes, &out.s), ERR_OK);
    EXPECT_TRUE(RecordEqual(&kSampleDesc, version, &in.s, &out.s));
    // Members are compared one by one as well, so the result does not rest on RecordEqual alone.
    EXPECT_EQ(out.s.i64, in.s.i64);
    EXPECT_EQ(out.s.i8, in.s.i8);
    EXPECT_EQ(std::u16string(out.s.wide), std::u16string(in.s.wide));
    EXPECT_EQ(std::u16string(out.s.narrow), std::u16string(in.s.narrow));
    EXPECT_EQ(std::u16string(out.s.counted), std::u16string(in.s.counted));
    ASSERT_EQ(out.s.pointCount, in.s.pointCount);
    for (int k = 0; k < in.s.pointCount; ++k) EXPECT_EQ(out.s.points[k].tag, in.s.points[k].tag);
    if (version >= 2.0) {
      EXPECT_EQ(out.s.late, in.s.late);
      // The field this version does not store was skipped by the reader and has no default in the
      // table, so it is expected to be 0.
      EXPECT_EQ(out.s.early, 0);
    } else {
      EXPECT_EQ(out.s.early, in.s.early);
      EXPECT_EQ(out.s.late, 0);
    }
    // The stored size the table states is what the fixed part takes.
    EXPECT_EQ(RecordStoredBytes(&kSampleDesc, version, RECORD_FORM_WIDE) + 18 * in.s.pointCount +
                  static_cast<int64_t>(AnsiOf(in.s.counted).size()),
              static_cast<int64_t>(bytes.size()));
  }
}

TEST(RecordTest, EveryShortReadFailsAndHandsNothingOut) {
  std::mt19937 rng(7);
  SampleOwner in;
  RandomSample(rng, &in.s);
  // Makes sure the stored form has elements, so that some of the cuts fall inside the array, after
  // its count has already been read.
  if (in.s.pointCount == 0) {
    in.s.pointCount = 2;
    in.s.points = static_cast<Point*>(std::calloc(2, sizeof(Point)));
  }
  ErrorKind rc = ERR_FAILED;
  const std::vector<unsigned char> bytes = Write(&kSampleDesc, 3.0, &in.s, &rc);
  ASSERT_EQ(rc, ERR_OK);
  for (size_t n = 0; n < bytes.size(); ++n) {
    SampleOwner out;
    const std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(Read(&kSampleDesc, 3.0, RECORD_FORM_WIDE, prefix, &out.s), ERR_READ) << n;
    // Even a read that breaks off between two elements must leave no partial array in the record.
    EXPECT_EQ(out.s.points, nullptr) << n;
  }
}

TEST(RecordTest, CountsAndLengthsPastTheirLimitsAreRefusedBeforeAllocating) {
  SampleOwner in;
  ErrorKind rc = ERR_FAILED;
  std::vector<unsigned char> bytes = Write(&kSampleDesc, 3.0, &in.s, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // Offsets of the counted text's length and of the point count in the
  // stored form of a record with empty texts and no points.
  const size_t countedAt = 1 + 2 + 4 + 8 + 8 + 24 + 24 + 6;
  // With an empty text the length sits at byte 77 and the point count at 77 + 4 + 2 + 5 + 18 =
  // 106. Both offsets depend on the row order of kSampleFields.
  const size_t pointCountAt = countedAt + 4 + 2 + 5 + 18;
  struct Case {
    size_t at;
    int32_t value;
    ErrorKind expected;
  };
  const Case cases[] = {
      {pointCountAt, -1, ERR_READ},
      {pointCountAt, kMaxPoints + 1, ERR_READ},
      {pointCountAt, INT32_MAX, ERR_READ},
      {countedAt, -5, ERR_READ},
      {countedAt, kCountedLimit + 1, ERR_READ},
      {countedAt, INT32_MAX, ERR_READ},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> changed = bytes;
    // Overwrites the four bytes of the stored number, low byte first, and leaves the rest of a
    // valid record as it was.
    for (int i = 0; i < 4; ++i) changed[c.at + i] = static_cast<unsigned char>(static_cast<uint32_t>(c.value) >> (8 * i));
    SampleOwner out;
    EXPECT_EQ(Read(&kSampleDesc, 3.0, RECORD_FORM_WIDE, changed, &out.s), c.expected) << c.at << " " << c.value;
    EXPECT_EQ(out.s.points, nullptr);
  }
  // At the limit the count is taken (the data then runs short).
  std::vector<unsigned char> atLimit = bytes;
  for (int i = 0; i < 4; ++i) atLimit[pointCountAt + i] = static_cast<unsigned char>(kMaxPoints >> (8 * i));
  SampleOwner out;
  // 100 points would take 1800 bytes, but only the 8 bytes of late and the repeated i32 follow the
  // count.
  EXPECT_EQ(Read(&kSampleDesc, 3.0, RECORD_FORM_WIDE, atLimit, &out.s), ERR_READ);
  EXPECT_EQ(out.s.points, nullptr);
}

TEST(RecordTest, ALongCountedTextIsReadWholeAndCutToItsField) {
  Bytes b;
  // 200 bytes is under the limit of 300 but far over the 16 units of the member. All of them have
  // to be consumed, or the fields behind the text would be read from the wrong place; 15 units and
  // a terminator are kept.
  const std::string text(200, 'q');
  SampleOwner in;
  ErrorKind rc = ERR_FAILED;
  std::vector<unsigned char> bytes = Write(&kSampleDesc, 3.0, &in.s, &rc);
  const size_t countedAt = 1 + 2 + 4 + 8 + 8 + 24 + 24 + 6;
  std::vector<unsigned char> changed(bytes.begin(), bytes.begin() + countedAt);
  b.Int(static_cast<int64_t>(text.size()), 4);
  b.Ansi(text.c_str(), static_cast<int>(text.size()));
  changed.insert(changed.end(), b.b.begin(), b.b.end());
  // Skips the old four-byte length, which had no text after it, and appends the unchanged rest of
  // the record.
  changed.insert(changed.end(), bytes.begin() + countedAt + 4, bytes.end());
  SampleOwner out;
  ASSERT_EQ(Read(&kSampleDesc, 3.0, RECORD_FORM_WIDE, changed, &out.s), ERR_OK);
  EXPECT_EQ(std::u16string(out.s.counted), std::u16string(15, u'q'));
}

TEST(RecordTest, TheNarrowFormReadsWideTextsAsOneByteAUnit) {
  struct Named {
    int32_t n;
    char16_t name[8];
    double v;
  };
  // Static storage is needed because the constexpr description below holds the address of this
  // array, which must be a constant.
  static constexpr RecordField_t fields[] = {RECORD_I32(Named, n), RECORD_TEXT16(Named, name, 8), RECORD_F64(Named, v)};
  static constexpr RecordDesc_t desc = {"Named", fields, 3, sizeof(Named)};
  ASSERT_TRUE(RecordDescValid(desc));
  Bytes b;
  b.Int(9, 4);
  // The name takes 8 bytes here instead of 16, six characters and two zeros, and byte e4 becomes
  // the unit U+00E4. That is why the sizes below are 20 and 28.
  b.Ansi("Fr\xe4ser", 8);
  b.F64(1.25);
  Named out{};
  ASSERT_EQ(Read(&desc, 1.0, RECORD_FORM_NARROW, b.b, &out), ERR_OK);
  EXPECT_EQ(out.n, 9);
  EXPECT_EQ(std::u16string(out.name), u"Fr\u00e4ser");
  EXPECT_EQ(out.v, 1.25);
  EXPECT_EQ(RecordStoredBytes(&desc, 1.0, RECORD_FORM_NARROW), 4 + 8 + 8);
  EXPECT_EQ(RecordStoredBytes(&desc, 1.0, RECORD_FORM_WIDE), 4 + 16 + 8);
}

TEST(RecordTest, TextsAreCutInsideTheirFieldAndUnknownCodesFallBack) {
  struct Short {
    // Holds four units while six are stored, so reading keeps ABC and a terminator. D, E and F are
    // lost, and writing the record again fills their place with zeros.
    char16_t word[4];
    int32_t code;
  };
  static constexpr RecordCode_t codes[] = {{0, u'U'}, {-1, u'1'}};
  static constexpr RecordField_t fields[] = {RECORD_TEXT16(Short, word, 6),
                                      RecordCode16("code", offsetof(Short, code), 4, codes, 2)};
  static constexpr RecordDesc_t desc = {"Short", fields, 2, sizeof(Short)};
  ASSERT_TRUE(RecordDescValid(desc));
  Bytes b;
  b.Wide(u"ABCDEF", 6);
  b.Int(u'x', 2);
  Short out{};
  ASSERT_EQ(Read(&desc, 0.0, RECORD_FORM_WIDE, b.b, &out), ERR_OK);
  EXPECT_EQ(std::u16string(out.word), u"ABC");
  // The unit x is not in the table and reads as 0; in the other direction the value 77 is written
  // as U. Both fall back to the first pair of codes.
  EXPECT_EQ(out.code, 0);
  out.code = 77;
  ErrorKind rc = ERR_FAILED;
  const std::vector<unsigned char> written = Write(&desc, 0.0, &out, &rc);
  ASSERT_EQ(rc, ERR_OK);
  Bytes e;
  e.Wide(u"ABC", 6);
  e.Int(u'U', 2);
  EXPECT_EQ(written, e.b);
}

TEST(RecordTest, DefaultsFillEveryDescribedMember) {
  SampleOwner s;
  s.s.pointCount = 1;
  s.s.points = static_cast<Point*>(std::calloc(1, sizeof(Point)));
  // A value without a default in the table must be overwritten too, so 99 has to become 0.
  s.s.i64 = 99;
  RecordSetDefaults(&kSampleDesc, &s.s);
  EXPECT_EQ(s.s.i8, 3);
  EXPECT_EQ(s.s.i32, 42);
  EXPECT_EQ(s.s.i64, 0);
  EXPECT_EQ(s.s.d, 2.5);
  EXPECT_EQ(std::u16string(s.s.wide), u"wide");
  // Defaults reach into the nested record: -7 comes from the table of Point, not from that of
  // Sample.
  EXPECT_EQ(s.s.inner.tag, -7);
  EXPECT_EQ(s.s.points, nullptr);
  EXPECT_EQ(s.s.pointCount, 0);
}

TEST(RecordTest, EqualComparesWhatTheWriterWrites) {
  Sample a{};
  Sample b{};
  RecordSetDefaults(&kSampleDesc, &a);
  RecordSetDefaults(&kSampleDesc, &b);
  EXPECT_TRUE(RecordEqual(&kSampleDesc, 3.0, &a, &b));
  // Units behind a text's end are not stored.
  b.wide[8] = u'z';
  EXPECT_TRUE(RecordEqual(&kSampleDesc, 3.0, &a, &b));
  // A field the version does not store does not count.
  b.early = 5;
  EXPECT_TRUE(RecordEqual(&kSampleDesc, 3.0, &a, &b));
  // Version 1.0 does store early, so the same pair of records that was equal at 3.0 now differs.
  EXPECT_FALSE(RecordEqual(&kSampleDesc, 1.0, &a, &b));
  b.early = 0;
  // 0.0 == -0.0 holds in C++, yet the stored bytes differ in the sign bit, so the records must
  // count as different.
  b.inner.y = -0.0;
  EXPECT_FALSE(RecordEqual(&kSampleDesc, 3.0, &a, &b));
}

TEST(RecordTest, AnArrayWhoseCountPassesItsLimitIsNotWritten) {
  SampleOwner s;
  s.s.pointCount = 3;  // no elements behind a null pointer
  // Starts as success, so the check below only passes if the writer really reports the error.
  ErrorKind rc = ERR_OK;
  Write(&kSampleDesc, 3.0, &s.s, &rc);
  EXPECT_EQ(rc, ERR_BAD_ARG);
  s.s.pointCount = kMaxPoints + 1;
  // All 101 elements exist, so the count over the limit is the only thing left to refuse.
  s.s.points = static_cast<Point*>(std::calloc(kMaxPoints + 1, sizeof(Point)));
  Write(&kSampleDesc, 3.0, &s.s, &rc);
  EXPECT_EQ(rc, ERR_BAD_ARG);
  // The array is released by hand and the record emptied before the owner's destructor runs, which
  // would otherwise free it again or meet a count over the limit.
  s.s.pointCount = 0;
  std::free(s.s.points);
  s.s.points = nullptr;
}

// The literal offsets in the cases below refer to this layout: a at 0, b at 4, c at 8, 16 bytes in
// all. A double at 16 thus starts just past the end, and an 8-byte integer at 0 covers b as well.
struct Pair {
  int32_t a;
  int32_t b;
  double c;
};

TEST(RecordTest, DescriptionsAreCheckedWhenBuilt) {
  struct Case {
    const char* what;
    std::vector<RecordField_t> fields;
    bool valid;
  };
  // Until excludes its version and From includes it, so Until(2.0) and From(2.0) never store the
  // same member together, while Until(3.0) and From(2.0) overlap from 2.0 up to 3.0. A repeated
  // member is allowed only with Again, after an earlier row of the same width.
  const Case cases[] = {
      {"distinct members", {RECORD_I32(Pair, a), RECORD_I32(Pair, b), RECORD_F64(Pair, c)}, true},
      {"two rows of one member", {RECORD_I32(Pair, a), RECORD_I32(Pair, a)}, false},
      {"a row reaching into the next member", {RecordInt("ab", 0, 8, 8), RECORD_I32(Pair, b)}, false},
      {"the same member in versions apart", {RECORD_I32(Pair, a).Until(2.0), RECORD_I32(Pair, a).From(2.0)}, true},
      {"the same member in overlapping versions",
       {RECORD_I32(Pair, a).Until(3.0), RECORD_I32(Pair, a).From(2.0)},
       false},
      {"a member stored again", {RECORD_I32(Pair, a), RECORD_I32(Pair, b), RECORD_I32(Pair, a).Again()}, true},
      {"again without an earlier row", {RECORD_I32(Pair, a).Again()}, false},
      {"again with another width", {RECORD_I32(Pair, a), RecordInt("a", 0, 4, 2, 2).Again()}, false},
      {"a member past the record", {RecordF64("c", 16, 8)}, false},
      {"a size unlike the type", {RecordInt("a", 0, 4, 8)}, false},
      {"an integer width of three", {RecordInt("a", 0, 3, 3)}, false},
      {"versions the wrong way", {RECORD_I32(Pair, a).From(3.0).Until(2.0)}, false},
      {"a text longer than the limit", {RecordText("t", RECORD_TEXT16, 0, 16, kRecordMaxTextUnits + 1)}, false},
      {"an array counted by a later field",
       {RecordArray("p", 8, sizeof(void*), &kPointDesc, 1, 4), RECORD_I32(Pair, a)},
       false},
      {"an array counted by a double", {RECORD_F64(Pair, c), RecordArray("p", 0, sizeof(void*), &kPointDesc, 0, 4)}, false},
      {"a code field without codes", {RecordCode16("a", 0, 4, nullptr, 0)}, false},
  };
  for (const Case& c : cases) {
    RecordDesc_t out{};
    const ErrorKind rc =
        RecordDescBuild("Pair", c.fields.data(), static_cast<int32_t>(c.fields.size()), sizeof(Pair), &out);
    EXPECT_EQ(rc, c.valid ? ERR_OK : ERR_BAD_ARG) << c.what;
    // An accepted description points at the caller's array instead of copying it, so the array
    // must outlive the description. After a refusal out must not point there.
    EXPECT_EQ(out.fields == c.fields.data(), c.valid) << c.what;
  }
}

// A text member larger than the limit is refused, however few units are stored.
TEST(RecordTest, ATextMemberPastTheLimitIsRefused) {
  struct Big {
    char16_t text[kRecordMaxTextUnits + 8];
  };
  const RecordField_t fields[] = {RECORD_TEXT8(Big, text, 4)};
  RecordDesc_t desc{};
  EXPECT_EQ(RecordDescBuild("Big", fields, 1, sizeof(Big), &desc), ERR_BAD_ARG);
  // Keep brings the units used down to the limit, and the same oversized member is then accepted.
  const RecordField_t kept[] = {RECORD_TEXT8(Big, text, 4).Keep(kRecordMaxTextUnits)};
  EXPECT_EQ(RecordDescBuild("Big", kept, 1, sizeof(Big), &desc), ERR_OK);
}

TEST(RecordTest, ARecordBuiltAtRunTimeReadsWhatItWrites) {
  // The rows run b, c, a, unlike the members in memory, so the bytes show that the table decides
  // the stored order.
  const RecordField_t fields[] = {RECORD_I32(Pair, b), RECORD_F64(Pair, c), RECORD_I32(Pair, a)};
  RecordDesc_t desc{};
  ASSERT_EQ(RecordDescBuild("Pair", fields, 3, sizeof(Pair), &desc), ERR_OK);
  const Pair in{-3, 0x12345678, -0.5};
  ErrorKind rc = ERR_FAILED;
  const std::vector<unsigned char> bytes = Write(&desc, 0.0, &in, &rc);
  ASSERT_EQ(rc, ERR_OK);
  Bytes e;
  e.Int(in.b, 4);
  e.F64(in.c);
  e.Int(in.a, 4);
  EXPECT_EQ(bytes, e.b);
  Pair out{};
  ASSERT_EQ(Read(&desc, 0.0, RECORD_FORM_WIDE, bytes, &out), ERR_OK);
  EXPECT_EQ(out.a, in.a);
  EXPECT_EQ(out.b, in.b);
  EXPECT_EQ(out.c, in.c);
}

// Reserved bytes are zero unless the table gives the byte they are written
// as; read back, they are skipped whatever they hold.
struct Padded {
  // The reserved rows between the two members have no counterpart in memory: 8 bytes here become 4
  // + 3 + 5 + 4 = 16 stored bytes.
  int32_t before;
  int32_t after;
};
constexpr RecordField_t kPaddedFields[] = {
    RECORD_I32(Padded, before),
    RecordReserved("zeros", 3),
    RecordReserved("filled", 5).Fill(0x30),
    RECORD_I32(Padded, after),
};
constexpr RecordDesc_t kPaddedDesc = {"Padded", kPaddedFields, 4, sizeof(Padded)};
static_assert(RecordDescValid(kPaddedDesc));

TEST(RecordTest, ReservedBytesAreWrittenAsTheirFillByte) {
  const Padded in{-2, 77};
  ErrorKind rc = ERR_FAILED;
  const std::vector<unsigned char> bytes = Write(&kPaddedDesc, 1.0, &in, &rc);
  ASSERT_EQ(rc, ERR_OK);
  const std::vector<unsigned char> expected = {0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0x30, 0x30, 0x30, 0x30, 0x30,
                                               77,   0,    0,    0};
  EXPECT_EQ(bytes, expected);
  std::vector<unsigned char> other = bytes;
  // Bytes 4 to 11 are the 3 + 5 reserved ones. With other contents the read must still succeed,
  // and after must still come from byte 12.
  for (size_t k = 4; k < 12; ++k) other[k] = 0xa5;
  Padded out{};
  ASSERT_EQ(Read(&kPaddedDesc, 1.0, RECORD_FORM_WIDE, other, &out), ERR_OK);
  EXPECT_EQ(out.before, -2);
  EXPECT_EQ(out.after, 77);
}

}  // namespace
