// The machine-tool holder: loading definitions written by the test (units,
// paths, kinds derived for the machine record, missing meshes, files that
// are no definition), the letter operations, the archive reference and its
// damaged forms, and the machine record's copy and free of its holder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/error.h"
#include "base/stream.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolHolder.h"
#include "simulation/MachineToolLoad.h"
#include "tests/support/machine_definition_text.h"
#include "tests/support/machine_folder.h"
#include "tests/support/machine_kinematics.h"
#include "tests/support/memory_archive.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"
#include "tools/Machine.h"
#include "tools/MachineMotion.h"

namespace {

using machine_model::DefinitionText;
using machine_model::MachineFolder;
using machine_model::NewMachine;
using machine_model::Wide;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// Head B on chain 0 (the tool side), table C on chain 1.
const char* const kHead = "XYZB+";
// Together the two chains have five moving axes. B turns about Y with its pivot at Z 150 in file
// units, a number that many checks below use.
const char* const kTable = "C*";

// The units argument asks for metric with 1 and inch with 0, and -1 keeps the file's own. An inch
// file asked for as metric has its lengths multiplied by 25.4, so the pivot at 150 moves to 3810;
// a metric file asked for as inch has them divided. The value 7 leaves a metric file unchanged.
TEST(MachineToolHolder, LoadConvertsUnitsOnlyWhenAsked) {
  struct Case {
    const char* fileUnits;
    int32_t units;
    double factor;
    // What GetUnits reports after the load, which is the unit the lengths are in by then: 1 for
    // metric, 0 for inch.
    int32_t mode;
  };
  const std::vector<Case> cases = {
      {"inch", 1, 25.4, 1}, {"inch", 0, 1, 0}, {"inch", -1, 1, 0}, {"metric", 0, 1 / 25.4, 0}, {"metric", 7, 1, 1},
  };
  for (const Case& c : cases) {
    MachineFolder m("Mill5", DefinitionText(kHead, kTable, c.fileUnits));
    MachinePtr machine = NewMachine();
    ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"Mill5/", c.units), ERR_OK) << c.fileUnits << c.units;
    CMachineTool* holder = machine->machineTool;
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetOwner(), machine.get());
    EXPECT_EQ(holder->GetUnits(), c.mode);
    EXPECT_NEAR(holder->GetAxis('B')->GetPivotZ(), 150 * c.factor, 1e-9);
    EXPECT_NEAR(holder->GetAxis('X')->GetMaximum(), 500 * c.factor, 1e-9);
    EXPECT_EQ(holder->GetAxis('B')->GetMaximum(), 360);  // degrees stay
    // The box starts inside out, with its minimum above its maximum, so a GetBox that widens what
    // it is given takes both ends from the machine.
    Box_t box{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
    holder->GetBox(&box);
    // The geometry is scaled along with the axes: a top at 30 in an inch file ends at 762 in
    // metric.
    EXPECT_NEAR(box.max[2], 30 * c.factor, 1e-5);
    EXPECT_NEAR(machine->gaugeLength, 150 * c.factor, 1e-9);
  }
}

