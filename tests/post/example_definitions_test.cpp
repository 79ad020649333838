// The example definitions of examples/: each builder's definition, written
// by the definition writer, is the committed file byte for byte, and the
// committed file read back and written again is unchanged.
#include <gtest/gtest.h>

#include <string>

#include "cli/ExampleDefinitions.h"
#include "definition_util.h"
#include "post/PostDefinition.h"
#include "post/qlw.h"

namespace {

struct ExampleDefinitionCase {
  const char* file;
  void (*build)(PostDefinition_t*);
};

const ExampleDefinitionCase kExampleDefinitionCases[] = {
    {"fanuc_mill.spm", quenlow_examples::BuildFanucMill},
    {"linuxcnc_mill.spm", quenlow_examples::BuildLinuxCnc},
    {"linuxcnc_lathe.spm", quenlow_examples::BuildLinuxCncLathe},
};

std::string CommittedExample(const char* file) { return std::string(QUENLOW_SOURCE_DIR) + "/examples/" + file; }

TEST(ExampleDefinitions, TheBuildersWriteTheCommittedFiles) {
  for (const ExampleDefinitionCase& c : kExampleDefinitionCases) {
    deftest::ScratchDir dir;
    deftest::Record built;
    c.build(built.get());
    const std::string path = dir.file(c.file);
    ASSERT_EQ(QlwWriteDefinition(deftest::Wide(path).c_str(), built.get()), 1) << c.file;
    const std::string committed = deftest::ReadBytes(CommittedExample(c.file));
    ASSERT_FALSE(committed.empty()) << c.file;
    EXPECT_TRUE(deftest::ReadBytes(path) == committed)
        << c.file << " differs from examples/; make it again with quenlow-example-definitions examples";
  }
}

TEST(ExampleDefinitions, TheCommittedFilesReadBackUnchanged) {
  for (const ExampleDefinitionCase& c : kExampleDefinitionCases) {
    deftest::ScratchDir dir;
    deftest::Record read;
    ASSERT_EQ(deftest::ReadInto(CommittedExample(c.file), 0, read), QLW_READ_CURRENT) << c.file;
    const std::string path = dir.file(c.file);
    ASSERT_EQ(QlwWriteDefinition(deftest::Wide(path).c_str(), read.get()), 1) << c.file;
    EXPECT_TRUE(deftest::ReadBytes(path) == deftest::ReadBytes(CommittedExample(c.file))) << c.file;
  }
}

// The lathe writes X as a diameter and nothing but X and Z in its moves, in
// the XZ plane with diameter mode set at the start.
TEST(ExampleDefinitions, TheLatheWritesDiametersInTheZxPlane) {
  deftest::Record read;
  ASSERT_EQ(deftest::ReadInto(CommittedExample("linuxcnc_lathe.spm"), 1, read), QLW_READ_CURRENT);
  EXPECT_EQ(read->Motion.ScaleFactorX, 2.0);
  EXPECT_EQ(read->Motion.ScaleFactorZ, 1.0);
  EXPECT_EQ(read->Circle.ArcCenterCoordinate, 1);
  const std::u16string linear(read->Motion.LinearBlock);
  EXPECT_EQ(linear.find(u"NEXT_Y"), std::u16string::npos);
  EXPECT_NE(linear.find(u"NEXT_X"), std::u16string::npos);
  EXPECT_NE(linear.find(u"NEXT_Z"), std::u16string::npos);
  ASSERT_GT(ArrayPtrCount(read->StartupProgramCode), 1);
  const std::u16string start(static_cast<const char16_t*>(ArrayPtrAt(read->StartupProgramCode, 1)));
  EXPECT_EQ(start, u"G18 G7 G21 G90 G40 G94");
}

}  // namespace
