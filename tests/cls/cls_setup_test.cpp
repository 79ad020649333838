// Set-up steps in CL data: the SETUP document of a set-up and its text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cls/ClsTextWrite.h"
#include "cls/ClsToolData.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"

namespace {

// Keeps just the low byte of each UTF-16 unit, so the result is exact for ASCII text, which is
// what these tests use.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out += static_cast<char>(*s);
  return out;
}

// Flattens a document into one string per record, in list order, so that a single comparison
// checks both content and sequence. Commands show their text; other records show just "T" and the
// type number, so their payloads need checks of their own.
std::vector<std::string> Describe(const ClsDocument_t* doc) {
  std::vector<std::string> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_COMMAND) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      out.push_back(Narrow(c->major) + "/" + Narrow(c->minor));
    } else {
      out.push_back("T" + std::to_string(r->type));
    }
  }
  return out;
}

using Strings = std::vector<std::string>;

// GoogleTest builds a fresh fixture for each test, so changes to the setup do not leak.
// Value-initialisation leaves setupType, angle, autoAngle and rotaryDirection at zero, which the
// type 0 tests rely on.
struct Setup : ::testing::Test {
  MopGroup_t setup{};
  Setup() {
    SetWide(setup.name, kMopNameCapacity, "SIDE");
    setup.frameOrigin = {1, 2, 3};
    // Z along -Y: a quarter turn about X.
    setup.axes = Mat3_t{{1, 0, 0, 0, 0, 1, 0, -1, 0}};
  }
  MachinePtr Machine(int32_t kind) {
    Machine_t* m = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(MachineCreate(1, kind, &m), ERR_OK);
    return MachinePtr(m);
  }
};

// Twelve numbers with six decimals: the origin 1,2,3, then the nine matrix entries in storage
// order.
const char kMsys[] = "MSYS/1.000000,2.000000,3.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,"
                     "0.000000,-1.000000,0.000000";

TEST_F(Setup, WithoutMachineOnlyTheSetupCommands) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreateSetup(nullptr, &setup, 1, &doc), ERR_OK);
  ClsDocPtr owned(doc);
  EXPECT_EQ(Describe(doc), (Strings{"SETUP/SIDE", kMsys, "SETUPTYPE/0"}));
  EXPECT_EQ(doc->id, 0);
  // A null setup succeeds and sets doc to null; the first document stays with owned, so
  // overwriting the raw pointer loses nothing.
  ASSERT_EQ(ClsCreateSetup(nullptr, nullptr, 1, &doc), ERR_OK);
  EXPECT_EQ(doc, nullptr);
}

TEST_F(Setup, TypeZeroOnAFourAxisMachineTurnsTheTable) {
  MachinePtr m = Machine(MACHINE_4AXIS);
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreateSetup(m.get(), &setup, 0, &doc), ERR_OK);
  ClsDocPtr owned(doc);
  ASSERT_EQ(Describe(doc).size(), 4u);
  const auto* rot = static_cast<const ClsRotAxis_t*>(Records(doc).back()->payload);
  EXPECT_EQ(rot->secondary, 0);
  // The sign is left open: remainder folds 270 to -90, and fabs makes that 90. The machine keeps
  // its angle in radians, hence the conversion on the next line.
  EXPECT_NEAR(std::fabs(std::remainder(rot->primaryAngle, 360.0)), 90, 1e-9) << "a quarter turn";
  EXPECT_NEAR(m->lastAngle1 * 180 / M_PI, rot->primaryAngle, 1e-9);
}

TEST_F(Setup, TypeZeroOnAFiveAxisMachineGivesBothAngles) {
  MachinePtr m = Machine(MACHINE_5AXIS);
  m->configuration = MACHINE_CONFIG_TABLE_TABLE;
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreateSetup(m.get(), &setup, 0, &doc), ERR_OK);
  ClsDocPtr owned(doc);
  const auto* rot = static_cast<const ClsRotAxis_t*>(Records(doc).back()->payload);
  EXPECT_EQ(rot->secondary, 1);
  EXPECT_NEAR(m->lastAngle1 * 180 / M_PI, rot->primaryAngle, 1e-9);
  EXPECT_NEAR(m->lastAngle2 * 180 / M_PI, rot->secondaryAngle, 1e-9);
}