// The kind follows the number of moving axes over both chains. Three, four and five give their own
// kinds, and the six of the last row, Y, Z, B, X, A and C, come out as MACHINE_3AXIS.
TEST(MachineToolHolder, AttachDerivesTheRecordByMovingAxes) {
  struct Case {
    const char* chain0;
    const char* chain1;
    int32_t kind;
  };
  const std::vector<Case> cases = {
      {"YZ+", "X*", MACHINE_3AXIS}, {"YZ+", "XA*", MACHINE_4AXIS}, {kHead, kTable, MACHINE_5AXIS},
      {"YZB+", "XAC*", MACHINE_3AXIS},
  };
  for (const Case& c : cases) {
    MachineFolder m("M", DefinitionText(c.chain0, c.chain1, "metric"));
    MachinePtr machine = NewMachine();
    // Odd values mark the fields beforehand, so the checks can tell that a 3-axis result leaves
    // them alone and that the other kinds overwrite them.
    machine->axis1Direction = Vec3_t{7, 7, 7};
    machine->axis1MinDeg = -7;
    machine->configuration = 77;
    ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"M/", -1), ERR_OK);
    EXPECT_EQ(machine->kind, c.kind) << c.chain0 << "|" << c.chain1;
    if (c.kind == MACHINE_3AXIS) {
      EXPECT_EQ(machine->axis1Direction.x, 7);
      EXPECT_EQ(machine->axis1MinDeg, -7);
      EXPECT_EQ(machine->configuration, 77);
      continue;
    }
    // The record's fields are copies of the model's rotary axes, so they are compared with the
    // axis itself before the fixed numbers below.
    const CMachineToolAxis* first = machine->machineTool->GetModel()->GetRotaryAxis(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(machine->axis1Direction.x, first->GetDirectionX());
    EXPECT_EQ(machine->axis1Direction.z, first->GetDirectionZ());
    EXPECT_EQ(machine->axis1Centre.z, first->GetPivotZ());
    EXPECT_EQ(machine->axis1MinDeg, -360);
    EXPECT_EQ(machine->axis1MaxDeg, 360);
    EXPECT_EQ(machine->configuration, machine->machineTool->GetConfiguration());
    if (c.kind == MACHINE_4AXIS) {
      EXPECT_EQ(machine->axis1Direction.x, 1);  // A about X on the table side
      EXPECT_EQ(machine->configuration, MACHINE_CONFIG_TABLE);
    } else {
      // With one rotary axis on each side, the table's counts as the first and the head's as the
      // second, although the head sits on chain 0.
      EXPECT_EQ(machine->configuration, MACHINE_CONFIG_TABLE_HEAD);
      EXPECT_EQ(machine->axis1Direction.z, 1);  // the table's C first
      EXPECT_EQ(machine->axis2Direction.y, 1);  // then the head's B
      EXPECT_EQ(machine->gaugeLength, 150);
    }
  }
}

// The name may end in a slash, a backslash or neither. The definition's path is the folder, the
// name, the name again without its separator, and .xml, so the separator decides whether the file
// lies in a subfolder.
TEST(MachineToolHolder, NamesPathsAndSeparators) {
  const std::string text = DefinitionText(kHead, kTable, "metric");
  {
    MachineFolder m("Mill5", text);
    MachinePtr machine = NewMachine();
    ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"Mill5/", -1), ERR_OK);
    EXPECT_EQ(machine->machineTool->GetName(), u"Mill5");
    // The meshes are found under folder + name.
    EXPECT_NE((*machine->machineTool->GetHousingGeometries())[0]->GetPartGeometry(), nullptr);
    MachinePtr back = NewMachine();
    ASSERT_EQ(MachineToolLoad(back.get(), m.folder, u"Mill5\\", -1), ERR_OK);
    EXPECT_EQ(back->machineTool->GetName(), u"Mill5");
  }
  {
    // Without a separator the two names run together: Mill5 leads to the file Mill5Mill5.xml
    // directly in the folder.
    ScratchDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.file("Mill5Mill5.xml"), text));
    MachinePtr machine = NewMachine();
    ASSERT_EQ(MachineToolLoad(machine.get(), Wide(dir.path() + "/"), u"Mill5", -1), ERR_OK);
    EXPECT_EQ(machine->machineTool->GetName(), u"Mill5");
  }
  EXPECT_EQ(MachineToolDefinitionPath(u"/m/", u"Mill5/"), u"/m/Mill5/Mill5.xml");
  // The bound is on the file system's bytes: 2100 units of two UTF-8 bytes.
  EXPECT_EQ(MachineToolDefinitionPath(std::u16string(2100, u'\u00e9'), u"b"), u"");
  // N units of folder, "a" twice and ".xml": 4096 bytes still open.
  EXPECT_NE(MachineToolDefinitionPath(std::u16string(4090, u'a'), u"a"), u"");
  // One unit more makes 4091 + 1 + 1 + 4 = 4097 bytes, and the empty path marks the refusal.
  EXPECT_EQ(MachineToolDefinitionPath(std::u16string(4091, u'a'), u"a"), u"");
}

