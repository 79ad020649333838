// Drawing the machine through a host's renderer: the calls a recording
// renderer receives from CMachineTool::Draw, PushToolTransform and
// PushWorkpieceTransform, against matrices worked out in the test (axis
// matrices by Rodrigues' formula, frames and their inverses by hand); what
// a posed workpiece group does to a point, against the chain moved point by
// point; the order and colours of the geometries, hidden axes, the housing
// switch, the holder colour, meshes that failed to load, balanced groups;
// and the OpenGL members forwarding to the table the display library fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolDraw.h"
#include "simulation/MachineToolHolder.h"
#include "simulation/MachineToolLoad.h"
#include "tests/support/machine_definition_text.h"
#include "tests/support/machine_folder.h"
#include "tests/support/machine_meshes.h"
#include "tests/support/machine_tool_models.h"
#include "tests/support/recording_machine_renderer.h"
#include "tools/Machine.h"

namespace {

using machine_model::ApplyXform;
using machine_model::BoxFacets;
using machine_model::JudgeAxisMatrix;
using machine_model::MeshFolder;
using testsupport::Composed;
using testsupport::Product;
using testsupport::RecordingMachineRenderer;
using testsupport::RendererCall;

constexpr double kMatrixTol = 1e-12;

Xform_t Identity() {
  Xform_t m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
  return m;
}

Xform_t Shift(double x, double y, double z) {
  Xform_t m = Identity();
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

// A frame turned about Z by the angle (radians) with its origin at o; its
// axes are the rows of the frame record.
CvFrame_t TurnedFrame(double angle, const Vec3_t& o) {
  CvFrame_t f{};
  const double c = std::cos(angle), s = std::sin(angle);
  const double axes[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) f.axes.m[i] = axes[i];
  f.origin = o;
  return f;
}

// The frame's matrix: its axes as columns 0 to 2, its origin as column 3.
Xform_t FrameMatrix(const CvFrame_t& f) {
  Xform_t m = Identity();
  for (int axis = 0; axis < 3; ++axis) {
    for (int r = 0; r < 3; ++r) m.m[4 * axis + r] = f.axes.m[3 * axis + r];
  }
  m.m[12] = f.origin.x, m.m[13] = f.origin.y, m.m[14] = f.origin.z;
  return m;
}

// The inverse of a rigid frame's matrix: the transposed turn and the origin
// carried back.
Xform_t RigidInverse(const Xform_t& m) {
  Xform_t out = Identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[4 * c + r] = m.m[4 * r + c];
  }
  for (int r = 0; r < 3; ++r) {
    out.m[12 + r] = -(out.m[r] * m.m[12] + out.m[4 + r] * m.m[13] + out.m[8 + r] * m.m[14]);
  }
  return out;
}

void ExpectMatrixNear(const Xform_t& got, const Xform_t& want, const std::string& where) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], kMatrixTol) << where << " element " << i;
}

// The expected call: kind and, for 'P' and 'M', the matrix; for 'v' and
// 'c' the colour; for 'g' the geometry.
RendererCall Call(char kind, const Xform_t& m = Identity()) {
  RendererCall c;
  c.kind = kind;
  c.matrix = m;
  return c;
}

void ExpectCalls(const std::vector<RendererCall>& got, const std::vector<RendererCall>& want) {
  std::string gotKinds, wantKinds;
  for (const RendererCall& c : got) gotKinds += c.kind;
  for (const RendererCall& c : want) wantKinds += c.kind;
  ASSERT_EQ(gotKinds, wantKinds);
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string where = "call " + std::to_string(i) + " '" + want[i].kind + "'";
    if (want[i].kind == 'P' || want[i].kind == 'M') ExpectMatrixNear(got[i].matrix, want[i].matrix, where);
    if (want[i].kind == 'v' || want[i].kind == 'c') {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i].colour[k], want[i].colour[k]) << where;
    }
    if (want[i].kind == 'g') {
      EXPECT_EQ(got[i].geometry, want[i].geometry) << where;
      EXPECT_EQ(got[i].mode, 0) << where;
      EXPECT_TRUE(got[i].flag) << where;
    }
  }
}

// ---- The five-axis machine of a definition file -----------------------------------------

