/*
 * Draws small tool-path documents through the ClsDraw functions and compares the OpenGL calls they
 * make with expected strings of tokens. The fixture points gLog at its own log, installs a table
 * of recording functions and creates an empty document; the tests append positions, markers,
 * paints, arcs and cycles, then draw. Calls through the table write to gLog, so it must be set
 * before any drawing and stay set until the table is reset. Reading the tokens also clears them,
 * while the recorded line width carries over to the next drawing.
 */
#include "display/ClsDraw.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_records.h"
#include "tests/support/recording_display_hooks.h"
#include "display/displayGl.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

// The palette's colours differ in their red byte, which names them in the
// recording.
const ClsPalette_t kPalette = {
    {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}, 0,
};
// Indexed by the red byte of a palette entry, so the order must follow kPalette; no entry there
// has red 0, hence the "?" in front.
const char* const kColourNames[] = {"?", "retract", "cut", "arc", "engage", "transfer", "approach", "plunge", "depart"};

// The OpenGL calls of a drawing as short tokens: a colour by its palette
// name, "L(a>b)" for a line, "pt(p)" for a point, "S<n>" for a line strip
// of n points, "W<w>" for a line width.
struct GlLog {
  std::string text;
  float lineWidth = 1.0f;
  float pointSize = 1.0f;
  unsigned mode = 0;
  int count = 0;
  // Corners of the primitive now open, joined by ">"; cleared at each begin.
  std::string vertices;
};
GlLog* gLog = nullptr;

void Token(const std::string& s) {
  if (!gLog->text.empty()) gLog->text += ' ';
  gLog->text += s;
}
// Values within 1e-9 of zero, negative zero among them, print as "0", so rounding left over from a
// frame or an arc can't upset a string comparison.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
  return buf;
}

// The entries are positional and must keep the order of DisplayGlTable_t's members. Calls the
// tests don't look at have empty bodies rather than null pointers, so drawing code may still make
// them.
const DisplayGlTable_t kRecordingGl = {
    [](unsigned int mode) {
      gLog->mode = mode;
      gLog->count = 0;
      gLog->vertices.clear();
    },
    [] {
      // The token is written at the end of a primitive because its corners and their count are
      // known only then. A mode other than these three leaves no token.
      if (gLog->mode == GL_LINES) Token("L(" + gLog->vertices + ")");
      if (gLog->mode == GL_POINTS) Token("pt(" + gLog->vertices + ")");
      if (gLog->mode == GL_LINE_STRIP) Token("S" + std::to_string(gLog->count));
    },
    [](const double* v) {
      if (gLog->count++ > 0) gLog->vertices += ">";
      gLog->vertices += Num(v[0]) + "," + Num(v[1]) + "," + Num(v[2]);
    },
    [](float, float, float) {},
    [](float, float, float) {},
    [](const double*) {},
    [](float r, float, float) {
      // Undoes the scaling of a colour byte to 0..1: red 3/255 times 255 rounds to 3, which is
      // "arc". Rounding matters, since a truncated float product could land one too low.
      const int i = static_cast<int>(std::lround(r * 255));
      Token(i >= 1 && i <= 8 ? kColourNames[i] : "colour?");
    },
    [](double, double, double) {},
    [](double, double, double, double) {},
    [](unsigned char, unsigned char, unsigned char) {},
    [](float s) { gLog->pointSize = s; },
    [](float w) {
      gLog->lineWidth = w;
      Token("W" + Num(w));
    },
    [](unsigned int name, float* v) {
      // Answers from the recorded state, so code that reads the width, changes it and puts it back
      // shows the true old value in its last token. Names not listed leave v untouched.
      if (name == GL_LINE_WIDTH) v[0] = gLog->lineWidth;
      if (name == GL_POINT_SIZE) v[0] = gLog->pointSize;
      if (name == GL_POINT_SIZE_RANGE) v[0] = 1.0f, v[1] = 64.0f;
      if (name == GL_POINT_SIZE_GRANULARITY) v[0] = 0.125f;
    },
    [](unsigned int, int*) {},
    [](double, double, double) {},
    [](int, int, int, int) {},
    [](unsigned int, int) {},
    [](float, float) {},
    [](int, int, unsigned int, unsigned int, const void*) {},
    [](float, float, float, float) {},
    [](float, float) {},
    [](unsigned int, int, unsigned int, float*) {},
    [](unsigned int) {},
    [] {},
    [](const double*) {},
    [] {},
};

class ClsDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = &log_;
    DisplayGlSetTable(&kRecordingGl);
    ASSERT_EQ(ClsCreate(&doc_), 0);
  }
  // gLog is cleared last, as the recording functions dereference it without a check.
  void TearDown() override {
    ClsDestroy(&doc_);
    DisplayGlResetForTests();
    gLog = nullptr;
  }
  // A failed ASSERT here returns from this helper only; the test itself runs on with a shorter
  // document. The same holds for Marker and Paint.
  void Goto(double x, double y, double z) {
    const Vec3_t p = P(x, y, z);
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
  }
  void Marker(int32_t code) { ASSERT_EQ(ClsAddMarker(code, doc_), 0); }
  // The copied word includes its terminating zero: sizeof counts six char16_t. The value isn't an
  // index into kColourNames: 4 draws as "transfer", which is entry 5 there.
  void Paint(int32_t value) {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(CLS_REC_PAINT, doc_, &r), 0);
    std::memcpy(static_cast<ClsPaint_t*>(r->payload)->word, u"COLOR", sizeof u"COLOR");
    static_cast<ClsPaint_t*>(r->payload)->value = value;
    ASSERT_EQ(ClsAppendRecord(doc_, r), 0);
  }
  // Counts markers, paints and arcs as well as positions, so adding a record to a test shifts the
  // later indices.
  CLSToolOp_t* At(size_t i) { return Records(doc_).at(i); }
  std::string Drawn() {
    std::string s = log_.text;
    log_.text.clear();
    return s;
  }
  GlLog log_;
  ClsDocument_t* doc_ = nullptr;
};

TEST_F(ClsDraw, DocumentWithoutMarkersKeepsTheCallersColour) {
  Goto(0, 0, 0);
  Goto(1, 0, 0);
  Goto(1, 1, 0);
  // The palette's width of 0 comes out as 0.5, and the closing W1 is the log's starting width.
  // With no marker or paint in the document, no colour token appears at all.
  ASSERT_EQ(ClsDrawGl(&kPalette, doc_, nullptr), 0);
  EXPECT_EQ(Drawn(), "W0.5 L(0,0,0>1,0,0) L(1,0,0>1,1,0) W1");
}

TEST_F(ClsDraw, WideLinesAreCappedAndTheWidthRestored) {
  Goto(0, 0, 0);
  Goto(1, 0, 0);
  ClsPalette_t wide = kPalette;
  wide.lineWidth = 25;
  // A starting width other than the default proves that the last token comes from a query and not
  // from a constant.
  log_.lineWidth = 3;
  ASSERT_EQ(ClsDrawGl(&wide, doc_, nullptr), 0);
  EXPECT_EQ(Drawn(), "W10 L(0,0,0>1,0,0) W3");
}

TEST_F(ClsDraw, MarkersAndColourPaintsPickTheColours) {
  Goto(0, 0, 0);
  Marker(CLS_MK_PLUNGE);
  Goto(0, 0, -1);
  Paint(4);  // transfer
  Goto(5, 0, -1);
  Marker(CLS_MK_ZLEVEL);  // no kind: the colour stays
  Goto(6, 0, -1);
  Marker(CLS_MK_RETRACT);
  Goto(6, 0, 5);
  ASSERT_EQ(ClsDrawGl(&kPalette, doc_, nullptr), 0);
  EXPECT_EQ(Drawn(),
            "W0.5 plunge L(0,0,0>0,0,-1) transfer L(0,0,-1>5,0,-1) L(5,0,-1>6,0,-1) retract "
            "L(6,0,-1>6,0,5) W1");
}