// A load has to succeed before the record changes. After each failure the record points to the
// same holder as before, with its kind, units and pivot untouched.
TEST(MachineToolHolder, FailedLoadsLeaveTheRecordsHolder) {
  MachineFolder good("Good", DefinitionText(kHead, kTable, "metric"));
  MachineFolder bad("Bad", "<machine_definition><axis id=\"X\">");
  MachineFolder empty("Empty", "");
  MachinePtr machine = NewMachine();
  ASSERT_EQ(MachineToolLoad(machine.get(), good.folder, u"Good/", -1), ERR_OK);
  CMachineTool* before = machine->machineTool;
  // The rows fail for different reasons: a document that is not closed, an empty one, a file that
  // does not exist and a folder too long for a path.
  const std::vector<std::pair<std::u16string, std::u16string>> failing = {
      {bad.folder, u"Bad/"},
      {empty.folder, u"Empty/"},
      {good.folder, u"Missing/"},
      {std::u16string(5047, u'f'), u"Good/"},
  };
  for (const auto& [folder, name] : failing) {
    EXPECT_EQ(MachineToolLoad(machine.get(), folder, name, 1), ERR_FAILED);
    EXPECT_EQ(machine->machineTool, before);
    EXPECT_EQ(machine->kind, MACHINE_5AXIS);
    EXPECT_EQ(before->GetUnits(), 1);
    EXPECT_EQ(before->GetAxis('B')->GetPivotZ(), 150);
  }
}

TEST(MachineToolHolder, MissingMeshesLeaveGeometriesWithoutMeshes) {
  // The last argument leaves the mesh files out of the folder.
  MachineFolder m("NoMesh", DefinitionText(kHead, kTable, "inch"), false);
  MachinePtr machine = NewMachine();
  ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"NoMesh/", 1), ERR_OK);
  ASSERT_EQ(machine->machineTool->GetHousingGeometries()->size(), 1u);
  // The geometry stays in the list with a null part geometry, so code that walks the list has to
  // check for it. The load still succeeds and the kind is set, since that depends on the axes.
  EXPECT_EQ((*machine->machineTool->GetHousingGeometries())[0]->GetPartGeometry(), nullptr);
  EXPECT_EQ(machine->kind, MACHINE_5AXIS);
}

// One machine goes through all the calls in turn, so each block starts from the state the earlier
// ones left.
TEST(MachineToolHolder, LetterOperationsSelectByLetterAndHousingByLowerM) {
  MachineFolder m("L", DefinitionText(kHead, kTable, "metric"));
  MachinePtr machine = NewMachine();
  ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"L/", -1), ERR_OK);
  CMachineTool& h = *machine->machineTool;
  bool shown = false;
  // Capital M selects neither the housing nor an axis of this machine, so the call changes
  // nothing. The housing answers to lower case m, while axis letters are taken in either case.
  h.SetDisplay('M', false);
  ASSERT_TRUE(h.GetDisplay('m', &shown));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(h.GetModel()->GetHousingDisplay());
  h.SetDisplay('m', false);
  EXPECT_TRUE(h.GetDisplay('m', &shown));
  EXPECT_FALSE(shown);
  EXPECT_FALSE(h.GetModel()->GetHousingDisplay());
  h.SetDisplay('b', false);
  EXPECT_FALSE(h.GetAxis('B')->GetDisplay());
  EXPECT_FALSE(h.GetDisplay('Q', &shown));

  // The red of 2.0 is out of range and reads back as 1.0; green and blue are stored as given.
  h.SetGeometryColor('m', 0, 2.0, 0.5, 0.5);
  double r, g, b;
  (*h.GetHousingGeometries())[0]->GetColor(&r, &g, &b);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(g, 0.5);
  EXPECT_EQ(b, 0.5);
  h.SetGeometryColor('m', 5, 0.1, 0.1, 0.1);  // no such geometry
  // GetGeometryColor does not answer for the housing, even for index 0, which exists. That is why
  // the colour above was read from the geometry itself.
  EXPECT_FALSE(h.GetGeometryColor('m', 0, &r, &g, &b));

  EXPECT_NE(h.SetAxisValue('x', 12.5), nullptr);
  double v = 0;
  EXPECT_TRUE(h.GetAxisValue('X', &v));
  EXPECT_EQ(v, 12.5);
  // Neither the housing's letter nor the digit 0 names an axis to move, and the null result tells
  // the caller so.
  EXPECT_EQ(h.SetAxisValue('m', 1), nullptr);
  EXPECT_EQ(h.SetAxisValue('0', 1), nullptr);
  h.MoveLinearAxes(1, 2, 3);
  EXPECT_EQ(h.GetAxis('Y')->GetCurrentValue(), 2);
  // The values go by rotary order and not by chain number: 30 goes to the table's C, 40 to the
  // head's B, and the call returns the second axis.
  EXPECT_EQ(h.SetRotaryValues(30, 40), h.GetAxis('B'));
  EXPECT_EQ(h.GetAxis('C')->GetCurrentValue(), 30);
  EXPECT_EQ(h.GetAxis('B')->GetCurrentValue(), 40);
  h.ResetAxes();
  EXPECT_EQ(h.GetAxis('B')->GetCurrentValue(), 0);
  EXPECT_EQ(h.GetAxis('X')->GetCurrentValue(), 0);

  double mx = 0, mn = 0;
  // The maximum comes before the minimum, both here and in GetAxisLimits.
  EXPECT_NE(h.SetAxisLimits('z', 90, -10), nullptr);
  EXPECT_TRUE(h.GetAxisLimits('Z', &mx, &mn));
  EXPECT_EQ(mx, 90);
  EXPECT_EQ(mn, -10);

  h.SetGeometryAlpha('c', 0.25);
  double a = 0;
  EXPECT_TRUE(h.GetAxisAlpha('C', &a));
  EXPECT_EQ(a, 0.25);
  // The out-of-range parts of the holder colour, 2.0 and -1, read back as 0.0, unlike the 2.0 in
  // the geometry colour above, which reads back as 1.0.
  h.SetHolderColor(0.5, 2.0, -1, 0.5);
  double ha[4];
  h.GetHolderColor(&ha[0], &ha[1], &ha[2], &ha[3]);
  EXPECT_EQ(ha[0], 0.5);
  EXPECT_EQ(ha[1], 0.0);
  EXPECT_EQ(ha[2], 0.0);
  EXPECT_EQ(ha[3], 0.5);
  // Highlighting sets an override flag on the axis and clearing takes it back; either letter case
  // reaches the same axis.
  h.HighlightAxis('b');
  EXPECT_TRUE(h.GetAxis('B')->GetColorOverride());
  h.ClearAxisHighlight('B');
  EXPECT_FALSE(h.GetAxis('B')->GetColorOverride());

  double d[3], p[3];
  // The second rotary axis is the head's B. It turns about Y, so the middle component of its
  // direction is 1.
  ASSERT_TRUE(h.GetSecondRotaryDirection(d));
  EXPECT_EQ(d[1], 1);
  ASSERT_TRUE(h.GetSecondRotaryPivot(p));
  EXPECT_EQ(p[2], 150);
  EXPECT_TRUE(h.GetFirstRotaryLimits(&mn, &mx));
}

// While the install object lives, the stream calls go to the memory archive, so no file on disk is
// needed. The check is an EXPECT because ASSERT can only be used in a function that returns void.
std::string WrittenReference(const CMachineTool& holder) {
  MemoryArchive out;
  MemoryArchiveInstall installed(&out);
  EXPECT_EQ(holder.WriteArchive(StandInFile()), ERR_OK);
  return out.bytes();
}

TEST(MachineToolHolder, ArchiveReferenceLoadsTheNamedMachine) {
  MachineFolder m("Arch", DefinitionText(kHead, kTable, "inch"));
  MachinePtr machine = NewMachine();
  ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"Arch/", -1), ERR_OK);
  const std::string bytes = WrittenReference(*machine->machineTool);
  // The reference is two strings, folder and name, each an 8-byte count followed by that many
  // 16-bit units. The name counts 5 units because Arch/ is stored with its slash, although GetName
  // drops it.
  ASSERT_EQ(bytes.size(), 8 + 2 * m.folder.size() + 8 + 2 * 5);

  MachinePtr other = NewMachine();
  {
    MemoryArchive in(bytes);
    MemoryArchiveInstall installed(&in);
    // The reference holds no units, so they come from the argument, and the inch file is loaded as
    // metric.
    ASSERT_EQ(MachineToolReadArchive(StandInFile(), other.get(), 1), ERR_OK);
  }
  EXPECT_EQ(other->machineTool->GetFolder(), m.folder);
  EXPECT_EQ(other->machineTool->GetName(), u"Arch");
  EXPECT_EQ(other->kind, MACHINE_5AXIS);
  EXPECT_EQ(other->machineTool->GetUnits(), 1);
  // Writing the second holder gives the same bytes, so neither the load nor the change of units
  // alters the stored paths.
  EXPECT_EQ(WrittenReference(*other->machineTool), bytes);

  // Cut short at every byte: nothing read, the holder stays.
  CMachineTool* kept = other->machineTool;
  // The cut falls in turn inside the counts and inside the characters, and each time ERR_READ has
  // to come before the record is touched.
  for (size_t n = 0; n < bytes.size(); ++n) {
    MemoryArchive in(bytes.substr(0, n));
    MemoryArchiveInstall installed(&in);
    EXPECT_EQ(MachineToolReadArchive(StandInFile(), other.get(), 1), ERR_READ) << n;
    EXPECT_EQ(other->machineTool, kept);
  }
}

