// The machine's visual-state file: the document the writer makes (element
// nesting, attribute order, numbers in the C locale whatever the process
// locale, mounts and hidden axes), the file name beside the definition and
// its atomic replacement, the round trip that restores what is shown and
// the colours but leaves limits and values, the reader's rules for odd
// attributes, and malformed or absurd documents that fail cleanly with the
// holder untouched.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/error.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolFileReader.h"
#include "simulation/MachineToolHolder.h"
#include "tests/support/file_text.h"
#include "tests/support/machine_definition_text.h"
#include "tests/support/scratch_dir.h"

namespace {

using testsupport::ScratchDir;

// Folders and machine names go to the writer as UTF-16, while the scratch directory gives its path
// as a byte string, so the tests pass paths through this.
std::u16string Wide(const std::string& s) { return UStrFromUtf8(s.c_str()); }

// No mesh is attached, only a colour and an opacity, which is all the state file records of a
// geometry besides where it hangs and its number.
std::shared_ptr<CMachineComponentGeometry> Coloured(double r, double g, double b, double opacity = 1.0) {
  auto geometry = std::make_shared<CMachineComponentGeometry>();
  geometry->SetColor(r, g, b);
  geometry->SetOpacity(opacity);
  return geometry;
}

// Head B with the tool mount on chain 0, table C with the workpiece mount
// on chain 1, read from a definition; three housing geometries, two on X,
// one on C.
std::unique_ptr<CMachineTool> Machine() {
  auto holder = std::make_unique<CMachineTool>();
  const std::string text = machine_model::DefinitionText("XYZB+", "C*", "metric");
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this function
  // has to return the holder.
  EXPECT_EQ(MachineToolReadDefinitionText(holder->GetFileReader(), text.data(), text.size()), ERR_OK);
  // The definition supplies housing geometry 0 itself, so the two added below become numbers 1 and
  // 2. The tests rely on these numbers, for example 0.7 0.8 0.9 for number 2.
  holder->GetModel()->GetHousing()[0]->SetColor(0.1, 0.2, 0.3);
  holder->AddHousingGeometry(Coloured(0.4, 0.5, 0.6, 0.5));
  holder->AddHousingGeometry(Coloured(0.7, 0.8, 0.9));
  holder->GetAxis('X')->AddGeometry(Coloured(1, 0, 0));
  holder->GetAxis('X')->AddGeometry(Coloured(0, 1, 0));
  holder->GetAxis('C')->AddGeometry(Coloured(0, 0, 1));
  return holder;
}

// What a user sees of the machine, as text: housing display, every axis's
// display and colour, every geometry's colour.
std::string Look(const CMachineTool& holder) {
  // The expected pieces in ReaderRulesForOddAttributes are substrings of this text, so a change of
  // format here has to be made there too. With %g a colour of 0.50 reads as 0.5 and 1.0 as 1.
  std::string out = holder.GetModel()->GetHousingDisplay() ? "H+" : "H-";
  char buffer[128];
  auto geometries = [&](const MachineGeometryList& list) {
    for (const auto& g : list) {
      double r = 0, gr = 0, b = 0;
      // A geometry's opacity is not fetched, so two equal looks say nothing about it. An axis's
      // alpha is included further down.
      g->GetColor(&r, &gr, &b);
      std::snprintf(buffer, sizeof buffer, " g(%g %g %g)", r, gr, b);
      out += buffer;
    }
  };
  geometries(holder.GetModel()->GetHousing());
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *holder.GetModel()->GetChain(side)) {
      double r = 0, g = 0, b = 0, alpha = 0;
      a->GetColor(&r, &g, &b, &alpha);
      std::snprintf(buffer, sizeof buffer, " %c%c(%g %g %g %g)", a->GetLetter(), a->GetDisplay() ? '+' : '-', r, g, b,
                    alpha);
      out += buffer;
      geometries(a->GetGeometries());
    }
  }
  return out;
}