// Head B on chain 0 (with the tool mount), table C on chain 1 (with the
// workpiece mount), loaded from a file with its housing mesh and attached
// to a machine record whose frame is turned and moved.
struct FiveAxis {
  machine_model::MachineFolder folder{"Mill5", machine_model::DefinitionText("XYZB+", "C*", "metric")};
  MachinePtr machine = machine_model::NewMachine();
  CMachineTool* holder = nullptr;
  RecordingMachineRenderer renderer;
  Xform_t machineTransform = Identity();

  FiveAxis() {
    EXPECT_EQ(MachineToolLoad(machine.get(), folder.folder, u"Mill5/", -1), ERR_OK);
    holder = machine->machineTool;
    machine->frame = TurnedFrame(0.3, Vec3_t{4, -7, 2});
    // A machine transform that is neither a turn nor the identity shows a
    // product taken the wrong way round.
    XformRotation(1, 1, 0, 20, &machineTransform);
    machineTransform.m[12] = 3, machineTransform.m[13] = -5, machineTransform.m[14] = 11;
    holder->SetMachineTransform(machineTransform);
    holder->SetRenderer(&renderer);
  }

  void Pose(std::mt19937* rng) {
    std::uniform_real_distribution<double> linear(-400, 400), turn(-180, 180);
    for (char c : std::string("XYZ")) holder->SetAxisValue(c, linear(*rng));
    for (char c : std::string("BC")) holder->SetAxisValue(c, turn(*rng));
  }

  const MachineToolChain& Chain(int side) const { return *holder->GetModel()->GetChain(side); }
};

TEST(MachineToolDraw, DrawSendsBothChainsAndTheHousingInTheirGroups) {
  FiveAxis m;
  ASSERT_NE(m.holder, nullptr);
  std::mt19937 rng(11);
  m.Pose(&rng);
  const CMachineComponentGeometry& base = *m.holder->GetModel()->GetHousing()[0];
  ASSERT_NE(base.GetPartGeometry(), nullptr);
  for (bool withFrame : {true, false}) {
    const CvFrame_t part = TurnedFrame(-0.7, Vec3_t{1, 2, 3});
    std::vector<RendererCall> want;
    RendererCall holderColour = Call('c');
    holderColour.colour[0] = 1, holderColour.colour[3] = 1;  // red, opaque by default
    want.push_back(holderColour);
    auto open = [&] {
      if (withFrame) {
        want.push_back(Call('P', FrameMatrix(part)));
        want.push_back(Call('M', m.machineTransform));
      } else {
        want.push_back(Call('P', m.machineTransform));
      }
    };
    for (int side : {1, 0}) {
      open();
      for (const auto& axis : m.Chain(side)) want.push_back(Call('M', JudgeAxisMatrix(*axis)));
      want.push_back(Call('p'));
    }
    open();
    RendererCall colour = Call('v');
    base.GetColor(&colour.colour[0], &colour.colour[1], &colour.colour[2]);
    colour.colour[3] = base.GetOpacity();
    want.push_back(colour);
    RendererCall draw = Call('g');
    draw.geometry = base.GetPartGeometry();
    want.push_back(draw);
    want.push_back(Call('p'));

    m.renderer.calls.clear();
    m.holder->Draw(withFrame ? &part : nullptr);
    ExpectCalls(m.renderer.calls, want);
  }
}