TEST(MachineToolHolder, ArchiveLengthsPastTheLimitAreRefused) {
  struct Case {
    uint64_t length;
    ErrorKind rc;
  };
  const std::vector<Case> cases = {
      {0, ERR_FAILED},  // reads, then ".xml" does not open
      {2059, ERR_READ},
      {uint64_t{1} << 63, ERR_READ},
      {~uint64_t{0}, ERR_READ},
  };
  for (const Case& c : cases) {
    std::string bytes;
    // The count is written with its lowest byte first, as the archive stores it.
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((c.length >> (8 * i)) & 0xff);
    // For 2059 all 4118 bytes are supplied, so the refusal comes from the limit and not from
    // missing data. The two huge counts get just 16 bytes. Twice 2^63 wraps to 0 in 64 bits, so
    // the limit has to be applied to the count and not to the doubled size.
    bytes += std::string(static_cast<size_t>(c.length > 4096 ? 16 : 2 * c.length), 'a');
    // Eight zero bytes are the count of an empty second string, which makes the row of length 0 a
    // complete reference.
    bytes += std::string(8, '\0');
    MachinePtr machine = NewMachine();
    MemoryArchive in(bytes);
    MemoryArchiveInstall installed(&in);
    EXPECT_EQ(MachineToolReadArchive(StandInFile(), machine.get(), 1), c.rc) << c.length;
    EXPECT_EQ(machine->machineTool, nullptr);
  }
  MachinePtr machine = NewMachine();
  // A null file is reported as an error of its direction, ERR_READ here and ERR_WRITE for the
  // holder below.
  EXPECT_EQ(MachineToolReadArchive(nullptr, machine.get(), 1), ERR_READ);
  CMachineTool holder;
  EXPECT_EQ(holder.WriteArchive(nullptr), ERR_WRITE);
  MemoryArchive full;
  // The reference below needs 8 + 26 + 8 + 10 = 52 bytes, so the limit stops it partway and
  // WriteArchive has to report that.
  full.SetWriteLimit(10);
  MemoryArchiveInstall installed(&full);
  holder.SetPaths(u"/some/folder/", u"Name/");
  EXPECT_EQ(holder.WriteArchive(StandInFile()), ERR_WRITE);
}

// A copied record gets a holder of its own that names it as owner, while both holders use one
// model. A value set through one is therefore seen through the other, and the model has to outlive
// whichever record is freed first.
TEST(MachineToolHolder, RecordCopiesOwnTheirHolderOnTheSharedModel) {
  MachineFolder m("Copy", DefinitionText(kHead, kTable, "metric"));
  MachinePtr machine = NewMachine();
  ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"Copy/", -1), ERR_OK);
  Machine_t* copy = nullptr;
  ASSERT_EQ(MachineCopy(machine.get(), &copy), ERR_OK);
  // The smart pointer takes over the record, so the second MachineCopy below has to fill this same
  // record and not put another in its place.
  MachinePtr owned(copy);
  ASSERT_NE(copy->machineTool, nullptr);
  EXPECT_NE(copy->machineTool, machine->machineTool);
  EXPECT_EQ(copy->machineTool->GetOwner(), copy);
  EXPECT_EQ(machine->machineTool->GetOwner(), machine.get());
  EXPECT_EQ(copy->kind, machine->kind);
  EXPECT_EQ(copy->configuration, machine->configuration);
  EXPECT_EQ(copy->axis2Direction.y, machine->axis2Direction.y);
  EXPECT_EQ(copy->gaugeLength, machine->gaugeLength);
  EXPECT_EQ(copy->machineTool->GetName(), u"Copy");
  machine->machineTool->SetAxisValue('B', 33);
  EXPECT_EQ(copy->machineTool->GetAxis('B')->GetCurrentValue(), 33);

  // Copying over a record that has a holder releases that one (the
  // sanitizer build sees a leak otherwise).
  ASSERT_EQ(MachineCopy(machine.get(), &copy), ERR_OK);
  EXPECT_EQ(copy->machineTool->GetOwner(), copy);
  // Freeing the source leaves the copy's holder and the shared model.
  machine.reset();
  EXPECT_EQ(copy->machineTool->GetAxis('B')->GetCurrentValue(), 33);
}