TEST_F(Setup, TypeOneMovesHomeAndTakesTheSetupsAngle) {
  MachinePtr m = Machine(MACHINE_4AXIS);
  m->toolChangePoint = {0, 0, 200};
  setup.setupType = 1;
  setup.angle = 30;
  setup.rotaryDirection = 1;
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreateSetup(m.get(), &setup, 1, &doc), ERR_OK);
  ClsDocPtr owned(doc);
  // T1, T3 and T22 are the rapid, the move to the tool change point and the rotation.
  EXPECT_EQ(Describe(doc), (Strings{"SETUP/SIDE", kMsys, "SETUPTYPE/1", "T1", "T3", "T22"}));
  const auto* rot = static_cast<const ClsRotAxis_t*>(Records(doc).back()->payload);
  EXPECT_EQ(rot->primaryAngle, 30);
  EXPECT_EQ(Narrow(rot->primaryDirection), "CLW");
  // Type 1 puts the given 30 degrees into the record, yet the machine still holds the computed
  // quarter turn. It is copied here because the next call works on the same machine.
  const double computed = m->lastAngle1;
  EXPECT_NEAR(std::fabs(std::remainder(computed, 2 * M_PI)), M_PI / 2, 1e-9) << "a quarter turn";
  // Asking for the computed angle.
  setup.autoAngle = 1;
  setup.rotaryDirection = 0;
  ASSERT_EQ(ClsCreateSetup(m.get(), &setup, 0, &doc), ERR_OK);
  // Frees the first document, so rot dangles until it is assigned again below.
  owned.reset(doc);
  EXPECT_EQ(Describe(doc).size(), 4u) << "no home move without the flag";
  rot = static_cast<const ClsRotAxis_t*>(Records(doc).back()->payload);
  EXPECT_NEAR(rot->primaryAngle, computed * 180 / M_PI, 1e-9);
  EXPECT_EQ(Narrow(rot->primaryDirection), "CCLW");
}

TEST_F(Setup, SetupTextOfBothTypes) {
  MachinePtr m = Machine(MACHINE_4AXIS);
  m->toolChangePoint = {0, 0, 200};
  std::vector<std::string> lines =
      Lines(WrittenText([&](FILE* f) { return ClsWriteSetupText(m.get(), &setup, 1, f); }));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Strings(lines.begin(), lines.begin() + 4), (Strings{"SETUP/SIDE", "PPRINT/SIDE", kMsys, "SETUPTYPE/0"}));
  // Checks just the start of the line, as the sign of the computed angle is not fixed here.
  EXPECT_EQ(lines[4].rfind("ROT4AXIS/", 0), 0u);
  setup.setupType = 1;
  setup.angle = 45;
  lines = Lines(WrittenText([&](FILE* f) { return ClsWriteSetupText(m.get(), &setup, 1, f); }));
  EXPECT_EQ(Strings(lines.begin() + 3, lines.end()),
            (Strings{"SETUPTYPE/1", "RAPID", "GOTO/0.000000,0.000000,200.000000", "ROT4AXIS/45.000000,CCLW"}));
  lines = Lines(WrittenText([&](FILE* f) { return ClsWriteSetupText(nullptr, &setup, 1, f); }));
  EXPECT_EQ(lines.back(), "SETUPTYPE/1");
  EXPECT_EQ(ClsWriteSetupText(m.get(), &setup, 1, nullptr), ERR_OK);
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Every write to /dev/full fails for lack of space, but text this short fits in the stdio
  // buffer. The error can be returned here only if the writer flushes before it returns.
  EXPECT_EQ(ClsWriteSetupText(m.get(), &setup, 1, full), ERR_WRITE);
  std::fclose(full);
}

}  // namespace