TEST(MachineToolDraw, ToolAndWorkpieceGroupsFollowTheirChains) {
  FiveAxis m;
  ASSERT_NE(m.holder, nullptr);
  std::mt19937 rng(12);
  m.Pose(&rng);
  const CvFrame_t part = TurnedFrame(1.1, Vec3_t{-6, 8, 0.5});
  const double c[3] = {12, -3, 40};

  std::vector<RendererCall> tool = {Call('P', FrameMatrix(part)), Call('M', m.machineTransform)};
  for (const auto& axis : m.Chain(0)) tool.push_back(Call('M', JudgeAxisMatrix(*axis)));
  m.holder->PushToolTransform(&part);
  ExpectCalls(m.renderer.calls, tool);
  m.holder->PopToolTransform();
  EXPECT_EQ(m.renderer.Kinds().back(), 'p');

  m.renderer.calls.clear();
  const Xform_t g = FrameMatrix(m.machine->frame);
  std::vector<RendererCall> workpiece = {Call('P', Identity()), Call('M', Shift(c[0], c[1], c[2])), Call('M', g)};
  for (const auto& axis : m.Chain(1)) workpiece.push_back(Call('M', JudgeAxisMatrix(*axis)));
  workpiece.push_back(Call('M', RigidInverse(g)));
  workpiece.push_back(Call('M', FrameMatrix(part)));
  workpiece.push_back(Call('M', m.machineTransform));
  workpiece.push_back(Call('M', Shift(-c[0], -c[1], -c[2])));
  m.holder->PushWorkpieceTransform(&part, c);
  ExpectCalls(m.renderer.calls, workpiece);
  m.holder->PopWorkpieceTransform();
  EXPECT_EQ(m.renderer.Kinds(), std::string(workpiece.size(), 'M').replace(0, 1, "P") + "p");
}

// Where the workpiece group puts a point of the part: the group's product
// against the point carried step by step (back from c, through the machine
// transform and the part frame, into the machine record's frame, moved by
// the workpiece chain axis by axis, out of the record's frame, back to c).
TEST(MachineToolDraw, WorkpieceGroupCarriesAPartPointThroughThePosedChain) {
  FiveAxis m;
  ASSERT_NE(m.holder, nullptr);
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> coordinate(-200, 200);
  const MachineToolChain* chain = m.holder->GetModel()->FindWorkpieceChain();
  ASSERT_NE(chain, nullptr);
  const Xform_t g = FrameMatrix(m.machine->frame);
  for (int trial = 0; trial < 200; ++trial) {
    m.Pose(&rng);
    const CvFrame_t part = TurnedFrame(coordinate(rng) / 100, Vec3_t{coordinate(rng), coordinate(rng), 0});
    const double c[3] = {coordinate(rng), coordinate(rng), coordinate(rng)};
    const Vec3_t p{coordinate(rng), coordinate(rng), coordinate(rng)};
    m.renderer.calls.clear();
    m.holder->PushWorkpieceTransform(&part, c);
    const Vec3_t got = ApplyXform(Composed(m.renderer.calls), p);
    m.holder->PopWorkpieceTransform();

    Vec3_t q{p.x - c[0], p.y - c[1], p.z - c[2]};
    q = ApplyXform(m.machineTransform, q);
    q = ApplyXform(FrameMatrix(part), q);
    q = ApplyXform(RigidInverse(g), q);
    q = machine_model::JudgeMovePoint(*chain, q);
    q = ApplyXform(g, q);
    const Vec3_t want{q.x + c[0], q.y + c[1], q.z + c[2]};
    ASSERT_NEAR(got.x, want.x, 1e-9) << trial;
    ASSERT_NEAR(got.y, want.y, 1e-9) << trial;
    ASSERT_NEAR(got.z, want.z, 1e-9) << trial;
  }
}

// ---- Geometries, colours and switches -------------------------------------------------

// The geometries drawn, in order, by their names.
std::vector<std::string> DrawnNames(const RecordingMachineRenderer& r,
                                    const std::vector<std::shared_ptr<CMachineComponentGeometry>>& all) {
  std::vector<std::string> out;
  for (const RendererCall& c : r.calls) {
    if (c.kind != 'g') continue;
    for (const auto& g : all) {
      if (g->GetPartGeometry() == c.geometry) out.push_back(g->GetName());
    }
  }
  return out;
}

TEST(MachineToolDraw, OpaqueGeometriesGoFirstAndFailedMeshesNowhere) {
  MeshFolder meshes;
  const auto box = BoxFacets(0, 0, 0, 1, 1, 1);
  const std::vector<std::shared_ptr<CMachineComponentGeometry>> housing = {
      meshes.Geometry("half", box, 0.5),   meshes.Missing("lost"),           meshes.Geometry("solid", box, 1.0),
      meshes.Missing("lostThin", 0.3),     meshes.Geometry("thin", box, 0.25), meshes.Geometry("solid2", box, 1.0),
  };
  CMachineTool holder;
  for (const auto& g : housing) holder.AddHousingGeometry(g);
  RecordingMachineRenderer renderer;
  holder.SetRenderer(&renderer);
  holder.Draw(nullptr);
  EXPECT_EQ(DrawnNames(renderer, housing), (std::vector<std::string>{"solid", "solid2", "half", "thin"}));
  // Each geometry sends its own colour with its opacity as alpha first.
  EXPECT_EQ(renderer.Kinds(), "cPpPpPvgvgvgvgp");
  EXPECT_EQ(renderer.calls[10].colour[3], 0.5);
}

