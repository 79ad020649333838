// The machine record: creation defaults, copies, both archive forms against
// records laid out independently of our writer, malformed records, the range
// test of a rotary angle and the last-angle bookkeeping.
#include "tools/Machine.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/stream.h"

namespace {

// Runs the machine record functions on known inputs and compares the results exactly. Stored
// records are loaded as bytes, placed in a temporary FILE and handed to a reader, and the record
// that comes back is checked field by field or written out again and compared byte by byte.
// Records made by MachineCreate or read back are handed to a MachinePtr, so a fatal assertion
// later in a test does not leak them. The trace hook, its counters and the stream override live
// outside the fixture, so a test that installs one has to remove it before the next test runs.
std::vector<unsigned char> ReadDataFile(const std::string& name) {
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/machine/" + name;
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    // Records a non-fatal failure and returns no bytes, so the calling test goes on and has to
    // cope with an empty vector.
    ADD_FAILURE() << "cannot open " << path;
    return bytes;
  }
  // An int rather than a char, so that EOF stays distinct from the byte 0xff.
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return bytes;
}

// A temporary file holding the bytes, positioned at its start.
FILE* FileWith(const std::vector<unsigned char>& bytes) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  // C requires a repositioning call between writing and reading the same stream, and the readers
  // under test start at the current position.
  std::rewind(f);
  return f;
}

// Rewinds first, so it can be called straight after a write. It leaves the stream at its end and
// still open; closing it is up to the caller.
std::vector<unsigned char> FileBytes(FILE* f) {
  std::vector<unsigned char> bytes;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

// Compares without a tolerance, because the expected components are stored or copied values rather
// than computed ones. A NaN component would fail even against NaN.
void ExpectVec(const Vec3_t& v, double x, double y, double z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

// Taking the array by reference keeps its length of nine in the type, so a shorter table does not
// compile. The origin has to be zero as well, so this suits untouched default frames only.
void ExpectAxes(const CvFrame_t& f, const double (&axes)[9]) {
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.axes.m[i], axes[i]) << "axis element " << i;
  ExpectVec(f.origin, 0, 0, 0);
}

// Field by field: a byte comparison would also compare padding.
void ExpectSameRecord(const Machine_t& a, const Machine_t& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.hostOption, b.hostOption);
  // Members of one type are walked through pointers to members. A field added to Machine_t has to
  // be added to this function too, or the copy and round-trip tests will not notice when it is
  // lost.
  for (auto f : {&Machine_t::toolChangePoint, &Machine_t::axis1Centre, &Machine_t::axis1Direction,
                 &Machine_t::axis2Centre, &Machine_t::axis2Direction, &Machine_t::travelMin, &Machine_t::travelMax}) {
    ExpectVec(a.*f, (b.*f).x, (b.*f).y, (b.*f).z);
  }
  EXPECT_EQ(a.configuration, b.configuration);
  EXPECT_EQ(a.outputInMachineFrame, b.outputInMachineFrame);
  for (auto f : {&Machine_t::gaugeLength, &Machine_t::lastAngle1, &Machine_t::lastAngle2, &Machine_t::axis1MinDeg,
                 &Machine_t::axis1MaxDeg, &Machine_t::axis2MinDeg, &Machine_t::axis2MaxDeg,
                 &Machine_t::nutationAngle}) {
    EXPECT_EQ(a.*f, b.*f);
  }
  EXPECT_EQ(a.rangeViolations, b.rangeViolations);
  EXPECT_EQ(a.axis1RangeType, b.axis1RangeType);
  EXPECT_EQ(a.axis2RangeType, b.axis2RangeType);
  // Compares the pointers themselves, not what they point to.
  EXPECT_EQ(a.machineTool, b.machineTool);
  EXPECT_EQ(a.hostValueA, b.hostValueA);
  EXPECT_EQ(a.hostValueB, b.hostValueB);
  ExpectVec(a.frame.origin, b.frame.origin.x, b.frame.origin.y, b.frame.origin.z);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.frame.axes.m[i], b.frame.axes.m[i]) << "axis element " << i;
}

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The elements run axis by axis, X in 0 to 2, Y in 3 to 5 and Z in 6 to 8. This frame therefore
// has X along (0,1,0), Y along (0,0,1) and Z along (1,0,0).
constexpr double kTurned[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};

// Takes the first `limit` bytes written and refuses the rest, as a full disk.
class LimitedStream : public CArchiveStream {
 public:
  explicit LimitedStream(size_t limit) : limit_(limit) {}
  int Seek(int32_t, int32_t) override { return 0; }
  int32_t Tell() override { return static_cast<int32_t>(bytes.size()); }
  size_t Read(void*, size_t, size_t) override { return 0; }
  // Returns the number of whole elements taken, as fwrite does, and never splits an element. With
  // a limit of 10, three elements of 4 bytes give a result of 2 and leave 8 bytes stored.
  size_t Write(const void* data, size_t elementSize, size_t count) override {
    size_t n = 0;
    while (n < count && bytes.size() + elementSize <= limit_) {
      const auto* p = static_cast<const unsigned char*>(data) + n * elementSize;
      bytes.insert(bytes.end(), p, p + elementSize);
      ++n;
    }
    return n;
  }
  std::vector<unsigned char> bytes;