// Limits and values of every axis, as text.
std::string Travel(const CMachineTool& holder) {
  // Kept apart from Look because a read has to restore the one and leave the other alone. The
  // round trip compares the two texts separately.
  std::string out;
  char buffer[128];
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *holder.GetModel()->GetChain(side)) {
      std::snprintf(buffer, sizeof buffer, "%c[%g %g %g] ", a->GetLetter(), a->GetMinimum(), a->GetMaximum(),
                    a->GetCurrentValue());
      out += buffer;
    }
  }
  return out;
}

// The length is passed along with the pointer, so a text with a NUL inside reaches the reader
// whole instead of ending at that byte.
ErrorKind ReadText(CMachineTool* holder, const std::string& text) {
  return MachineToolReadEphemeraText(holder->GetFileReader(), text.data(), text.size());
}

// The argument goes directly under the root and need not be a Housing element: the "no Housing"
// case puts an Axis there to show that it is ignored.
std::string Document(const std::string& housing) {
  return "<?xml version=\"1.0\" ?>\n<TervaneMachineToolEphemera MachineName=\"M\">" + housing +
         "</TervaneMachineToolEphemera>";
}

// ---- Writing ---------------------------------------------------------------------------

TEST(MachineToolEphemera, FileLandsBesideTheDefinitionUnderTheLoadersName) {
  // The path is folder, name, then the name again without its trailing separator, then the suffix.
  // Either slash counts as a separator and none is added, so a plain Mill5 yields a file
  // Mill5Mill5_ephemera.xml in the parent folder.
  EXPECT_EQ(MachineToolEphemeraPath(u"/m/", u"Mill5/"), u"/m/Mill5/Mill5_ephemera.xml");
  EXPECT_EQ(MachineToolEphemeraPath(u"/m/", u"Mill5\\"), u"/m/Mill5\\Mill5_ephemera.xml");
  EXPECT_EQ(MachineToolEphemeraPath(u"/m/", u"Mill5"), u"/m/Mill5Mill5_ephemera.xml");
  // 4090 characters of folder, 1 for the name, 1 for the name again and 13 for the suffix make
  // 4105. A path that long comes back empty rather than cut short.
  EXPECT_EQ(MachineToolEphemeraPath(std::u16string(4090, u'a'), u"a"), u"");

  ScratchDir dir;
  // The machine's folder has to exist beforehand, since a write into a missing folder is expected
  // to fail with ERR_WRITE in the next test.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("Mill5")));
  auto holder = Machine();
  // The loader's convention, a name ending in a separator.
  ASSERT_EQ(MachineToolWriteEphemera(holder->GetFileReader(), Wide(dir.path() + "/"), u"Mill5/", holder->GetModel()),
            ERR_OK);
  const std::string path = dir.file("Mill5/Mill5_ephemera.xml");
  ASSERT_TRUE(std::filesystem::exists(path));
  // Replaced whole, nothing left beside it.
  ASSERT_EQ(MachineToolWriteEphemera(holder->GetFileReader(), Wide(dir.path() + "/"), u"Mill5/", nullptr), ERR_OK);
  // The whole folder is listed, so a temporary file left over from either write would show up as a
  // second name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("Mill5"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Mill5_ephemera.xml"});
  // The second write passed a null model, which gives a bare root without Housing. Comparing the
  // full text also shows that no tail of the longer first document survived. MachineName has lost
  // the trailing separator.
  EXPECT_EQ(testfiles::ReadFile(path),
            "<?xml version=\"1.0\" ?>\n<TervaneMachineToolEphemera MachineName=\"Mill5\" />\n");
}

