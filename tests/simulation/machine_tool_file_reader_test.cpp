// The machine definition reader: the documents' rules as a table of small
// documents (which tree becomes which chain, rejected ids, transforms,
// numbers, "tool" geometries, alpha, units), bad input refused without
// touching the holder, and generated definitions read back and posed,
// judged point by point against the hand-built model of the same chains.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolFileReader.h"
#include "simulation/MachineToolHolder.h"
#include "tests/support/machine_definition_text.h"
#include "tests/support/machine_tool_models.h"

namespace {

using machine_model::ApplyXform;
using machine_model::DefinitionText;
using machine_model::JudgeMovePoint;
using machine_model::ModelFromChains;

// The text goes in by pointer and size, so a NUL byte inside a document, as in the binary case
// below, does not cut it short.
ErrorKind Read(CMachineTool* holder, const std::string& text) {
  return MachineToolReadDefinitionText(holder->GetFileReader(), text.data(), text.size());
}

// The letters of a chain, '0' for mounts, 't'/'w' for flagged mounts.
std::string Letters(const CMachineTool& holder, int side) {
  std::string out;
  for (const auto& axis : *holder.GetModel()->GetChain(side)) {
    // The flags overrule the letter, and the workpiece flag, tested last, overrules the tool flag.
    // An axis with letter zero and neither flag shows as an underscore.
    char c = axis->GetLetter();
    if (axis->GetToolFlag()) c = 't';
    if (axis->GetWorkpieceFlag()) c = 'w';
    out += c == 0 ? '_' : c;
  }
  return out;
}

// The root element added here takes one level of nesting itself, which the depth test below has to
// count.
std::string Doc(const std::string& body) { return "<machine_definition>" + body + "</machine_definition>"; }

const char* const kX = "<axis id=\"X\" x=\"1\"/>";

// The first accepted top-level tree becomes chain 1 and the second chain 0; rejected trees take no
// place. In the Q case the tree of Q and its Z is dropped, so X becomes chain 1 and Y chain 0. A
// top-level workpiece transform goes to chain 0 when one tree was read and is ignored when there
// are two.
TEST(MachineToolFileReader, TreesBecomeChainsAsTheDocumentOrdersThem) {
  struct Case {
    const char* name;
    std::string body;
    std::string chain1, chain0;
  };
  const std::string wp = "<transform id=\"workpiece_transform\"/>";
  const std::vector<Case> cases = {
      {"one tree and a top-level workpiece transform", std::string(kX) + wp, "X", "w"},
      {"two trees: the top-level transform is not read", std::string(kX) + "<axis id=\"Y\"/>" + wp, "X", "Y"},
      {"Q is rejected, X is chain 1, the third chain 0",
       "<axis id=\"Q\"><axis id=\"Z\"/></axis><axis id=\"X\"/><axis id=\"Y\"/>", "X", "Y"},
      {"lower case, W and XY rejected with their insides",
       "<axis id=\"x\"/><axis id=\"W\"/><axis id=\"XY\"/><axis id=\"A\"/>", "A", ""},
      {"a third tree is not read", "<axis id=\"X\"/><axis id=\"Y\"/><axis id=\"Z\"/>", "X", "Y"},
      {"depth first, nested after parent",
       "<axis id=\"X\"><axis id=\"Y\"><axis id=\"C\"/></axis><axis id=\"Z\"/>"
       "<transform id=\"holder_transform\"/></axis>",
       "XYCZt", ""},
      {"a rejected nested axis skips its own descendants only",
       "<axis id=\"X\"><axis id=\"q\"><axis id=\"Y\"/></axis><axis id=\"Z\"/></axis>", "XZ", ""},
      {"an axis without id has no letter", "<axis x=\"1\"/>", "_", ""},
      {"transform whose first attribute is not id is dropped, its children read",
       "<axis id=\"X\"><transform initialvalue=\"1\" id=\"holder_transform\"><axis id=\"Y\"/></transform></axis>",
       "XY", ""},
      {"mounts repeat and each is flagged",
       "<axis id=\"X\"><transform id=\"holder_transform\"/><transform id=\"holder_transform\"/></axis>", "Xtt", ""},
      {"an axis inside a geometry element is read",
       "<axis id=\"X\"><geometry name=\"g\"><axis id=\"B\"/></geometry></axis>", "XB", ""},
      {"empty definition", "", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh holder for each row keeps the axes of an earlier document out of the comparison.
    CMachineTool holder;
    ASSERT_EQ(Read(&holder, Doc(c.body)), ERR_OK) << c.name;
    EXPECT_EQ(Letters(holder, 1), c.chain1) << c.name;
    EXPECT_EQ(Letters(holder, 0), c.chain0) << c.name;
  }
}

// Both trees are kept although they share a letter, the first on chain 1 and the second on chain
// 0. The direction tells them apart: the second has y=1, and it is the one that lookup by letter
// returns.
TEST(MachineToolFileReader, TheLastAxisOfALetterIsTheOneTheLetterMoves) {
  CMachineTool holder;
  ASSERT_EQ(Read(&holder, Doc("<axis id=\"X\" x=\"1\"/><axis id=\"X\" y=\"1\"/>")), ERR_OK);
  EXPECT_EQ(Letters(holder, 1), "X");
  EXPECT_EQ(Letters(holder, 0), "X");
  ASSERT_NE(holder.GetAxis('X'), nullptr);
  // Lookup takes either case, while an id in lower case is rejected in a document.
  EXPECT_EQ(holder.GetAxis('x')->GetDirectionY(), 1);
  EXPECT_EQ(holder.GetAxis('X'), holder.GetModel()->GetChain(0)->front().get());
}

// The text lists the matrix row by row and the holder stores it column by column, so number k,
// counted from 0, lands in m[4 * (k % 4) + k / 4]. The 10 in the first case is number 3 and lands
// in m[12]; the 5 in the counting case is number 4 and lands in m[1]. A seventeenth number is
// ignored.
TEST(MachineToolFileReader, TransformTextsGiveTheirMatrices) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, double>> elements;  // non-identity elements
  };
  const std::vector<Case> cases = {
      {"1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1", {{12, 10}, {13, 20}, {14, 30}}},
      {"2,0,0", {{0, 2}}},
      {"2 ,0,0", {{0, 2}}},  // a blank before a comma ends the list
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,99",
       {{0, 1}, {4, 2}, {8, 3}, {12, 4}, {1, 5}, {5, 6}, {9, 7}, {13, 8}, {2, 9}, {6, 10}, {10, 11}, {14, 12},
        {3, 13}, {7, 14}, {11, 15}, {15, 16}}},
      {"3,1e999,7", {{0, 3}}},  // infinity ends the list
      {"nonsense", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    CMachineTool holder;
    ASSERT_EQ(Read(&holder, Doc(std::string("<axis id=\"X\"/><transform id=\"machine_transform\" initialvalue=\"") +
                                c.text + "\"/>")),
              ERR_OK);
    Xform_t expected;
    XformSetIdentity(&expected);
    // Elements the text does not reach keep their identity values. In the 3,1e999,7 case the 7
    // would belong in m[8], which has to stay 0 because reading stopped at the infinity before it.
    for (const auto& [index, value] : c.elements) expected.m[index] = value;
    const Xform_t& got = holder.GetModel()->GetMachineTransform();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got.m[i], expected.m[i]) << c.text << " element " << i;
  }
}