 private:
  size_t limit_;
};

class MachineRecordTest : public ::testing::Test {
 protected:
  // The reset runs on both sides of a test because the stream layer keeps state outside the
  // fixture, such as the override installed by ShortWritesFailAtEveryPoint.
  void SetUp() override { StreamResetForTests(); }
  void TearDown() override { StreamResetForTests(); }
};

// ---- creation ----

struct CreateCase {
  int32_t metric;
  int32_t kind;
  // Half the travel span: the same value is expected on all three axes, negated for the minimum.
  double travel;
  // A pointer to the whole array rather than to its first element, so that dereferencing it gives
  // ExpectAxes the nine-element array it demands.
  const double (*axes)[9];
};

// Kind 3 appears with both units to show that the two defaults are independent: travel follows the
// unit, 200 or 5000, while the frame follows the kind.
TEST_F(MachineRecordTest, CreateSetsTheDefaultsOfTheKindAndUnit) {
  const CreateCase cases[] = {
      {0, MACHINE_3AXIS, 200.0, &kIdentity}, {1, MACHINE_4AXIS, 5000.0, &kIdentity},
      {0, MACHINE_5AXIS, 200.0, &kIdentity}, {1, MACHINE_KIND_3, 5000.0, &kTurned},
      {0, MACHINE_KIND_3, 200.0, &kTurned},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " metric " + std::to_string(c.metric));
    Machine_t* m = nullptr;
    ASSERT_EQ(MachineCreate(c.metric, c.kind, &m), ERR_OK);
    // Takes ownership only after creation has succeeded; the raw pointer stays in use for the
    // checks below.
    MachinePtr owner(m);
    EXPECT_EQ(m->kind, c.kind);
    ExpectVec(m->axis1Direction, 1, 0, 0);
    ExpectVec(m->axis2Direction, 0, 1, 0);
    ExpectVec(m->axis1Centre, 0, 0, 0);
    ExpectVec(m->axis2Centre, 0, 0, 0);
    EXPECT_EQ(m->axis1MinDeg, 0.0);
    EXPECT_EQ(m->axis1MaxDeg, 360.0);
    EXPECT_EQ(m->axis2MinDeg, 0.0);
    EXPECT_EQ(m->axis2MaxDeg, 360.0);
    EXPECT_EQ(m->axis1RangeType, MACHINE_RANGE_DEFAULT);
    EXPECT_EQ(m->axis2RangeType, MACHINE_RANGE_DEFAULT);
    ExpectVec(m->travelMin, -c.travel, -c.travel, -c.travel);
    ExpectVec(m->travelMax, c.travel, c.travel, c.travel);
    EXPECT_EQ(m->gaugeLength, 10.0);
    EXPECT_EQ(m->hostValueA, 25000);
    EXPECT_EQ(m->hostValueB, 1000);
    ExpectAxes(m->frame, *c.axes);
    // The last angles start at 0, not at "none".
    EXPECT_EQ(m->lastAngle1, 0.0);
    EXPECT_EQ(m->lastAngle2, 0.0);
    EXPECT_EQ(m->rangeViolations, 0);
    EXPECT_EQ(m->nutationAngle, 0.0);
    EXPECT_EQ(m->machineTool, nullptr);
  }
}

// Covers three states of the handle: a live record, a handle already cleared by the first call,
// and no handle at all. The second call would be a double free if the first did not set the handle
// to null.
TEST_F(MachineRecordTest, FreeClearsTheHandleAndIgnoresNull) {
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineCreate(0, MACHINE_5AXIS, &m), ERR_OK);
  MachineFree(&m);
  EXPECT_EQ(m, nullptr);
  MachineFree(&m);
  MachineFree(nullptr);
}

// ---- copies ----

TEST_F(MachineRecordTest, CopyOfNullSourceFailsEmpty) {
  Machine_t* target = nullptr;
  EXPECT_EQ(MachineCopy(nullptr, &target), ERR_EMPTY);
  EXPECT_EQ(target, nullptr);
}

TEST_F(MachineRecordTest, CopyCreatesAMissingTargetAndCopiesEveryField) {
  Machine_t* source = nullptr;
  ASSERT_EQ(MachineCreate(1, MACHINE_KIND_3, &source), ERR_OK);
  MachinePtr sourceOwner(source);
  // These values differ from what MachineCreate sets, so a target that was merely created with
  // defaults would fail the comparison.
  source->gaugeLength = 77.5;
  source->lastAngle1 = -DBL_MAX;
  source->rangeViolations = 4;
  source->nutationAngle = 30.0;
  source->frame.origin = Vec3_t{1, 2, 3};

  Machine_t* target = nullptr;
  ASSERT_EQ(MachineCopy(source, &target), ERR_OK);
  MachinePtr targetOwner(target);
  ASSERT_NE(target, nullptr);
  // The copy must be a record of its own. If it were the source again, both owners would free the
  // same memory.
  ASSERT_NE(target, source);
  ExpectSameRecord(*target, *source);
}