TEST(MachineToolEphemera, WriteThatCannotOpenItsFileIsReportedAndKeepsTheOldFile) {
  ScratchDir dir;
  auto holder = Machine();
  std::vector<int32_t> codes;
  // The hook is a plain function, so its lambda can capture nothing and reaches the local vector
  // through this static pointer.
  static std::vector<int32_t>* sink = nullptr;
  // Assigned in its own statement because a static's initialiser runs once per process. If the
  // test were repeated, an initialiser would leave the pointer on the previous run's vector.
  sink = &codes;
  ErrorTraceSetHook([](int32_t code, const char*, int32_t) { sink->push_back(code); });
  // A folder that does not exist.
  const ErrorKind missing =
      MachineToolWriteEphemera(holder->GetFileReader(), Wide(dir.path() + "/none/"), u"M/", holder->GetModel());
  // A folder under the file's name.
  ASSERT_TRUE(std::filesystem::create_directories(dir.file("M/M_ephemera.xml")));
  // Here the parent folder exists, but the final name is taken by a directory. The failure
  // therefore concerns putting the file in place, not a missing folder as above.
  const ErrorKind folder =
      MachineToolWriteEphemera(holder->GetFileReader(), Wide(dir.path() + "/"), u"M/", holder->GetModel());
  // The hook writes into codes, which is local to this test, so it has to be removed while codes
  // still exists.
  ErrorTraceSetHook(nullptr);
  EXPECT_EQ(missing, ERR_WRITE);
  EXPECT_EQ(folder, ERR_WRITE);
  ASSERT_FALSE(codes.empty());
  for (int32_t code : codes) EXPECT_EQ(code, ERR_WRITE);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("M/M_ephemera.xml")));
  // The one entry is the blocking directory itself. A temporary file left behind by the failed
  // write would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("M")), {}), 1);
}

