/*
 * Checks the text forms of traces: files of START and END blocks, and plain files with one point
 * per line. The fixture gives each test its own folder, where Write stores exact bytes for the
 * readers and Contents fetches what the writers produced, so both directions are compared with
 * literal text. ListVertices and ExpectTraces turn a circular trace list into nested vectors and
 * compare them value by value. A table of inputs drives the block reader through its format rules.
 * Failure tests also check that the list and the dropped count keep their earlier values.
 */
#include "trace/traceTextFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "trace_test_util.h"

namespace {

// A private folder per test, removed with everything in it.
class TraceTextFileTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenlow_tracetext_XXXXXX").string();
    // mkdtemp replaces the X characters in the string it is given. The pattern therefore has to be
    // writable, and the folder name is taken from it only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The library takes UTF-16 paths. Callers keep the returned string in a variable, because the
  // pointer from c_str() is valid only as long as the string lives.
  std::u16string Path(const char* name) const { return (dir_ / name).u16string(); }
  // Binary mode and the string's own length bring carriage returns and zero bytes to the disk
  // unchanged. The stream closes on return, so the file is complete before a test reads it.
  std::u16string Write(const char* name, const std::string& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
    return Path(name);
  }
  // A file that cannot be opened also gives an empty string.
  std::string Contents(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

// Copies positions and flags only, so the auxiliary vertex fields take no part in the comparisons.
// A trace without vertices still gives an entry, an empty one.
std::vector<std::vector<TestVertex>> ListVertices(const TraceListNode_t* list) {
  std::vector<std::vector<TestVertex>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  // The end test compares with the first node, so the body has to run once before it.
  do {
    std::vector<TestVertex> vs;
    for (const TraceVertex_t& v : Vertices(n->trace)) vs.push_back({v.x, v.y, v.z, v.flags});
    out.push_back(vs);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// Compares coordinates exactly, without a tolerance: a number read from text must be the same
// double as the literal in the test.
void ExpectTraces(const TraceListNode_t* list, const std::vector<std::vector<TestVertex>>& expected) {
  const std::vector<std::vector<TestVertex>> got = ListVertices(list);
  // The size checks guard the indexing below. A failure leaves only this helper, and the calling
  // test carries on.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), expected[i].size()) << "trace " << i;
    for (size_t j = 0; j < got[i].size(); ++j) {
      EXPECT_EQ(got[i][j].x, expected[i][j].x) << "trace " << i << " vertex " << j;
      EXPECT_EQ(got[i][j].y, expected[i][j].y) << "trace " << i << " vertex " << j;
      EXPECT_EQ(got[i][j].z, expected[i][j].z) << "trace " << i << " vertex " << j;
      EXPECT_EQ(got[i][j].flags, expected[i][j].flags) << "trace " << i << " vertex " << j;
    }
  }
}

// The trace without vertices leaves no block behind. An arc point is written with a trailing ",
// 1", while the mark flag does not appear in the text.
TEST_F(TraceTextFileTest, WritesTheVersionLineAndOneBlockPerTraceWithVertices) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1.5, -2.25, 3}}), list.addr()), ERR_OK);
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  ASSERT_EQ(TraceListAppend(empty, list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 1, 0, TRACE_VF_ARC | TRACE_VF_MARK}, {2, 0, 0}}), list.addr()),
            ERR_OK);
  const std::u16string path = Path("out.txt");
  ASSERT_EQ(TraceWriteTextFile(path.c_str(), list.l), ERR_OK);
  EXPECT_EQ(Contents("out.txt"),
            "VERSION 2.0\n"
            "REGION START\n0.000000,0.000000,0.000000\n1.500000,-2.250000,3.000000\nREGION END\n"
            "REGION START\n0.000000,0.000000,0.000000\n1.000000,1.000000,0.000000, 1\n2.000000,0.000000,0.000000\n"
            "REGION END\n");
}

