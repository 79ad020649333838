// The check of a definition's numeric settings before posting: which values
// mean a number a setting can hold, and which line of a file names the first
// that does not.
#include "post/QlwCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/UStr.h"
#include "post/qlw.h"
#include "tests/support/file_text.h"

namespace {

// The verdict depends on the key and the kind as well as on the text. ScaleFactorX refuses "0"
// while LowValue, also a double, takes "0.000000", and "NaN" is "not a finite number" for a double
// but "not a whole number" for an int.
TEST(DefinitionCheck, NumberValuesTable) {
  struct Case {
    const char* key;
    int32_t kind;
    const char* value;
    const char* problem;  // null: the value reads
  } cases[] = {
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "1.000000", nullptr},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, " -2.5 \r", nullptr},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "+.5", nullptr},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "1e3", nullptr},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "abc", "is not a number"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "1.5mm", "is not a number"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "1,5", "is not a number"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "", "is empty, not a number"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "NaN", "is not a finite number"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "-inf", "is not a finite number"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "1e999", "is beyond the range of a number"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "0", "is 0, and a scale factor of 0 puts every value at 0"},
      {"ScaleFactorX", QLW_SETTING_DOUBLE, "-0.000", "is 0, and a scale factor of 0 puts every value at 0"},
      {"LowValue", QLW_SETTING_DOUBLE, "0.000000", nullptr},
      {"NumOfDecimalPlaces", QLW_SETTING_INT, "4", nullptr},
      {"NumOfDecimalPlaces", QLW_SETTING_INT, "-1", "is negative, and a count of decimal places cannot be"},
      {"NumOfDecimalPlaces", QLW_SETTING_INT, "NaN", "is not a whole number"},
      {"NumOfDecimalPlaces", QLW_SETTING_INT, "2.5", "is not a whole number"},
      {"Increment", QLW_SETTING_INT, "-10", nullptr},
      {"Increment", QLW_SETTING_INT, "99999999999", "is beyond the range of a whole number"},
      {"PrefixLetter", QLW_SETTING_TEXT, "", nullptr},
      {"XRegister", QLW_SETTING_CHAR, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = '" + c.value + "'");
    const char* problem = QlwNumberProblem(c.key, c.kind, c.value);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, nullptr) << problem;
    } else {
      // This is an assertion because there is no text to compare when a bad value was accepted. It
      // ends the whole test, so the rows after the failing one are not run.
      ASSERT_NE(problem, nullptr);
      EXPECT_STREQ(problem, c.problem);
    }
  }
}

class DefinitionCheckFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the folder name, so tests of this fixture that run side
    // by side do not overwrite each other's d.spm.
    dir_ = std::filesystem::temp_directory_path() /
           ("quenlow_definition_check_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the text over the d.spm of the previous call and passes on the checker's result: 1 when
  // a setting is refused and described in bad, 0 when none is.
  int32_t Check(const std::string& text, QlwBadNumber_t* bad) {
    const auto path = dir_ / "d.spm";
    testfiles::WriteFile(path, text);
    return QlwFindBadNumber(UStrFromUtf8(path.string().c_str()).c_str(), bad);
  }

  std::filesystem::path dir_;
};

TEST_F(DefinitionCheckFile, TheExamplesReadAndTheFirstBadSettingIsNamedWithItsLine) {
  const std::filesystem::path examples = std::filesystem::path(QUENLOW_SOURCE_DIR) / "examples";
  for (const char* name : {"linuxcnc_mill.spm", "fanuc_mill.spm", "linuxcnc_lathe.spm"}) {
    QlwBadNumber_t bad;
    EXPECT_EQ(QlwFindBadNumber(UStrFromUtf8((examples / name).string().c_str()).c_str(), &bad), 0)
        << name << ": " << bad.setting << " = " << bad.value;
  }
  QlwBadNumber_t bad;
  EXPECT_EQ(Check("//header\r\nMOTION_ScaleFactorX = 1.0\r\nMOTION_ScaleFactorY = abc\r\nMOTION_ScaleFactorZ = x\r\n",
                  &bad),
            1);
  EXPECT_EQ(bad.line, 3);
  EXPECT_EQ(bad.setting, "MOTION_ScaleFactorY");
  EXPECT_EQ(bad.value, "abc");
  EXPECT_STREQ(bad.problem, "is not a number");
  // A long value is quoted in part.
  EXPECT_EQ(Check("SPINDLE_ScaleFactor = " + std::string(5000, 'z') + "\n", &bad), 1);
  // Of the 5000 letters the first 40 are kept and three dots are added, so the quoted value is 43
  // characters long.
  EXPECT_EQ(bad.value, std::string(40, 'z') + "...");
}

TEST_F(DefinitionCheckFile, MacroBlockLinesAreNoSettings) {
  QlwBadNumber_t bad;
  // A macro line that looks like a setting is macro text.
  EXPECT_EQ(Check("STARTUP_ProgramCodeStart\nMOTION_ScaleFactorX = abc\nSTARTUP_ProgramCodeEnd\n"
                  "MOTION_NumOfDecimalPlaces = 3\n",
                  &bad),
            0);
  // After the block, settings are checked again.
  EXPECT_EQ(Check("STARTUP_ProgramCodeStart\n(X)\nSTARTUP_ProgramCodeEnd\nMOTION_NumOfDecimalPlaces = -3\n", &bad), 1);
  EXPECT_EQ(bad.line, 4);
  // Unknown keys and comment lines are passed over; a file that does not open is -1.
  EXPECT_EQ(Check("//MOTION_ScaleFactorX = abc\nMOTION_NoSuchKey = abc\n", &bad), 0);
  EXPECT_EQ(QlwFindBadNumber(UStrFromUtf8((dir_ / "missing.spm").string().c_str()).c_str(), &bad), -1);
}

}  // namespace
