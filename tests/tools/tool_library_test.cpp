// The tool-library file: writing and reading back one row of each type,
// the library version across lines and files, comment and empty lines, the
// FEEDSSPEEDS part, the file's code page and line ends, and malformed rows.
#include "tools/ToolLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/tool_fixtures.h"
#include "tools/KnifeTool.h"

namespace {

// Copies the characters one for one, so bytes above 0x7F reach the file unchanged.
std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::string Text(FILE* f) {
  const std::vector<unsigned char> b = TempFileBytes(f);
  return std::string(b.begin(), b.end());
}

// Every line of the file read in turn: the tools of its rows (null for the
// other lines) and the status that ended the reading.
struct ReadBack {
  // Runs parallel to codes: index i in both belongs to line i of the text, whether or not that
  // line is a row.
  std::vector<ToolPtr> tools;
  std::vector<ErrorKind> codes;
  // One flag shared by the reads of a file. It starts at 0 and stays 1 once a row with a
  // FEEDSSPEEDS part has been read.
  uint8_t feedsSeen = 0;
};

// Does not reset the library version, so a version line read in one call still governs the next.
// Several tests depend on this.
ReadBack ReadAll(const std::string& text, int32_t unitFlag = 0) {
  ReadBack out;
  FilePtr f(TempFileWith(Bytes(text)));
  // Caps the number of reads, so a reader that never reports the end of the file can't hang the
  // test.
  for (int guard = 0; guard < 10000; ++guard) {
    // A bogus non-null value shows whether the reader sets its output. If it left the pointer
    // alone at the end of the file, the null check below would fail.
    Tool_t* t = reinterpret_cast<Tool_t*>(8);
    const ErrorKind rc = ToolLibraryRead(f.get(), unitFlag, &out.feedsSeen, &t);
    if (rc == ERR_END_OF_FILE) {
      EXPECT_EQ(t, nullptr);
      break;
    }
    // A failing line is recorded and reading goes on, so one text can hold both good and bad rows.
    out.codes.push_back(rc);
    // The ToolPtr takes ownership of what the reader returned, including the null that comes with
    // an error or a line that is no row.
    out.tools.emplace_back(t);
  }
  return out;
}

// The library version outlives a single file, so it is reset on both sides of each test. Without
// that, a test's result would depend on which tests ran before it.
class ToolLibraryTest : public testing::Test {
 protected:
  void SetUp() override { ToolLibraryResetVersion(); }
  void TearDown() override { ToolLibraryResetVersion(); }
};

// The callers hand over the record with release() or a bare new and don't free it themselves. The
// returned pointer owns the finished tool.
ToolPtr Wrap(int32_t family, void* record, double holderDiameter = 0.0, double holderLength = 0.0) {
  Tool_t* t = nullptr;
  EXPECT_EQ(ToolCreate(family, record, holderDiameter, holderLength, &t), ERR_OK);
  return ToolPtr(t);
}

TEST_F(ToolLibraryTest, VersionAndHeaderLines) {
  FilePtr f(std::tmpfile());
  ASSERT_EQ(ToolLibraryWrite(f.get()), ERR_OK);
  EXPECT_EQ(Text(f.get()),
            "Version: 12.000000\n"
            "ToolType,Name,Type,Holder Diameter,Holder Length,Shank Diameter,Shoulder Diameter,Diameter,Corner "
            "Radius,Thread Pitch,Taper Angle,Tip Angle,Tip Length,Tip Diameter,Flute Length,Total Length,Tool #,"
            "Adjust Reg,CutCom Reg,Z Offset,Direction,# of Flutes,Material,Inserts,Insert Width,Coolant,Comments\n");
  EXPECT_EQ(ToolLibraryWrite(nullptr), ERR_BAD_ARG);
  // Neither line is a row; the version line sets the version.
  const ReadBack back = ReadAll(Text(f.get()));
  // Both lines give a null tool. The header contains commas like a row, but its first field,
  // "ToolType", is no row keyword.
  ASSERT_EQ(back.tools.size(), 2u);
  EXPECT_EQ(back.tools[0], nullptr);
  EXPECT_EQ(back.tools[1], nullptr);
  EXPECT_EQ(ToolLibraryVersion(), 12.0);
}

TEST_F(ToolLibraryTest, EveryRowTypeReadsBackFieldByField) {
  MillSize ms;
  // Truncating to one byte would keep the a-umlaut (0xE4) but turn the euro sign 0x20AC into 0xAC.
  // Using both proves that a real code page conversion takes place.
  ms.name = u"Schaft\u00e4 \u20ac";
  ms.corner = 1.0;
  ms.threadPitch = 0.0;
  ms.inserts = 1;
  ms.insertWidth = 2.0;
  ms.shankDiameter = 12.0;
  ms.shoulderDiameter = 9.0;
  ToolPtr mill = Wrap(TOOL_FAMILY_MILL, MakeMill(ms).release(), 20.0, 30.0);
  // Points into the record that mill holds, so it is valid only as long as mill is. The fields get
  // different numbers, such as 3, 13 and 23, so that swapped columns show up.
  MTool_t* m = ToolMillRecord(mill.get());
  m->toolNumber = 3;
  m->adjustRegister = 13;
  m->cutcomRegister = 23;
  m->zOffset = 0.5;
  m->fluteCount = 4;
  m->coolant = COOLANT_MIST;
  ToolTextCopy(m->comment, TOOL_TEXT_UNITS, u"Schlichten");  // empty material
  // The defaults overwrite the block, so they must be filled in before the individual values are
  // changed.
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, &mill->feedsSpeeds);
  mill->feedsSpeeds.spindleSpeed = 12000.0;
  mill->feedsSpeeds.spindleDirection = 1;
  mill->feedsSpeeds.cutFeed = 800.0;
  mill->feedsSpeeds.auxValue6 = 7.25;

  DrillSize ds;
  ds.name = u"Bohrer";
  ds.tipDiameter = 2.0;  // a centre drill
  ds.tipLength = 1.5;
  ToolPtr drill = Wrap(TOOL_FAMILY_DRILL, MakeDrill(ds).release(), 16.0, 25.0);
  DTool_t* d = ToolDrillRecord(drill.get());
  d->toolNumber = 4;
  d->direction = 2;
  ToolTextCopy(d->material, TOOL_MATERIAL_UNITS, u"HSS");  // empty comment

  TurnSize ts;
  ts.name = u"Drehen";
  ts.orientationCode = 2;
  ts.holderAngle = 3.0;
  ToolPtr turn = Wrap(TOOL_FAMILY_TURN, MakeTurn(ts).release());
  TTool_t* t = ToolTurnRecord(turn.get());
  t->toolNumber = 5;
  t->adjustRegister = 15;
  t->cutComRegister = 25;
  t->zOffset = -1.25;
  t->auxValue = 99.0;
  t->coolant = COOLANT_FLOOD;
  ToolTextCopy(t->material, TOOL_MATERIAL_UNITS, u"CBN");
  ToolTextCopy(t->comment, TOOL_TEXT_UNITS, u"au\u00dfen");

  // Ownership passes to the knife ToolPtr below. The raw pointer stays usable for the comparison
  // at the end because that tool lives until then.
  CKnifeTool* k = new CKnifeTool();
  k->SetName(u"Messer");
  k->SetToolNumber(6);
  k->SetLength(3.0);
  k->SetDiameter(0.5);
  k->SetAdjustRegister(16);
  k->SetCutComRegister(26);
  k->SetZOffset(0.25);
  k->SetBevelAngle1(20.0);
  k->SetOffset(0.125);
  k->SetCoolant(COOLANT_THRU);
  // Wrap takes a void pointer, which loses the type. The cast to the base class must come first,
  // because a base pointer may hold a different address from the derived one, and void can't
  // adjust it later.
  ToolPtr knife = Wrap(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(k));