TEST_F(MachineRecordTest, CopyOverwritesAnExistingTarget) {
  Machine_t* source = nullptr;
  Machine_t* target = nullptr;
  ASSERT_EQ(MachineCreate(0, MACHINE_4AXIS, &source), ERR_OK);
  ASSERT_EQ(MachineCreate(1, MACHINE_5AXIS, &target), ERR_OK);
  MachinePtr sourceOwner(source), targetOwner(target);
  source->axis1Direction = Vec3_t{0, 1, 0};
  source->configuration = MACHINE_CONFIG_HEAD;
  // The target has to keep its address, because targetOwner already holds the old pointer and
  // would be left with a stale one if the copy allocated a new record.
  Machine_t* const kept = target;
  ASSERT_EQ(MachineCopy(source, &target), ERR_OK);
  EXPECT_EQ(target, kept);
  EXPECT_EQ(target->kind, MACHINE_4AXIS);
  EXPECT_EQ(target->configuration, MACHINE_CONFIG_HEAD);
  ExpectVec(target->axis1Direction, 0, 1, 0);
  // The target was created metric with a travel of 5000, so 200 can only have come from the inch
  // source.
  ExpectVec(target->travelMax, 200, 200, 200);
  // A record copied onto itself stays as it is.
  ASSERT_EQ(MachineCopy(target, &target), ERR_OK);
  EXPECT_EQ(target->kind, MACHINE_4AXIS);
}

// ---- archive records ----

TEST_F(MachineRecordTest, ReadsAnIndependentlyLaidOutRecord) {
  FILE* f = FileWith(ReadDataFile("head_head.bin"));
  ASSERT_NE(f, nullptr);
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineRead(f, &m), ERR_OK);
  MachinePtr owner(m);
  // The position has to be taken before the file is closed. It shows that the reader consumed the
  // full record, reserved fields included.
  EXPECT_EQ(std::ftell(f), MACHINE_ARCHIVE_RECORD_SIZE);
  std::fclose(f);
  EXPECT_EQ(m->kind, MACHINE_5AXIS);
  ExpectVec(m->toolChangePoint, 1.5, -2.25, 300.0);
  ExpectVec(m->axis1Centre, 10, 20, 30);
  ExpectVec(m->axis1Direction, 0, 0, 1);
  ExpectVec(m->axis2Centre, -5, 0, 7.5);
  ExpectVec(m->axis2Direction, 1, 0, 0);
  EXPECT_EQ(m->configuration, MACHINE_CONFIG_HEAD_HEAD);
  EXPECT_EQ(m->outputInMachineFrame, 1);
  EXPECT_EQ(m->hostOption, 3);
  EXPECT_EQ(m->hostValueA, 12345);
  EXPECT_EQ(m->hostValueB, 678);
  EXPECT_EQ(m->gaugeLength, 125.5);
  EXPECT_EQ(m->axis1MinDeg, -360.0);
  EXPECT_EQ(m->axis1MaxDeg, 360.0);
  EXPECT_EQ(m->axis2MinDeg, -110.0);
  EXPECT_EQ(m->axis2MaxDeg, 95.0);
  EXPECT_EQ(m->axis1RangeType, MACHINE_RANGE_PM180);
  EXPECT_EQ(m->axis2RangeType, MACHINE_RANGE_LIMITS);
  // The nutation angle keeps its fraction: a truncated 22 would change the
  // head's kinematics on every reload.
  EXPECT_EQ(m->nutationAngle, 22.5);
  // Not archived: the defaults of an inch record of its kind.
  ExpectVec(m->travelMin, -200, -200, -200);
  ExpectAxes(m->frame, kIdentity);
  EXPECT_EQ(m->lastAngle1, 0.0);
  EXPECT_EQ(m->rangeViolations, 0);
  EXPECT_EQ(m->machineTool, nullptr);
}

// The two axes hold different range types here, so a reader that swapped them or stored one value
// twice would be caught.
TEST_F(MachineRecordTest, EachRangeTypeReadsIntoItsOwnAxis) {
  FILE* f = FileWith(ReadDataFile("table_head.bin"));
  ASSERT_NE(f, nullptr);
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineRead(f, &m), ERR_OK);
  MachinePtr owner(m);
  std::fclose(f);
  EXPECT_EQ(m->configuration, MACHINE_CONFIG_TABLE_HEAD);
  EXPECT_EQ(m->axis1RangeType, MACHINE_RANGE_0_360);
  EXPECT_EQ(m->axis2RangeType, MACHINE_RANGE_PM270);
  EXPECT_EQ(m->axis2MinDeg, -120.0);
  EXPECT_EQ(m->nutationAngle, 0.0);
}

