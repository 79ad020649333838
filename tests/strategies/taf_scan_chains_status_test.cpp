// The chain engine on positioning statuses run over the V-groove block,
// judged against the groove's exact double-contact line (the crease seen by
// a ball resting on both flanks) and against the tool's brute-force drop;
// compared, as a further check, with the chains of the main engine; its bad
// input, cancel and the part with no contact jump at all.
#include "strategies/TAFScanChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "strategies/TAFScanEngine.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/contact_chains.h"
#include "tests/support/drop_reference.h"
#include "tests/support/position_owners.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "tools/Tool.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace {

constexpr double kStatusTol = 0.01;
constexpr double kStatusRadius = 3.0;

struct StatusSbuffRelease {
  void operator()(Sbuff_t* b) const { SbuffFree(&b); }
};

struct StatusScene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  std::unique_ptr<Sbuff_t, StatusSbuffRelease> buf{static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)))};
  // No grid node falls on the crease (x 0): a node on it brackets no
  // contact jump on either of its edges, and its row would get no contact.
  Box_t box{{-7.93, -8, 0}, {8.07, 8, 8}};
  explicit StatusScene(meshtest::GeomPtr g) : geom(std::move(g)) {
    MillSize s;
    s.diameter = 2 * kStatusRadius;
    s.corner = kStatusRadius;
    ProjSetup_t* p = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kStatusTol, kStatusTol, 0.0, MakeMill(s).release(), geom.get(),
                              &p),
              ERR_OK);
    setup.reset(p);
  }
  ErrorKind Run(TraceListNode_t** out, CProgressMonitor* monitor = nullptr) {
    return TafScanTraceChainsByStatus(monitor, 1.0, 1.0, &box, 0, setup.get(), buf.get(), out);
  }
};

// The least XY distance from (x, y) to a segment of any chain.
double NearestChainXY(const std::vector<std::vector<ContactPoint_t>>& found, double x, double y) {
  double best = 1e30;
  for (const auto& chain : found) {
    for (size_t k = 0; k < chain.size(); ++k) {
      const ContactPoint_t& a = chain[k];
      const ContactPoint_t& b = chain[k + 1 < chain.size() ? k + 1 : k];
      const double ux = b.x - a.x, uy = b.y - a.y, len2 = ux * ux + uy * uy;
      const double t = len2 > 0 ? std::clamp(((x - a.x) * ux + (y - a.y) * uy) / len2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(a.x + t * ux - x, a.y + t * uy - y));
    }
  }
  return best;
}

std::vector<std::vector<ContactPoint_t>> ReadChains(TraceListNode_t* list) {
  std::vector<std::vector<ContactPoint_t>> out;
  for (Trace_t* t : chains::Traces(list)) out.push_back(chains::Read(t));
  return out;
}

TEST(TafScanTraceChainsByStatus, VGrooveChainsFollowTheCrease) {
  const double slope = 30.0, half = 8.0;
  StatusScene s(valley::Extrusion(valley::VGrooveSection(slope, 8.0), half));
  TraceListOwner list;
  ASSERT_EQ(s.Run(&list.list), ERR_OK);
  const auto found = ReadChains(list.list);
  ASSERT_FALSE(found.empty());
  // The scan spacing: the box's 16 over 100 lines (the ball's cut width at
  // the tolerance is wider).
  const double spacing = 16.0 / 100.0;
  const double tip = valley::VGrooveTip(slope, kStatusRadius, kStatusRadius);
  const ref::Profile profile = ref::ProfileOf(*s.setup->tool);
  for (const auto& chain : found) {
    for (const ContactPoint_t& p : chain) {
      const ref::Drop drop = ref::BruteDrop(profile, s.geom.get(), p.x, p.y);
      ASSERT_TRUE(drop.found);
      EXPECT_LE(p.z - drop.tip, 1e-9) << "above the part at " << p.x << " " << p.y;
      EXPECT_LE(drop.tip - p.z, kStatusTol) << "into the part at " << p.x << " " << p.y;
      if (std::fabs(p.y) > half - kStatusRadius) continue;
      EXPECT_LE(std::fabs(p.x), spacing) << "off the crease at " << p.x << " " << p.y;
      EXPECT_NEAR(p.z, tip, 3 * kStatusTol) << p.y;
    }
  }
  for (double y = -half + kStatusRadius; y <= half - kStatusRadius; y += spacing / 2)
    EXPECT_LE(NearestChainXY(found, 0.0, y), spacing) << "crease uncovered at y " << y;

  // Further check: the main engine's chains lie where these do.
  TraceListOwner main;
  Box_t box = s.box;
  ASSERT_EQ(TafScanTraceChains(nullptr, 1.0, 1.0, &box, 0, 0.0, 180.0, 1, s.setup.get(), s.buf.get(), &main.list),
            ERR_OK);
  const auto other = ReadChains(main.list);
  for (const auto& chain : found)
    for (const ContactPoint_t& p : chain)
      if (std::fabs(p.y) <= half - kStatusRadius) {
        EXPECT_LE(NearestChainXY(other, p.x, p.y), spacing);
      }
  for (const auto& chain : other)
    for (const ContactPoint_t& p : chain)
      if (std::fabs(p.y) <= half - kStatusRadius) {
        EXPECT_LE(NearestChainXY(found, p.x, p.y), spacing);
      }
}

TEST(TafScanTraceChainsByStatus, NoContactJumpFailsInTheLinking) {
  // A level block: the positions never bracket a jump, no chain is found,
  // and the linking of an empty list answers -2; the list stays unwritten.
  StatusScene s(valley::Extrusion({{8, 0}, {-8, 0}}, 8.0));
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(s.Run(&out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(TafScanTraceChainsByStatus, BadInputAndCancel) {
  StatusScene s(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 8.0));
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TafScanTraceChainsByStatus(nullptr, 1.0, 1.0, &s.box, 0, nullptr, s.buf.get(), &out), ERR_EMPTY);
  EXPECT_EQ(TafScanTraceChainsByStatus(nullptr, 1.0, 1.0, &s.box, 0, s.setup.get(), nullptr, &out), ERR_EMPTY);
  Box_t wild{{-1e9, -1e9, 0}, {1e9, 1e9, 1}};
  EXPECT_EQ(TafScanTraceChainsByStatus(nullptr, 1.0, 1.0, &wild, 0, s.setup.get(), s.buf.get(), &out), ERR_BAD_ARG);
  Box_t nan{{std::nan(""), 0, 0}, {1, 1, 1}};
  EXPECT_EQ(TafScanTraceChainsByStatus(nullptr, 1.0, 1.0, &nan, 0, s.setup.get(), s.buf.get(), &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  for (const int after : {0, 3}) {
    testsupport::CancelAfter cancel(after);
    EXPECT_EQ(s.Run(&out, &cancel), ERR_CANCELLED) << after;
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace
