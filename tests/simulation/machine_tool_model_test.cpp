// The machine-tool model: rotary selection and configuration over the
// arrangements machines have, the travel box, the workpiece frame and
// direction, the mount matrices, lookups by index and letter, unit scaling
// of the whole model, copies that share their axes, the letter table, and
// the pose of random axis values judged point by point without the
// kernel's transform code.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "base/box.h"
#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "tests/support/machine_tool_models.h"

namespace {

using machine_model::JudgeMovePoint;
using machine_model::LinearAxis;
using machine_model::ModelFromChains;
using machine_model::Mount;
using machine_model::RotaryAxis;
using machine_model::Translation;

// A null axis reads as '-', so the expectation tables can say "no axis" in a char. It differs from
// the '0' that mounts and axes without a type answer with.
char LetterOf(const CMachineToolAxis* axis) { return axis == nullptr ? '-' : axis->GetLetter(); }

// Chains as machine_model::AddChain reads them: X Y Z linear, A B C rotary,
// '+' the tool-holder mount, '*' the workpiece mount.
TEST(MachineToolModel, RotarySelectionAndConfigurationByArrangement) {
  // The meaning of configuration depends on how many rotaries are found. With two, 0 is both at
  // the tool, 1 both at the workpiece and 2 one at each; with one, 1 is at the tool and 0 at the
  // workpiece. Without a rotary it is 0.
  struct Case {
    const char* name;
    const char* chain0;
    const char* chain1;
    int32_t configuration;
    char rotary1, rotary2, lastToolRotary;
  };
  // In a mixed machine the table rotary comes first and the head rotary second, whichever chain is
  // listed first: "XZB+" with "YC*" and the same chains swapped both give C, then B.
  const Case cases[] = {
      {"head-head", "XZAC+", "Y*", 0, 'A', 'C', 'C'},
      {"table-table", "XZ+", "YAC*", 1, 'A', 'C', '-'},
      {"head and table, head listed first", "XZB+", "YC*", 2, 'C', 'B', 'B'},
      {"head and table, table in chain 0", "YC*", "XZB+", 2, 'C', 'B', 'B'},
      {"one rotary at the tool", "XZB+", "Y*", 1, 'B', '-', 'B'},
      {"one rotary at the workpiece", "XZ+", "YA*", 0, 'A', '-', '-'},
      {"no rotary", "XZ+", "Y*", 0, '-', '-', '-'},
      {"no mounts", "XZB", "YC", 0, 'B', 'C', '-'},
      {"both mounts in chain 1", "XYZ", "A+C*", 1, 'A', 'C', 'C'},
      {"table rotary behind the workpiece mount", "XZB+", "Y*C", 1, 'B', 'C', 'B'},
      // Chain 0 is read up to its first mount only.
      {"second mount of chain 0 not read", "*B+", "XYZ", 0, 'B', '-', 'B'},
      {"empty chains", "", "", 0, '-', '-', '-'},
  };
  for (const Case& c : cases) {
    auto model = ModelFromChains(c.chain0, c.chain1);
    EXPECT_EQ(model->GetConfiguration(), c.configuration) << c.name;
    EXPECT_EQ(LetterOf(model->GetRotaryAxis(1)), c.rotary1) << c.name;
    EXPECT_EQ(LetterOf(model->GetRotaryAxis(2)), c.rotary2) << c.name;
    EXPECT_EQ(LetterOf(model->FindLastToolRotary()), c.lastToolRotary) << c.name;
    // Rotary axes are numbered from 1 to 2; numbers outside that range answer null, even for
    // machines that have two rotaries.
    for (int n : {0, 3, -1}) EXPECT_EQ(model->GetRotaryAxis(n), nullptr) << c.name << ", n " << n;
  }
}

TEST(MachineToolModel, ChainsOfToolAndWorkpieceAndCountsOfAxes) {
  // The two mounts sit in the chains as axes but do not move, so X, Z, B, Y and C make five.
  auto model = ModelFromChains("XZB+", "YC*");
  ASSERT_NE(model->FindToolChain(), nullptr);
  EXPECT_EQ(model->FindToolChain(), model->GetChain(0));
  EXPECT_EQ(model->FindWorkpieceChain(), model->GetChain(1));
  EXPECT_EQ(model->GetChain(2), nullptr);
  EXPECT_EQ(model->GetChain(-1), nullptr);
  EXPECT_EQ(model->CountMovingAxes(), 5);

  // Axes of no type are neither counted nor moving; indices run over
  // chain 0, then chain 1, from 1.
  model->AddAxis(std::make_shared<CMachineToolAxis>(), 1);
  EXPECT_EQ(model->CountMovingAxes(), 5);
  // Mounts take an index of their own. Index 4 is the tool-holder mount, 7 the workpiece mount and
  // 8 the axis without a type just added, which is why three entries read '0'.
  const char order[] = {'X', 'Z', 'B', '0', 'Y', 'C', '0', '0'};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(LetterOf(model->GetAxisByIndex(n)), order[n - 1]) << n;
  // Index 9 is one past the end. The null there is what lets callers walk the axes by counting up
  // until no axis comes back.
  for (int n : {0, -1, 9, 1 << 30}) EXPECT_EQ(model->GetAxisByIndex(n), nullptr) << n;

  // Without mounts there is no tool chain.
  auto bare = ModelFromChains("XYZ", "C");
  EXPECT_EQ(bare->FindToolChain(), nullptr);
  EXPECT_EQ(bare->FindWorkpieceChain(), nullptr);
  EXPECT_EQ(bare->FindLastToolRotary(), nullptr);

  // Only sides 0 and 1 and real axes are added.
  CMachineToolModel empty;
  // Sides 2 and -1 and a null axis are dropped without an error, so a caller learns of it only by
  // looking the axis up.
  empty.AddAxis(LinearAxis('X', 1, 0, 0), 2);
  empty.AddAxis(LinearAxis('X', 1, 0, 0), -1);
  empty.AddAxis(nullptr, 0);
  EXPECT_EQ(empty.GetAxisByIndex(1), nullptr);
  EXPECT_EQ(empty.CountMovingAxes(), 0);
}

TEST(MachineToolModel, FindAxisByLetterTakesTheLastMatchAndCaseMatters) {
  CMachineToolModel model;
  auto x0 = LinearAxis('X', 1, 0, 0, -5, 5);
  auto x1 = LinearAxis('X', 1, 0, 0, -7, 8);
  // x1 is added first, but to chain 1, and x0 later to chain 0. The lookup still finds x1, so
  // "last" goes by chain order and not by the order of adding.
  model.AddAxis(x1, 1);
  model.AddAxis(x0, 0);
  EXPECT_EQ(model.FindAxisByLetter('X'), x1.get());
  EXPECT_EQ(model.FindAxisByLetter('x'), nullptr);
  EXPECT_EQ(model.FindAxisByLetter('Q'), nullptr);

  Box_t box;
  // X takes the limits -7 to 8 of the axis that the letter lookup finds, not the union with -5 to
  // 5. Y and Z have no axis here and keep the default of -1000 to 1000.
  EXPECT_TRUE(model.GetTravelBox(&box));
  EXPECT_EQ(box.min[0], -7);
  EXPECT_EQ(box.max[0], 8);
  EXPECT_EQ(box.min[1], -1000);
  EXPECT_EQ(box.max[2], 1000);
}

TEST(MachineToolModel, TravelBoxWithoutLinearAxesIsTheDefault) {
  auto model = ModelFromChains("ABC", "");
  // The limits -1 to 1 of this lower-case axis must not show up in the box, because letters are
  // matched by case here as well.
  model->AddAxis(LinearAxis('x', 1, 0, 0, -1, 1), 0);
  Box_t box;
  EXPECT_TRUE(model->GetTravelBox(&box));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(box.min[k], -1000);
    EXPECT_EQ(box.max[k], 1000);
  }
  // Axes from the chain helper carry limits of -500 to 500, so the untouched X and Y differ from
  // the default of 1000 and prove that their axes were read.
  auto full = ModelFromChains("XZ", "Y");
  full->FindAxisByLetter('Z')->SetMinimum(-400);
  full->FindAxisByLetter('Z')->SetMaximum(25);
  EXPECT_TRUE(full->GetTravelBox(&box));
  EXPECT_EQ(box.min[0], -500);
  EXPECT_EQ(box.max[1], 500);
  EXPECT_EQ(box.min[2], -400);
  EXPECT_EQ(box.max[2], 25);
}