// The written document read back with the XML library: elements, nesting
// and attributes in their order, numbers "%f" in the C locale.
TEST(MachineToolEphemera, DocumentNestsTheChainsAndListsAttributesInOrder) {
  // Hiding the housing and Y makes their display attributes appear, and moving X to 12.5 gives
  // currentVal a value with a fraction, so a decimal comma would be noticed.
  auto holder = Machine();
  holder->SetDisplay('m', false);
  holder->SetDisplay('Y', false);
  holder->SetAxisValue('X', 12.5);
  ScratchDir dir;
  // Decimal commas in the process locale change nothing in the file.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null when this locale is not installed. The test then still runs in the old
  // locale, and just the search for commas is skipped.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const ErrorKind rc = MachineToolWriteEphemera(holder->GetFileReader(), Wide(dir.path() + "/"), u"Mill\u00e9", holder->GetModel());
  // Restored before rc is checked, because a failing ASSERT leaves the test at once and would
  // carry the decimal comma into the tests after it.
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_EQ(rc, ERR_OK);
  const std::string text = testfiles::ReadFile(dir.file("Mill\u00e9Mill\u00e9_ephemera.xml"));
  // rfind with position 0 can match at the very start alone, so this is a prefix test. A
  // byte-order mark in front would make it fail.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>\n", 0), 0u) << "no byte-order mark, plain declaration";
  if (german) {
    // Nothing else in this document contains a comma, neither the names nor the letters, so one
    // found anywhere would come from a number.
    EXPECT_EQ(text.find(','), std::string::npos);
  }

  TiXmlDocument doc;
  doc.Parse(text.c_str());
  ASSERT_FALSE(doc.Error());
  const TiXmlElement* root = doc.FirstChildElement("TervaneMachineToolEphemera");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Attribute("MachineName"), "Mill\u00e9");
  const TiXmlElement* housing = root->FirstChildElement();
  ASSERT_NE(housing, nullptr);
  EXPECT_STREQ(housing->Value(), "Housing");
  EXPECT_STREQ(housing->Attribute("display"), "FALSE");
  // Joins the attribute names in document order, each followed by a space, so one string
  // comparison checks presence, absence and order together. The expected strings need the trailing
  // space.
  auto names = [](const TiXmlElement* e) {
    std::string out;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) out += std::string(a->Name()) + " ";
    return out;
  };
  // Housing: three geometries, then the two chains' first axes.
  std::vector<const TiXmlElement*> children;
  // These pointers belong to doc and stay valid while it lives. The expected 5 are three housing
  // geometries and the first axis of each of two chains; the remaining axes lie deeper.
  for (const TiXmlElement* c = housing->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    children.push_back(c);
  }
  ASSERT_EQ(children.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(names(children[i]), "Attached Number red green blue alpha ");
    EXPECT_STREQ(children[i]->Attribute("Attached"), "Housing");
    EXPECT_STREQ(children[i]->Attribute("Number"), std::to_string(i).c_str());
  }
  EXPECT_STREQ(children[1]->Attribute("red"), "0.400000");
  EXPECT_STREQ(children[1]->Attribute("alpha"), "0.500000");
  // Chain 0: X, Y, Z, B, the tool mount, each inside the one before.
  std::string letters;
  // Asking for the first child named Axis steps over an axis's geometries and goes one level down,
  // so the loop follows the chain from its base to the mount.
  const TiXmlElement* axis = children[3];
  const TiXmlElement* last = nullptr;
  for (; axis != nullptr; axis = axis->FirstChildElement("Axis")) {
    letters += axis->Attribute("letter");
    last = axis;
    // letters grows by one per level, so it equals "X" on the first pass alone and "XY" on the
    // second. The checks inside therefore run once, on that axis.
    if (letters == "X") {
      EXPECT_EQ(names(axis), "letter red green blue alpha maxVal minVal currentVal ");
      EXPECT_STREQ(axis->Attribute("currentVal"), "12.500000");
      EXPECT_STREQ(axis->Attribute("maxVal"), "500.000000");
      // Its geometries before the next axis.
      const TiXmlElement* first = axis->FirstChildElement();
      ASSERT_NE(first, nullptr);
      EXPECT_STREQ(first->Value(), "Geometry");
      EXPECT_STREQ(first->Attribute("Attached"), "X");
      EXPECT_STREQ(first->NextSiblingElement()->Attribute("Number"), "1");
      EXPECT_STREQ(first->NextSiblingElement()->NextSiblingElement()->Value(), "Axis");
    }
    // Y is hidden and has a display attribute between alpha and maxVal. X is shown and has none,
    // so the file mentions an axis's display just when it is off.
    if (letters == "XY") {
      EXPECT_EQ(names(axis), "letter red green blue alpha display maxVal minVal currentVal ");
    }
  }
  // The trailing 0 is the letter of the mount, which is written as an axis at the end of its
  // chain.
  EXPECT_EQ(letters, "XYZB0");
  EXPECT_STREQ(last->Attribute("hasTool"), "TRUE");
  EXPECT_EQ(names(last), "letter red green blue alpha hasTool maxVal minVal currentVal ");
  // Chain 1: C, the workpiece mount without hasTool.
  letters.clear();
  for (axis = children[4]; axis != nullptr; axis = axis->FirstChildElement("Axis")) {
    letters += axis->Attribute("letter");
    // The attribute is absent on the table side, not written as FALSE, and that includes the
    // workpiece mount.
    EXPECT_EQ(axis->Attribute("hasTool"), nullptr);
  }
  EXPECT_EQ(letters, "C0");
}