// Our writer lays out the same bytes as the independent records, apart from
// the reserved fields, which it fills as the layout says (zeros, then the
// nutation angle twice).
TEST_F(MachineRecordTest, WriterMatchesTheIndependentLayout) {
  for (const char* name : {"head_head.bin", "table_head.bin", "kind3.bin"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> golden = ReadDataFile(name);
    // Checked before the byte loop, which indexes the golden bytes from 220 upwards and would
    // otherwise run past a short file.
    ASSERT_EQ(golden.size(), static_cast<size_t>(MACHINE_ARCHIVE_RECORD_SIZE));
    FILE* in = FileWith(golden);
    ASSERT_NE(in, nullptr);
    Machine_t* m = nullptr;
    ASSERT_EQ(MachineRead(in, &m), ERR_OK);
    MachinePtr owner(m);
    std::fclose(in);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(MachineWrite(out, m), ERR_OK);
    const std::vector<unsigned char> written = FileBytes(out);
    std::fclose(out);
    ASSERT_EQ(written.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
      // Bytes 144 to 163 must be written as zeros whatever the stored record holds there, since
      // the reader does not keep them.
      if (i >= 144 && i < 164) {
        EXPECT_EQ(written[i], 0) << "reserved byte " << i;
      } else if (i >= 228) {
        // The eight bytes at 220 repeat from 228 on: byte 230 is compared with golden byte 222,
        // and byte 236 starts again at 220.
        EXPECT_EQ(written[i], golden[220 + (i - 228) % 8]) << "reserved byte " << i;
      } else {
        EXPECT_EQ(written[i], golden[i]) << "byte " << i;
      }
    }
  }
}

// Values such as 0.1 and 0.123456789 have no exact binary form, so exact equality after the round
// trip shows that no precision is lost. The host values include a negative number and the largest
// int32.
TEST_F(MachineRecordTest, WriteAndReadBackKeepsEveryArchivedField) {
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineCreate(1, MACHINE_5AXIS, &m), ERR_OK);
  MachinePtr owner(m);
  m->hostOption = -7;
  m->toolChangePoint = Vec3_t{0.1, -0.2, 0.3};
  m->axis1Centre = Vec3_t{1.25, 2.5, -3.75};
  m->axis1Direction = Vec3_t{0, -1, 0};
  m->axis2Centre = Vec3_t{-9, 8, 7};
  m->axis2Direction = Vec3_t{0, 0, -1};
  m->configuration = MACHINE_CONFIG_TABLE_TABLE;
  m->outputInMachineFrame = 1;
  m->gaugeLength = 0.123456789;
  m->axis1MinDeg = -45.5;
  m->axis1MaxDeg = 135.25;
  m->axis2MinDeg = -1e-9;
  m->axis2MaxDeg = 720;
  m->axis1RangeType = MACHINE_RANGE_PM180;
  m->axis2RangeType = MACHINE_RANGE_LIMITS;
  m->hostValueA = -1;
  m->hostValueB = 2147483647;
  m->nutationAngle = 22.5;
  // Not archived.
  m->lastAngle1 = 1.0;
  m->lastAngle2 = 2.0;
  m->rangeViolations = 3;
  m->frame.origin = Vec3_t{5, 5, 5};

  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(MachineWrite(f, m), ERR_OK);
  EXPECT_EQ(std::ftell(f), MACHINE_ARCHIVE_RECORD_SIZE);
  std::rewind(f);
  Machine_t* r = nullptr;
  ASSERT_EQ(MachineRead(f, &r), ERR_OK);
  MachinePtr readOwner(r);
  std::fclose(f);

  // Starts from the record that was written and puts the reader's defaults in place of the fields
  // that are not archived. The source was metric with a travel of 5000, yet 200 is expected back.
  Machine_t expected = *m;
  expected.lastAngle1 = 0;
  expected.lastAngle2 = 0;
  expected.rangeViolations = 0;
  // Taken from the result itself, so the field comparison says nothing about the frame. The
  // ExpectAxes call below tests it and also shows that the origin (5,5,5) was not archived.
  expected.frame = r->frame;
  expected.travelMin = Vec3_t{-200, -200, -200};
  expected.travelMax = Vec3_t{200, 200, 200};
  ExpectSameRecord(*r, expected);
  ExpectAxes(r->frame, kIdentity);
  EXPECT_EQ(r->nutationAngle, 22.5);
}

struct KindCase {
  const char* file;
  int32_t kind;
  const double (*axes)[9];
};