TEST(MachineToolModel, WorkpieceFrameIsTheWorkpieceChainPosed) {
  CMachineToolModel model;
  auto y = LinearAxis('Y', 0, 1, 0);
  auto c = RotaryAxis('C', 0, 0, 1, Vec3_t{1, 0, 0});
  Xform_t stored;
  XformRotation(1, 0, 0, 90, &stored);
  model.AddAxis(LinearAxis('X', 1, 0, 0), 0);
  model.AddAxis(Mount(true, Translation(0, 0, 100)), 0);
  model.AddAxis(y, 1);
  model.AddAxis(c, 1);
  model.AddAxis(Mount(false, stored), 1);
  // Both axes are moved off zero so that the order matters: the turn about the pivot of C has to
  // be applied before the shift along Y.
  y->SetCurrentValue(3);
  c->SetCurrentValue(90);

  // The origin turns about (1, 0, 0) to (1, -1, 0) and moves up Y by 3;
  // X turns into Y and Y into -X; the stored matrix of the mount is not
  // applied.
  CvFrame_t frame;
  model.GetWorkpieceFrame(&frame);
  // The first three numbers are the origin, then come the frame's X, Y and Z directions, three
  // numbers each: (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
  const double want[12] = {1, 2, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1};
  const double got[12] = {frame.origin.x, frame.origin.y, frame.origin.z, frame.axes.m[0], frame.axes.m[1],
                          frame.axes.m[2], frame.axes.m[3], frame.axes.m[4], frame.axes.m[5], frame.axes.m[6],
                          frame.axes.m[7], frame.axes.m[8]};
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << k;

  // The direction is the image of Z in the mount's stored matrix.
  Vec3_t dir;
  model.GetWorkpieceDirection(&dir);
  EXPECT_NEAR(dir.x, 0, 1e-15);
  EXPECT_NEAR(dir.y, -1, 1e-15);
  EXPECT_NEAR(dir.z, 0, 1e-15);
  // Only the workpiece chain is searched, and by exact case: C is on it, 'c' matches nothing, and
  // X belongs to the tool chain.
  EXPECT_EQ(model.HasWorkpieceAxis('C'), 1);
  EXPECT_EQ(model.HasWorkpieceAxis('c'), 0);
  EXPECT_EQ(model.HasWorkpieceAxis('X'), 0);

  Xform_t holder, workpiece;
  model.GetToolHolderMatrix(&holder);
  model.GetWorkpieceMatrix(&workpiece);
  // Elements 12 to 14 of a matrix hold its translation, so m[14] is the mount's height of 100.
  EXPECT_EQ(holder.m[14], 100);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(workpiece.m[k], stored.m[k]) << k;

  // An axis behind the mount makes the direction (0, 0, 1) again.
  model.AddAxis(RotaryAxis('A', 1, 0, 0), 1);
  model.GetWorkpieceDirection(&dir);
  EXPECT_EQ(dir.z, 1);
}