TEST_F(ClsDraw, ArcsAreDrawnFromTheirSamplesWithoutAChord) {
  Marker(CLS_MK_ENGAGE);
  Goto(10, 0, 0);
  // Half a circle of radius 10 about the origin, from (10,0,0) to (-10,0,0). The number of samples
  // is left open: the checks below look for "arc S" without the count.
  const Vec3_t c = P(0, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 10, doc_, nullptr), 0);
  Goto(-10, 0, 0);
  Goto(-10, -5, 0);
  ASSERT_EQ(ClsDrawGl(&kPalette, doc_, nullptr), 0);
  const std::string s = Drawn();
  // The arc in the arc colour, then the kind's colour back; the end move
  // draws no line of its own.
  EXPECT_EQ(s.substr(0, 13), "W0.5 engage a");
  EXPECT_NE(s.find("arc S"), std::string::npos);
  EXPECT_NE(s.find(" engage L(-10,0,0>-10,-5,0) W1"), std::string::npos);
  // A line starting at (10,0,0) would be the chord across the arc.
  EXPECT_EQ(s.find("L(10,0,0>"), std::string::npos);
}

TEST_F(ClsDraw, AnExtraFrameMapsBeforeTheDocumentsFrame) {
  Goto(1, 0, 0);
  Goto(2, 0, 0);
  doc_->origin = P(0, 0, 10);
  doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  // The rows of the matrix are the frame's axes, so x points along (0,1,0). The position (1,0,0)
  // becomes (5,1,0) in the extra frame, and the document's origin then lifts it to (5,1,10).
  const CvFrame_t extra{P(5, 0, 0), Mat3_t{{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  ASSERT_EQ(ClsDrawGl(&kPalette, doc_, &extra), 0);
  EXPECT_EQ(Drawn(), "W0.5 L(5,1,10>5,2,10) W1");
}

TEST_F(ClsDraw, DrillingCycleHoles) {
  Goto(0, 0, 20);
  // In the expected lines the 5 shows as the bottom at z -5 and the 2 as the height at which a
  // hole is entered and left. The first hole is reached at the old height of 20. The second is
  // reached at 2, so its approach line has no length.
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 10, 2, 0, 0, 0, doc_), 0);
  Goto(10, 0, 0);
  Goto(20, 0, 0);
  CLSToolOp_t* off = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_CYCLE, doc_, &off), 0);  // code 0: CYCLE/OFF
  ASSERT_EQ(ClsAppendRecord(doc_, off), 0);
  Goto(20, 10, 20);
  ASSERT_EQ(ClsDrawGl(&kPalette, doc_, nullptr), 0);
  EXPECT_EQ(Drawn(),
            "W0.5 transfer L(0,0,20>10,0,20) cut L(10,0,20>10,0,2) L(10,0,2>10,0,-5) L(10,0,-5>10,0,2) "
            "transfer L(10,0,2>20,0,2) cut L(20,0,2>20,0,2) L(20,0,2>20,0,-5) L(20,0,-5>20,0,2) "
            "transfer L(20,0,2>20,10,20) W1");
}

TEST_F(ClsDraw, RangedFormsHandCyclesToTheHooks) {
  InstalledRecordingHooks hooks;
  Goto(0, 0, 20);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 10, 2, 0, 0, 0, doc_), 0);
  Goto(10, 0, 0);
  ASSERT_EQ(ClsAddCommand(u"CYCLE", u"OFF", doc_), 0);
  Goto(20, 0, 20);
  int32_t kind = CLS_MOVE_CUT;
  // The stop is the last record, the one before the list's head, so the whole document is walked.
  // The cycle's lines go to the hooks and only the move after CYCLE/OFF reaches the table. That
  // move starts at (10,0,2), where the cycle left the tool, not at the programmed (10,0,0).
  ASSERT_EQ(ClsDrawGlUntil(&kPalette, doc_, ClsPrev(doc_->records), nullptr, &kind), 0);
  EXPECT_EQ(Drawn(), "L(10,0,2>20,0,20)");
  EXPECT_EQ(hooks.log, (std::vector<std::string>{"line 4 0,0,20 10,0,20", "line 3 10,0,20 10,0,2",
                                                 "line 3 10,0,2 10,0,-5", "line 3 10,0,-5 10,0,2"}));
}