// Six decimals are kept, so 0.1234564 comes back as 0.123456. The third trace differs from the
// second only beyond that, prints the same text and is dropped on reading. 1e300 survives because
// it is written out with all its digits.
TEST_F(TraceTextFileTest, ReadsBackWhatItWroteWithArcPointsAndDropsPrintedDuplicates) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 1, 0, TRACE_VF_ARC}, {2, 0, 0}, {0, 0, 0}}), list.addr()),
            ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0.1234564, 5, 1e300}, {-7, 8, 9}}), list.addr()), ERR_OK);
  // Prints as the trace before it.
  ASSERT_EQ(TraceListAppend(MakeTrace({{0.1234561, 5, 1e300}, {-7, 8, 9.0000001}}), list.addr()), ERR_OK);
  const std::u16string path = Path("round.txt");
  ASSERT_EQ(TraceWriteTextFile(path.c_str(), list.l), ERR_OK);

  TraceListHandle back;
  int32_t dropped = -1;
  ASSERT_EQ(TraceReadTextFile(path.c_str(), back.addr(), &dropped), ERR_OK);
  EXPECT_EQ(dropped, 1);
  ExpectTraces(back.l, {{{0, 0, 0}, {1, 1, 0, TRACE_VF_ARC}, {2, 0, 0}, {0, 0, 0}},
                        {{0.123456, 5, 1e300}, {-7, 8, 9}}});
}

// A null list is a valid empty one and still produces a file.
TEST_F(TraceTextFileTest, EmptyListWritesOnlyTheVersionLine) {
  const std::u16string path = Path("empty.txt");
  ASSERT_EQ(TraceWriteTextFile(path.c_str(), nullptr), ERR_OK);
  EXPECT_EQ(Contents("empty.txt"), "VERSION 2.0\n");
}

// Appending writes no version line, and without that line the reader ignores the arc marker. The
// second vertex therefore returns as a plain one, although its text still ends in ", 1".
TEST_F(TraceTextFileTest, FileBegunByAppendingReadsArcPointsAsPlainVertices) {
  TraceHandle arc(MakeTrace({{0, 0, 0}, {1, 1, 0, TRACE_VF_ARC}, {2, 0, 0}}));
  TraceHandle empty;
  ASSERT_EQ(TraceCreate(empty.addr()), ERR_OK);
  const std::u16string path = Path("appended.txt");
  ASSERT_EQ(TraceAppendTextFile(path.c_str(), arc.get()), ERR_OK);
  // Unlike writing a whole list, appending a trace without vertices does write a block, and the
  // reader turns it into an empty trace.
  ASSERT_EQ(TraceAppendTextFile(path.c_str(), empty.get()), ERR_OK);
  // A null trace succeeds and adds nothing to the file.
  ASSERT_EQ(TraceAppendTextFile(path.c_str(), nullptr), ERR_OK);
  EXPECT_EQ(Contents("appended.txt"),
            "REGION START\n0.000000,0.000000,0.000000\n1.000000,1.000000,0.000000, 1\n2.000000,0.000000,0.000000\n"
            "REGION END\nREGION START\nREGION END\n");
  TraceListHandle back;
  int32_t dropped = -1;
  ASSERT_EQ(TraceReadTextFile(path.c_str(), back.addr(), &dropped), ERR_OK);
  EXPECT_EQ(dropped, 0);
  ExpectTraces(back.l, {{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {}});
}

TEST_F(TraceTextFileTest, AppendingNothingDoesNotCreateTheFile) {
  const std::u16string path = Path("never.txt");
  EXPECT_EQ(TraceAppendTextFile(path.c_str(), nullptr), ERR_OK);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never.txt"));
}

// The name becomes part of the gtest name, so it must be unique and made of letters, digits or
// underscores.
struct ReadCase {
  const char* name;
  std::string text;
  ErrorKind result;
  // Compared only when the read succeeds; a refused file must leave the count as it was.
  int32_t dropped;
  // Unusable numbers are expected as zero: "1e400", "abc" and "nan" all read as 0. Text behind a
  // number is ignored, so "2.5e1x" gives 25.
  std::vector<std::vector<TestVertex>> traces;
};

class TraceTextFileReadTest : public TraceTextFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TraceTextFileReadTest, ReadsAsTheFormatSays) {
  const ReadCase& c = GetParam();
  const std::u16string path = Write("in.txt", c.text);
  TraceListHandle list;
  // A count that no read can produce, so an untouched value is easy to tell from a written one.
  int32_t dropped = -7;
  ASSERT_EQ(TraceReadTextFile(path.c_str(), list.addr(), &dropped), c.result);
  EXPECT_EQ(dropped, c.result == ERR_OK ? c.dropped : -7);
  ExpectTraces(list.l, c.traces);
}

// Sits between "1,2,3" and "REGION END" on the same line. If a reader took the rest of an overlong
// line for a new one, the block would end there and the vertex 4,5,6 would be lost.
const std::string kLongTail(100000, ' ');
// Zero bytes end a line's text where they stand; the block is never closed.
const char kGarbage[] = "\x01\xff\x00REGION START\n\x80\x00,\xfe,\x7f\nREGION START\n1,2\x00,3\n\x00\x00\n";

