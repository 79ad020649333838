// Helpers of the arc, cycle and multi-axis tests: a session on a definition
// with arc, helix and cycle blocks, direct calls of the builders with the
// program file open, and CL records made in code.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "post/PostMove.h"
#include "tests/post/posting_fixture.h"

namespace posting2_test {

using posting_test::Lines;
using posting_test::PostingFixture;

// A LinuxCNC-style mill with I/J/K arcs, helices and drilling cycles.
inline void ArcCycleMill(PostDefinition_t* d) {
  using quenlow_examples::SetLines;
  using quenlow_examples::SetText;
  d->Motion.NumOfDecimalPlaces = 4;
  PostCircleSection_t& c = d->Circle;
  SetText(c.ClockwiseArcCode, u"G02");
  SetText(c.CClockwiseArcCode, u"G03");
  SetText(c.XYPlaneCode, u"G17");
  SetText(c.ZXPlaneCode, u"G18");
  SetText(c.YZPlaneCode, u"G19");
  c.ArcCenterCoordinate = 1;
  c.Format = 1;
  c.Modal = 0;
  SetLines(c.BlockXY, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_I] [NEXT_J]"});
  SetLines(c.BlockZX, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_I] [NEXT_K]"});
  SetLines(c.BlockYZ, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_J] [NEXT_K]"});
  PostHelixSpiralSection_t& h = d->HelixSpiral;
  SetText(h.ClockwiseArcCodeHelix, u"G02");
  SetText(h.CClockwiseArcCodeHelix, u"G03");
  SetLines(h.BlockXYHelix, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_I] [NEXT_J]"});
  PostCyclesSection_t& y = d->Cycles;
  SetText(y.DrillNoDwell, u"G81");
  SetText(y.DrillDwell, u"G82");
  SetText(y.Deep, u"G83");
  SetText(y.TapClockwise, u"G84");
  SetText(y.CycleOff, u"G80");
  SetLines(y.DrillNoDwellCode,
           {u"[SEQ_PRECHAR][SEQNUM] G98 [G_CODE] [NEXT_X] [NEXT_Y] Z[CYCL_Z-DEPTH] R[CYCL_Z+CLEAR] F[CYCL_IPM]"});
  SetLines(y.DrillDwellCode, {u"[SEQ_PRECHAR][SEQNUM] G98 [G_CODE] [NEXT_X] [NEXT_Y] Z[CYCL_Z-DEPTH] "
                              u"R[CYCL_Z+CLEAR] P[CYCL_DWELL] F[CYCL_IPM]"});
  SetLines(y.DeepCode, {u"[SEQ_PRECHAR][SEQNUM] G98 [G_CODE] [NEXT_X] [NEXT_Y] Z[CYCL_Z-DEPTH] "
                        u"R[CYCL_Z+CLEAR] Q[CYCL_INCR] F[CYCL_IPM]"});
  SetLines(y.CycleOffCode, {u"[SEQ_PRECHAR][SEQNUM] [G_CODE]"});
  y.NumOfDecimalPlacesForDwell = 2;
}

class Posting2Fixture : public PostingFixture {
 protected:
  // Opens a session on ArcCycleMill changed by `more`.
  void OpenMill(const std::function<void(PostDefinition_t*)>& more = nullptr) {
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                ArcCycleMill(d);
                if (more) more(d);
              })),
              0);
  }

  PostDefinition_t* Def() { return session_.Definition; }

  // Runs `body` with the program and listing files open for appending.
  void Emit(const std::function<void(FILE* program, FILE* listing)>& body) {
    FILE* program = UStrOpenFile(session_.Names->Name[POST_NAME_PROGRAM], u"a");
    FILE* listing = UStrOpenFile(session_.Names->Name[POST_NAME_LISTING], u"a");
    ASSERT_NE(program, nullptr);
    body(program, listing);
    std::fclose(program);
    if (listing != nullptr) std::fclose(listing);
  }

  // Sets a linear move to (x, y, z) as the run would.
  int Move(double x, double y, double z, int notFirst = 1) {
    const Vec3_t p = {x, y, z};
    return PostSetLinearMove(&p, nullptr, nullptr, notFirst, Def(), nullptr);
  }

  // The program's blocks without their sequence numbers, blanks collapsed:
  // these tests are about the words the builders set, not the numbering.
  std::vector<std::string> Blocks() {
    std::vector<std::string> out;
    for (const std::string& line : Lines(Program())) {
      size_t i = 0;
      if (!line.empty() && line[0] == 'N') {
        i = 1;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
      }
      std::string b;
      for (; i < line.size(); ++i) {
        if (line[i] == ' ' && (b.empty() || b.back() == ' ')) continue;
        b += line[i];
      }
      while (!b.empty() && b.back() == ' ') b.pop_back();
      out.push_back(b);
    }
    return out;
  }

  std::string Text(int slot) {
    TabEntry_t* e = Var(slot);
    if (e == nullptr) return "<unregistered>";
    const std::u16string w(e->ValueText);
    return std::string(w.begin(), w.end());
  }
};

inline ClsCircle_t Circle(Vec3_t centre, Vec3_t axis, double radius) {
  ClsCircle_t c{};
  c.centre = centre;
  c.axis = axis;
  c.radius = radius;
  return c;
}

}  // namespace posting2_test