TEST(MachineToolModel, WithoutMountsTheDefaultsStand) {
  auto model = ModelFromChains("XZB", "YC");
  // C is turned to 30 degrees so that a frame which followed the chain in spite of the missing
  // mount would show cos 30 = 0.866 in place of 1.
  model->FindAxisByLetter('C')->SetCurrentValue(30);
  CvFrame_t frame;
  model->GetWorkpieceFrame(&frame);
  EXPECT_EQ(frame.origin.x, 0);
  EXPECT_EQ(frame.axes.m[0], 1);
  EXPECT_EQ(frame.axes.m[4], 1);
  EXPECT_EQ(frame.axes.m[1], 0);
  // The nines show that the direction is written even without a mount. The matrix getters below
  // behave differently and leave their output as it was.
  Vec3_t dir{9, 9, 9};
  model->GetWorkpieceDirection(&dir);
  EXPECT_EQ(dir.x, 0);
  EXPECT_EQ(dir.z, 1);
  // One matrix goes through both getters and must come back with its 4. Callers therefore have to
  // initialise the matrix before they ask a model that may lack mounts.
  Xform_t untouched = Translation(4, 5, 6);
  model->GetToolHolderMatrix(&untouched);
  model->GetWorkpieceMatrix(&untouched);
  EXPECT_EQ(untouched.m[12], 4);
  EXPECT_EQ(model->HasWorkpieceAxis('C'), 0);

  // The tool-holder matrix is the stored matrix of the tool chain's mount.
  auto plainFixed = ModelFromChains("X+", "");
  Xform_t got = Translation(1, 1, 1);
  plainFixed->GetToolHolderMatrix(&got);
  EXPECT_EQ(got.m[14], 250);
}