// The first line settles how the rest is read. Version 2.0 makes a trailing 1 mark an arc point,
// other spellings such as 2.00 are refused, and a blank line selects POLYLINE blocks. Block words
// count in all upper or all lower case, so "Region END" is ignored like any line without a point.
// A second START discards the vertices gathered so far, and a block never closed is not added. The
// garbage case passes its length, less the closing zero, because the bytes contain zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceTextFileReadTest,
    ::testing::Values(
        ReadCase{"Empty", "", ERR_OK, 0, {}},
        ReadCase{"VersionWithTwoDecimals", "VERSION 2.00\nREGION START\n1,2,3\nREGION END\n", ERR_READ, 0, {}},
        ReadCase{"VersionWithoutDecimals", "VERSION 2\n", ERR_READ, 0, {}},
        ReadCase{"VersionMissing", "VERSION\nREGION START\n1,2,3\nREGION END\n", ERR_READ, 0, {}},
        ReadCase{"LowerCaseVersionCountsArcs", "version 2.0\nregion start\n1,2,3, 1\n4,5,6\nregion end\n", ERR_OK, 0,
                 {{{1, 2, 3, TRACE_VF_ARC}, {4, 5, 6}}}},
        ReadCase{"CrLfLines", "VERSION 2.0\r\nREGION START\r\n1,2,3, 1\r\n4,5,6\r\nREGION END\r\n", ERR_OK, 0,
                 {{{1, 2, 3, TRACE_VF_ARC}, {4, 5, 6}}}},
        ReadCase{"NoFinalLineFeed", "REGION START\n1,2,3\nREGION END", ERR_OK, 0, {{{1, 2, 3}}}},
        ReadCase{"PolylineBlocksIgnoreRegionLines",
                 "POLYLINE START\n1,2,3\nREGION START\n4,5,6\npolyline end\nREGION END\n", ERR_OK, 0,
                 {{{1, 2, 3}, {4, 5, 6}}}},
        ReadCase{"BlankFirstLineSelectsPolyline", "\nREGION START\n1,2,3\nPOLYLINE START\n4,5,6\nPOLYLINE END\n",
                 ERR_OK, 0, {{{4, 5, 6}}}},
        ReadCase{"MixedCaseBlockWordIsData", "REGION START\n1,2,3\nRegion END\n4,5,6\nREGION END\n", ERR_OK, 0,
                 {{{1, 2, 3}, {4, 5, 6}}}},
        ReadCase{"MarkersOtherThanOneArePlain", "VERSION 2.0\nREGION START\n1,2,3, 0\n4,5,6, 2\n7,8,9,1\nREGION END\n",
                 ERR_OK, 0, {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9, TRACE_VF_ARC}}}},
        ReadCase{"DataOutsideBlocksAndShortLinesIgnored", "REGION START\n1,2\n1,2,3\nREGION END\n9,9,9\n", ERR_OK, 0,
                 {{{1, 2, 3}}}},
        ReadCase{"DuplicateDroppedReverseKept",
                 "REGION START\n1,2,3\n4,5,6\nREGION END\nREGION START\n1,2,3\n4,5,6\nREGION END\n"
                 "REGION START\n4,5,6\n1,2,3\nREGION END\n",
                 ERR_OK, 1, {{{1, 2, 3}, {4, 5, 6}}, {{4, 5, 6}, {1, 2, 3}}}},
        ReadCase{"BlockLeftOpenIsNotAdded", "REGION START\n1,2,3\nREGION END\nREGION START\n4,5,6\n", ERR_OK, 0,
                 {{{1, 2, 3}}}},
        ReadCase{"StartInsideBlockStartsAfresh", "REGION START\n1,2,3\nREGION START\n4,5,6\nREGION END\nREGION END\n",
                 ERR_OK, 0, {{{4, 5, 6}}}},
        ReadCase{"UnknownSecondWordIsNoOp", "REGION START\n1,2,3\nREGION STOP\nREGION\n4,5,6\nREGION END\n", ERR_OK, 0,
                 {{{1, 2, 3}, {4, 5, 6}}}},
        ReadCase{"NumbersOutOfRangeOrNotNumbersReadAsZero",
                 "REGION START\n1e400,-1e400,abc\n1e-400,2.5e1x,-.5\nnan,inf,0x10\nREGION END\n", ERR_OK, 0,
                 {{{0, 0, 0}, {0, 25, -0.5}, {0, 0, 0}}}},
        ReadCase{"LongLineTailIsNotALine", "REGION START\n1,2,3" + kLongTail + "REGION END\n4,5,6\nREGION END\n", ERR_OK,
                 0, {{{1, 2, 3}, {4, 5, 6}}}},
        ReadCase{"BinaryGarbage", std::string(kGarbage, sizeof kGarbage - 1), ERR_OK, 0, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Blocks are compared with the traces already in the list as well as with each other. The existing
// trace carries the mark flag and still counts as equal to the plain 1,2,3, so the mark is not
// part of the comparison.
TEST_F(TraceTextFileTest, NewTracesFollowThoseAlreadyInTheListAndRepeatsOfThemAreDropped) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 2, 3, TRACE_VF_MARK}}), list.addr()), ERR_OK);
  const std::u16string path =
      Write("more.txt", "REGION START\n1,2,3\nREGION END\nREGION START\n7,8,9\nREGION END\n");
  int32_t dropped = -1;
  ASSERT_EQ(TraceReadTextFile(path.c_str(), list.addr(), &dropped), ERR_OK);
  EXPECT_EQ(dropped, 1);
  ExpectTraces(list.l, {{{1, 2, 3, TRACE_VF_MARK}}, {{7, 8, 9}}});
}

