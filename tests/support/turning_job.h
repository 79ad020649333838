// A turning job for the tests: pass lists of the turning plane (x axial,
// y radial) written as a CL document and as CL text. Each pass is mapped
// back to part space (radial to X, axial to Z, Y = 0: the inverse of the
// turning plane of a part on the world Z axis), and gets a rapid to the
// clearance radius above its start, a feed move to its start, its moves as
// GOTO and CIRCLE records (arcs in the ZX plane), and a rapid radial retract
// to the clearance. The header carries the turning tool; the feeds and the
// spindle come from the operation. A list of moves with their run kinds
// (peck moves, say) is written move by move instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsMarker.h"
#include "cls/ClsTextWrite.h"
#include "tests/support/cls_writer.h"
#include "tests/support/tool_fixtures.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/trace.h"

namespace turning_job {

struct TurningJobSettings {
  double clearance = 30;  // radius of the rapid moves above the part
  double feed = 150;      // mm per minute, of the approach and the cut
  double spindle = 1200;  // revolutions per minute
};

// A point of the turning plane in part space.
inline Vec3_t PartPoint(double axial, double radial) { return Vec3_t{radial, 0, axial}; }

// The moves of one pass appended to the document: approach, the pass, retract.
inline void AddTurningPass(const Trace_t* pass, const TurningJobSettings& s, ClsDocument_t* doc) {
  const std::vector<TraceVertex_t> vs = OutlineVertices(pass);
  ASSERT_GE(vs.size(), 2u);
  ASSERT_FALSE(TraceVertexIsArc(&vs.front()));
  auto go = [doc](const Vec3_t& p) { EXPECT_EQ(ClsAddGoto(&p, nullptr, doc), ERR_OK); };
  auto rapid = [doc]() {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc, &r), ERR_OK);
    ASSERT_EQ(ClsAppendRecord(doc, r), ERR_OK);
  };
  rapid();
  go(PartPoint(vs.front().x, s.clearance));
  EXPECT_EQ(ClsAddMoveKindMarker(8, doc), ERR_OK);  // the feed move to the start
  go(PartPoint(vs.front().x, vs.front().y));
  EXPECT_EQ(ClsAddMoveKindMarker(1, doc), ERR_OK);  // the cut
  for (size_t i = 1; i < vs.size(); ++i) {
    if (TraceVertexIsArc(&vs[i])) {
      // start, arc point, end: the CIRCLE through the three, then its end.
      ASSERT_LT(i + 1, vs.size());
      ASSERT_FALSE(TraceVertexIsArc(&vs[i + 1])) << "a full circle in a turning pass";
      const Vec3_t a = PartPoint(vs[i - 1].x, vs[i - 1].y), m = PartPoint(vs[i].x, vs[i].y),
                   b = PartPoint(vs[i + 1].x, vs[i + 1].y);
      EXPECT_EQ(ClsAddCircle(&a, &m, &b, doc), ERR_OK);
      go(b);
      ++i;
    } else {
      go(PartPoint(vs[i].x, vs[i].y));
    }
  }
  rapid();
  go(PartPoint(vs.back().x, s.clearance));
}

// The moves of a list in which each node carries its run kind
// (segmentCode, written as the marker ClsMarkerFromPathCode maps it to)
// appended to the document, one after the other: where a move starts away
// from where the last one ended, a rapid out to the clearance radius,
// across at it and in to the move's start; after the last move a rapid out
// to the clearance.
inline void AddCodedMoves(const TraceListNode_t* moves, const TurningJobSettings& s, ClsDocument_t* doc) {
  auto go = [doc](const Vec3_t& p) { EXPECT_EQ(ClsAddGoto(&p, nullptr, doc), ERR_OK); };
  auto rapidTo = [doc, &go](const Vec3_t& p) {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc, &r), ERR_OK);
    ASSERT_EQ(ClsAppendRecord(doc, r), ERR_OK);
    go(p);
  };
  bool placed = false;
  TraceVertex_t at{};
  const TraceListNode_t* n = moves;
  if (n == nullptr) return;
  do {
    const std::vector<TraceVertex_t> vs = OutlineVertices(n->trace);
    ASSERT_GE(vs.size(), 2u);
    if (!placed || vs.front().x != at.x || vs.front().y != at.y) {
      if (placed) rapidTo(PartPoint(at.x, s.clearance));
      rapidTo(PartPoint(vs.front().x, s.clearance));
      rapidTo(PartPoint(vs.front().x, vs.front().y));
    }
    int32_t marker = 0;
    ClsMarkerFromPathCode(n->segmentCode, &marker);
    EXPECT_EQ(ClsAddMarker(marker, doc), ERR_OK);
    for (size_t i = 1; i < vs.size(); ++i) {
      ASSERT_FALSE(TraceVertexIsArc(&vs[i])) << "an arc among straight moves";
      go(PartPoint(vs[i].x, vs[i].y));
    }
    at = vs.back();
    placed = true;
    n = TraceListNext(n);
  } while (n != moves);
  rapidTo(PartPoint(at.x, s.clearance));
}

// How a job writes its list: each trace a pass with its own approach and
// retract, or each a move of the kind its node's run kind names.
enum class TurningJobWriting { kPasses, kCodedMoves };

// A turning operation with its document: the tool (owned, numbered
// toolNumber) in the header, and every pass of the list.
struct TurningJob {
  ClsOperationFixture op;
  ToolPtr tool;

  TurningJob(const TraceListNode_t* passes, const TToolValues_t& insert, int32_t toolNumber,
             const TurningJobSettings& s = {}, TurningJobWriting writing = TurningJobWriting::kPasses) {
    TTool_t* turn = nullptr;
    EXPECT_EQ(TToolCreate(&insert, &turn), ERR_OK);
    if (turn == nullptr) return;
    turn->toolNumber = toolNumber;
    Tool_t* raw = nullptr;
    EXPECT_EQ(ToolCreate(TOOL_FAMILY_TURN, turn, 0, 0, &raw), ERR_OK);
    tool.reset(raw);
    op.mop.tool = tool.get();
    op.feeds.spindleSpeed = s.spindle;
    op.feeds.maxSpindleSpeed = s.spindle;
    op.feeds.plungeFeed = op.feeds.approachFeed = op.feeds.engageFeed = s.feed;
    op.feeds.cutFeed = op.feeds.retractFeed = op.feeds.departFeed = op.feeds.transferFeed = s.feed;
    ClsDocument_t* doc = op.doc.get();
    doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    EXPECT_EQ(ClsReplaceHeader(u"TURN", tool.get(), doc), ERR_OK);
    if (writing == TurningJobWriting::kCodedMoves) {
      AddCodedMoves(passes, s, doc);
      return;
    }
    const TraceListNode_t* n = passes;
    if (n == nullptr) return;
    do {
      AddTurningPass(n->trace, s, doc);
      n = TraceListNext(n);
    } while (n != passes);
  }

  // The operation as CL text, into the file: in millimetres, or with metric
  // 0 in inches (feeds per minute as IPM; the caller states the units).
  ErrorKind WriteText(FILE* file, int32_t metric = 1) {
    return ClsWriteText(1, metric, 0, nullptr, 0, 0, 0, nullptr, nullptr, &op.mop, file);
  }
};

}  // namespace turning_job