TEST(MachineToolModel, ScalingConvertsTheWholeModelButNotTheMachineTransform) {
  auto model = ModelFromChains("XZB+", "YC*");
  Xform_t transform = Translation(5, 6, 7);
  model->SetMachineTransform(transform);
  // The pointers stay valid through the scaling, because the axes are changed in place and not
  // replaced.
  CMachineToolAxis* x = model->FindAxisByLetter('X');
  CMachineToolAxis* b = model->FindAxisByLetter('B');
  x->SetCurrentValue(2);
  b->SetCurrentValue(30);
  // From inches to millimetres: the limit of 500 becomes 12700 and the position 2 becomes 50.8.
  model->Scale(25.4);
  EXPECT_EQ(x->GetMaximum(), 500 * 25.4);
  EXPECT_EQ(x->GetMinimum(), -500 * 25.4);
  EXPECT_EQ(x->GetCurrentValue(), 2 * 25.4);
  // A rotary axis keeps its value and limits, which are angles, while its pivot is a length and
  // goes from 150 to 3810.
  EXPECT_EQ(b->GetCurrentValue(), 30);
  EXPECT_EQ(b->GetMaximum(), 360);
  EXPECT_EQ(b->GetPivotZ(), 150 * 25.4);
  Xform_t holder;
  model->GetToolHolderMatrix(&holder);
  EXPECT_EQ(holder.m[14], 250 * 25.4);
  Xform_t workpiece;
  model->GetWorkpieceMatrix(&workpiece);
  EXPECT_EQ(workpiece.m[12], 5 * 25.4);
  EXPECT_EQ(model->GetMachineTransform().m[12], 5);
  EXPECT_EQ(model->GetMachineTransform().m[14], 7);

  // Zero, negative, NaN and infinite factors are ignored. Any of them applied would destroy the
  // lengths for good, since no unscaled values are held beside them here.
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) model->Scale(bad);
  EXPECT_EQ(x->GetMaximum(), 500 * 25.4);
  EXPECT_EQ(b->GetPivotZ(), 150 * 25.4);
}