  FilePtr f(std::tmpfile());
  // The version line has to precede the rows: after the reset the reader assumes version 4, whose
  // rows have fewer columns than the ones written here.
  ASSERT_EQ(ToolLibraryWrite(f.get()), ERR_OK);
  ASSERT_EQ(ToolWriteRow(f.get(), mill.get()), ERR_OK);
  ASSERT_EQ(ToolWriteRow(f.get(), drill.get()), ERR_OK);
  ASSERT_EQ(ToolWriteRow(f.get(), turn.get()), ERR_OK);
  // Specific tools need their own writer; ToolWriteRow refuses them with ERR_FAILED.
  ASSERT_EQ(ToolWriteSpecificRow(f.get(), knife.get()), ERR_OK);
  const std::string text = Text(f.get());
  // The euro sign is byte 0x80 of the code page.
  EXPECT_NE(text.find("MILL,Schaft\xe4 \x80,CRAD,20.000000,30.000000,12.000000,9.000000,10.000000,1.000000,"),
            std::string::npos);
  // The empty material leaves two commas in a row. The insert width is written with leading
  // blanks, which the reader must accept. Direction 1 is written as CW and 2 as CCW.
  EXPECT_NE(text.find(",CW,4,,YES,  2.000000,FEEDSSPEEDS,12000.000000,1,"), std::string::npos);
  EXPECT_NE(text.find(",MIST,Schlichten\n"), std::string::npos);
  EXPECT_NE(text.find(",CCW,0,HSS,NO,  0.0,FEEDSSPEEDS,"), std::string::npos);
  // An empty comment still leaves the comma after the coolant, so the row ends in ",NONE," and a
  // line end.
  EXPECT_NE(text.find(",NONE,\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  const ReadBack back = ReadAll(text);
  // The version line and the header take indexes 0 and 1, so the four tools are at 2 to 5 in the
  // order they were written.
  ASSERT_EQ(back.tools.size(), 6u);
  for (ErrorKind rc : back.codes) EXPECT_EQ(rc, ERR_OK);
  EXPECT_EQ(back.feedsSeen, 1);

  const Tool_t* m2 = back.tools[2].get();
  ASSERT_NE(ToolMillRecord(m2), nullptr);
  const MTool_t* mr = ToolMillRecord(m2);
  EXPECT_EQ(std::u16string(mr->name), u"Schaft\u00e4 \u20ac");
  EXPECT_EQ(mr->kind, TOOL_CRAD);
  EXPECT_EQ(m2->holderDiameter, 20.0);
  EXPECT_EQ(m2->holderLength, 30.0);
  EXPECT_NE(m2->holderProfile, nullptr);
  EXPECT_EQ(mr->shankDiameter, 12.0);
  EXPECT_EQ(mr->shoulderDiameter, 9.0);
  // The row carries the diameter, 10, and the record the radius, 5. A change on one side alone
  // would double or halve the tool.
  EXPECT_EQ(mr->radius, 5.0);
  EXPECT_EQ(mr->cornerRadius, 1.0);
  EXPECT_EQ(mr->fluteLength, 20.0);
  EXPECT_EQ(mr->totalLength, 50.0);
  EXPECT_EQ(mr->toolNumber, 3);
  EXPECT_EQ(mr->adjustRegister, 13);
  EXPECT_EQ(mr->cutcomRegister, 23);
  EXPECT_EQ(mr->zOffset, 0.5);
  EXPECT_EQ(mr->direction, 1);
  EXPECT_EQ(mr->fluteCount, 4);
  EXPECT_EQ(mr->material[0], 0);
  EXPECT_EQ(mr->inserts, 1);
  EXPECT_EQ(mr->insertWidth, 2.0);
  EXPECT_EQ(mr->coolant, COOLANT_MIST);
  EXPECT_EQ(std::u16string(mr->comment), u"Schlichten");
  EXPECT_EQ(m2->feedsSpeeds.spindleSpeed, 12000.0);
  EXPECT_EQ(m2->feedsSpeeds.spindleDirection, 1);
  EXPECT_EQ(m2->feedsSpeeds.cutFeed, 800.0);
  EXPECT_EQ(m2->feedsSpeeds.auxValue6, 7.25);
  EXPECT_EQ(ToolFeedsSpeedsEqual(&m2->feedsSpeeds, &mill->feedsSpeeds), 1);
  EXPECT_EQ(ToolEqual(m2, mill.get()), 1);

  const Tool_t* d2 = back.tools[3].get();
  const DTool_t* dr = ToolDrillRecord(d2);
  ASSERT_NE(dr, nullptr);
  EXPECT_EQ(std::u16string(dr->name), u"Bohrer");
  EXPECT_EQ(dr->kind, TOOL_CENTER_DRILL);
  EXPECT_EQ(dr->tipDiameter, 2.0);
  EXPECT_EQ(dr->tipLength, 1.5);
  EXPECT_EQ(dr->direction, 2);
  EXPECT_EQ(dr->toolNumber, 4);
  EXPECT_EQ(std::u16string(dr->material), u"HSS");
  EXPECT_EQ(dr->comment[0], 0);
  EXPECT_EQ(d2->holderDiameter, 16.0);
  EXPECT_EQ(ToolEqual(d2, drill.get()), 1);

  const Tool_t* t2 = back.tools[4].get();
  const TTool_t* tr = ToolTurnRecord(t2);
  ASSERT_NE(tr, nullptr);
  // This holds although auxValue differs, 99 in the original and 0 after reading, so equality says
  // nothing about that field. The fields below are therefore checked one by one.
  EXPECT_EQ(TToolEqual(tr, t), 1);
  EXPECT_EQ(std::u16string(tr->name), u"Drehen");
  EXPECT_EQ(tr->toolNumber, 5);
  EXPECT_EQ(tr->adjustRegister, 15);
  EXPECT_EQ(tr->cutComRegister, 25);
  EXPECT_EQ(tr->zOffset, -1.25);
  EXPECT_EQ(tr->auxValue, 0.0);  // written, not read back
  EXPECT_EQ(tr->coolant, COOLANT_FLOOD);
  EXPECT_EQ(std::u16string(tr->material), u"CBN");
  EXPECT_EQ(std::u16string(tr->comment), u"au\u00dfen");
  EXPECT_EQ(tr->noseCentreX, t->noseCentreX);
  EXPECT_EQ(t2->holderProfile, nullptr);
  EXPECT_EQ(t2->feedsSpeeds.feedPerRevolution, 1);  // the turning defaults: the flags are not in the row

  const Tool_t* k2 = back.tools[5].get();
  // The record comes back as its base type; the dynamic cast gives null unless the reader really
  // made a knife.
  const CKnifeTool* kr = dynamic_cast<const CKnifeTool*>(ToolSpecificRecord(k2));
  ASSERT_NE(kr, nullptr);
  EXPECT_EQ(std::u16string(kr->GetName()), u"Messer");
  EXPECT_EQ(kr->GetToolNumber(), 6);
  EXPECT_EQ(kr->GetLength(), 3.0);
  EXPECT_EQ(kr->GetDiameter(), 0.5);
  EXPECT_EQ(kr->GetAdjustRegister(), 16);
  EXPECT_EQ(kr->GetCutComRegister(), 26);
  EXPECT_EQ(kr->GetZOffset(), 0.25);
  EXPECT_EQ(kr->GetCoolant(), COOLANT_THRU);
  EXPECT_EQ(kr->GetMaterial()[0], 0);
  EXPECT_EQ(kr->GetComment()[0], 0);
  EXPECT_TRUE(kr->IsEqual(k));
  EXPECT_EQ(kr->GetProfile(), nullptr);  // not built by the reader
  EXPECT_EQ(k2->holderProfile, nullptr);
}

// A version-4 row has 18 fields after the keyword. It lacks the six columns of version 12 for
// holder diameter and length, shank, shoulder, tip length and tip diameter. It may end at the
// insert width, without coolant or comment.
const char kV4Mill[] = "MILL,Alt,FLAT,10.0,0.0,0.0,0.0,0.0,20.0,50.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n";

TEST_F(ToolLibraryTest, VersionFourFileHasDefaultHolder) {
  const ReadBack back = ReadAll(kV4Mill);
  ASSERT_EQ(back.tools.size(), 1u);
  ASSERT_EQ(back.codes[0], ERR_OK);
  const Tool_t* t = back.tools[0].get();
  ASSERT_NE(t, nullptr);
  // The row has no holder columns, so the reader supplies a holder of 1.5 by 1.0 and builds its
  // profile.
  EXPECT_EQ(t->holderDiameter, 1.5);
  EXPECT_EQ(t->holderLength, 1.0);
  ASSERT_NE(t->holderProfile, nullptr);
  const MTool_t* m = ToolMillRecord(t);
  EXPECT_EQ(m->radius, 5.0);
  EXPECT_EQ(m->shankDiameter, 10.0);  // the tool diameter below version 12
  EXPECT_EQ(m->toolNumber, 1);
  EXPECT_EQ(m->adjustRegister, 2);
  EXPECT_EQ(m->cutcomRegister, 3);
  EXPECT_EQ(std::u16string(m->material), u"HSS");
  EXPECT_EQ(back.feedsSeen, 0);
  // Defaults of the feeds by unit.
  EXPECT_EQ(t->feedsSpeeds.cutFeed, 1000.0);
  ToolLibraryResetVersion();
  // The unit flag selects which feed defaults a row without a FEEDSSPEEDS part receives: 1000 with
  // flag 0, 50 with flag 1.
  const ReadBack inch = ReadAll(kV4Mill, 1);
  EXPECT_EQ(inch.tools[0]->feedsSpeeds.cutFeed, 50.0);
}

TEST_F(ToolLibraryTest, VersionLastsIntoTheNextFile) {
  // Called only for its side effect on the library version; the result is dropped.
  ReadAll("Version: 12.000000\n");
  EXPECT_EQ(ToolLibraryVersion(), 12.0);
  // A version-12 row without a version line of its own.
  const std::string row =
      "MILL,M,FLAT,20.0,30.0,8.0,9.0,10.0,0.0,0.0,0.0,0.0,0.0,0.0,20.0,50.0,1,2,3,0.0,CW,2,,NO,  0.0\n";
  const ReadBack back = ReadAll(row);
  ASSERT_NE(back.tools[0], nullptr);
  // Read by the version-4 layout, this 20.0 would be taken as the tool diameter. Getting it as the
  // holder diameter shows that the earlier file's version still applies.
  EXPECT_EQ(back.tools[0]->holderDiameter, 20.0);
  EXPECT_EQ(ToolMillRecord(back.tools[0].get())->shankDiameter, 8.0);
  // The blank after the colon is optional, and a later line can lower the version again.
  ReadAll("Version:5\n");
  EXPECT_EQ(ToolLibraryVersion(), 5.0);
}

TEST_F(ToolLibraryTest, OnlyALineBeginningWithVersionSetsIt) {
  // Three near misses: the version text behind a comment sign, inside the last field of a row, and
  // after a leading blank. None may change the version from 4.
  const std::string text = std::string("# Version: 12\n") +
                           "MILL,Alt,FLAT,10.0,0.0,0.0,0.0,0.0,20.0,50.0,1,2,3,0.0,CW,2,HSS,NO,0.0,NONE,Version: 12\n" +
                           " Version: 12\n";
  const ReadBack back = ReadAll(text);
  ASSERT_EQ(back.tools.size(), 3u);
  EXPECT_EQ(ToolLibraryVersion(), 4.0);
  ASSERT_NE(back.tools[1], nullptr);
  // The default holder confirms that the row was still read by the version-4 layout.
  EXPECT_EQ(back.tools[1]->holderDiameter, 1.5);
  EXPECT_EQ(std::u16string(ToolMillRecord(back.tools[1].get())->comment), u"Version: 12");
}

TEST_F(ToolLibraryTest, CommentEmptyAndOtherLinesGiveNoTool) {
  // These lines return ERR_OK with a null tool, so a caller must test the pointer as well as the
  // status. Keywords are matched by case, and an empty first field is not skipped to find one.
  const char* lines[] = {"#MILL,a,b\n", "\n", "\r\n", "no comma here\n", "UNKNOWN,1,2,3\n", "mill,lower,case\n",
                         ",MILL\n"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const ReadBack back = ReadAll(line);
    ASSERT_EQ(back.tools.size(), 1u);
    EXPECT_EQ(back.codes[0], ERR_OK);
    EXPECT_EQ(back.tools[0], nullptr);
  }
  FilePtr empty(std::tmpfile());
  Tool_t* t = nullptr;
  EXPECT_EQ(ToolLibraryRead(empty.get(), 0, nullptr, &t), ERR_END_OF_FILE);
  EXPECT_EQ(ToolLibraryRead(nullptr, 0, nullptr, &t), ERR_BAD_ARG);
}

TEST_F(ToolLibraryTest, FeedsPartWithSpindleDirection) {
  ToolFeedsSpeeds_t block;
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, &block);
  block.spindleDirection = 1;
  block.spindleSpeed = 2500.5;
  block.firstCutPercent = 60.0;
  FilePtr f(std::tmpfile());
  ASSERT_EQ(ToolWriteFeedsSpeeds(f.get(), &block), ERR_OK);
  const std::string part = Text(f.get());
  // The keyword is followed by twelve values, starting with spindle speed and direction, and by a
  // closing comma. That comma lets the coolant and comment follow directly.
  EXPECT_EQ(part,
            "FEEDSSPEEDS,2500.500000,1,2000.000000,1000.000000,1000.000000,750.000000,750.000000,1000.000000,"
            "2000.000000,100.000000,60.000000,0.000000,");
  // Drops the line end of the sample row so that the feeds part continues the same line.
  const ReadBack back = ReadAll(std::string(kV4Mill).substr(0, std::strlen(kV4Mill) - 1) + "," + part + "FLOOD,x\n");
  ASSERT_NE(back.tools[0], nullptr);
  EXPECT_EQ(back.feedsSeen, 1);
  const ToolFeedsSpeeds_t& r = back.tools[0]->feedsSpeeds;
  EXPECT_EQ(r.spindleDirection, 1);
  EXPECT_EQ(r.spindleSpeed, 2500.5);
  EXPECT_EQ(r.firstCutPercent, 60.0);
  EXPECT_EQ(ToolFeedsSpeedsEqual(&r, &block), 1);
  EXPECT_EQ(ToolMillRecord(back.tools[0].get())->coolant, COOLANT_FLOOD);

  // Fewer than twelve values.
  ToolLibraryResetVersion();
  // Three values where twelve are needed. The whole row is given up with ERR_FAILED, whereas a row
  // short of its basic fields gives ERR_BAD_ARG.
  const ReadBack shortPart = ReadAll(std::string(kV4Mill).substr(0, std::strlen(kV4Mill) - 1) + ",FEEDSSPEEDS,1,2,3\n");
  EXPECT_EQ(shortPart.codes[0], ERR_FAILED);
  EXPECT_EQ(shortPart.tools[0], nullptr);
}

TEST_F(ToolLibraryTest, LongLinesAreCutAndTheirTailDropped) {
  // If the cut-off rest came back as further lines, the count of three below would be exceeded.
  std::string longLine = "# " + std::string(100000, 'x') + ",MILL\n";
  // The sample row ends with its own line end, so the 3000 commas form a third line. Its first
  // field is empty, which makes it no row.
  const std::string text = longLine + std::string(kV4Mill) + std::string(3000, ',') + "\n";
  const ReadBack back = ReadAll(text);
  ASSERT_EQ(back.tools.size(), 3u);
  EXPECT_EQ(back.tools[0], nullptr);
  ASSERT_NE(back.tools[1], nullptr);
  EXPECT_EQ(back.tools[2], nullptr);
}

TEST_F(ToolLibraryTest, CrLfLineEndsAreRead) {
  std::string row(kV4Mill);
  // Inserted before the final line feed, so the row ends in CR LF. The CR then directly follows
  // the last field, the insert width.
  row.insert(row.size() - 1, "\r");
  const ReadBack back = ReadAll(row + "\r\n" + row);
  ASSERT_EQ(back.tools.size(), 3u);
  ASSERT_NE(back.tools[0], nullptr);
  EXPECT_EQ(ToolLibraryVersion(), 4.0);
  EXPECT_EQ(back.tools[1], nullptr);
  ASSERT_NE(back.tools[2], nullptr);
  EXPECT_EQ(std::u16string(ToolMillRecord(back.tools[2].get())->material), u"HSS");
}

TEST_F(ToolLibraryTest, RowsWithTooFewFieldsFail) {
  const std::string row(kV4Mill, std::strlen(kV4Mill) - 1);
  // Cut after each field up to the insert width; the keyword alone is a
  // line without a comma, which is no row.
  size_t cut = row.find(',');
  int fields = 0;
  while ((cut = row.find(',', cut + 1)) != std::string::npos) {
    ++fields;
    SCOPED_TRACE(row.substr(0, cut));
    // Each cut must be judged by the version-4 layout.
    ToolLibraryResetVersion();
    const ReadBack back = ReadAll(row.substr(0, cut) + "\n");
    EXPECT_EQ(back.codes[0], ERR_BAD_ARG);
    EXPECT_EQ(back.tools[0], nullptr);
  }
  // The row has 19 fields and so 18 commas; the first is skipped, leaving 17. The count guards
  // against a loop that tests nothing.
  EXPECT_EQ(fields, 17);
  const char* turnAndKnife[] = {"TURN,a,DIAMOND,1,2,3\n", "SPECIFIC,k\n", "SPECIFIC,k,KNIFE,1,2,3\n",
                                "SPECIFIC,k,KNIFE,1,2,3,4,5,6,7,8,9\n", "DRILL,d,DRILL,1\n"};
  for (const char* line : turnAndKnife) {
    SCOPED_TRACE(line);
    const ReadBack back = ReadAll(line);
    EXPECT_EQ(back.codes[0], ERR_BAD_ARG);
    EXPECT_EQ(back.tools[0], nullptr);
  }
  // This row has enough fields but an unknown type. Specific tools have no fallback kind, unlike
  // mills, so the row fails with ERR_FAILED and not with ERR_BAD_ARG.
  const ReadBack noKnife = ReadAll("SPECIFIC,k,SAW,1,2,3,4,5,6,7,8,9,10,11,12,13,M\n");
  EXPECT_EQ(noKnife.codes[0], ERR_FAILED);
  EXPECT_EQ(noKnife.tools[0], nullptr);
}

TEST_F(ToolLibraryTest, EmptyFieldsKeepTheirColumns) {
  // An empty name and an empty material are fields of their own.
  const ReadBack back = ReadAll("MILL,,FLAT,10.0,0.0,0.0,0.0,0.0,20.0,50.0,7,2,3,0.0,CW,2,,YES,1.5\n");
  ASSERT_NE(back.tools[0], nullptr);
  const MTool_t* m = ToolMillRecord(back.tools[0].get());
  EXPECT_EQ(m->name[0], 0);
  EXPECT_EQ(m->toolNumber, 7);
  EXPECT_EQ(m->material[0], 0);
  EXPECT_EQ(m->inserts, 1);
  EXPECT_EQ(m->insertWidth, 1.5);
}

TEST_F(ToolLibraryTest, KindWithoutKeywordWritesAnEmptyTypeField) {
  ToolPtr mill = Wrap(TOOL_FAMILY_MILL, MakeMill(MillSize{}).release(), 20.0, 30.0);
  // Code 99 has no keyword, so the writer gets no name for it and must still write the empty field
  // to keep the columns in place.
  ToolMillRecord(mill.get())->kind = 99;
  ToolMillRecord(mill.get())->toolNumber = 8;
  FilePtr f(std::tmpfile());
  ASSERT_EQ(ToolLibraryWrite(f.get()), ERR_OK);
  ASSERT_EQ(ToolWriteMillRow(f.get(), mill.get()), ERR_OK);
  const std::string text = Text(f.get());
  EXPECT_NE(text.find("MILL,Mill,,20.000000"), std::string::npos);
  const ReadBack back = ReadAll(text);
  ASSERT_EQ(back.tools.size(), 3u);
  ASSERT_NE(back.tools[2], nullptr);
  // The reader takes the empty type like an unknown keyword and still makes the tool, with the
  // later columns intact.
  EXPECT_EQ(ToolMillRecord(back.tools[2].get())->toolNumber, 8);
  EXPECT_EQ(back.tools[2]->holderLength, 30.0);
}

TEST_F(ToolLibraryTest, KindsOfMillingAndHoleMakingRows) {
  // Version-4 rows: name, type, diameter, corner, pitch, taper, tip angle,
  // flute, total, numbers, Z offset, direction, flutes, material, inserts.
  struct Row {
    const char* line;
    int32_t kind;
    int32_t inserts;
    double insertWidth;
    // Defaults to 1, the code for CW, so that only the CCW row has to give a fifth value.
    int32_t direction = 1;
  };
  // The dimensions can outweigh the keyword. FLAT with diameter 10 and corner 5 has a corner equal
  // to its radius and becomes a ball. DRILL with a pitch of 1.25 becomes a tap, and TAP with pitch
  // 0 a drill. The insert width counts only with YES: NO with 2.0 reads as 0.
  const Row rows[] = {
      {"MILL,a,TAPER BALL,0.0,2.0,0.0,5.0,0.0,15.0,40.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n", TOOL_TAPER_BALL, 0, 0.0},
      {"MILL,a,TAPER FLAT,10.0,0.0,0.0,5.0,0.0,15.0,40.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n", TOOL_CHAMFER, 0, 0.0},
      {"MILL,a,THREAD,8.0,0.0,1.25,0.0,0.0,15.0,40.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n", TOOL_THREAD, 0, 0.0},
      {"MILL,a,FLAT,10.0,5.0,0.0,0.0,0.0,15.0,40.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n", TOOL_BALL, 0, 0.0},
      {"MILL,a,FLAT,10.0,0.0,0.0,0.0,0.0,15.0,40.0,1,2,3,0.0,CW,2,HSS,NO,2.0\n", TOOL_FLAT, 0, 0.0},
      {"MILL,a,FLAT,10.0,0.0,0.0,0.0,0.0,15.0,40.0,1,2,3,0.0,CW,2,HSS,YES,2.0\n", TOOL_FLAT, 1, 2.0},
      {"DRILL,a,TAP,8.0,0.0,0.0,0.0,118.0,30.0,60.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n", TOOL_DRILL, 0, 0.0},
      {"DRILL,a,DRILL,8.0,0.0,1.25,0.0,0.0,30.0,60.0,1,2,3,0.0,CCW,2,HSS,NO,0.0\n", TOOL_TAP, 0, 0.0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    ToolLibraryResetVersion();
    const ReadBack back = ReadAll(r.line);
    ASSERT_EQ(back.codes[0], ERR_OK);
    ASSERT_NE(back.tools[0], nullptr);
    // ToolMillRecord gives null for a tool of another family, which sends the hole-making rows to
    // the other branch.
    if (const MTool_t* m = ToolMillRecord(back.tools[0].get())) {
      EXPECT_EQ(m->kind, r.kind);
      EXPECT_EQ(m->inserts, r.inserts);
      EXPECT_EQ(m->insertWidth, r.insertWidth);
      EXPECT_EQ(m->direction, r.direction);
    } else {
      const DTool_t* d = ToolDrillRecord(back.tools[0].get());
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->kind, r.kind);
      EXPECT_EQ(d->direction, r.direction);
    }
  }
}

TEST_F(ToolLibraryTest, UnknownKeywordsMapToDefaults) {
  // The turning row below has a FEEDSSPEEDS part and is read under version 12, which carries over
  // from this call.
  ReadAll("Version: 12\n");
  const ReadBack back = ReadAll(
      "TURN,t,HEPTAGON,0,0,12.7,0,0,0,0,0,2.0,0,0,0,0,0,0,0,1,0,0,0,,FEEDSSPEEDS,1,0,1,1,1,1,1,1,1,1,1,1,SPRAY,\n");
  ASSERT_NE(back.tools[0], nullptr);
  const TTool_t* t = ToolTurnRecord(back.tools[0].get());
  EXPECT_EQ(t->kind, TOOL_CIRCLE);
  EXPECT_EQ(t->noseRadius, 2.0);
  EXPECT_EQ(t->noseCentreY, 2.0);
  EXPECT_EQ(t->coolant, COOLANT_NONE);
}

TEST_F(ToolLibraryTest, RowsWhoseToolCannotBeMadeYieldNoTool) {
  // In the first row 1e999 is too large for a double; in the second the flute length of 80 exceeds
  // the total length of 50; the last has a NaN for its size. Such rows are passed over with ERR_OK
  // and a null tool, so the rest of a library can still be read.
  const char* lines[] = {
      "MILL,Huge,FLAT,1e999,0.0,0.0,0.0,0.0,20.0,50.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n",
      "MILL,Flutes,FLAT,10.0,0.0,0.0,0.0,0.0,80.0,50.0,1,2,3,0.0,CW,2,HSS,NO,0.0\n",
      "TURN,t,PENTAGON,0,0,12.7,0,0,0,0,0,2.0,0,0,0,0,0,0,0,1,0,0,0,HM\n",
      "TURN,t,DIAMOND,0,0,nan,0,0,0,0,0,2.0,0,0,80,0,0,0,0,1,0,0,0,HM\n",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const ReadBack back = ReadAll(line);
    EXPECT_EQ(back.codes[0], ERR_OK);
    EXPECT_EQ(back.tools[0], nullptr);
  }
}

TEST_F(ToolLibraryTest, GrooveWithoutAreaYieldsNoTool) {
  // A found input (after its first byte, the fuzz target's unit flag): a
  // grooving insert whose outline has no area and a nose radius to round.
  const std::vector<unsigned char> bytes = ReadToolDataFile("fuzz_tool_library_groove_without_area");
  // Must stop the test here on an empty file, because begin() + 1 below would otherwise step past
  // the end.
  ASSERT_FALSE(bytes.empty());
  const ReadBack back = ReadAll(std::string(bytes.begin() + 1, bytes.end()));
  ASSERT_EQ(back.tools.size(), 2u);
  for (size_t i = 0; i < back.tools.size(); ++i) {
    EXPECT_EQ(back.codes[i], ERR_OK);
    EXPECT_EQ(back.tools[i], nullptr);
  }
}

TEST_F(ToolLibraryTest, BinaryGarbageFailsCleanly) {
  std::string garbage;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the top byte is used because the low bits of such a
  // generator repeat quickly.
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(x >> 24));
  }
  // The prefixes lead the start of the garbage into the different row readers; with no prefix it
  // would hardly get beyond the keyword check.
  for (const std::string& prefix : {std::string(), std::string("MILL,"), std::string("TURN,"),
                                    std::string("SPECIFIC,a,KNIFE,"), std::string("DRILL,")}) {
    const ReadBack back = ReadAll(prefix + garbage);
    // The exact status doesn't matter here, as long as it is ERR_OK or an error, which lies below
    // it.
    for (ErrorKind rc : back.codes) EXPECT_LE(rc, ERR_OK);
  }
}

