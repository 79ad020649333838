// Side traces of contact chains: a big ball's chains in a V-groove and in a
// floor-wall corner turned into the small ball's one-sided traces, judged
// against the analytic tip of the small ball touching each contact; the
// side choice, the ends kept, the joining and closing of side traces whose
// ends meet, and the trim of a jumping chain end.
#include "strategies/TAFTraceSides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/geomath.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFTrace.h"
#include "tests/support/contact_chains.h"
#include "tests/support/tool_fixtures.h"
#include "tools/mtool.h"
#include "trace/traceHandle.h"

namespace side_traces_test {

constexpr double kBig = 3.0;
constexpr double kSmall = 1.0;

MToolPtr SidesBall(double radius, double allowance) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  MToolPtr tool = MakeMill(s);
  if (allowance == 0.0 || !tool) return tool;
  MTool_t* grown = nullptr;
  EXPECT_EQ(MToolOffsetCopy(tool.get(), allowance, &grown), ERR_OK);
  return MToolPtr(grown);
}

std::vector<ContactPoint_t> Records(const Trace_t* t) {
  std::vector<ContactPoint_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    ContactPoint_t p;
    TafScanPointRead(n->payload, &p);
    out.push_back(p);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// The real ball's tip a off the surface at the contact.
Vec3_t SidesTipAt(const Vec3_t& contact, const Vec3_t& normal, double a) {
  const double r = kSmall + a;
  return Vec3_t{contact.x + r * normal.x, contact.y + r * normal.y, contact.z + r * normal.z - kSmall};
}

struct SidesList {
  TraceListNode_t* list = nullptr;
  ~SidesList() { TraceFreeList(&list); }
  std::vector<Trace_t*> Traces() const { return chains::Traces(list); }
};

// The groove's chain walked either way: (nA x nB) . d changes sign with
// the walking direction, and so does the side that goes first.
TEST(TafTraceChainSideTraces, SidesWalkBothWaysOnTheirContacts) {
  const chains::RampGroove g{45.0, 0.0, 0.0, kBig};
  for (const double allowance : {0.0, 0.25}) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "allowance " << allowance << " reversed " << reversed);
      MToolPtr tool = SidesBall(kSmall, allowance);
      std::vector<ContactPoint_t> chain = g.Chain(-3, 3, 1.0);
      if (reversed) chain = std::vector<ContactPoint_t>(chain.rbegin(), chain.rend());
      for (size_t k = 0; k < chain.size(); ++k) chain[k].state = static_cast<int32_t>(k) + 100;
      TraceOwner t(chains::Make(chain));
      SidesList sides;
      ASSERT_EQ(TafTraceChainSideTraces(tool.get(), t.trace, &sides.list), ERR_OK);
      const std::vector<Trace_t*> traces = sides.Traces();
      ASSERT_EQ(traces.size(), 2u);
      // (nA x nB) . d: nA x nB points along +Y here.
      const Vec3_t cross = geo::Cross(chain[0].normalA, chain[0].normalB);
      const double dy = chain[1].y - chain[0].y;
      const bool aFirst = cross.y * dy >= 1e-14;
      for (int side = 0; side < 2; ++side) {
        const std::vector<ContactPoint_t> v = Records(traces[static_cast<size_t>(side)]);
        ASSERT_EQ(v.size(), chain.size());
        const bool onA = side == 0 ? aFirst : !aFirst;
        for (size_t k = 0; k < v.size(); ++k) {
          const ContactPoint_t& src = chain[side == 0 ? k : chain.size() - 1 - k];
          const Vec3_t contact = onA ? src.contactA : src.contactB;
          const Vec3_t normal = onA ? src.normalA : src.normalB;
          EXPECT_LT(geo::Dist(chains::Tip(v[k]), SidesTipAt(contact, normal, allowance)), 1e-9) << k;
          EXPECT_EQ(geo::Dist(v[k].contactA, contact), 0.0);
          EXPECT_EQ(geo::Dist(v[k].normalA, normal), 0.0);
          const bool end = k == 0 || k + 1 == v.size();
          EXPECT_EQ(v[k].state, end ? kTafTraceKeepFlags : src.state);
          EXPECT_EQ(v[k].normalB.x, end ? 1.0 : kTafSidesInner);
          EXPECT_EQ(geo::Len(v[k].contactB), 0.0);
        }
      }
    }
  }
}