TEST_F(ClsDraw, UntilStopsAtTheRecordAndReportsItsKind) {
  Goto(0, 0, 0);
  Marker(CLS_MK_ENGAGE);
  Goto(1, 0, 0);
  Marker(CLS_MK_ZLEVEL);
  Goto(2, 0, 0);
  Marker(CLS_MK_DEPART);
  Goto(3, 0, 0);
  int32_t kind = CLS_MOVE_CUT;
  // Record 4 is the position (2,0,0), as the markers count too; the move to the stop record is
  // still drawn. There are no width tokens: this form leaves the line width to the caller.
  ASSERT_EQ(ClsDrawGlUntil(&kPalette, doc_, At(4), nullptr, &kind), 0);
  // The ZLEVEL marker has no kind: -1, drawn in the cut colour.
  EXPECT_EQ(Drawn(), "engage L(0,0,0>1,0,0) cut L(1,0,0>2,0,0)");
  EXPECT_EQ(kind, CLS_MOVE_NONE);
  // Set to another kind again, so that the check can't pass on a value left from the call before.
  kind = CLS_MOVE_CUT;
  ASSERT_EQ(ClsDrawGlUntil(&kPalette, doc_, At(6), nullptr, &kind), 0);
  EXPECT_EQ(kind, CLS_MOVE_DEPART);
}

TEST_F(ClsDraw, FromDrawsInTheKindsColourToTheStopOrTheEnd) {
  Goto(0, 0, 0);
  Goto(1, 0, 0);
  Marker(CLS_MK_ZLEVEL);  // leaves the colour
  Goto(2, 0, 0);
  Goto(3, 0, 0);
  // Record 1 only supplies the start point (1,0,0). Record 3, the position (2,0,0), is the stop
  // and its move is included; a null stop runs to the end.
  ASSERT_EQ(ClsDrawGlFrom(&kPalette, doc_, At(1), CLS_MOVE_APPROACH, At(3)), 0);
  EXPECT_EQ(Drawn(), "approach L(1,0,0>2,0,0)");
  ASSERT_EQ(ClsDrawGlFrom(&kPalette, doc_, At(1), CLS_MOVE_RETRACT, nullptr), 0);
  EXPECT_EQ(Drawn(), "retract L(1,0,0>2,0,0) L(2,0,0>3,0,0)");
}

TEST_F(ClsDraw, SegmentIsTakenIntoTheExtraFrame) {
  doc_->origin = P(0, 0, 10);
  const Vec3_t a = P(1, 2, 3), b = P(4, 5, 6);
  const CvFrame_t extra{P(1, 0, 0), Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  // The extra frame works the other way round here than in ClsDrawGl: its origin is subtracted,
  // then the document's is added. So (1,2,3) becomes (0,2,3) and then (0,2,13).
  ClsDrawGlSegment(&kPalette, doc_, CLS_MOVE_PLUNGE, &a, &b, &extra);
  EXPECT_EQ(Drawn(), "plunge L(0,2,13>3,5,16)");
}

TEST_F(ClsDraw, MoveBetweenPositions) {
  Goto(0, 0, 0);
  Goto(10, 0, 0);
  Goto(10, 10, 0);
  Goto(0, 10, 0);
  // A crossing on a straight move names the record at which that move starts: (2,0,0) lies between
  // records 0 and 1. Two equal crossings are drawn as a point, since a line would have no length.
  const ClsCrossing_t a{At(0), P(2, 0, 0)}, same{At(0), P(2, 0, 0)}, b{At(0), P(7, 0, 0)};
  ASSERT_EQ(ClsDrawGlMove(&kPalette, doc_, CLS_MOVE_CUT, &a, &b), 0);
  EXPECT_EQ(Drawn(), "cut L(2,0,0>7,0,0)");
  ASSERT_EQ(ClsDrawGlMove(&kPalette, doc_, CLS_MOVE_CUT, &a, &same), 0);
  EXPECT_EQ(Drawn(), "cut pt(2,0,0)");
  const ClsCrossing_t c{At(2), P(5, 10, 0)};
  ASSERT_EQ(ClsDrawGlMove(&kPalette, doc_, CLS_MOVE_TRANSFER, &a, &c), 0);
  EXPECT_EQ(Drawn(), "transfer L(2,0,0>10,0,0) L(10,0,0>10,10,0) L(10,10,0>5,10,0)");
}

TEST_F(ClsDraw, MoveOnOneArcDrawsItWhole) {
  Goto(10, 0, 0);
  const Vec3_t c = P(0, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 10, doc_, nullptr), 0);
  Goto(-10, 0, 0);
  const ClsCrossing_t a{At(1), P(0, 10, 0)}, b{At(1), P(-10, 0, 0)};
  // The first crossing lies halfway round the arc, yet the arc is drawn whole. Afterwards the
  // current colour is cut, not the engage colour passed in.
  ASSERT_EQ(ClsDrawGlMove(&kPalette, doc_, CLS_MOVE_ENGAGE, &a, &b), 0);
  const std::string s = Drawn();
  EXPECT_EQ(s.substr(0, 12), "engage arc S");
  EXPECT_EQ(s.substr(s.size() - 4), " cut");
}

