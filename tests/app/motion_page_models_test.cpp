// The toolkit-free models of the General, Motion, Circle, Helical/Spiral,
// Multi Axis Motion and Feed Rate pages: enabling rules, default templates,
// arrow steps, unit conversion and samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/pages/PP4AxisMotionModel.h"
#include "app/pages/PPCircleModel.h"
#include "app/pages/PPExchange.h"
#include "app/pages/PPFeedRateModel.h"
#include "app/pages/PPGeneralModel.h"
#include "app/pages/PPHelixSpiralModel.h"
#include "app/pages/PPMotionModel.h"
#include "post/Tab.h"

namespace {

// A variable table with a few variables and their sample values.
class SampleTable {
 public:
  // gtest's fatal ASSERT macros cannot be used in a constructor, so failures here are reported
  // without stopping the test. The values G99 and G16 match none of the codes the tests below give
  // the models, so a G01 or G17 in a sample can only have come from the model.
  SampleTable() {
    EXPECT_EQ(TabCreate(&tab_), ERR_OK);
    Add(u"[G_CODE]", u"G99");
    Add(u"[CIR_PLANE]", u"G16");
    Add(u"[NEXT_X]", u"X1.");
    Add(u"[NEXT_Y]", u"Y2.");
    Add(u"[NEXT_Z]", u"Z3.");
    Add(u"[FEEDRATE_CODE]", u"F");
    Add(u"[FEEDRATE]", u"100.");
  }
  ~SampleTable() { TabDestroy(&tab_); }
  Tab_t* get() { return tab_; }
  // A variable that is not in the table gives an empty string, the same as one whose text is
  // empty.
  std::u16string Value(const char16_t* name) {
    TabEntry_t* e = nullptr;
    return TabFind(tab_, name, &e) && e ? std::u16string(e->ValueText) : std::u16string();
  }

 private:
  void Add(const char16_t* name, const char16_t* value) {
    auto* e = new TabEntry_t{};
    // length() leaves out the terminating zero, so one more unit is copied: "[NEXT_X]" has 8
    // characters and takes 9 units.
    std::memcpy(e->Keyword, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t));
    TabSetText(e, value);
    EXPECT_EQ(TabInsert(tab_, e), ERR_OK);
    // The entry still belongs to this helper after the insert and is freed here.
    delete e;
  }
  Tab_t* tab_ = nullptr;
};

TEST(GeneralPageModel, EnablingRules) {
  PPGeneralModel m;
  m.UseSequencNo = 0;
  m.ShowLeadingZeros = 1;
  EXPECT_FALSE(m.SequenceEnabled());
  EXPECT_FALSE(m.LeadingZeroDigitsEnabled()) << "digits hang on the sequence check box too";
  m.UseSequencNo = 1;
  EXPECT_TRUE(m.SequenceEnabled());
  EXPECT_TRUE(m.LeadingZeroDigitsEnabled());
  m.ShowLeadingZeros = 0;
  EXPECT_FALSE(m.LeadingZeroDigitsEnabled());

  // Mode 1 opens the incremental code and closes the absolute one, and Units 1 does the same for
  // metric against inch. Of the delimiter choices tried here, 3 opens the user's own field and 2
  // closes it.
  m.Mode = 1;
  m.Units = 1;
  m.Delimiter = 3;
  m.CommentOutput = 0;
  EXPECT_FALSE(m.AbsCodeEnabled());
  EXPECT_TRUE(m.IncCodeEnabled());
  EXPECT_FALSE(m.InchCodeEnabled());
  EXPECT_TRUE(m.MetricCodeEnabled());
  EXPECT_TRUE(m.UserDelimiterEnabled());
  EXPECT_FALSE(m.CommentEnabled());
  m.Delimiter = 2;
  EXPECT_FALSE(m.UserDelimiterEnabled());
}