TEST(TafTraceChainSideTraces, EdgeCases) {
  MToolPtr tool = SidesBall(kSmall, 0.0);
  const chains::RampGroove g{45.0, 0.0, 0.0, kBig};
  // One vertex: two one-vertex traces, both kept ends; no segment: side B first.
  {
    TraceOwner t(chains::Make({g.At(0.0)}));
    SidesList sides;
    ASSERT_EQ(TafTraceChainSideTraces(tool.get(), t.trace, &sides.list), ERR_OK);
    const std::vector<Trace_t*> traces = sides.Traces();
    ASSERT_EQ(traces.size(), 2u);
    const ContactPoint_t first = Records(traces[0])[0], second = Records(traces[1])[0];
    EXPECT_EQ(first.state, kTafTraceKeepFlags);
    EXPECT_EQ(second.state, kTafTraceKeepFlags);
    EXPECT_EQ(geo::Dist(first.contactA, g.At(0.0).contactB), 0.0);
    EXPECT_EQ(geo::Dist(second.contactA, g.At(0.0).contactA), 0.0);
  }
  // Null and empty: nothing; no tool: refused.
  {
    SidesList sides;
    EXPECT_EQ(TafTraceChainSideTraces(tool.get(), nullptr, &sides.list), ERR_OK);
    EXPECT_EQ(sides.list, nullptr);
    TraceOwner t(chains::Make(g.Chain(0, 2, 1.0)));
    EXPECT_EQ(TafTraceChainSideTraces(nullptr, t.trace, &sides.list), ERR_BAD_ARG);
    EXPECT_EQ(sides.list, nullptr);
    EXPECT_EQ(TafTraceChainListSideTraces(tool.get(), nullptr, &sides.list), ERR_OK);
    EXPECT_EQ(sides.list, nullptr);
  }
}

// The list: two chains give four traces in order, the second pair's ends
// carrying serial 2, and a spike tip removed while the kept ends stay.
TEST(TafTraceChainListSideTraces, PairsInOrderSpikesRemoved) {
  MToolPtr tool = SidesBall(kSmall, 0.0);
  const chains::RampGroove g{45.0, 0.0, 0.0, kBig};
  std::vector<ContactPoint_t> spiky = g.Chain(0, 4, 1.0);
  // A vertex doubling back: the walk goes to y 2, back to 1.5, on to 3.
  ContactPoint_t back = g.At(1.5);
  spiky.insert(spiky.begin() + 3, back);
  TraceListOwner list;
  chains::Append(g.Chain(-4, -1, 1.0), &list);
  chains::Append(spiky, &list);
  SidesList sides;
  ASSERT_EQ(TafTraceChainListSideTraces(tool.get(), list.list, &sides.list), ERR_OK);
  const std::vector<Trace_t*> traces = sides.Traces();
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(Records(traces[0]).front().normalB.x, 1.0);
  EXPECT_EQ(Records(traces[1]).back().normalB.x, 1.0);
  for (size_t k = 2; k < 4; ++k) {
    const std::vector<ContactPoint_t> v = Records(traces[k]);
    EXPECT_EQ(v.front().normalB.x, 2.0);
    EXPECT_EQ(v.back().normalB.x, 2.0);
    EXPECT_LT(v.size(), spiky.size()) << "the spike tip at y 2 removed";
    EXPECT_GE(v.size(), 4u) << "nothing but the doubling back removed";
    const double sign = v.back().y > v.front().y ? 1.0 : -1.0;
    for (size_t i = 1; i < v.size(); ++i) EXPECT_GT(sign * (v[i].y - v[i - 1].y), 0.0) << i;
    EXPECT_EQ(std::fmin(v.front().y, v.back().y), 0.0) << "the ends stay";
    EXPECT_EQ(std::fmax(v.front().y, v.back().y), 4.0);
  }
}