TEST(MachineToolDraw, ColourOverrideIsSentOnceBeforeTheAxisMatrix) {
  MeshFolder meshes;
  const auto box = BoxFacets(0, 0, 0, 1, 1, 1);
  CMachineTool holder;
  holder.AddAxis(machine_model::LinearAxis('X', 1, 0, 0), 0);
  holder.AddAxisGeometry(meshes.Geometry("a", box, 1.0, 0.9, 0.1, 0.1), 0);
  holder.AddAxisGeometry(meshes.Geometry("b", box, 1.0, 0.1, 0.9, 0.1), 0);
  holder.SetAxisColor('X', 0.2, 0.3, 0.4, 0.6);
  holder.HighlightAxis('X');
  holder.SetAxisValue('X', 5);
  RecordingMachineRenderer renderer;
  holder.SetRenderer(&renderer);
  holder.Draw(nullptr);
  // Chain 1 is empty; chain 0: the axis colour, its matrix, two geometries
  // without colours of their own.
  EXPECT_EQ(renderer.Kinds(), "cPpPvMggpPp");
  const RendererCall& colour = renderer.calls[4];
  EXPECT_EQ(colour.colour[0], 0.2);
  EXPECT_EQ(colour.colour[1], 0.3);
  EXPECT_EQ(colour.colour[2], 0.4);
  EXPECT_EQ(colour.colour[3], 0.6);
  ExpectMatrixNear(renderer.calls[5].matrix, Shift(5, 0, 0), "X");
}

TEST(MachineToolDraw, HiddenAxisTakesItsTransformAlong) {
  MeshFolder meshes;
  const auto box = BoxFacets(0, 0, 0, 1, 1, 1);
  CMachineTool holder;
  const char* letters = "XYZ";
  for (int i = 0; i < 3; ++i) {
    holder.AddAxis(machine_model::LinearAxis(letters[i], i == 0, i == 1, i == 2), 1);
    holder.AddAxisGeometry(meshes.Geometry(std::string(1, letters[i]), box), 1);
    holder.SetAxisValue(letters[i], 10.0 * (i + 1));
  }
  holder.SetDisplay('Y', false);
  RecordingMachineRenderer renderer;
  holder.SetRenderer(&renderer);
  holder.Draw(nullptr);
  ASSERT_EQ(renderer.Kinds(), "cPMvgMvgpPpPp");
  // At Z's geometry the group has moved by X and Z only.
  std::vector<RendererCall> upToZ(renderer.calls.begin(), renderer.calls.begin() + 8);
  ExpectMatrixNear(Composed(upToZ), Shift(10, 0, 30), "at Z");
}

TEST(MachineToolDraw, HousingSwitchAndHolderColour) {
  MeshFolder meshes;
  CMachineTool holder;
  holder.AddHousingGeometry(meshes.Geometry("base", BoxFacets(0, 0, 0, 1, 1, 1)));
  holder.AddAxis(machine_model::LinearAxis('X', 1, 0, 0), 0);
  holder.AddAxis(machine_model::LinearAxis('Y', 0, 1, 0), 1);
  RecordingMachineRenderer renderer;
  holder.SetRenderer(&renderer);
  struct Case {
    double alpha;
    double sent;
  };
  // An alpha that would hide the machine is sent as opaque.
  for (const Case& c : {Case{0, 1}, Case{1e-7, 1}, Case{1e-6, 1e-6}, Case{0.5, 0.5}}) {
    holder.SetHolderColor(0.2, 0.3, 0.4, c.alpha);
    renderer.calls.clear();
    holder.Draw(nullptr);
    ASSERT_EQ(renderer.Kinds(), "cPMpPMpPvgp") << c.alpha;
    EXPECT_EQ(renderer.calls[0].colour[0], 0.2);
    EXPECT_EQ(renderer.calls[0].colour[3], c.sent) << c.alpha;
  }
  // Housing off: no holder colour and no housing group, both chains still.
  holder.SetDisplay('m', false);
  renderer.calls.clear();
  holder.Draw(nullptr);
  EXPECT_EQ(renderer.Kinds(), "PMpPMp");
}