// Directions become whole numbers by going through float and then dropping the fraction: 0.7 gives
// 0, while 0.99999999 has 1 as its nearest float and gives 1. The pivot shows the same float step,
// since 0.1 comes back as 0.10000000149011612. Values that are infinite, not a number or outside
// the 32-bit range, such as -5e9, give 0. Parsing stops at the first character that does not fit,
// so 1,5 reads as 1, and hexadecimal is accepted.
TEST(MachineToolFileReader, AxisNumbersAreRoundedAsTheFileMeansThem) {
  struct Case {
    const char* attributes;
    int32_t dx;
    double pivotX, minimum, current;
  };
  const std::vector<Case> cases = {
      {"x=\"0.5\" rzx=\"0.1\"", 0, 0.10000000149011612, 0, 0},
      {"x=\"0.7\"", 0, 0, 0, 0},
      {"x=\"-1\"", -1, 0, 0, 0},
      {"x=\"0.99999999\"", 1, 0, 0, 0},
      {"x=\"1e999\" rzx=\"nan\"", 0, 0, 0, 0},
      {"x=\"nan\"", 0, 0, 0, 0},
      {"x=\"-5e9\"", 0, 0, 0, 0},
      {"x=\"0x10\"", 16, 0, 0, 0},
      {"x=\"1,5\" minvalue=\"1,5\"", 1, 0, 1, 0},
      {"x=\"abc\" rzx=\"abc\" minvalue=\"abc\" initial_value=\"abc\"", 0, 0, 0, 0},
      {"minvalue=\"-12.5\" initial_value=\"3.25\"", 0, 0, -12.5, 3.25},
      {"minvalue=\"1e999\" initial_value=\"nan\"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CMachineTool holder;
    ASSERT_EQ(Read(&holder, Doc(std::string("<axis id=\"X\" ") + c.attributes + "/>")), ERR_OK);
    const CMachineToolAxis* axis = holder.GetAxis('X');
    // ASSERT ends the test here, because the checks below would go through a null pointer.
    ASSERT_NE(axis, nullptr) << c.attributes;
    EXPECT_EQ(axis->GetDirectionX(), c.dx) << c.attributes;
    EXPECT_EQ(axis->GetPivotX(), c.pivotX) << c.attributes;
    EXPECT_EQ(axis->GetMinimum(), c.minimum) << c.attributes;
    EXPECT_EQ(axis->GetCurrentValue(), c.current) << c.attributes;
    // No row sets a colour, so the axis must have the default, an opaque yellow.
    double r, g, b, a;
    axis->GetColor(&r, &g, &b, &a);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(a, 1.0);
  }
}

// Under a German locale the C library's number parsing expects a decimal comma and would stop at
// the point, turning 2.5 into 2. The reader has to give 2.5 whatever locale the process has set.
TEST(MachineToolFileReader, NumbersIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied
  // before the locale changes.
  const std::string saved = old != nullptr ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  CMachineTool holder;
  // The result is kept and judged after the locale is restored, because a failing ASSERT returns
  // at once and would leave the German locale to the tests that follow.
  const ErrorKind rc = Read(&holder, Doc("<axis id=\"A\" type=\"rotation\" x=\"1\" rzy=\"2.5\" maxvalue=\"7.5\"/>"));
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(holder.GetAxis('A')->GetPivotY(), 2.5);
  EXPECT_EQ(holder.GetAxis('A')->GetMaximum(), 7.5);
  EXPECT_EQ(holder.GetAxis('A')->GetType(), MACHINETOOL_AXIS_ROTARY);
}

// A geometry counts as the tool when its objtype is exactly "tool", or when its name is "tool" and
// no objtype says otherwise; such a geometry is left out. Alpha in a document is transparency, so
// opacity is 1 minus alpha: 0.25 gives 0.75. An alpha that is out of range or not a number gives
// an opacity of 1.
TEST(MachineToolFileReader, GeometriesFollowTheToolAlphaAndColourRules) {
  struct Case {
    const char* attributes;
    bool kept;
    double opacity;
    double red;
  };
  const std::vector<Case> cases = {
      {"objtype=\"tool\" geo=\"t.stl\"", false, 0, 0},
      {"name=\"tool\"", false, 0, 0},
      {"name=\"tool\" objtype=\"holder\"", true, 1, 1},
      {"name=\"x\" objtype=\"Tool\"", true, 1, 1},
      {"alpha=\"0.25\"", true, 0.75, 1},
      {"alpha=\"1.5\"", true, 1, 1},
      {"alpha=\"nan\" clrr=\"0.25\"", true, 1, 0.25},
      {"clrr=\"2\"", true, 1, -1},  // out of range: red stays unset, the others take their defaults
  };
  for (const Case& c : cases) {
    CMachineTool holder;
    ASSERT_EQ(Read(&holder, Doc(std::string("<geometry ") + c.attributes + "/>")), ERR_OK);
    // A geometry outside any axis belongs to the housing, so these documents need no axis.
    const MachineGeometryList& housing = *holder.GetHousingGeometries();
    ASSERT_EQ(housing.size(), c.kept ? 1u : 0u) << c.attributes;
    if (!c.kept) continue;
    EXPECT_EQ(housing[0]->GetOpacity(), c.opacity) << c.attributes;
    double r, g, b;
    housing[0]->GetColor(&r, &g, &b);
    EXPECT_EQ(r, c.red) << c.attributes;
    EXPECT_EQ(g, 0.50196081) << c.attributes;
    EXPECT_EQ(b, 0.0) << c.attributes;
    // The attributes in the table do not touch the second colour, which has its own default, cyan.
    housing[0]->GetSecondColor(&r, &g, &b);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(b, 1.0);
  }
}

// The lengths are far beyond what a small fixed buffer would hold, so a cut at any point shows as
// an inequality.
TEST(MachineToolFileReader, NamesAndFilesAreKeptWhole) {
  const std::string longName(100000, 'n');
  CMachineTool holder;
  ASSERT_EQ(Read(&holder, Doc("<geometry name=\"" + longName + "\" geo=\"" + longName + ".stl\"/>")), ERR_OK);
  ASSERT_EQ(holder.GetHousingGeometries()->size(), 1u);
  EXPECT_EQ((*holder.GetHousingGeometries())[0]->GetName(), longName);
  EXPECT_EQ((*holder.GetHousingGeometries())[0]->GetFile(), longName + ".stl");
}

TEST(MachineToolFileReader, UnitsAreTakenOnlyAsSpelled) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"inch", 0}, {"metric", 1}, {"Inch", -1}, {"mm", -1}, {"", -1}};
  for (const auto& [units, expected] : cases) {
    // An expected value of -1 marks a spelling that is not recognised and leaves the holder's
    // units as they were. Both starting values are needed, since from one alone an unchanged unit
    // could not be told from one that was set to the same value.
    for (int start : {0, 1}) {
      CMachineTool holder;
      holder.SetFileUnits(start);
      ASSERT_EQ(Read(&holder, Doc("<machine_data units=\"" + units + "\"/>")), ERR_OK);
      EXPECT_EQ(holder.GetUnits(), expected < 0 ? start : expected) << units;
    }
  }
}