TEST(MachineToolModel, CopiesShareAxesAndOutliveTheirSource) {
  auto source = ModelFromChains("XZB+", "YC*");
  int ownerTag = 0, rendererTag = 0;
  // The addresses of two local integers serve as distinct non-null pointers. The test only
  // compares them; there is no object of those types behind them.
  auto* owner = reinterpret_cast<CMachineTool*>(&ownerTag);
  auto* renderer = reinterpret_cast<CMachineToolRenderer*>(&rendererTag);
  source->SetOwner(owner);
  source->SetRenderer(renderer);
  source->SetHousingDisplay(false);
  source->SetFolder("/m/");
  source->AddHousingGeometry(std::make_shared<CMachineComponentGeometry>());

  // The copy takes over the housing switch, folder and housing geometries but starts without owner
  // and renderer, which stay tied to the source model.
  CMachineToolModel copy(*source);
  EXPECT_EQ(copy.GetOwner(), nullptr);
  EXPECT_EQ(copy.GetRenderer(), nullptr);
  EXPECT_FALSE(copy.GetHousingDisplay());
  EXPECT_EQ(copy.GetFolder(), "/m/");
  EXPECT_EQ(copy.GetHousing().size(), 1u);
  EXPECT_EQ(copy.FindAxisByLetter('C'), source->FindAxisByLetter('C'));

  // Moving an axis through the source moves it in the copy.
  source->FindAxisByLetter('C')->SetCurrentValue(90);
  source->FindAxisByLetter('Y')->SetCurrentValue(12);
  CvFrame_t a, b;
  source->GetWorkpieceFrame(&a);
  copy.GetWorkpieceFrame(&b);
  EXPECT_EQ(a.origin.y, b.origin.y);
  EXPECT_EQ(a.axes.m[1], b.axes.m[1]);

  // An assignment keeps the target's owner and renderer.
  CMachineToolModel assigned;
  assigned.SetOwner(owner);
  assigned.SetRenderer(renderer);
  assigned = copy;
  EXPECT_EQ(assigned.GetOwner(), owner);
  EXPECT_EQ(assigned.GetRenderer(), renderer);
  // Index 4 is the tool-holder mount, so mounts are shared in the same way as moving axes.
  EXPECT_EQ(assigned.GetAxisByIndex(4), copy.GetAxisByIndex(4));
  const CMachineToolModel& itself = assigned;
  // Assigning a model to itself must not clear its chains before reading them; X, Z, B, Y and C
  // are still counted afterwards.
  assigned = itself;
  EXPECT_EQ(assigned.CountMovingAxes(), 5);

  // The source gone, the copy still reaches every axis and geometry.
  source.reset();
  CMachineToolAxis* c = copy.FindAxisByLetter('C');
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCurrentValue(), 90);
  copy.Scale(25.4);
  copy.SetFolder("/n/");
  copy.ReloadMeshes();
  EXPECT_EQ(copy.GetHousing()[0]->GetFolder(), "/n/");
  EXPECT_EQ(copy.GetConfiguration(), 2);
  // Scaling the copy also changed the axes of the assigned model: Y went from 12 to 304.8. Models
  // that share axes must be scaled through one of them only, or the factor is applied twice.
  EXPECT_EQ(assigned.FindAxisByLetter('Y')->GetCurrentValue(), 12 * 25.4);
}