TEST(FeedRatePageModel, UnitSwitchConvertsTheFeedLimitsBothWays) {
  PPFeedRateModel m;
  m.HighValue = 100.0;
  m.LowValue = 1.0;
  m.ScaleFactor = 3.0;
  // The argument is the unit being switched to: 1 multiplies both limits by 25.4 (100 becomes
  // 2540), 0 divides them again. The text checks below pin what a user would read, where a
  // rounding tail such as 25.399999 would show.
  m.ConvertFeedLimits(1);
  EXPECT_DOUBLE_EQ(m.HighValue, 2540.0);
  EXPECT_DOUBLE_EQ(m.LowValue, 25.4);
  EXPECT_EQ(ppx::FormatDouble(m.HighValue), u"2540");
  EXPECT_EQ(ppx::FormatDouble(m.LowValue), u"25.4");
  EXPECT_EQ(m.ScaleFactor, 3.0) << "no other value is converted";
  m.ConvertFeedLimits(0);
  EXPECT_DOUBLE_EQ(m.HighValue, 100.0);
  EXPECT_DOUBLE_EQ(m.LowValue, 1.0);
  EXPECT_EQ(ppx::FormatDouble(m.HighValue), u"100");
  EXPECT_EQ(ppx::FormatDouble(m.LowValue), u"1");
}

// Metrisch, Zoll, Metrisch gives back every limit as it was, also those whose
// two conversions do not cancel exactly in doubles (1, 0.1, 1.3, ...); a
// limit typed in between is converted as typed.
TEST(FeedRatePageModel, SwitchingToZollAndBackGivesTheLimitsBack) {
  // Each value starts as a metric limit, so the first conversion divides by 25.4 and the second
  // multiplies. The checks use EXPECT_EQ rather than EXPECT_DOUBLE_EQ because even a difference in
  // the last bit counts as a failure here.
  for (const double value : {1.0, 0.1, 0.2, 0.4, 0.5, 0.8, 1.3, 1.5, 1.7, 99.9, 12345.6, 1e-7}) {
    PPFeedRateModel m;
    m.HighValue = value;
    m.LowValue = value * 3.0;
    // Kept aside for the exact comparison, since a product such as 0.1 * 3.0 is not the double
    // nearest to 0.3.
    const double low = m.LowValue;
    m.ConvertFeedLimits(0);
    m.ConvertFeedLimits(1);
    EXPECT_EQ(m.HighValue, value);
    EXPECT_EQ(m.LowValue, low);
    EXPECT_EQ(ppx::FormatDouble(m.HighValue), ppx::FormatDouble(value));
    // And the other way round, twice over.
    m.ConvertFeedLimits(0);
    m.ConvertFeedLimits(1);
    m.ConvertFeedLimits(0);
    m.ConvertFeedLimits(1);
    EXPECT_EQ(m.HighValue, value);
  }
  PPFeedRateModel m;
  m.HighValue = 1.0;
  m.LowValue = 1.0;
  m.ConvertFeedLimits(0);
  m.HighValue = 2.0;  // typed in Zoll
  // Overwriting one limit must not cost the other its exact return: the high limit is converted
  // from the typed 2.0 to 50.8, while the untouched low limit comes back as exactly 1.0.
  m.ConvertFeedLimits(1);
  EXPECT_DOUBLE_EQ(m.HighValue, 50.8);
  EXPECT_EQ(m.LowValue, 1.0);
}