TEST(MachineToolFileReader, BadDocumentsAreRefusedAndTouchNothing) {
  // The first text is well formed and wrong only in its depth: 10,000 axes and the root make
  // 10,001 levels. The second opens 100,000 elements and closes none.
  std::string deep10k, deep100k;
  for (int i = 0; i < 10000; ++i) deep10k += "<axis id=\"X\">";
  for (int i = 0; i < 10000; ++i) deep10k += "</axis>";
  for (int i = 0; i < 100000; ++i) deep100k += "<a>";
  // The binary case gives its length of 5 explicitly, because the string would otherwise end at
  // the leading NUL byte.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not XML", "this is not a machine"},
      {"unclosed", "<machine_definition><axis id=\"X\">"},
      {"10,000 nested axes", Doc(deep10k)},
      {"100,000 nested elements", deep100k},
      {"binary", std::string("\0\xff\xfe<\x01", 5)},
  };
  for (const auto& [name, text] : cases) {
    CMachineTool holder;
    // Units of 1 and no axes form the known state, so a reader that stored results before
    // accepting the whole document could be caught by the checks below.
    holder.SetFileUnits(1);
    EXPECT_EQ(Read(&holder, text), ERR_FAILED) << name;
    EXPECT_EQ(holder.CountMovingAxes(), 0) << name;
    EXPECT_EQ(holder.GetUnits(), 1) << name;
  }
}