TEST(MachineToolDraw, ChainAloneOpensNoGroup) {
  CMachineTool holder;
  holder.AddAxis(machine_model::LinearAxis('X', 1, 0, 0), 0);
  holder.AddAxis(machine_model::RotaryAxis('C', 0, 0, 1), 0);
  RecordingMachineRenderer renderer;
  holder.SetRenderer(&renderer);
  holder.GetModel()->DrawChain(0);
  EXPECT_EQ(renderer.Kinds(), "MM");
  holder.GetModel()->DrawChain(2);
  EXPECT_EQ(renderer.Kinds(), "MM");
}

TEST(MachineToolDraw, NothingWithoutARendererAndNoStrayPops) {
  CMachineTool holder;
  holder.AddAxis(machine_model::LinearAxis('X', 1, 0, 0), 0);
  // No renderer: nothing happens, and a later renderer sees no pops owed.
  holder.Draw(nullptr);
  holder.PushToolTransform(nullptr);
  holder.PushWorkpieceTransform(nullptr, nullptr);
  EXPECT_EQ(holder.GetRenderer(), nullptr);
  RecordingMachineRenderer renderer;
  holder.SetRenderer(&renderer);
  holder.SetRenderer(nullptr);  // a null renderer is not taken
  EXPECT_EQ(holder.GetRenderer(), &renderer);
  holder.PopToolTransform();
  holder.PopWorkpieceTransform();
  EXPECT_EQ(renderer.Kinds(), "");
  // Pushes and pops pair by kind; extra pops send nothing.
  holder.PushToolTransform(nullptr);
  holder.PushWorkpieceTransform(nullptr, nullptr);
  holder.PopWorkpieceTransform();
  holder.PopWorkpieceTransform();
  holder.PopToolTransform();
  holder.PopToolTransform();
  const std::string kinds = renderer.Kinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'P'), 2);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'p'), 2);
  // A holder without a model takes no renderer and draws nothing.
  CMachineTool empty;
  empty.SetModel(nullptr);
  empty.SetRenderer(&renderer);
  EXPECT_EQ(empty.GetRenderer(), nullptr);
  empty.Draw(nullptr);
  empty.PushToolTransform(nullptr);
  empty.PopToolTransform();
  EXPECT_EQ(renderer.Kinds(), kinds);
}

// ---- The OpenGL members -----------------------------------------------------------------

std::string gForwarded;

const MachineToolGlHooks_t kForwarding = {
    [](const CMachineToolAxis* a) { gForwarded += std::string("axis ") + a->GetLetter() + ";"; },
    [](const CMachineToolAxis* a) { gForwarded += std::string("apply ") + a->GetLetter() + ";"; },
    [](const CMachineComponentGeometry* g) { gForwarded += "geometry " + g->GetName() + ";"; },
    nullptr,
};

TEST(MachineToolDraw, OpenGlMembersForwardOnlyWhileATableIsInstalled) {
  CMachineToolAxis axis;
  axis.SetLetter('B');
  CMachineComponentGeometry geometry;
  geometry.SetName("head");
  gForwarded.clear();
  MachineToolSetGlHooks(nullptr);
  axis.DrawGL();
  axis.ApplyGL();
  geometry.DrawGL();
  EXPECT_EQ(gForwarded, "");
  MachineToolSetGlHooks(&kForwarding);
  EXPECT_EQ(MachineToolGetGlHooks(), &kForwarding);
  axis.DrawGL();
  axis.ApplyGL();
  geometry.DrawGL();
  MachineToolSetGlHooks(nullptr);
  EXPECT_EQ(gForwarded, "axis B;apply B;geometry head;");
}

}  // namespace
