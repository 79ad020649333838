// The number check and conversions of the edit controls.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/DecimalEdit.h"
#include "app/SampleOutput.h"
#include "app/VariableDescriptions.h"

namespace {

// Pins how the text of an edit becomes a number: a check says whether the text counts as one, and
// the getters convert its leading part. The two are separate: "abc" passes the check yet converts
// to 0, while "-0" is refused.
TEST(EditNumbers, HalfTypedNumbersAreRefused) {
  const struct {
    const char* text;
    int result;
  } cases[] = {
      {"", 0},  {"   ", 0}, {"-", 0},   {".", 0},     {"-.", 0},   {"-0", 0},    {".000", 0}, {"-abc", 0},
      {"-.5", 1}, {"0", 1}, {" 12 ", 1}, {"abc", 1}, {"1e3", 1}, {"-2.9", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(EditTextIsNumber(QString::fromUtf8(c.text)), c.result) << c.text;
}

TEST(EditNumbers, ConversionsReadTheLeadingNumber) {
  QLineEdit edit;
  const struct {
    const char* text;
    int asInt;
    double asDouble;
  } cases[] = {
      {"-2.9", -2, -2.9}, {"12abc", 12, 12.0}, {"  7.5", 7, 7.5}, {"abc", 0, 0.0},
      {"1e300", 2147483647, 1e300}, {"-1e300", -2147483647 - 1, -1e300}, {"+3", 3, 3.0},
  };
  for (const auto& c : cases) {
    edit.setText(QString::fromUtf8(c.text));
    // The int is cut toward zero and held to the int range: "-2.9" gives -2 and "1e300" gives
    // 2147483647.
    EXPECT_EQ(EditGetInt(&edit), c.asInt) << c.text;
    EXPECT_DOUBLE_EQ(EditGetDouble(&edit), c.asDouble) << c.text;
  }
  EXPECT_EQ(EditGetInt(nullptr), 0);
  EXPECT_EQ(EditGetDouble(nullptr), 0.0);
  EXPECT_EQ(EditIsNumber(nullptr), 0);
  edit.setText(QStringLiteral("0.1"));
  // 0.1 has no exact binary form, so a double 0.1 would not equal the float.
  EXPECT_EQ(EditGetFloat(&edit), 0.1f);
}

TEST(VariableDescriptions, NamesMatchIgnoringCase) {
  EXPECT_EQ(QlwVariableDescriptionId(u"[DELIMITER]"), 502);
  EXPECT_EQ(QlwVariableDescriptionId(u"[delimiter]"), 502);
  EXPECT_EQ(QlwVariableDescriptionId(u"[COOLANT_CODE_INSERT]"), 183);
  EXPECT_EQ(QlwVariableDescriptionId(u"[NEXT_NONMDL_R]"), 655);
  EXPECT_EQ(QlwVariableDescriptionId(u"[TEMPERATURE]"), 652);
  // Without its closing bracket a name gets 652.
  EXPECT_EQ(QlwVariableDescriptionId(u"[DELIMITER"), 652);
}

}  // namespace
