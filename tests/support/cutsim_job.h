// Shared fixture of the simulation tests: a box stock with a Z-map session,
// operations made of CL text and a tool, and the loop a host runs to play
// them against the stock (a tool change at every new operation, a cut after
// every step of the motion state).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "tests/support/cls_text.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"

namespace cutsimjob {

struct StockDeleter {
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using StockPtr = std::unique_ptr<Stock_t, StockDeleter>;

// A box stock (type 1, no margins) with a Z-map session of cell c; the
// temp path, when given, is where the initial state is saved. Null (with a
// test failure) when either cannot be made.
inline StockPtr BoxStock(const Box_t& box, double c, const char16_t* tempPath = nullptr, int32_t metric = 1) {
  const Vec3_t margins{0, 0, 0};
  Stock_t* raw = nullptr;
  EXPECT_EQ(StockCreate(metric, 1, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &raw), ERR_OK);
  StockPtr stock(raw);
  if (raw == nullptr) return stock;
  const ErrorKind rc = CutSimCreate(nullptr, CUTSIM_ZMAP, 0, nullptr, true, 3, c, 0.01, tempPath, nullptr, raw);
  EXPECT_EQ(rc, ERR_OK);
  if (raw->session == nullptr) stock.reset();
  return stock;
}

inline std::vector<float> Heights(const Gbuff_t* z) {
  return std::vector<float>(z->heights, z->heights + static_cast<size_t>(z->nx) * z->ny);
}
inline std::vector<int32_t> Flags(const Gbuff_t* z) {
  return std::vector<int32_t>(z->cellFlags, z->cellFlags + static_cast<size_t>(z->nx) * z->ny);
}

struct ToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using ToolPtr = std::unique_ptr<Tool_t, ToolDeleter>;

// A milling tool of the kind (TOOL_FLAT, TOOL_BALL, ...) and radius.
inline ToolPtr Mill(int32_t kind, double radius, double corner = 0) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = corner;
  s.kind = kind;
  s.flute = 4 * radius + 20;
  s.total = 3 * s.flute;
  return ToolPtr(WrapMill(s));
}

// A drill of the radius and point angle (degrees).
inline ToolPtr Drill(double radius, double tipAngle) {
  DrillSize s;
  s.diameter = 2 * radius;
  s.tipAngle = tipAngle;
  return ToolPtr(WrapDrill(s));
}

struct DocDeleter {
  void operator()(ClsDocument_t* d) const { ClsDestroy(&d); }
};
// Operations of a job: each owns its CL document and borrows its tool.
class Job {
 public:
  Job() { EXPECT_EQ(RingCreate(sizeof(Mop_t*), &ring_), ERR_OK); }
  ~Job() {
    RingDestroy(&ring_);
    for (Mop_t* op : ops_) std::free(op);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // An operation over the document (taken over) cutting with the tool.
  Mop_t* Add(ClsDocument_t* doc, Tool_t* tool, int32_t type = 1) {
    docs_.emplace_back(doc);
    Mop_t* op = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
    op->cl = doc;
    op->tool = tool;
    op->type = type;
    ops_.push_back(op);
    EXPECT_EQ(RingAdd(ring_, &op), ERR_OK);
    return op;
  }
  Mop_t* AddText(const std::string& cl, Tool_t* tool) {
    ErrorKind rc = ERR_OK;
    ClsDocument_t* doc = ReadString(cl, &rc);
    EXPECT_EQ(rc, ERR_OK);
    return Add(doc, tool);
  }
  Ring_t* ring() const { return ring_; }
  const std::vector<Mop_t*>& ops() const { return ops_; }

 private:
  Ring_t* ring_ = nullptr;
  std::vector<Mop_t*> ops_;
  std::vector<std::unique_ptr<ClsDocument_t, DocDeleter>> docs_;
};

// Plays every operation of the ring against the stock's session as a host
// does: the motion state walks one operation's CL data to its end; once the
// walk has started an operation (its CL document and start pose taken, the
// pose a kernel back end places the new tool at) the session changes tool,
// and after each step it cuts. With `after` given, it is called with each
// operation once it is cut. The first failure is returned.
template <typename After>
ErrorKind Simulate(Stock_t* stock, Ring_t* operations, After after) {
  SimMotion_t* motion = nullptr;
  ErrorKind rc = SimMotionCreate(operations, stock, nullptr, 1, &motion);
  RingNode_t* first = RingFirstNode(operations);
  RingNode_t* node = first;
  while (rc == ERR_OK && node != nullptr) {
    motion->node = node;
    motion->started = 0;
    int32_t end = 0;
    bool changed = false;
    while (rc == ERR_OK) {
      rc = ClSimStep(motion, &end);
      if (rc != ERR_OK || end != 0) break;
      // The walk moves on past operations without CL data on its own.
      if (motion->node != node) node = motion->node;
      if (!changed) {
        changed = true;
        rc = CutSimToolChange(3, 0.01, stock, stock->session);
        if (rc != ERR_OK) break;
      }
      rc = CutSimCutStep(stock->session);
    }
    if (rc != ERR_OK) break;
    Mop_t* done = nullptr;
    std::memcpy(&done, node->payload, sizeof done);
    after(done);
    node = RingNodeNext(node);
    if (node == first) break;
  }
  if (stock->session != nullptr) stock->session->motion = nullptr;
  SimMotionFree(&motion);
  return rc;
}

inline ErrorKind Simulate(Stock_t* stock, Ring_t* operations) {
  return Simulate(stock, operations, [](Mop_t*) {});
}

}  // namespace cutsimjob