TEST(FeedRatePageModel, DefaultTemplateSampleAndEnabling) {
  PPFeedRateModel m;
  EXPECT_EQ(m.DefaultTemplate(), u"[FEEDRATE_CODE][FEEDRATE]");
  m.BlockPrefix = u"N";
  m.BlockPostfix = u"*";
  EXPECT_EQ(m.DefaultTemplate(), u"N[FEEDRATE_CODE][FEEDRATE]*");

  SampleTable tab;
  // Names found in the table are replaced by their texts, F and 100. here, while a name the table
  // does not hold stays in the sample as written.
  m.Block = u"[FEEDRATE_CODE][FEEDRATE] [UNKNOWN]";
  m.BuildSample(tab.get());
  EXPECT_EQ(m.Sample, u"F100. [UNKNOWN]");
  m.Block.clear();
  m.BuildSample(tab.get());
  EXPECT_EQ(m.Sample, u"");

  // The two decimal place counts work independently: 0 places switch off the trailing zeros of
  // their own group, while 3 places leave those of the feed group enabled.
  m.NumOfDecimalPlaces = 0;
  m.FeedNumOfDecimalPlaces = 3;
  EXPECT_FALSE(m.TrailingZerosEnabled());
  EXPECT_TRUE(m.FeedTrailingZerosEnabled());
  EXPECT_FALSE(m.InverseTimeCodesEnabled());
  m.DoInverseTimeFeedRates = 1;
  EXPECT_TRUE(m.InverseTimeCodesEnabled());
}

// The function pointer lets one table drive the step functions of three pages; the name identifies
// the failing row.
struct StepCase {
  const char* name;
  double (*step)(double, bool);
  double value;
  bool up;
  double expected;
};

TEST(MotionPageModels, ScaleFactorArrowsStepAndStopAtTheirFloor) {
  // Motion steps by 0.0001 and feed by 0.1, both down to 0.1; axis motion steps by 1 down to 1. A
  // step that would pass the floor lands on it: feed 0.15 down would be 0.05 and gives 0.1, axis
  // 1.5 down would be 0.5 and gives 1.
  const StepCase cases[] = {
      {"motion down at floor", MotionStepScaleFactor, 0.1, false, 0.1},
      {"motion up from floor", MotionStepScaleFactor, 0.1, true, 0.1001},
      {"motion down", MotionStepScaleFactor, 1.0, false, 0.9999},
      {"feed down at floor", FeedStepScaleFactor, 0.1, false, 0.1},
      {"feed up from floor", FeedStepScaleFactor, 0.1, true, 0.2},
      {"feed down below floor", FeedStepScaleFactor, 0.15, false, 0.1},
      {"axis down to floor", AxisMotionStepScaleFactor, 1.5, false, 1.0},
      {"axis up", AxisMotionStepScaleFactor, 1.5, true, 2.5},
      {"axis down at floor", AxisMotionStepScaleFactor, 1.0, false, 1.0},
  };
  for (const StepCase& c : cases) EXPECT_DOUBLE_EQ(c.step(c.value, c.up), c.expected) << c.name;
}

TEST(MotionPageModel, DefaultLinearTemplateFollowsTheOrder) {
  // Orders 0 to 5 are the six permutations of the three coordinates. Any other number drops the
  // coordinates but keeps the rest, so order 6 gives "N[G_CODE]*".
  const struct {
    int order;
    const char16_t* coordinates;
  } cases[] = {
      {0, u"[NEXT_X][NEXT_Y][NEXT_Z]"}, {1, u"[NEXT_X][NEXT_Z][NEXT_Y]"}, {2, u"[NEXT_Y][NEXT_X][NEXT_Z]"},
      {3, u"[NEXT_Y][NEXT_Z][NEXT_X]"}, {4, u"[NEXT_Z][NEXT_X][NEXT_Y]"}, {5, u"[NEXT_Z][NEXT_Y][NEXT_X]"},
      {6, u""},                         {-1, u""},
  };
  PPMotionModel m;
  m.BlockPrefix = u"N";
  m.BlockPostfix = u"*";
  for (const auto& c : cases) {
    m.Order = c.order;
    EXPECT_EQ(m.DefaultLinearTemplate(), u"N[G_CODE]" + std::u16string(c.coordinates) + u"*") << c.order;
  }
}

TEST(MotionPageModel, DefaultRapidTemplateRepeatsTheGCodeOnlyWhenNotModal) {
  // The argument is the modal flag. With 0 the second line carries its own [G_CODE]; with 1 it
  // relies on the code from the Z line.
  EXPECT_EQ(PPMotionModel::DefaultRapidTemplate(0), u"[G_CODE][NEXT_Z]\r\n[G_CODE][NEXT_X][NEXT_Y]");
  EXPECT_EQ(PPMotionModel::DefaultRapidTemplate(1), u"[G_CODE][NEXT_Z]\r\n[NEXT_X][NEXT_Y]");
}