TEST(MachineToolModel, GeometriesReachTheirAxesAndTakeTheFolderAndHousingColour) {
  CMachineToolModel model;
  auto housing = std::make_shared<CMachineComponentGeometry>();
  auto onX = std::make_shared<CMachineComponentGeometry>();
  auto onC = std::make_shared<CMachineComponentGeometry>();
  auto lost = std::make_shared<CMachineComponentGeometry>();
  model.AddAxisGeometry(lost, 0);  // chain 0 is still empty
  model.AddHousingGeometry(housing);
  model.AddHousingGeometry(nullptr);
  model.AddAxis(LinearAxis('X', 1, 0, 0), 0);
  model.AddAxis(RotaryAxis('C', 0, 0, 1), 1);
  model.AddAxisGeometry(onX, 0);
  model.AddAxisGeometry(onC, 1);
  // Side 2 has no chain, so this second attempt is dropped like the first one made while chain 0
  // was empty.
  model.AddAxisGeometry(lost, 2);
  EXPECT_EQ(model.GetHousing().size(), 1u);
  ASSERT_EQ(model.FindAxisByLetter('X')->GetGeometries().size(), 1u);
  EXPECT_EQ(model.FindAxisByLetter('X')->GetGeometries()[0], onX);
  EXPECT_EQ(model.FindAxisByLetter('C')->GetGeometries()[0], onC);

  // One call hands the folder to the housing, to the axes and to the geometries attached to the
  // axes.
  model.SetFolder("/machines/Mill5/");
  for (const auto* g : {housing.get(), onX.get(), onC.get()}) EXPECT_EQ(g->GetFolder(), "/machines/Mill5/");
  EXPECT_EQ(model.FindAxisByLetter('C')->GetFolder(), "/machines/Mill5/");
  EXPECT_EQ(lost->GetFolder(), "");

  // Housing colour: components within 0..1; opacity only for
  // 1e-6 <= alpha < 0.999999.
  struct Step {
    double r, g, b, a;
    double wantR, wantG, wantB, wantOpacity;
  };
  // The steps build on one another. Step two has three components out of range and keeps the
  // colour of step one, yet takes the alpha of 0.5. Steps three and four fall outside the alpha
  // range and keep that 0.5, and the last sits exactly on the lower bound and is taken.
  const Step steps[] = {
      {0.2, 0.3, 0.4, 1.0, 0.2, 0.3, 0.4, 1.0},
      {1.2, -0.1, std::nan(""), 0.5, 0.2, 0.3, 0.4, 0.5},
      {0.1, 0.1, 0.1, 0.9999995, 0.1, 0.1, 0.1, 0.5},
      {0.1, 0.1, 0.1, 5e-7, 0.1, 0.1, 0.1, 0.5},
      {0.1, 0.1, 0.1, 1e-6, 0.1, 0.1, 0.1, 1e-6},
  };
  for (const Step& s : steps) {
    model.SetHousingColor(s.r, s.g, s.b, s.a);
    double r, g, b;
    housing->GetColor(&r, &g, &b);
    EXPECT_EQ(r, s.wantR);
    EXPECT_EQ(g, s.wantG);
    EXPECT_EQ(b, s.wantB);
    EXPECT_EQ(housing->GetOpacity(), s.wantOpacity) << "alpha " << s.a;
  }
  // The housing colour stays with the housing; the geometry attached to X keeps full opacity.
  EXPECT_EQ(onX->GetOpacity(), 1.0);
}

TEST(MachineToolModel, LetterTableFindsEitherCaseAndHighlightsOneAxis) {
  auto x = LinearAxis('X', 1, 0, 0);
  auto c = RotaryAxis('C', 0, 0, 1);
  auto geometry = std::make_shared<CMachineComponentGeometry>();
  c->AddGeometry(geometry);
  CMachineAxisTable table;
  // An axis can be stored and found under either case. '0' and 'm' are no letters of the table, so
  // those two calls store nothing, although x itself is a real axis.
  table.Set('X', x);
  table.Set('c', c);
  table.Set('0', Mount(true, Translation(0, 0, 1)));
  table.Set('m', x);
  EXPECT_EQ(table.Get('x'), x.get());
  EXPECT_EQ(table.Get('X'), x.get());
  EXPECT_EQ(table.Get('C'), c.get());
  for (char none : {'Y', 'a', '0', 'm', 'M', '\0'}) EXPECT_EQ(table.Get(none), nullptr) << none;

  table.Highlight('x');
  EXPECT_TRUE(x->GetColorOverride());
  // At most one axis is highlighted at a time: highlighting C first takes the highlight off X. An
  // unknown letter such as 'q' therefore just clears it.
  table.Highlight('C');
  EXPECT_FALSE(x->GetColorOverride());
  EXPECT_TRUE(c->GetColorOverride());
  EXPECT_TRUE(geometry->GetUseParentColor());
  table.Highlight('q');
  EXPECT_FALSE(c->GetColorOverride());
  table.Highlight('c');
  table.ClearHighlight('C');
  EXPECT_FALSE(c->GetColorOverride());
  EXPECT_FALSE(geometry->GetUseParentColor());

  // Copies share the axes; an assignment keeps the target's owner.
  int tag = 0;
  auto* owner = reinterpret_cast<CMachineTool*>(&tag);
  table.SetOwner(owner);
  CMachineAxisTable copy(table);
  EXPECT_EQ(copy.GetOwner(), nullptr);
  EXPECT_EQ(copy.Get('C'), c.get());
  CMachineAxisTable assigned;
  assigned.SetOwner(owner);
  assigned = copy;
  EXPECT_EQ(assigned.GetOwner(), owner);
  // With the test's own pointers gone and the first table emptied, the axes live on only through
  // the tables copied from it.
  x.reset();
  c.reset();
  table = CMachineAxisTable();
  ASSERT_NE(assigned.Get('X'), nullptr);
  EXPECT_EQ(assigned.Get('X')->GetLetter(), 'X');
}