// Side traces as built by hand from a corner chain (contact A on the floor):
// pieces end to end, a piece whose own ends meet, one closed in XY.
std::vector<ContactPoint_t> CornerPiece(double from, double to) {
  std::vector<ContactPoint_t> out;
  for (double y = from; y <= to + 1e-12; y += 1.0) out.push_back(chains::CornerAt(kBig, y));
  return out;
}

TEST(TafTraceJoinNearEnds, JoinsPiecesEndToEndAndClosesRings) {
  MToolPtr tool = SidesBall(kSmall, 0.0);
  // Three pieces end to end, listed out of order: one trace in one call.
  {
    TraceListOwner list;
    chains::Append(CornerPiece(4, 6), &list);
    chains::Append(CornerPiece(0, 2), &list);
    chains::Append(CornerPiece(2.5, 3.5), &list);
    int32_t changed = -1;
    ASSERT_EQ(TafTraceJoinNearEnds(0.75, tool.get(), 14, &changed, &list.list), ERR_OK);
    EXPECT_EQ(changed, 1);
    const std::vector<Trace_t*> traces = chains::Traces(list.list);
    ASSERT_EQ(traces.size(), 1u);
    const std::vector<ContactPoint_t> v = Records(traces[0]);
    ASSERT_EQ(v.size(), 3u + 2u + 3u);
    for (size_t k = 1; k < v.size(); ++k) EXPECT_GT(v[k].y, v[k - 1].y);
    EXPECT_EQ(v[2].state, 14);
    EXPECT_EQ(v[3].state, 14);
    EXPECT_EQ(v[4].state, 14);
    EXPECT_EQ(v[5].state, 14);
  }
  // A square ring open at one corner: its own start is nearest, so it is
  // closed, not joined to the piece beside it.
  {
    std::vector<ContactPoint_t> ring;
    const double xs[] = {0, 4, 4, 0, 0.2}, ys[] = {0, 0, 4, 4, 0.3};
    for (int k = 0; k < 5; ++k) {
      ContactPoint_t p{};
      p.x = xs[k];
      p.y = ys[k];
      p.contactA = Vec3_t{xs[k], ys[k], 0};
      p.normalA = Vec3_t{0, 0, 1};
      ring.push_back(p);
    }
    // A piece starting 0.45 from the ring's end: nearer than the distance,
    // but the ring's own start is nearer still.
    std::vector<ContactPoint_t> beside{ring[4], ring[4]};
    beside[0].x = beside[1].x = beside[0].contactA.x = beside[1].contactA.x = 0.65;
    beside[1].y = beside[1].contactA.y = 2.0;
    TraceListOwner list;
    chains::Append(ring, &list);
    chains::Append(beside, &list);
    int32_t changed = 0;
    ASSERT_EQ(TafTraceJoinNearEnds(0.5, tool.get(), 14, &changed, &list.list), ERR_OK);
    EXPECT_EQ(changed, 1);
    const std::vector<Trace_t*> traces = chains::Traces(list.list);
    ASSERT_EQ(traces.size(), 2u);
    const std::vector<ContactPoint_t> v = Records(traces[0]);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(geo::Dist(chains::Tip(v.front()), chains::Tip(v.back())), 0.0) << "closed";
    EXPECT_EQ(Records(traces[1]).size(), 2u);
  }
  // Closed in XY (ends at different heights) and distance 0: untouched.
  for (const double distance : {0.0, 10.0}) {
    std::vector<ContactPoint_t> up = CornerPiece(0, 3);
    up.push_back(up.front());
    up.back().z += 1.0;
    TraceListOwner list;
    chains::Append(up, &list);
    if (distance == 0.0) chains::Append(CornerPiece(3, 5), &list);
    int32_t changed = -1;
    ASSERT_EQ(TafTraceJoinNearEnds(distance, tool.get(), 14, &changed, &list.list), ERR_OK);
    EXPECT_EQ(changed, 0);
    int32_t closed = 0;
    ASSERT_EQ(TafTraceCloseNearEnds(distance, tool.get(), 14, &closed, &list.list), ERR_OK);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(Records(chains::Traces(list.list)[0]).size(), 5u);
  }
  // Refused: no list.
  TraceListNode_t* none = nullptr;
  int32_t changed = 0;
  EXPECT_EQ(TafTraceJoinNearEnds(1.0, tool.get(), 14, &changed, &none), ERR_BAD_ARG);
  EXPECT_EQ(TafTraceCloseNearEnds(1.0, tool.get(), 14, &changed, &none), ERR_BAD_ARG);
  EXPECT_EQ(TafTraceJoinNearEnds(1.0, tool.get(), 14, &changed, nullptr), ERR_BAD_ARG);
}