TEST_F(ClsDraw, LevelsByIndex) {
  for (double z : {-1.0, -2.0}) {
    Marker(CLS_MK_ZLEVEL);
    Marker(CLS_MK_CUT);
    Goto(0, 0, z);
    Goto(5, 0, z);
  }
  // The index goes both ways: it asks for a level, counted from 0, and comes back as the level
  // drawn, or -1 when there is none.
  int32_t index = 1;
  double z = 0;
  ASSERT_EQ(ClsDrawGlLevel(&kPalette, doc_, nullptr, &index, &z), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(z, -2);
  EXPECT_EQ(Drawn(), "cut cut L(0,0,-2>5,0,-2)");
  index = 0;
  ASSERT_EQ(ClsDrawGlLevel(&kPalette, doc_, nullptr, &index, &z), 0);
  EXPECT_EQ(z, -1);
  // The expected text has 24 characters; taking 25 makes the check fail if another token follows.
  EXPECT_EQ(Drawn().substr(0, 25), "cut cut L(0,0,-1>5,0,-1)");
  // Past the last level the whole document is drawn instead, including the link between the levels
  // and the width tokens, and z comes back as the lowest finite double.
  index = 7;
  ASSERT_EQ(ClsDrawGlLevel(&kPalette, doc_, nullptr, &index, &z), 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(z, -1.7976931348623157e308);
  EXPECT_EQ(Drawn(), "W0.5 cut L(0,0,-1>5,0,-1) cut L(5,0,-1>0,0,-2) L(0,0,-2>5,0,-2) W1");
}

TEST_F(ClsDraw, RecordRangesAndCrossingPairs) {
  Goto(0, 0, 0);
  Goto(1, 0, 0);
  Goto(2, 0, 0);
  // The arguments are a first index and a count: 1 and 2 take records 1 and 2. Starting at 2, a
  // count of 2 would need a record 3, which this document of three lacks, so nothing is drawn.
  ClsDrawRecordRange(&kPalette, doc_, 1, 2);
  EXPECT_EQ(Drawn(), "cut L(1,0,0>2,0,0)");
  ClsDrawRecordRange(&kPalette, doc_, 2, 2);  // past the end
  ClsDrawRecordRange(&kPalette, doc_, -1, 2);
  EXPECT_EQ(Drawn(), "");
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(static_cast<int>(sizeof(ClsCrossing_t)), &ring), 0);
  const Vec3_t a = P(0.5, 0, 0), b = P(1.5, 0, 0);
  ASSERT_EQ(ClsCrossingAdd(At(0), &a, ring), 0);
  ASSERT_EQ(ClsCrossingAdd(At(1), &b, ring), 0);
  // The crossings are taken two by two as the ends of a stretch, which passes through the position
  // (1,0,0) of the record between them.
  ClsDrawCrossingPairs(&kPalette, doc_, ring);
  EXPECT_EQ(Drawn(), "cut L(0.5,0,0>1,0,0) L(1,0,0>1.5,0,0)");
  ASSERT_EQ(ClsCrossingAdd(At(1), &b, ring), 0);
  ClsDrawCrossingPairs(&kPalette, doc_, ring);  // an odd count draws nothing
  EXPECT_EQ(Drawn(), "");
  RingDestroy(&ring);
}

// A null document counts as success and makes no recorded call, not even a change of width.
TEST_F(ClsDraw, NullDocumentDrawsNothing) {
  EXPECT_EQ(ClsDrawGl(&kPalette, nullptr, nullptr), 0);
  int32_t kind = 1;
  EXPECT_EQ(ClsDrawGlUntil(&kPalette, nullptr, nullptr, nullptr, &kind), 0);
  EXPECT_EQ(Drawn(), "");
}

}  // namespace
