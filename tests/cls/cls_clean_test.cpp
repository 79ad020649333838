/*
 * Runs the passes that tidy a document in place and compares the text of the records before and
 * after. The passes drop repeats and moves with NaN, limit the height, turn colour paints into
 * markers and put the moves of cycles in line. Removed records leave in one of two ways: repeats
 * and expanded cycles go to the document's pool, invalid moves are freed, and the tests tell them
 * apart by the size of the pool. Flattening an arc also depends on the chord tolerance, which is
 * shared state outside the document.
 */
#include "cls/ClsClean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_document_fixture.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

class ClsClean : public ClsDocumentTest {
 protected:
  // The record is created, filled and only then appended. The copy stops one character short of
  // the capacity, which leaves room for a terminator.
  void Paint(const char16_t* word, int32_t value) {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(CLS_REC_PAINT, doc_, &r), 0);
    ClsPaint_t* p = static_cast<ClsPaint_t*>(r->payload);
    for (int i = 0; word[i] != 0 && i + 1 < kClsWordCapacity; ++i) p->word[i] = word[i];
    p->value = value;
    ASSERT_EQ(ClsAppendRecord(doc_, r), 0);
  }
  // Builds a document from tokens: "G" a GOTO at (n, 0, 0) with n counting,
  // "M<code>" a marker, "P<value>" a COLOR paint, "Q<value>" another paint.
  void Build(const std::string& tokens) {
    // Each pass of the loop takes the text up to the next blank, or to the end for the last token.
    // The counter n advances only on G, so markers and paints do not shift the x values: "G M101
    // G" gives points at 1 and 2.
    size_t i = 0;
    int n = 0;
    while (i < tokens.size()) {
      size_t j = tokens.find(' ', i);
      if (j == std::string::npos) j = tokens.size();
      const std::string t = tokens.substr(i, j - i);
      if (t == "G") Goto(++n, 0, 0);
      if (t[0] == 'M') Marker(std::stoi(t.substr(1)));
      if (t[0] == 'P') Paint(u"COLOR", std::stoi(t.substr(1)));
      if (t[0] == 'Q') Paint(u"OTHER", std::stoi(t.substr(1)));
      i = j + 1;
    }
  }
};

// The input is in the tokens of Build, the output in the form ClsDescribe prints.
struct RepeatCase {
  const char* input;
  const char* output;
};

TEST_F(ClsClean, RemoveRepeatsCases) {
  const RepeatCase cases[] = {
      // A repeated paint value goes, whatever its word.
      {"P4 G P4 G Q4 G P5", "P4 G(1,0,0) G(2,0,0) G(3,0,0) P5"},
      // A repeated CUT goes even with moves between.
      {"M101 G G M101 G", "M101 G(1,0,0) G(2,0,0) G(3,0,0)"},
      // TRANSFER only goes right after a kept TRANSFER.
      {"M100 G M100 G", "M100 G(1,0,0) M100 G(2,0,0)"},
      // ... though at the end of the ring it is followed by the first marker.
      {"M100 G M100", "M100 G(1,0,0)"},
      {"M100 M100 G", "M100 G(1,0,0)"},
      // A move-kind marker followed by another goes.
      {"M101 M98 G", "M98 G(1,0,0)"},
      // ZLEVEL is no move kind.
      {"M201 M101 G", "M201 M101 G(1,0,0)"},
      // Circular: a trailing move-kind marker goes before a leading one.
      {"M101 G M98", "M101 G(1,0,0)"},
      // A single marker stays.
      {"M101", "M101"},
  };
  for (const RepeatCase& c : cases) {
    // The ring wraps around, so records left from an earlier case would be compared with those of
    // the next one.
    ASSERT_EQ(ClsClear(doc_), 0);
    Build(c.input);
    ASSERT_EQ(ClsRemoveRepeats(doc_), 0);
    EXPECT_EQ(ClsDescribe(doc_), c.output) << c.input;
  }
}

TEST_F(ClsClean, RemoveRepeatsPoolsWhatItDrops) {
  Build("M101 M101 G");
  ASSERT_EQ(ClsRemoveRepeats(doc_), 0);
  EXPECT_EQ(Pool(doc_).size(), 1u);
}

TEST_F(ClsClean, RemoveInvalidMovesDropsRecordsWithNaN) {
  const double nan = std::nan("");
  Goto(1, 0, 0);
  Goto(nan, 0, 0);
  const Vec3_t p = P(2, 0, 0), badAxis = P(0, nan, 1), axis = P(0, 0, 1);
  ASSERT_EQ(ClsAddGotoAxis(&p, &badAxis, doc_), 0);
  // NaN in the solved point alone does not count: this move is expected to survive as G(2,0,0),
  // while the bad axis above and the bad radius below cost their records.
  const Vec3_t badSolved = P(nan, 0, 0);
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &badSolved, &axis, 0, 1, 0, 1, doc_), 0);
  const Vec3_t c = P(0, 0, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &axis, nan, doc_, nullptr), 0);
  Marker(CLS_MK_CUT);
  const size_t poolBefore = Pool(doc_).size();
  ASSERT_EQ(ClsRemoveInvalidMoves(doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,0,0) G(2,0,0) M101");
  EXPECT_EQ(Records(doc_)[1]->type, CLS_REC_GOTO_MULTIAXIS);
  EXPECT_EQ(Pool(doc_).size(), poolBefore);  // freed, not pooled
  EXPECT_EQ(ClsRemoveInvalidMoves(nullptr), ERR_EMPTY);
}