// A kind that is not known does not make the read fail: kind7.bin and absurd_numbers.bin come back
// with ERR_OK as 3-axis records. The frame matches the kind that results.
TEST_F(MachineRecordTest, ArchivedKindsAreReadAsKnownKinds) {
  const KindCase cases[] = {
      {"kind3.bin", MACHINE_KIND_3, &kTurned},
      {"kind7.bin", MACHINE_3AXIS, &kIdentity},
      {"absurd_numbers.bin", MACHINE_3AXIS, &kIdentity},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.file);
    FILE* f = FileWith(ReadDataFile(c.file));
    ASSERT_NE(f, nullptr);
    Machine_t* m = nullptr;
    ASSERT_EQ(MachineRead(f, &m), ERR_OK);
    MachinePtr owner(m);
    std::fclose(f);
    EXPECT_EQ(m->kind, c.kind);
    ExpectAxes(m->frame, *c.axes);
  }
}

TEST_F(MachineRecordTest, AbsurdNumbersAreReadWithoutHarm) {
  FILE* f = FileWith(ReadDataFile("absurd_numbers.bin"));
  ASSERT_NE(f, nullptr);
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineRead(f, &m), ERR_OK);
  MachinePtr owner(m);
  std::fclose(f);
  // NaN never equals itself, so it needs isnan, whereas the infinities can be compared with
  // HUGE_VAL directly.
  EXPECT_TRUE(std::isnan(m->toolChangePoint.x));
  EXPECT_EQ(m->toolChangePoint.y, HUGE_VAL);
  EXPECT_EQ(m->gaugeLength, HUGE_VAL);
  EXPECT_TRUE(std::isnan(m->axis1MinDeg));
  EXPECT_EQ(m->nutationAngle, -HUGE_VAL);
  // Range types that fit no int32 behave as the default range.
  EXPECT_EQ(m->axis1RangeType, MACHINE_RANGE_DEFAULT);
  EXPECT_EQ(m->axis2RangeType, MACHINE_RANGE_DEFAULT);

  f = FileWith(ReadDataFile("absurd_types.bin"));
  ASSERT_NE(f, nullptr);
  Machine_t* t = nullptr;
  ASSERT_EQ(MachineRead(f, &t), ERR_OK);
  MachinePtr typesOwner(t);
  std::fclose(f);
  EXPECT_EQ(t->axis1RangeType, MACHINE_RANGE_DEFAULT);
  EXPECT_EQ(t->axis2RangeType, MACHINE_RANGE_LIMITS);  // 5.9 truncated toward zero
}

struct TruncationCase {
  const char* file;
  // True for files in the old layout, which go to MachineReadOld instead of MachineRead.
  bool old;
};

// Globals, because the hook is a plain function whose arguments have no room for a context
// pointer.
int g_traces = 0;
int32_t g_lastTrace = 0;
void CountTrace(int32_t code, const char*, int32_t) {
  ++g_traces;
  g_lastTrace = code;
}

TEST_F(MachineRecordTest, TruncatedRecordsFailCleanly) {
  const TruncationCase cases[] = {
      {"head_head.bin", false}, {"kind3.bin", false}, {"old_axis_y.bin", true}, {"old_axis_x.bin", true}};
  ErrorTraceSetHook(CountTrace);
  for (const TruncationCase& c : cases) {
    const std::vector<unsigned char> whole = ReadDataFile(c.file);
    // An empty file would make the loop below run zero times and the test pass without checking a
    // single cut.
    ASSERT_FALSE(whole.empty());
    // Tries every proper prefix, starting with an empty file. The full length is left out because
    // that read succeeds.
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(n));
      FILE* f = FileWith(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(n)));
      ASSERT_NE(f, nullptr);
      Machine_t dummy;
      // The handle starts on a stack record, so finding null afterwards proves that the reader
      // cleared it. A handle left alone would send MachineFree to an object that is not on the
      // heap.
      Machine_t* m = &dummy;
      g_traces = 0;
      EXPECT_EQ(c.old ? MachineReadOld(f, &m) : MachineRead(f, &m), ERR_READ);
      EXPECT_EQ(m, nullptr);
      // One trace per level: the record reader's, the machine record's step,
      // then the machine reader's.
      EXPECT_EQ(g_traces, 3);
      EXPECT_EQ(g_lastTrace, ERR_READ);
      MachineFree(&m);  // harmless on the cleared handle
      std::fclose(f);
    }
  }
  // The hook is shared by the whole process and would go on counting traces in later tests.
  ErrorTraceSetHook(nullptr);
}