// The solver of the CL output and the loaded model agree: the angles a
// 5-axis step gives for a tool axis, set on the model's rotary axes, turn
// the tool chain's Z axis, seen from the workpiece chain, onto that tool
// axis.
TEST(MachineToolHolder, StepAnglesPoseTheModelOntoTheToolAxis) {
  MachineFolder m("TH", DefinitionText(kHead, kTable, "metric"));
  MachinePtr machine = NewMachine();
  ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"TH/", -1), ERR_OK);
  ASSERT_EQ(machine->kind, MACHINE_5AXIS);
  CMachineTool& h = *machine->machineTool;
  // An identity frame and a zero point leave the tool axis as the only input to the step that
  // varies.
  const CvFrame_t identity{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> travel(-100, 100);
  double worst = 0;
  for (int i = 0; i < 1000; ++i) {
    Vec3_t t = machine_test::RandomReachableAxis(*machine, &rng, 1e-3);
    // The step gets t through a pointer it may write to, so the axis asked for is kept aside for
    // the comparison.
    const Vec3_t wanted = t;
    double first[2], second[2];
    int32_t out[2];
    Vec3_t point{0, 0, 0};
    ASSERT_EQ(Machine5AxisStep(machine.get(), &t, &identity, first, second, 0.0, &point, out), ERR_OK);
    // Random travel must not change the outcome, since translations move points and leave
    // directions alone.
    h.MoveLinearAxes(travel(rng), travel(rng), travel(rng));
    // The step gives radians and the model takes degrees. Both count the table's C as first and
    // the head's B as second, so the angles can be passed straight on.
    h.SetRotaryValues(first[0] * 180.0 / M_PI, second[0] * 180.0 / M_PI);
    Xform_t tool, work;
    XformSetIdentity(&tool);
    XformSetIdentity(&work);
    for (const auto& axis : *h.GetModel()->FindToolChain()) axis->Accumulate(&tool);
    for (const auto& axis : *h.GetModel()->FindWorkpieceChain()) axis->Accumulate(&work);
    // Elements 8 to 10 are the matrix's third column, which is where the tool chain takes the Z
    // axis. The transpose used next undoes the workpiece chain's rotation, because a rotation's
    // inverse is its transpose.
    const Vec3_t z{tool.m[8], tool.m[9], tool.m[10]};
    // Into the workpiece chain's frame: its rotation transposed.
    const Vec3_t seen{work.m[0] * z.x + work.m[1] * z.y + work.m[2] * z.z,
                      work.m[4] * z.x + work.m[5] * z.y + work.m[6] * z.z,
                      work.m[8] * z.x + work.m[9] * z.y + work.m[10] * z.z};
    worst = std::fmax(worst, machine_test::Distance(seen, wanted));
  }
  EXPECT_LT(worst, 1e-6);
}

// Reports ERR_NO_MEMORY without touching the target, so that the holder's part of MachineCopy
// fails on its own.
ErrorKind FailingCopy(const CMachineTool*, Machine_t*) { return ERR_NO_MEMORY; }
void Destroy(CMachineTool* holder) { delete holder; }

TEST(MachineToolHolder, AFailedHolderCopyLeavesTheTargetWithout) {
  MachineFolder m("Fail", DefinitionText(kHead, kTable, "metric"));
  MachinePtr machine = NewMachine();
  ASSERT_EQ(MachineToolLoad(machine.get(), m.folder, u"Fail/", -1), ERR_OK);
  // The hooks are installed by pointer, so the table is static and stays valid however long that
  // pointer is held.
  static const MachineToolHooks_t failing{FailingCopy, Destroy};
  MachineSetToolHooks(&failing);
  Machine_t* copy = nullptr;
  // EXPECT carries on after a failure, so the regular hooks are put back on the next line in
  // either case. Left in place, the failing hook would break later copies in the same process.
  EXPECT_EQ(MachineCopy(machine.get(), &copy), ERR_NO_MEMORY);
  MachineToolInstallHooks();
  // The record is handed out in spite of the error, with a null holder, and the caller still has
  // to free it.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->machineTool, nullptr);
  MachineFree(&copy);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