TEST(TafTraceCloseNearEnds, ClosesOnlyNearEnds) {
  MToolPtr tool = SidesBall(kSmall, 0.0);
  std::vector<ContactPoint_t> hook = CornerPiece(0, 3);
  ContactPoint_t last = hook.front();
  last.x += 0.3;
  last.contactA.x += 0.3;
  hook.push_back(last);
  TraceListOwner list;
  chains::Append(hook, &list);
  chains::Append(CornerPiece(10, 14), &list);
  int32_t changed = 7;
  ASSERT_EQ(TafTraceCloseNearEnds(0.5, tool.get(), 14, &changed, &list.list), ERR_OK);
  EXPECT_EQ(changed, 1);
  const std::vector<Trace_t*> traces = chains::Traces(list.list);
  const std::vector<ContactPoint_t> v = Records(traces[0]);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v.front().state, 14);
  EXPECT_EQ(v[4].state, 14);
  EXPECT_EQ(geo::Dist(chains::Tip(v.front()), chains::Tip(v.back())), 0.0);
  EXPECT_EQ(Records(traces[1]).size(), 5u) << "far ends stay open";
  changed = 0;
  ASSERT_EQ(TafTraceCloseNearEnds(0.5, tool.get(), 14, &changed, &list.list), ERR_OK);
  EXPECT_EQ(changed, 0) << "a closed trace is not closed again";
}

TEST(TafTraceTrimEndJumps, RemovesAJumpingFirstAndLastVertex) {
  std::vector<ContactPoint_t> chain = CornerPiece(0, 5);
  // The first vertex a tenth away from the second, its wall contact far off.
  chain[0] = chains::CornerAt(kBig, 0.9);
  chain[0].contactB.z += 2.0;
  // The last one close too, but its contacts moved less than five steps: kept.
  chain.back() = chains::CornerAt(kBig, 4.1);
  chain.back().contactA.x += 0.4;
  TraceListOwner list;
  chains::Append(chain, &list);
  chains::Append({chains::CornerAt(kBig, 0)}, &list);
  ASSERT_EQ(TafTraceTrimEndJumps(0.5, list.list), ERR_OK);
  const std::vector<Trace_t*> traces = chains::Traces(list.list);
  const std::vector<ContactPoint_t> v = Records(traces[0]);
  ASSERT_EQ(v.size(), chain.size() - 1);
  EXPECT_EQ(v.front().y, 1.0);
  EXPECT_EQ(v.back().y, 4.1);
  EXPECT_EQ(Records(traces[1]).size(), 1u);
  // Steps not below the distance are never trimmed.
  ASSERT_EQ(TafTraceTrimEndJumps(0.05, list.list), ERR_OK);
  EXPECT_EQ(Records(chains::Traces(list.list)[0]).size(), chain.size() - 1);
  EXPECT_EQ(TafTraceTrimEndJumps(1.0, nullptr), ERR_OK);
}

}  // namespace side_traces_test