TEST_F(MachineRecordTest, ReadersStopAtTheEndOfTheirRecord) {
  for (const char* name : {"head_head.bin", "old_axis_y.bin"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> bytes = ReadDataFile(name);
    const long size = static_cast<long>(bytes.size());
    // Four bytes stand in for whatever follows the record in an archive. A reader that took any of
    // them would leave the next read at the wrong place.
    bytes.insert(bytes.end(), {0xde, 0xad, 0xbe, 0xef});
    FILE* f = FileWith(bytes);
    ASSERT_NE(f, nullptr);
    Machine_t* m = nullptr;
    // The file size picks the reader: a file as long as the current record goes to MachineRead,
    // the other one to MachineReadOld.
    ASSERT_EQ(size == MACHINE_ARCHIVE_RECORD_SIZE ? MachineRead(f, &m) : MachineReadOld(f, &m), ERR_OK);
    MachinePtr owner(m);
    EXPECT_EQ(std::ftell(f), size);
    std::fclose(f);
  }
}

// Each limit below the record size makes the stream refuse a write at some point, so a write
// result that MachineWrite ignored would show up as ERR_OK here.
TEST_F(MachineRecordTest, ShortWritesFailAtEveryPoint) {
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineCreate(0, MACHINE_5AXIS, &m), ERR_OK);
  MachinePtr owner(m);
  for (size_t limit = 0; limit < MACHINE_ARCHIVE_RECORD_SIZE; ++limit) {
    SCOPED_TRACE(limit);
    LimitedStream stream(limit);
    StreamSetOverride(&stream);
    // No FILE is needed while an override is set, since the override receives the bytes.
    EXPECT_EQ(MachineWrite(nullptr, m), ERR_WRITE);
    // Must happen before the local stream goes out of scope, or the override would dangle. The
    // check above is an EXPECT, which carries on after a failure, so this line is still reached.
    StreamSetOverride(nullptr);
    // Fewer bytes than the limit are acceptable, because an element that does not fit whole is
    // refused.
    EXPECT_LE(stream.bytes.size(), limit);
  }
  // The boundary case: a limit of exactly one record is enough.
  LimitedStream whole(MACHINE_ARCHIVE_RECORD_SIZE);
  StreamSetOverride(&whole);
  EXPECT_EQ(MachineWrite(nullptr, m), ERR_OK);
  StreamSetOverride(nullptr);
  EXPECT_EQ(whole.bytes.size(), static_cast<size_t>(MACHINE_ARCHIVE_RECORD_SIZE));
}

struct OldCase {
  const char* file;
  int32_t kind;
  Vec3_t direction;
  Vec3_t centre;
};

// An axis choice that is neither X nor Y gives the direction (1,0,0). Kind and axis are read
// independently: the absurd kind becomes 3-axis, yet its direction is still Y. Unlike MachineRead,
// the old reader leaves a kind 3 with the identity frame.
TEST_F(MachineRecordTest, OldRecordsGiveTheirKindCentreAndAxisChoice) {
  const OldCase cases[] = {
      {"old_axis_x.bin", MACHINE_4AXIS, {1, 0, 0}, {4, 5, 6}},
      {"old_axis_y.bin", MACHINE_4AXIS, {0, 1, 0}, {-4, 0.25, 60}},
      {"old_axis_other.bin", MACHINE_KIND_3, {1, 0, 0}, {1, 1, 1}},
      {"old_kind_absurd.bin", MACHINE_3AXIS, {0, 1, 0}, {0, 0, 0}},
  };
  for (const OldCase& c : cases) {
    SCOPED_TRACE(c.file);
    FILE* f = FileWith(ReadDataFile(c.file));
    ASSERT_NE(f, nullptr);
    Machine_t* m = nullptr;
    ASSERT_EQ(MachineReadOld(f, &m), ERR_OK);
    MachinePtr owner(m);
    EXPECT_EQ(std::ftell(f), MACHINE_ARCHIVE_RECORD_OLD_SIZE);
    std::fclose(f);
    EXPECT_EQ(m->kind, c.kind);
    ExpectVec(m->axis1Direction, c.direction.x, c.direction.y, c.direction.z);
    ExpectVec(m->axis1Centre, c.centre.x, c.centre.y, c.centre.z);
    // Everything else keeps the defaults, the frame of a kind 3 included.
    ExpectAxes(m->frame, kIdentity);
    ExpectVec(m->axis2Direction, 0, 1, 0);
    EXPECT_EQ(m->gaugeLength, 10.0);
    EXPECT_EQ(m->axis1MaxDeg, 360.0);
    EXPECT_EQ(m->configuration, 0);
  }
}