// The version is refused before any block reaches the list, even though the block that follows is
// well formed.
TEST_F(TraceTextFileTest, WrongVersionLeavesListAndCountAlone) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 2, 3}}), list.addr()), ERR_OK);
  const std::u16string path = Write("v.txt", "VERSION 3.0\nREGION START\n4,5,6\nREGION END\n");
  int32_t dropped = 42;
  EXPECT_EQ(TraceReadTextFile(path.c_str(), list.addr(), &dropped), ERR_READ);
  EXPECT_EQ(dropped, 42);
  ExpectTraces(list.l, {{{1, 2, 3}}});
}

TEST_F(TraceTextFileTest, FilesThatCannotBeOpenedFailWithoutTouchingAnything) {
  TraceListHandle list;
  int32_t dropped = 5;
  const std::u16string missing = Path("missing.txt");
  // A folder needs its own check, because on Linux fopen can open one for reading and only the
  // reads then fail.
  const std::u16string folder = dir_.u16string();
  EXPECT_EQ(TraceReadTextFile(missing.c_str(), list.addr(), &dropped), ERR_TEXT_OPEN);
  EXPECT_EQ(TraceReadTextFile(folder.c_str(), list.addr(), &dropped), ERR_TEXT_OPEN);
  EXPECT_EQ(TraceReadTextFile(nullptr, list.addr(), &dropped), ERR_TEXT_OPEN);
  EXPECT_EQ(dropped, 5);
  EXPECT_EQ(list.l, nullptr);
  TraceHandle t(MakeTrace({{1, 2, 3}}));
  EXPECT_EQ(TraceWriteTextFile(folder.c_str(), nullptr), ERR_TEXT_OPEN);
  EXPECT_EQ(TraceAppendTextFile(folder.c_str(), t.get()), ERR_TEXT_OPEN);
  // Missing parent folders are not created by the writer.
  const std::u16string inMissingFolder = Path("no/such/file.txt");
  EXPECT_EQ(TraceWriteTextFile(inMissingFolder.c_str(), nullptr), ERR_TEXT_OPEN);
}

// A null trace writes nothing, whereas a trace without vertices writes an empty block.
TEST(TraceWriteTextTrace, WritesOneBlockIntoAnOpenStream) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  // Both small values round to zero at six decimals, but the negative one keeps its sign and
  // prints as -0.000000.
  TraceHandle t(MakeTrace({{-0.0000004, 1e-7, -3}}));
  TraceHandle empty;
  ASSERT_EQ(TraceCreate(empty.addr()), ERR_OK);
  EXPECT_EQ(TraceWriteTextTrace(stream, nullptr), ERR_OK);
  EXPECT_EQ(TraceWriteTextTrace(stream, t.get()), ERR_OK);
  EXPECT_EQ(TraceWriteTextTrace(stream, empty.get()), ERR_OK);
  // The buffer and size of a memory stream are only up to date after a flush or close, so the
  // stream is closed before the text is compared.
  ASSERT_EQ(std::fclose(stream), 0);
  EXPECT_EQ(std::string(buffer, size),
            "REGION START\n-0.000000,0.000000,-3.000000\nREGION END\nREGION START\nREGION END\n");
  // The memory behind open_memstream belongs to the caller, even after the stream is closed.
  free(buffer);
}