// The circle has radius 10 about the origin, so no point of it reaches 100 and the arc stays an
// arc.
TEST_F(ClsClean, ClampZAboveEverythingChangesNothing) {
  Goto(10, 0, 0);
  const Vec3_t c = P(0, 0, 0), axis = P(0, 1, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &axis, 10, doc_, nullptr), 0);
  Goto(-10, 0, 0);
  const std::string before = ClsDescribe(doc_);
  ASSERT_EQ(ClsClampZ(100, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), before);
}

TEST_F(ClsClean, ClampZReplacesABulgingArcAndFlattensIt) {
  double tol = 0;
  TolGet(TOL_SLOT_CHORD, &tol);
  // With radius 10, a chord error of 0.5 gives the cosine 1 - 0.5/10 = 0.95 used further down.
  TolSet(TOL_SLOT_CHORD, 0.5);
  // A half circle in the XZ plane from (10,0,0) over the top to (-10,0,0).
  Goto(10, 0, 0);
  const Vec3_t c = P(0, 0, 0), axis = P(0, -1, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &axis, 10, doc_, nullptr), 0);
  Goto(-10, 0, 0);
  ASSERT_EQ(ClsClampZ(5, doc_), 0);
  // The old tolerance goes back before the records are checked, so a failure there cannot leave
  // 0.5 in force for later tests.
  TolSet(TOL_SLOT_CHORD, tol);
  const auto recs = Records(doc_);
  // n = trunc(pi / (2 acos(0.95))) = 4 segments: 5 points between the GOTOs.
  ASSERT_EQ(recs.size(), 7u);
  for (CLSToolOp_t* r : recs) {
    ASSERT_EQ(r->type, CLS_REC_GOTO);
    EXPECT_LE(ClsMovePoint(r)->z, 5);
  }
  EXPECT_EQ(ClsMovePoint(recs[1])->x, 10);  // the start repeated
  // Four segments of 45 degrees put recs[3] at the top of the arc, where z = 10 is lowered to 5.
  // Its neighbours at about 7.07 are lowered as well.
  EXPECT_NEAR(ClsMovePoint(recs[3])->x, 0, 1e-12);
  EXPECT_EQ(ClsMovePoint(recs[3])->z, 5);
  EXPECT_EQ(ClsMovePoint(recs[5])->x, -10);  // the end repeated
}

// Without a move before it the arc has no start point to flatten from, so it is kept as it is. The
// GOTO after it is still lowered from 20 to 5.
TEST_F(ClsClean, ClampZKeepsAnArcBeforeAnyGoto) {
  const Vec3_t c = P(0, 0, 0), axis = P(0, -1, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &axis, 10, doc_, nullptr), 0);
  Goto(-10, 0, 20);
  ASSERT_EQ(ClsClampZ(5, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "C G(-10,0,5)");
  EXPECT_EQ(ClsClampZ(5, nullptr), ERR_EMPTY);
}

// Colours 2 to 8 have set markers; others, here 9 and 0, fall back to 101, the CUT marker.
TEST_F(ClsClean, ColourPaintsBecomeMoveKindMarkers) {
  const struct {
    int32_t colour, marker;
  } cases[] = {{2, 97}, {3, 101}, {4, 100}, {5, 98}, {6, 96}, {7, 115}, {8, 99}, {9, 101}, {0, 101}};
  for (const auto& c : cases) {
    ASSERT_EQ(ClsClear(doc_), 0);
    Paint(u"COLOR", c.colour);
    // The word has to match in full: COLORS with the same value stays a paint.
    Paint(u"COLORS", c.colour);
    ASSERT_EQ(ClsColorFeedsToMarkers(doc_), 0);
    const auto recs = Records(doc_);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->type, CLS_REC_MARKER) << c.colour;
    EXPECT_EQ(recs[0]->marker, c.marker) << c.colour;
    EXPECT_EQ(recs[1]->type, CLS_REC_PAINT);
  }
}

TEST_F(ClsClean, ExpandCyclesPutsTheNestedMovesInPlace) {
  Goto(1, 0, 0);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, doc_), 0);
  CLSToolOp_t* cycle = ClsPrev(doc_->records);
  ClsCycle_t* payload = static_cast<ClsCycle_t*>(cycle->payload);
  // The nested document hangs directly on the payload, and its moves take the place of the cycle
  // record.
  ASSERT_EQ(ClsCreate(&payload->nested), 0);
  const Vec3_t a = P(1, 0, 2), b = P(1, 0, -5);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, payload->nested), 0);
  ASSERT_EQ(ClsAddGoto(&b, nullptr, payload->nested), 0);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, payload->nested), 0);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, doc_), 0);  // without nested document
  Goto(3, 0, 0);
  ASSERT_EQ(ClsExpandCycles(doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,0,0) G(1,0,2) G(1,0,-5) G(1,0,2) G(3,0,0)");
  // Both cycle records end up in the pool. The one without nested moves leaves nothing in its
  // place.
  EXPECT_EQ(Pool(doc_).size(), 2u);
  // A null document counts as nothing to do here, while the other passes return ERR_EMPTY.
  EXPECT_EQ(ClsExpandCycles(nullptr), 0);
}

TEST_F(ClsClean, RecycleRecordPoolsIt) {
  Goto(1, 0, 0);
  Goto(2, 0, 0);
  // This is the head of the ring, so the document has to move its head on to the next record. The
  // caller's pointer is cleared because the record now belongs to the pool.
  CLSToolOp_t* r = doc_->records;
  ClsRecycleRecord(doc_, &r);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(ClsDescribe(doc_), "G(2,0,0)");
  EXPECT_EQ(Pool(doc_).size(), 1u);
}

TEST_F(ClsClean, NullDocuments) {
  EXPECT_EQ(ClsRemoveRepeats(nullptr), ERR_EMPTY);
  EXPECT_EQ(ClsColorFeedsToMarkers(nullptr), ERR_EMPTY);
}

}  // namespace