TEST_F(MachineRecordTest, NullArgumentsAreRefused) {
  Machine_t* m = nullptr;
  EXPECT_EQ(MachineCreate(0, 0, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(MachineRead(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(MachineReadOld(nullptr, nullptr), ERR_BAD_ARG);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(MachineWrite(f, nullptr), ERR_BAD_ARG);
  // The null record is refused before a single byte reaches the file.
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
  // Source and target are both null here, and the result is ERR_EMPTY, the same as for a null
  // source alone.
  EXPECT_EQ(MachineCopy(m, nullptr), ERR_EMPTY);
}

// ---- range test and last angles ----

struct RangeCase {
  int32_t type;
  // Limits are in degrees while the angle is in radians: limits of -90 and 90 admit angles from
  // -kPi/2 to kPi/2.
  double minDeg, maxDeg;
  double angle;
  int32_t in;
};

// Both ends of a range carry a tolerance of 1e-6 radians, so a case 0.9e beyond the end is in and
// one 1.1e beyond is out. The types 6 and -1 behave like the default and accept any angle.
TEST_F(MachineRecordTest, AngleInRangeByType) {
  const double e = 1e-6;
  const RangeCase cases[] = {
      {MACHINE_RANGE_DEFAULT, 0, 0, 1e9, 1},
      {MACHINE_RANGE_0_360, 0, 0, -0.9 * e, 1},
      {MACHINE_RANGE_0_360, 0, 0, -1.1 * e, 0},
      {MACHINE_RANGE_0_360, 0, 0, kTwoPi + 0.9 * e, 1},
      {MACHINE_RANGE_0_360, 0, 0, 7.0, 0},
      {MACHINE_RANGE_PM180, 0, 0, -kPi, 1},
      {MACHINE_RANGE_PM180, 0, 0, -kPi - 1.1 * e, 0},
      {MACHINE_RANGE_PM180, 0, 0, 3.2, 0},
      {MACHINE_RANGE_PM270, 0, 0, -1.5 * kPi, 1},
      {MACHINE_RANGE_PM270, 0, 0, 4.8, 0},
      {MACHINE_RANGE_PM360, 0, 0, -kTwoPi - 0.9 * e, 1},
      {MACHINE_RANGE_PM360, 0, 0, 6.3, 0},
      {MACHINE_RANGE_LIMITS, -90, 90, -kPi / 2, 1},
      {MACHINE_RANGE_LIMITS, -90, 90, kPi / 2 + 0.9 * e, 1},
      {MACHINE_RANGE_LIMITS, -90, 90, kPi / 2 + 1.1 * e, 0},
      {MACHINE_RANGE_LIMITS, 10, 20, 0.0, 0},
      {6, 0, 0, -100.0, 1},
      {-1, 0, 0, 100.0, 1},
  };
  for (const RangeCase& c : cases) {
    EXPECT_EQ(MachineAngleInRange(c.type, c.minDeg, c.maxDeg, c.angle), c.in)
        << "type " << c.type << " angle " << c.angle;
  }
}

struct LastAngleCase {
  const char* what;
  int32_t kind;
  int32_t type1, type2;
  // The violation count before the call; the field after holds the count expected once both angles
  // are set.
  int32_t before;
  double angle1, angle2;
  int32_t after;
};

// The first angle is handled before the second, and -DBL_MAX sets the count to zero. With a count
// of 5, none followed by 7.0 gives 0 and then 1, as 7.0 exceeds two pi. Only the 4-axis kind
// (first angle) and the 5-axis kind (both angles) add to the count.
TEST_F(MachineRecordTest, LastAnglesCountRangeViolations) {
  const double none = -DBL_MAX;
  const LastAngleCase cases[] = {
      {"4-axis, first out, second not tested", MACHINE_4AXIS, MACHINE_RANGE_0_360, MACHINE_RANGE_0_360, 0, 7.0,
       -3.0, 1},
      {"4-axis, both in", MACHINE_4AXIS, MACHINE_RANGE_0_360, MACHINE_RANGE_0_360, 2, 1.0, 1.0, 2},
      {"5-axis, both out", MACHINE_5AXIS, MACHINE_RANGE_0_360, MACHINE_RANGE_PM180, 1, 7.0, 3.5, 3},
      {"5-axis, second out", MACHINE_5AXIS, MACHINE_RANGE_DEFAULT, MACHINE_RANGE_PM180, 0, 99.0, -3.5, 1},
      {"3-axis counts nothing", MACHINE_3AXIS, MACHINE_RANGE_0_360, MACHINE_RANGE_0_360, 0, 7.0, 7.0, 0},
      {"kind 3 counts nothing", MACHINE_KIND_3, MACHINE_RANGE_0_360, MACHINE_RANGE_0_360, 0, 7.0, 7.0, 0},
      {"none as second resets on any kind", MACHINE_3AXIS, MACHINE_RANGE_0_360, MACHINE_RANGE_0_360, 5, 7.0,
       none, 0},
      {"none as first resets, then the second counts", MACHINE_5AXIS, MACHINE_RANGE_0_360, MACHINE_RANGE_0_360, 5,
       none, 7.0, 1},
      {"none for both resets", MACHINE_5AXIS, MACHINE_RANGE_0_360, MACHINE_RANGE_0_360, 5, none, none, 0},
  };
  for (const LastAngleCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine_t* m = nullptr;
    ASSERT_EQ(MachineCreate(0, c.kind, &m), ERR_OK);
    MachinePtr owner(m);
    m->axis1RangeType = c.type1;
    m->axis2RangeType = c.type2;
    m->rangeViolations = c.before;
    MachineSetLastAngles(m, c.angle1, c.angle2);
    // The angles are stored as given, even when they are out of range or none.
    EXPECT_EQ(m->lastAngle1, c.angle1);
    EXPECT_EQ(m->lastAngle2, c.angle2);
    EXPECT_EQ(m->rangeViolations, c.after);
  }
  // There is no result to check; a null machine just has to be tolerated.
  MachineSetLastAngles(nullptr, 1.0, 2.0);
}

TEST_F(MachineRecordTest, SingleLastAngleTestsOnlyItsAxis) {
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineCreate(0, MACHINE_5AXIS, &m), ERR_OK);
  MachinePtr owner(m);
  m->axis1RangeType = MACHINE_RANGE_LIMITS;
  m->axis1MinDeg = -10;
  m->axis1MaxDeg = 10;
  m->axis2RangeType = MACHINE_RANGE_PM180;
  // 0.5 radians is about 28.6 degrees, outside the limits of 10 degrees either way, so the count
  // rises to 1.
  MachineSetLastAngle1(m, 0.5);
  EXPECT_EQ(m->rangeViolations, 1);
  EXPECT_EQ(m->lastAngle2, 0.0);
  // Within plus or minus pi, so nothing is added. An angle in range does not lower the count
  // either.
  MachineSetLastAngle2(m, 0.5);
  EXPECT_EQ(m->rangeViolations, 1);
  MachineSetLastAngle2(m, -4.0);
  EXPECT_EQ(m->rangeViolations, 2);
  // The count is shared by both axes, so none on the first axis also clears the violation counted
  // for the second, while the second angle itself stays at -4.0.
  MachineSetLastAngle1(m, -DBL_MAX);
  EXPECT_EQ(m->rangeViolations, 0);
  EXPECT_EQ(m->lastAngle2, -4.0);
}

// ---- axis queries ----

struct VerticalCase {
  Vec3_t axis1, axis2;
  // 0 stands for the first axis, 1 for the second and -1 for neither.
  int32_t vertical;
};

// The sign of the direction does not matter, and the first axis wins when both lie along Z. A
// sideways component of 0.001 still counts as vertical, while 0.01 does not.
TEST_F(MachineRecordTest, VerticalAxisNamesTheAxisAlongZ) {
  const VerticalCase cases[] = {
      {{0, 0, 1}, {1, 0, 0}, 0},
      {{0, 0, -1}, {0, 0, 1}, 0},
      {{1, 0, 0}, {0, 0, -1}, 1},
      {{1, 0, 0}, {0, 1, 0}, -1},
      {{0, 0.001, 0.9999995}, {0, 1, 0}, 0},
      {{0, 0.01, 0.99995}, {0, 1, 0}, -1},
  };
  for (const VerticalCase& c : cases) {
    Machine_t* m = nullptr;
    ASSERT_EQ(MachineCreate(0, MACHINE_5AXIS, &m), ERR_OK);
    MachinePtr owner(m);
    m->axis1Direction = c.axis1;
    m->axis2Direction = c.axis2;
    // 99 is none of the possible answers, so an output that was never written would be noticed.
    int32_t out = 99;
    ASSERT_EQ(MachineVerticalAxis(m, &out), ERR_OK);
    EXPECT_EQ(out, c.vertical) << c.axis1.z << " " << c.axis2.z;
  }
}

// The direction of the first axis selects one of the frame's axes, and its sign is dropped:
// (0,-1,0) gives the frame's Y axis, elements 3 to 5, as (1,0,0) and not negated.
TEST_F(MachineRecordTest, RotaryAxisFrameAxisOfA4AxisMachine) {
  Machine_t* m = nullptr;
  ASSERT_EQ(MachineCreate(0, MACHINE_4AXIS, &m), ERR_OK);
  MachinePtr owner(m);
  const double turned[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  std::memcpy(m->frame.axes.m, turned, sizeof turned);
  Vec3_t out{9, 9, 9};
  ASSERT_EQ(MachineRotaryAxisFrameAxis(m, &out), ERR_OK);
  ExpectVec(out, 0, 0, 1);  // the frame's X axis
  m->axis1Direction = Vec3_t{0, -1, 0};
  ASSERT_EQ(MachineRotaryAxisFrameAxis(m, &out), ERR_OK);
  ExpectVec(out, 1, 0, 0);  // the frame's Y axis

  // The refusal for other kinds has to be silent: the error code is returned, but no trace is
  // raised and the output keeps its 9s.
  ErrorTraceSetHook(CountTrace);
  g_traces = 0;
  for (int32_t kind : {MACHINE_3AXIS, MACHINE_5AXIS, MACHINE_KIND_3}) {
    // Only the kind changes; the axis and the frame remain those that worked above, so the kind
    // alone causes the refusal.
    m->kind = kind;
    out = Vec3_t{9, 9, 9};
    EXPECT_EQ(MachineRotaryAxisFrameAxis(m, &out), ERR_BAD_ARG);
    ExpectVec(out, 9, 9, 9);
  }
  EXPECT_EQ(g_traces, 0);
  ErrorTraceSetHook(nullptr);
}

}  // namespace