TEST_F(ToolLibraryTest, WritersRefuseTextsOutsideTheCodePage) {
  MillSize ms;
  ms.name = u"\u0416";  // Cyrillic, not in Windows-1252
  ToolPtr mill = Wrap(TOOL_FAMILY_MILL, MakeMill(ms).release());
  FilePtr f(std::tmpfile());
  EXPECT_EQ(ToolWriteRow(f.get(), mill.get()), ERR_WRITE);
  // Nothing at all may reach the file when a text can't be converted. A partly written row would
  // damage the library for later reads.
  EXPECT_TRUE(TempFileBytes(f.get()).empty());
  CKnifeTool* k = new CKnifeTool();
  // This character takes two UTF-16 units, so the check covers surrogate pairs too. It sits in the
  // comment, to show that a later field can stop the row as well.
  k->SetComment(u"\U0001F600");
  ToolPtr knife = Wrap(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(k));
  EXPECT_EQ(ToolWriteSpecificRow(f.get(), knife.get()), ERR_WRITE);
  EXPECT_TRUE(TempFileBytes(f.get()).empty());
}

TEST_F(ToolLibraryTest, WritersCheckTheirArguments) {
  ToolPtr mill = Wrap(TOOL_FAMILY_MILL, MakeMill(MillSize{}).release());
  ToolPtr knife = Wrap(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(new CKnifeTool()));
  FilePtr f(std::tmpfile());
  // A tool of the wrong family gives ERR_FAILED from the general writer, but ERR_BAD_ARG from the
  // writers made for one family.
  EXPECT_EQ(ToolWriteRow(f.get(), knife.get()), ERR_FAILED);
  EXPECT_EQ(ToolWriteRow(nullptr, mill.get()), ERR_BAD_ARG);
  EXPECT_EQ(ToolWriteRow(f.get(), nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ToolWriteDrillRow(f.get(), mill.get()), ERR_BAD_ARG);
  EXPECT_EQ(ToolWriteTurnRow(f.get(), mill.get()), ERR_BAD_ARG);
  EXPECT_EQ(ToolWriteSpecificRow(f.get(), mill.get()), ERR_BAD_ARG);
  EXPECT_EQ(ToolWriteKnifeValues(f.get(), mill.get()), ERR_BAD_ARG);
  EXPECT_EQ(ToolWriteFeedsSpeeds(nullptr, &mill->feedsSpeeds), ERR_BAD_ARG);
  // One check for the refused calls above: none of them wrote a byte. It must come before the
  // successful write below.
  EXPECT_TRUE(TempFileBytes(f.get()).empty());
  ASSERT_EQ(ToolWriteKnifeValues(f.get(), knife.get()), ERR_OK);
  // These are the values of a newly made knife. As in the feeds part, the closing comma lets the
  // next fields follow.
  EXPECT_EQ(Text(f.get()), "1.000000,2.500000,0.500000,0.500000,30.000000,30.000000,0.000000,");
}

TEST_F(ToolLibraryTest, FailedWritesAreReported) {
  ToolPtr mill = Wrap(TOOL_FAMILY_MILL, MakeMill(MillSize{}).release());
  // This Linux device accepts being opened but fails writes as if the disk were full.
  FilePtr full(std::fopen("/dev/full", "w"));
  ASSERT_NE(full, nullptr);
  // Without buffering each write reaches the device at once. Otherwise the C library could hold
  // the bytes and show the failure only at a later flush. The call must come before the first
  // output on the stream.
  std::setvbuf(full.get(), nullptr, _IONBF, 0);
  EXPECT_EQ(ToolLibraryWrite(full.get()), ERR_WRITE);
  EXPECT_EQ(ToolWriteRow(full.get(), mill.get()), ERR_WRITE);
}

TEST(ToolLibraryFields, EveryCommaSplits) {
  ToolLibraryFields_t f;
  f.line = u"a,,b,";
  std::u16string field;
  std::vector<std::u16string> got;
  while (ToolLibraryNextField(&f, &field)) got.push_back(field);
  // Three commas give four fields: a closing comma is followed by one more, empty field.
  EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"", u"b", u""}));
  // The end is remembered in the struct, so asking again after the last field still gives false.
  EXPECT_FALSE(ToolLibraryNextField(&f, &field));
  ToolLibraryFields_t empty;
  // An empty line holds one empty field, not none, in keeping with one field more than there are
  // commas.
  ASSERT_TRUE(ToolLibraryNextField(&empty, &field));
  EXPECT_EQ(field, u"");
  EXPECT_FALSE(ToolLibraryNextField(&empty, &field));
}

}  // namespace