// Random poses of a six-axis machine whose rotary axes turn about pivots
// off the origin, one of them about a slanted direction: each chain's
// product of axis matrices takes points where the judge, moving the point
// axis by axis, takes them.
TEST(MachineToolModel, PosedChainsMovePointsAsTheAxesDo) {
  // Chain 1 ends up as Y, C, mount, A, mount. The whole chain is multiplied, including the mounts'
  // translations and the axis behind the first mount.
  auto model = ModelFromChains("XZB+", "YC*");
  auto slanted = RotaryAxis('A', 0, 1, 1, Vec3_t{3, -4, 20});
  model->AddAxis(slanted, 1);
  model->AddAxis(Mount(false, Translation(1, 2, 3)), 1);
  model->FindAxisByLetter('Z')->SetHomeValue(-25);

  // The fixed seed repeats the same poses in each run, so a pose number in a failure message can
  // be reproduced.
  std::mt19937 rng(1877);
  std::uniform_real_distribution<double> length(-400, 400);
  std::uniform_real_distribution<double> angle(-360, 360);
  for (int pose = 0; pose < 300; ++pose) {
    // The walk ends at the first null axis, which relies on indices without gaps. Mounts match
    // neither type and keep their place.
    for (int n = 1; CMachineToolAxis* axis = model->GetAxisByIndex(n); ++n) {
      if (axis->GetType() == MACHINETOOL_AXIS_LINEAR) axis->SetCurrentValue(length(rng));
      if (axis->GetType() == MACHINETOOL_AXIS_ROTARY) axis->SetCurrentValue(angle(rng));
    }
    for (const MachineToolChain* chain : {model->FindToolChain(), model->FindWorkpieceChain()}) {
      ASSERT_NE(chain, nullptr);
      Xform_t M;
      XformSetIdentity(&M);
      // The matrices are accumulated in chain order. Rotations about different pivots do not
      // commute, so another order would give another pose.
      for (const auto& axis : *chain) axis->Accumulate(&M);
      // The point is drawn once into variables because the matrix and the judge must both move the
      // same one.
      const double px = length(rng);
      const double py = length(rng);
      const double pz = length(rng);
      const Vec3_t got = machine_model::ApplyXform(M, Vec3_t{px, py, pz});
      const Vec3_t want = JudgeMovePoint(*chain, Vec3_t{px, py, pz});
      EXPECT_NEAR(got.x, want.x, 1e-9) << "pose " << pose;
      EXPECT_NEAR(got.y, want.y, 1e-9) << "pose " << pose;
      EXPECT_NEAR(got.z, want.z, 1e-9) << "pose " << pose;
    }
  }
}

}  // namespace