TEST(MachineToolEphemera, ModelWithoutGeometriesWritesHousingAndAxesOnly) {
  CMachineTool holder;
  const std::string definition =
      "<machine_definition><axis id=\"X\" x=\"1\"><axis id=\"Z\" z=\"1\"/></axis><axis id=\"Y\" y=\"1\"/>"
      "</machine_definition>";
  ASSERT_EQ(MachineToolReadDefinitionText(holder.GetFileReader(), definition.data(), definition.size()), ERR_OK);
  ScratchDir dir;
  ASSERT_EQ(MachineToolWriteEphemera(holder.GetFileReader(), Wide(dir.path() + "/"), u"M", holder.GetModel()), ERR_OK);
  TiXmlDocument doc;
  doc.Parse(testfiles::ReadFile(dir.file("MM_ephemera.xml")).c_str());
  ASSERT_FALSE(doc.Error());
  std::string shape;
  // A depth-first walk on an explicit stack. Children are pushed in reverse so that the first one
  // is popped first, which keeps document order, and each level adds one space of indent.
  std::vector<std::pair<const TiXmlNode*, int>> stack{{doc.RootElement(), 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    shape += std::string(static_cast<size_t>(depth), ' ') + node->Value() + "\n";
    std::vector<const TiXmlNode*> kids;
    for (const TiXmlElement* c = node->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  // Chain 0 is the second tree (Y), chain 1 the first (X with Z inside).
  EXPECT_EQ(shape, "TervaneMachineToolEphemera\n Housing\n  Axis\n  Axis\n   Axis\n");
}

// ---- Reading back ------------------------------------------------------------------------

TEST(MachineToolEphemera, RoundTripRestoresWhatIsShownButNotTheTravel) {
  // The look is taken just before the write and must come back after the read, although the holder
  // is changed in between.
  auto holder = Machine();
  holder->SetDisplay('m', false);
  holder->SetDisplay('X', false);
  holder->SetAxisColor('B', 0.25, 0.5, 0.75, 0.8);
  holder->SetGeometryColor('X', 1, 0.3, 0.6, 0.9);
  holder->SetGeometryColor('m', 2, 0.05, 0.15, 0.25);
  const std::string look = Look(*holder);
  ScratchDir dir;
  ASSERT_EQ(MachineToolWriteEphemera(holder->GetFileReader(), Wide(dir.path() + "/"), u"M", holder->GetModel()), ERR_OK);

  // Everything changed after the write: colours, display, limits, values.
  holder->SetDisplay('m', true);
  holder->SetDisplay('X', true);
  holder->SetDisplay('Z', false);
  holder->SetAxisColor('B', 0.9, 0.9, 0.9, 0.1);
  holder->SetGeometryColor('X', 1, 0, 0, 0);
  holder->SetGeometryColor('m', 0, 1, 1, 1);
  holder->SetAxisLimits('Y', 77, -77);
  holder->SetAxisValue('C', 33);
  // Z ends up shown, as it was when the file was written. The file holds no display attribute for
  // a shown axis, while the housing and X were written as hidden and have to be hidden again by
  // the read.
  holder->SetDisplay('Z', true);
  // Taken after the limits of Y and the value of C were changed. The file still holds the older
  // maxVal, minVal and currentVal, so an equal text after the read shows they were not applied.
  const std::string travel = Travel(*holder);

  FILE* f = std::fopen(dir.file("MM_ephemera.xml").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const ErrorKind rc = MachineToolReadEphemeraFile(holder->GetFileReader(), f);
  // The reader works on a file the caller has opened, and closing it stays with the caller.
  std::fclose(f);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(Look(*holder), look);
  EXPECT_EQ(Travel(*holder), travel);
}

TEST(MachineToolEphemera, ReaderRulesForOddAttributes) {
  struct Case {
    const char* name;
    std::string housing;  // the Housing element and what it holds
    std::string change;   // the expected change of Look, "" for none
  };
  // A separate, untouched machine supplies the reference. This works because Machine() builds the
  // same look on each call.
  auto holder0 = Machine();
  const std::string base = Look(*holder0);
  // Attributes count in document order: display after letter hides X, but before it there is no
  // axis yet to hide. Geometry 2 starts as 0.7 0.8 0.9, so a red of 1.2 is refused and leaves 0.7
  // while green and blue are taken, giving 0.7 0.1 0.2. The text abc reads as 0, which is in range
  // and is stored.
  const std::vector<Case> cases = {
      {"housing FALSE hides", "<Housing display=\"FALSE\"/>", "H-"},
      {"lower-case false shows", "<Housing display=\"false\"/>", ""},
      {"second housing geometry",
       "<Housing><Geometry Attached=\"Housing\" Number=\"1\" red=\"0.25\" green=\"0.5\" blue=\"1\"/></Housing>",
       "g(0.25 0.5 1)"},
      {"Number 7 of three", "<Housing><Geometry Attached=\"Housing\" Number=\"7\" red=\"0\"/></Housing>", ""},
      {"Number -1", "<Housing><Geometry Attached=\"Housing\" Number=\"-1\" red=\"0\"/></Housing>", ""},
      {"Number 2^31", "<Housing><Geometry Attached=\"Housing\" Number=\"2147483648\" red=\"0\"/></Housing>", ""},
      {"no Number", "<Housing><Geometry Attached=\"Housing\" red=\"0\"/></Housing>", ""},
      {"no Attached", "<Housing><Geometry Number=\"0\" red=\"0\"/></Housing>", ""},
      {"unknown letter", "<Housing><Geometry Attached=\"Q\" Number=\"0\" red=\"0\"/></Housing>", ""},
      {"red 1.2 keeps red",
       "<Housing><Geometry Attached=\"Housing\" Number=\"2\" red=\"1.2\" green=\"0.1\" blue=\"0.2\"/></Housing>",
       "g(0.7 0.1 0.2)"},
      {"red -0.1 keeps red",
       "<Housing><Geometry Attached=\"Housing\" Number=\"2\" red=\"-0.1\" green=\"0.1\" blue=\"0.2\"/></Housing>",
       "g(0.7 0.1 0.2)"},
      {"red abc is 0",
       "<Housing><Geometry Attached=\"Housing\" Number=\"2\" red=\"abc\" green=\"0.1\" blue=\"0.2\"/></Housing>",
       "g(0 0.1 0.2)"},
      {"axis geometry by its letter",
       "<Housing><Axis letter=\"X\"><Geometry Attached=\"X\" Number=\"1\" red=\"0.5\" green=\"0.5\" "
       "blue=\"0.5\"/></Axis></Housing>",
       "X+(0 0 0 0)"},
      {"hidden X", "<Housing><Axis letter=\"X\" red=\"1\" green=\"1\" blue=\"0\" alpha=\"1\" display=\"FALSE\"/></Housing>",
       "X-(1 1 0 1)"},
      {"display before letter",
       "<Housing><Axis display=\"FALSE\" letter=\"X\" red=\"1\" green=\"1\" blue=\"0\" alpha=\"1\"/></Housing>", ""},
      {"unknown axis letter", "<Housing><Axis letter=\"Q\" display=\"FALSE\" red=\"0\"/></Housing>", ""},
      {"mount letter 0", "<Housing><Axis letter=\"0\" display=\"FALSE\" red=\"0\" hasTool=\"TRUE\"/></Housing>", ""},
      {"empty letter", "<Housing><Axis letter=\"\" display=\"FALSE\" red=\"0\"/></Housing>", ""},
      {"colour 1.2 on an axis keeps it",
       "<Housing><Axis letter=\"Z\" red=\"1.2\" green=\"0.5\" blue=\"0\" alpha=\"1\"/></Housing>", "Z+(1 0.5 0 1)"},
      {"no Housing", "<Axis letter=\"X\" display=\"FALSE\"/>", ""},
      {"second chain found after the first",
       "<Housing><Axis letter=\"Y\" red=\"1\" green=\"1\" blue=\"0\" alpha=\"1\"/><Other/>"
       "<Axis letter=\"C\" display=\"FALSE\" red=\"1\" green=\"1\" blue=\"0\" alpha=\"1\"/></Housing>",
       "C-(1 1 0 1)"},
  };
  for (const Case& c : cases) {
    auto holder = Machine();
    // Odd attributes are no error: unknown letters and numbers out of range are passed over, and
    // the read still returns ERR_OK.
    ASSERT_EQ(ReadText(holder.get(), Document(c.housing)), ERR_OK) << c.name;
    const std::string look = Look(*holder);
    if (c.change.empty()) {
      EXPECT_EQ(look, base) << c.name;
    } else {
      EXPECT_NE(look, base) << c.name;
      // The piece alone could already be part of the starting look, so the comparison with base
      // above is needed as well.
      EXPECT_NE(look.find(c.change), std::string::npos) << c.name << ": " << look;
    }
  }
  // Any display but "FALSE" shows a hidden housing.
  for (const char* value : {"false", "TRUE", "", "0"}) {
    auto hidden = Machine();
    // Starting from a hidden housing is what makes this visible. On a shown one, a value that
    // shows it and a value that is ignored would look the same.
    hidden->SetDisplay('m', false);
    ASSERT_EQ(ReadText(hidden.get(), Document(std::string("<Housing display=\"") + value + "\"/>")), ERR_OK);
    EXPECT_EQ(Look(*hidden), base) << value;
  }
  // Without a root of its name nothing is read.
  auto holder = Machine();
  // A well-formed document with a foreign root counts as a successful read that changes nothing,
  // unlike the empty text in the next test, which is an error.
  ASSERT_EQ(ReadText(holder.get(), "<Other><Housing display=\"FALSE\"/></Other>"), ERR_OK);
  EXPECT_EQ(Look(*holder), base);
}

// The letters repeat as X, Y, Z, so the same three axes are named over and over. The root and
// Housing add two levels, so Nested(n) is n + 2 elements deep.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<Axis letter=\"" + std::string(1, "XYZ"[i % 3]) + "\" red=\"0.5\">";
  for (int i = 0; i < depth; ++i) text += "</Axis>";
  return Document("<Housing>" + text + "</Housing>");
}

// An array, because a std::string built from this literal would stop at the inner NUL. sizeof
// counts that NUL and the terminator, and the test subtracts 1 to drop the terminator.
const char kNulInName[] = "<TervaneMachineToolEphemera MachineName=\"\0\"/>";

TEST(MachineToolEphemera, MalformedAndAbsurdDocumentsFailCleanly) {
  // The document would hide the housing and X. Its truncated forms below hold the housing's FALSE
  // near the front, so a reader that applied elements while still parsing would change the look
  // before reaching the error.
  const std::string written = Document("<Housing display=\"FALSE\"><Axis letter=\"X\" display=\"FALSE\"/></Housing>");
  const std::vector<std::string> failing = {
      "",
      "not xml at all",
      written.substr(0, written.size() / 2),
      written.substr(0, written.size() - 3),
      "<TervaneMachineToolEphemera><Housing display=\"FALSE\">",
      std::string(kNulInName, sizeof kNulInName - 1),
      Nested(kMachineEphemeraMaxDepth + 10),
      Nested(10000),
      Nested(100000),
  };
  // A fresh holder for each text keeps one failure from hiding another, and the look has to be the
  // same before and after the failed read.
  for (size_t i = 0; i < failing.size(); ++i) {
    auto holder = Machine();
    const std::string look = Look(*holder);
    EXPECT_EQ(ReadText(holder.get(), failing[i]), ERR_FAILED) << i;
    EXPECT_EQ(Look(*holder), look) << i;
  }
  // Just within the bound: read on an explicit stack, every level applied.
  auto holder = Machine();
  // The bound less 3 axes, plus the root and Housing, makes a depth one below the bound, whereas
  // the failing list starts 10 axes above it.
  ASSERT_EQ(ReadText(holder.get(), Nested(kMachineEphemeraMaxDepth - 3)), ERR_OK);
  // The axes in the text give red alone, and the look shows 0 for the other three components.
  EXPECT_NE(Look(*holder).find("X+(0.5 0 0 0)"), std::string::npos);
  EXPECT_NE(Look(*holder).find("Z+(0.5 0 0 0)"), std::string::npos);
  // No reader, no holder, a null file.
  EXPECT_EQ(MachineToolReadEphemeraText(nullptr, "", 0), ERR_BAD_ARG);
  // A reader created on its own has no holder to apply anything to, so it is refused as a bad
  // argument before the empty text could count as a parse failure.
  CMachineToolFileReader orphan;
  EXPECT_EQ(MachineToolReadEphemeraText(&orphan, "", 0), ERR_BAD_ARG);
  EXPECT_EQ(MachineToolReadEphemeraFile(holder->GetFileReader(), nullptr), ERR_BAD_ARG);
}

}  // namespace