TEST(MotionPageModel, SamplesUseTheirOwnMotionCode) {
  SampleTable tab;
  PPMotionModel m;
  m.LinearMotionCode = u"G01";
  m.RapidMotionCode = u"G00";
  m.LinearBlock = u"[G_CODE][NEXT_X]";
  // The empty line in this template is left out of the sample, and each remaining line ends with a
  // line break. The one-line linear sample gets no line break.
  m.RapidBlock = u"[G_CODE][NEXT_Z]\r\n\r\n[NEXT_X][NEXT_Y]";
  m.BuildSamples(tab.get());
  EXPECT_EQ(m.LinearSample, u"G01X1.");
  EXPECT_EQ(m.RapidSample, u"G00Z3.\r\nX1.Y2.\r\n");
  m.LinearBlock.clear();
  m.BuildSamples(tab.get());
  EXPECT_EQ(m.LinearSample, u"");
  EXPECT_EQ(m.RapidSample, u"G00Z3.\r\nX1.Y2.\r\n") << "emptying one template keeps the other sample";
}

TEST(CirclePageModel, ArcCodeAlternatives) {
  // Equal codes collapse into one and an empty first code leaves the second alone. An empty second
  // code is treated differently: the braces and the slash stay, giving "{G2/}".
  EXPECT_EQ(ArcCodeAlternatives(u"G2", u"G3"), u"{G2/G3}");
  EXPECT_EQ(ArcCodeAlternatives(u"G2", u"G2"), u"G2");
  EXPECT_EQ(ArcCodeAlternatives(u"", u"G3"), u"G3");
  EXPECT_EQ(ArcCodeAlternatives(u"G2", u""), u"{G2/}");
}

TEST(CirclePageModel, PlaneAlternatives) {
  // Empty codes are skipped and a repeated code is listed once, even when another stands between,
  // as in G17, G18, G17. Braces appear when more than one code is left.
  const struct {
    const char16_t *xy, *zx, *yz, *expected;
  } cases[] = {
      {u"G17", u"G18", u"G19", u"{G17/G18/G19}"},
      {u"", u"G18", u"G18", u"G18"},
      {u"G17", u"", u"", u"G17"},
      {u"G17", u"G17", u"G19", u"{G17/G19}"},
      {u"G17", u"G18", u"G17", u"{G17/G18}"},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaneAlternatives(c.xy, c.zx, c.yz), c.expected);
}

TEST(CirclePageModel, DefaultTemplatesFollowFormatAndOrder) {
  PPCircleModel m;
  m.SetDefaultTemplates(0, 0);
  EXPECT_EQ(m.BlockXY, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_I][NEXT_J][NEXT_R]");
  EXPECT_EQ(m.BlockZX, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_K][NEXT_I][NEXT_R]");
  EXPECT_EQ(m.BlockYZ, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_J][NEXT_K][NEXT_R]");
  // Order 3 rearranges the end point to Y, Z, X but leaves the centre pair I J as it was.
  m.SetDefaultTemplates(3, 1);
  EXPECT_EQ(m.BlockXY, u"[CIR_PLANE]\r\n[G_CODE][NEXT_Y][NEXT_Z][NEXT_X][NEXT_I][NEXT_J]");
  m.SetDefaultTemplates(0, 2);
  EXPECT_EQ(m.BlockXY, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]");
  EXPECT_EQ(m.BlockYZ, u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]");
  m.Format = 2;
  EXPECT_FALSE(m.CenterEnabled());
  m.Format = 1;
  EXPECT_TRUE(m.CenterEnabled());
}