TEST(MachineToolFileReader, NestingUpToTheBoundIsRead) {
  // 999 axes inside the root: the bound counts the root too. Markup in
  // comments, CDATA and attribute values does not count.
  std::string body;
  // Each axis carries tags inside an attribute value; a count that took them for elements would
  // pass the bound and refuse the document.
  for (int i = 0; i < kMachineDefinitionMaxDepth - 1; ++i) body += "<axis id=\"X\" note=\"<a><b>\">";
  body += "<!-- <a><b><c> --><![CDATA[<a><b>]]>";
  for (int i = 0; i < kMachineDefinitionMaxDepth - 1; ++i) body += "</axis>";
  CMachineTool holder;
  ASSERT_EQ(Read(&holder, Doc(body)), ERR_OK);
  EXPECT_EQ(holder.GetModel()->GetChain(1)->size(), static_cast<size_t>(kMachineDefinitionMaxDepth - 1));
  CMachineTool deeper;
  // One more element around the same body makes the nesting one level too deep, and that alone
  // turns the result into ERR_FAILED.
  EXPECT_EQ(Read(&deeper, Doc("<a>" + body + "</a>")), ERR_FAILED);
}

// The property: a generated machine, written as a file and read back, poses
// every point as the hand-built model of the same chains does under the
// independent judge, and as the kernel poses its own read chains.
TEST(MachineToolFileReader, GeneratedDefinitionsPoseAsTheirChains) {
  // The fixed seed makes a failing case repeatable, and the document's text is printed with the
  // failure.
  std::mt19937 rng(188);
  // The plus sign marks the tool chain and the star the workpiece chain. The rows have four or
  // five axes, with the rotary ones on the head, on the table or split between them.
  const std::vector<std::pair<std::string, std::string>> machines = {
      {"XYZ+", "C*"},   {"ZB+", "XYC*"},  {"YZAC+", "X*"}, {"ZA+", "XYB*"},
      {"XYZ+", "AC*"},  {"YZ+", "XBC*"},  {"XZB+", "YA*"}, {"XYZC+", "A*"},
  };
  std::uniform_real_distribution<double> linear(-200, 200), turn(-180, 180), coord(-300, 300);
  for (const auto& [chain0, chain1] : machines) {
    // Even variants are written in inch and odd ones in metric, which the units check at the end
    // relies on.
    for (int variant = 0; variant < 8; ++variant) {
      const std::string text = DefinitionText(chain0, chain1, variant % 2 ? "metric" : "inch", &rng);
      CMachineTool holder;
      ASSERT_EQ(Read(&holder, text), ERR_OK) << text;
      auto expected = ModelFromChains(chain0, chain1);
      for (const char letter : std::string("XYZABC")) {
        // A letter the hand-built model lacks must be missing from the read machine too. The
        // others get the same random value on both sides, so the two models stand in the same
        // pose.
        CMachineToolAxis* want = expected->FindAxisByLetter(letter);
        if (want == nullptr) {
          EXPECT_EQ(holder.GetAxis(letter), nullptr) << letter;
          continue;
        }
        // X, Y and Z come after A, B and C in the character set, so this one comparison separates
        // travel from degrees.
        const double value = letter >= 'X' ? linear(rng) : turn(rng);
        want->SetCurrentValue(value);
        ASSERT_NE(holder.SetAxisValue(letter, value), nullptr) << letter << "\n" << text;
      }
      for (int side = 0; side <= 1; ++side) {
        const MachineToolChain& read = *holder.GetModel()->GetChain(side);
        const MachineToolChain& built = *expected->GetChain(side);
        ASSERT_EQ(read.size(), built.size()) << text;
        // The read chain is folded into one matrix in chain order, while the judge works from the
        // built chain itself, so the two ways meet only in the resulting point.
        Xform_t M;
        XformSetIdentity(&M);
        for (const auto& axis : read) axis->Accumulate(&M);
        // An affine transform is fixed by its images of four points that do not lie in one plane,
        // so four random points check the whole matrix and not just a part of it.
        for (int k = 0; k < 4; ++k) {
          const Vec3_t p{coord(rng), coord(rng), coord(rng)};
          const Vec3_t judge = JudgeMovePoint(built, p);
          const Vec3_t kernel = ApplyXform(M, p);
          EXPECT_NEAR(kernel.x, judge.x, 1e-7) << text;
          EXPECT_NEAR(kernel.y, judge.y, 1e-7) << text;
          EXPECT_NEAR(kernel.z, judge.z, 1e-7) << text;
        }
      }
      EXPECT_EQ(holder.GetConfiguration(), expected->GetConfiguration()) << text;
      EXPECT_EQ(holder.CountMovingAxes(), expected->CountMovingAxes()) << text;
      EXPECT_EQ(holder.GetUnits(), variant % 2) << text;
    }
  }
}

}  // namespace