TEST(TraceWriteTextTrace, AFailingWriteIsReported) {
  char data[] = "x";
  // A stream opened for reading rejects every write, which forces the error without needing a full
  // disk.
  FILE* readOnly = fmemopen(data, 1, "r");
  ASSERT_NE(readOnly, nullptr);
  TraceHandle t(MakeTrace({{1, 2, 3}}));
  EXPECT_EQ(TraceWriteTextTrace(readOnly, t.get()), ERR_TEXT_WRITE);
  std::fclose(readOnly);
}

// Each line with at least one number becomes a trace of its own, and coordinates that are missing
// become 0, as in "4.5,-5". Blank lines add nothing, and the last line needs no line feed.
TEST_F(TraceTextFileTest, PointsFileGivesOneSingleVertexTracePerLineAfterTheListsTraces) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{9, 9, 9}}), list.addr()), ERR_OK);
  const std::u16string path =
      Write("points.txt", "1,2,3\n\n   \r\n4.5,-5\r\nabc\n7,x,9\n1e400,2,3\n 8 , 9,10" + kLongTail + "\n1,1,1");
  // In " 8 , 9,10" the blank before the comma ends the reading, so only the 8 is kept. The spaces
  // behind it are part of the same line and add no point. 1e400 becomes 0, but the numbers after
  // it still count.
  ASSERT_EQ(TraceReadPointsFile(path.c_str(), list.addr()), ERR_OK);
  // "abc" holds no point and is skipped; "7,x,9" keeps its first number.
  ExpectTraces(list.l, {{{9, 9, 9}}, {{1, 2, 3}}, {{4.5, -5, 0}}, {{7, 0, 0}}, {{0, 2, 3}}, {{8, 0, 0}}, {{1, 1, 1}}});
}

// Block files are not understood here: the version, START and END lines are simply lines without a
// point. Four of them are skipped, while "-4" is a point with two missing coordinates.
TEST_F(TraceTextFileTest, PointsFileSkipsLinesWithoutAPointAndCountsThemInTheLog) {
  const std::u16string log = Path("kernel.log");
  LogSetFile(log.c_str());
  TraceListHandle list;
  const std::u16string path = Write("points.txt",
                                    "VERSION 2.0\nREGION START\n1,2,3\n-4\nREGION END\n.5,6\nPOLYLINE START\n");
  const ErrorKind rc = TraceReadPointsFile(path.c_str(), list.addr());
  // The log target is shared by the whole process. It is reset before the first ASSERT, since a
  // failure there would leave the log pointing into a folder that TearDown removes.
  LogSetFile(nullptr);
  ASSERT_EQ(rc, ERR_OK);
  ExpectTraces(list.l, {{{1, 2, 3}}, {{-4, 0, 0}}, {{0.5, 6, 0}}});
  const std::string text = Contents("kernel.log");
  EXPECT_NE(text.find("4 lines without a point skipped"), std::string::npos) << text;
}

// The log line is meant for skipped lines only, so a file in which each line holds a point must
// not produce one.
TEST_F(TraceTextFileTest, PointsFileOfPointsOnlyWritesNothingToTheLog) {
  const std::u16string log = Path("kernel.log");
  LogSetFile(log.c_str());
  TraceListHandle list;
  const std::u16string path = Write("points.txt", "0,0,0\n1,1\n");
  const ErrorKind rc = TraceReadPointsFile(path.c_str(), list.addr());
  LogSetFile(nullptr);
  ASSERT_EQ(rc, ERR_OK);
  ExpectTraces(list.l, {{{0, 0, 0}}, {{1, 1, 0}}});
  EXPECT_EQ(Contents("kernel.log"), "");
}

// This reader reports ERR_EMPTY for a path it cannot open, where the block reader reports
// ERR_TEXT_OPEN.
TEST_F(TraceTextFileTest, PointsFileThatCannotBeOpenedLeavesTheListAlone) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{9, 9, 9}}), list.addr()), ERR_OK);
  const std::u16string missing = Path("missing.txt");
  const std::u16string folder = dir_.u16string();
  EXPECT_EQ(TraceReadPointsFile(nullptr, list.addr()), ERR_EMPTY);
  EXPECT_EQ(TraceReadPointsFile(missing.c_str(), list.addr()), ERR_EMPTY);
  EXPECT_EQ(TraceReadPointsFile(folder.c_str(), list.addr()), ERR_EMPTY);
  ExpectTraces(list.l, {{{9, 9, 9}}});
}

}  // namespace