TEST(CirclePageModel, SampleShowsAllArcAndPlaneCodes) {
  SampleTable tab;
  PPCircleModel m;
  m.ClockwiseArcCode = u"G02";
  m.CClockwiseArcCode = u"G03";
  m.XYPlaneCode = u"G17";
  m.ZXPlaneCode = u"G18";
  m.YZPlaneCode = u"G19";
  // SwitchPlanes picks the template the sample is built from, and BlockZX is the one filled here.
  // The plane line still lists all three plane codes, not just the one for ZX.
  m.SwitchPlanes = CIRCLE_PLANE_ZX;
  m.BlockZX = u"[CIR_PLANE]\r\n[G_CODE][NEXT_X]";
  m.BuildSample(tab.get());
  EXPECT_EQ(m.Sample, u"{G17/G18/G19}\r\n{G02/G03}X1.\r\n");

  m.SwitchPlanes = CIRCLE_PLANE_XY;  // empty template
  m.BuildSample(tab.get());
  EXPECT_EQ(m.Sample, u"");
  // With no valid plane there is no template to point to, so a caller has to expect a null pointer
  // from SelectedTemplate().
  m.SwitchPlanes = -1;
  EXPECT_EQ(m.SelectedTemplate(), nullptr);
  EXPECT_FALSE(m.HasSampleTemplate());
}

TEST(HelixSpiralPageModel, DefaultsEndWithTheirLeadVariable) {
  EXPECT_EQ(HelixDefaultTemplate(HELIX_TYPE_HELIX, CIRCLE_PLANE_XY, 1),
            u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_I][NEXT_J]K[HELIX_LEAD]");
  EXPECT_EQ(HelixDefaultTemplate(HELIX_TYPE_SPIRAL, CIRCLE_PLANE_XY, 1),
            u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_I][NEXT_J]Q[SPIRAL_LEAD]");
  EXPECT_EQ(HelixDefaultTemplate(HELIX_TYPE_HELIX, CIRCLE_PLANE_YZ, 2),
            u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_R]K[HELIX_LEAD]");

  PPHelixSpiralModel m;
  m.SelectedType = HELIX_TYPE_SPIRAL;
  m.SelectedPlane = CIRCLE_PLANE_ZX;
  // One call fills the templates of both types in all three planes and also shows the selected
  // one, here ZX spiral.
  m.SetDefaultTemplates(0);
  EXPECT_EQ(m.BlockZXSpiral, m.ShownTemplate);
  for (std::u16string* t : {&m.BlockXYHelix, &m.BlockZXHelix, &m.BlockYZHelix})
    EXPECT_TRUE(t->ends_with(u"K[HELIX_LEAD]"));
  for (std::u16string* t : {&m.BlockXYSpiral, &m.BlockZXSpiral, &m.BlockYZSpiral})
    EXPECT_TRUE(t->ends_with(u"Q[SPIRAL_LEAD]"));
}

TEST(HelixSpiralPageModel, SwitchingTypesKeepsWhatWasTyped) {
  PPHelixSpiralModel m;
  m.ClockwiseArcCodeSpiral = u"G12";
  m.BlockXYSpiral = u"spiral";
  m.ShowSelection();
  m.ShownClockwise = u"G2";
  m.ShownTemplate = u"typed helix";
  // ShowSelection() copies the stored values of the selected type and plane to the shown ones, and
  // StoreShown() copies them back. Storing has to come before SelectedType changes, or the typed
  // helix values would land in the spiral's fields.
  m.StoreShown();
  m.SelectedType = HELIX_TYPE_SPIRAL;
  m.ShowSelection();
  EXPECT_EQ(m.ShownClockwise, u"G12");
  EXPECT_EQ(m.ShownTemplate, u"spiral");
  m.SelectedType = HELIX_TYPE_HELIX;
  m.ShowSelection();
  EXPECT_EQ(m.ShownClockwise, u"G2");
  EXPECT_EQ(m.ShownTemplate, u"typed helix");
  // Out of range the shown values stay as they were.
  m.SelectedType = 5;
  m.ShowSelection();
  EXPECT_EQ(m.ShownTemplate, u"typed helix");
  // Storing with an unknown type writes nowhere, so "typed helix" does not overwrite the spiral
  // template.
  m.StoreShown();
  EXPECT_EQ(m.BlockXYSpiral, u"spiral");
}

TEST(HelixSpiralPageModel, SampleUsesTheTypesCodes) {
  SampleTable tab;
  PPHelixSpiralModel m;
  // The sample is built from the shown template, without storing it first. The codes passed are
  // clockwise, counter-clockwise, then XY, ZX and YZ; an empty ZX and a YZ equal to XY leave a
  // bare G17.
  m.ShownTemplate = u"[CIR_PLANE]\r\n[G_CODE]";
  m.BuildSample(tab.get(), u"G02", u"G03", u"G17", u"", u"G17");
  EXPECT_EQ(m.Sample, u"G17\r\n{G02/G03}\r\n");
  m.SelectedType = 7;
  m.BuildSample(tab.get(), u"G02", u"G03", u"G17", u"G18", u"G19");
  EXPECT_EQ(m.Sample, u"{G17/G18/G19}\r\n\r\n") << "an unknown type has no arc codes";
}

TEST(AxisMotionPageModel, DefaultsAndSamples) {
  EXPECT_EQ(PP4AxisMotionModel::DefaultLinearTemplate(),
            u"[LINEAR][NEXT_X][NEXT_Y][NEXT_Z][ROTATION_AXIS][ROTATION_DIR][ANGLE][FEEDRATE_CODE][ROTATION_FEEDVALUE]");
  EXPECT_EQ(PP4AxisMotionModel::DefaultRapidTemplate(),
            u"[RAPID][NEXT_X][NEXT_Y][NEXT_Z][ROTATION_AXIS][ROTATION_DIR][ANGLE][FEEDRATE_CODE][ROTATION_FEEDVALUE]");
  SampleTable tab;
  PP4AxisMotionModel m;
  // The line break at the end of the template adds no empty line to the sample.
  m.LinearBlock = u"[NEXT_X]\r\n[NEXT_Y]\r\n";
  m.BuildSamples(tab.get());
  EXPECT_EQ(m.LinearSample, u"X1.\r\nY2.\r\n");
  EXPECT_EQ(m.RapidSample, u"");
  // These templates use [LINEAR] and [RAPID] in place of [G_CODE], and building the samples leaves
  // the table's own G99 in place.
  EXPECT_EQ(tab.Value(u"[G_CODE]"), u"G99") << "no variable is pinned";
}

TEST(PageExchange, NumbersParseAndFormatWithoutTheLocale) {
  int i = 0;
  double d = 0.0;
  EXPECT_TRUE(ppx::ParseInt(u" 12 ", &i));
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(ppx::ParseInt(u"+7", &i));
  EXPECT_EQ(i, 7);
  // The whole text has to be a number that fits an int: 99999999999 is beyond 32 bits, and U+0661
  // is an Arabic-Indic digit, which counts as a digit in Unicode but not here.
  for (const char16_t* bad : {u"", u"-", u"12a", u"1.5", u"99999999999", u"\u0661"})
    EXPECT_FALSE(ppx::ParseInt(bad, &i));
  EXPECT_TRUE(ppx::ParseDouble(u"-0.5", &d));
  EXPECT_EQ(d, -0.5);
  EXPECT_TRUE(ppx::ParseDouble(u"2540", &d));
  // A decimal comma is refused whatever the locale, and so are "inf" and "nan", which the standard
  // library's own parsers would accept.
  for (const char16_t* bad : {u"", u"-", u"1,5", u"1.5x", u"inf", u"nan"}) EXPECT_FALSE(ppx::ParseDouble(bad, &d));
  // The output has no padding zeros and no exponent, and keeps more than the six decimals that
  // printf gives by default.
  EXPECT_EQ(ppx::FormatDouble(0.1001), u"0.1001");
  EXPECT_EQ(ppx::FormatDouble(57.295779513082), u"57.295779513082");
  EXPECT_EQ(ppx::FormatDouble(1000000.0), u"1000000");
}

}  // namespace
