#include "cls/ClsTextRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "cls/CLS.h"
#include "cls/ClsMarker.h"
#include "cls/ClsPrint.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_text.h"

namespace {

std::u16string Path(const char* name) {
  return UStrFromUtf8((std::string(QUENLOW_TEST_DATA) + "/cl/" + name).c_str());
}

template <typename T>
const T* As(const CLSToolOp_t* r) {
  return static_cast<const T*>(r->payload);
}

// One statement read into one record of a type, or into nothing.
struct Case {
  const char* line;
  int32_t type;  // 0: the statement gives no record; kUnreadable: the record naming an unreadable line
};

constexpr int32_t kUnreadable = -1;
// A statement word spelled in lower or mixed case: named as unreadable, with why.
constexpr int32_t kStatementInLowerCase = -2;
// A statement whose keyword is none of its own: named as unreadable, with why.
constexpr int32_t kUnreadableWithWhy = -3;

bool IsUnreadable(const CLSToolOp_t* r) {
  return r->type == CLS_REC_COMMAND && std::u16string(As<ClsCommand_t>(r)->major) == kClsUnreadableLine;
}

// The minor text of an unreadable-line record: "<line>,<why>".
std::u16string UnreadableText(const CLSToolOp_t* r) { return As<ClsCommand_t>(r)->minor; }

TEST(ClsTextRead, StatementsGiveTheirRecordTypes) {
  const Case cases[] = {
      {"GOTO/1,2,3", CLS_REC_GOTO},
      {"GOTO/1,2,3,0,0,1", CLS_REC_GOTO_AXIS},
      // A move that cannot be read is named, never left out silently.
      {"GOTO/1,2,3,0,0", kUnreadable},
      {"GOTO/1,,3", kUnreadable},
      {"GOTO/1,abc,3", kUnreadable},
      {"GOTO/1,2,3,0,x,1", kUnreadable},
      {"GOTO/,,1,2,3,,", CLS_REC_GOTO},
      {"GOTO4AX/1,2,3,30", kUnreadable},
      {"FEDRAT/MMPM,abc", kUnreadable},
      {"CIRCLE/0,0,0,0,0,1,NaN", kUnreadable},
      {"FEDSET/FAST,10,IPM", kUnreadableWithWhy},
      {"FEDSET/CUT,10,IPM", CLS_REC_FEDSET},
      {"HELIX/1,2,3", kUnreadable},
      {"HELIX/1,2", CLS_REC_HELIX},
      {"SPIRAL/1", kUnreadable},
      {"END", 0},
      {"RAPID", CLS_REC_RAPID},
      {"RAPID/ANYTHING", CLS_REC_RAPID},
      {" GOTO/1,2,3", CLS_REC_GOTO},  // blanks around the major word are no part of it
      {"goto/1,2,3", kStatementInLowerCase},
      {"Circle/0,0,0,0,0,1,5", kStatementInLowerCase},
      {"rapid", kStatementInLowerCase},
      {"loadtl/7", CLS_REC_COMMAND},  // a post word: the poster judges it
      {"PAINT/COLOR,5", CLS_REC_MARKER},
      {"PAINT/COLOUR,5", kUnreadableWithWhy},
      {"CYCLE/OFF", CLS_REC_CYCLE},
      {"CYCLE/ON", CLS_REC_COMMAND},
      {"CYCLE/THREAD,END", CLS_REC_COMMAND},
      {"CYCLE", kUnreadable},
      // A cycle cut short or with a word for a number would drill with
      // another feed, clearance or depth than the file says.
      {"CYCLE/DRILL,12,IPM", kUnreadable},
      {"CYCLE/DRILL,UD3,4,IPM,50,CLEAR", kUnreadable},
      {"CYCLE/DRILL,12,CLEAR,FAST", kUnreadable},
      {"CYCLE/DRILL,12,CLEAR,nan", kUnreadable},
      {"CYCLE/DRILL,12,IPM,200,CLEAR,2", CLS_REC_CYCLE},
      // A move or arc whose numbers end early or are none.
      {"GOTO/20,10", kUnreadable},
      {"GOTO/20,10,", kUnreadable},
      {"GOTO/5,5,nan", kUnreadable},
      {"GOTO/5,5,inf", kUnreadable},
      {"CIRCLE/85,30,20.5,0,0,1", kUnreadable},
      {"ROTABL/", CLS_REC_ROTABL_TEXT},  // always a record
      {"ROT4AXIS/", CLS_REC_ROTAXIS},
      {"ROTATE/X,BAXIS,ABSOL,90", kUnreadable},
      {"DWELL/2,5", CLS_REC_DWELL},
      {"TLCHPT/1,2", kUnreadable},
      {"STKBOX/1,2,3,4,5,6", CLS_REC_STKBOX},
      {"LOADTL/7", CLS_REC_COMMAND},
      {"COOLNT/", 0},
      {"", 0},
      {",,//,", 0},
  };
  for (const Case& c : cases) {
    ClsDocument_t* doc = ReadString(std::string(c.line) + "\n");
    ASSERT_NE(doc, nullptr) << c.line;
    const std::vector<CLSToolOp_t*> recs = Records(doc);
    if (c.type == 0) {
      EXPECT_TRUE(recs.empty()) << c.line;
    } else if (c.type == kUnreadable) {
      ASSERT_EQ(recs.size(), 1u) << c.line;
      EXPECT_TRUE(IsUnreadable(recs[0])) << c.line;
      EXPECT_EQ(UnreadableText(recs[0]), u"1,a field is missing or holds no number") << c.line;
    } else if (c.type == kUnreadableWithWhy) {
      ASSERT_EQ(recs.size(), 1u) << c.line;
      EXPECT_TRUE(IsUnreadable(recs[0])) << c.line;
      EXPECT_NE(UnreadableText(recs[0]), u"1,a field is missing or holds no number") << c.line;
    } else if (c.type == kStatementInLowerCase) {
      ASSERT_EQ(recs.size(), 1u) << c.line;
      EXPECT_TRUE(IsUnreadable(recs[0])) << c.line;
      EXPECT_EQ(UnreadableText(recs[0]).find(u"1,statement words are upper case ("), 0u) << c.line;
    } else {
      ASSERT_EQ(recs.size(), 1u) << c.line;
      EXPECT_EQ(recs[0]->type, c.type) << c.line;
    }
    ClsDestroy(&doc);
  }
}

// A GOTO with more numbers than a tool axis takes is named with why; empty
// fields after the sixth number are no numbers.
TEST(ClsTextRead, GotoWithMoreThanSixNumbersIsNamed) {
  const struct {
    const char* line;
    bool unreadable;
  } cases[] = {
      {"GOTO/1,2,3,0,0,1,7", true},
      {"GOTO/1,2,3,0,0,1,abc", true},
      {"GOTO/1,2,3,0.6,0,0.8,0,0,1", true},
      {"GOTO/1,2,3,0,0,1,", false},
      {"GOTO/1,2,3,0,0,1,,,", false},
  };
  for (const auto& c : cases) {
    ClsDocument_t* doc = ReadString(std::string(c.line) + "\n");
    ASSERT_NE(doc, nullptr) << c.line;
    const std::vector<CLSToolOp_t*> recs = Records(doc);
    ASSERT_EQ(recs.size(), 1u) << c.line;
    if (c.unreadable) {
      EXPECT_TRUE(IsUnreadable(recs[0])) << c.line;
      EXPECT_EQ(UnreadableText(recs[0]), u"1,a GOTO holds at most six numbers (x,y,z,i,j,k)") << c.line;
    } else {
      EXPECT_EQ(recs[0]->type, CLS_REC_GOTO_AXIS) << c.line;
    }
    ClsDestroy(&doc);
  }
  // The reason is the statement's own: the next unreadable move has the general one.
  ClsDocument_t* doc = ReadString("GOTO/1,2,3,0,0,1,7\nGOTO/1,abc,3\n");
  ASSERT_NE(doc, nullptr);
  const std::vector<CLSToolOp_t*> recs = Records(doc);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(UnreadableText(recs[1]), u"2,a field is missing or holds no number");
  ClsDestroy(&doc);
}

TEST(ClsTextRead, ExampleFileReadsIntoTheDocument) {
  ClsDocument_t* doc = ClsOpenText(Path("statements.cl").c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(std::u16string(doc->name), u"EM10");
  EXPECT_EQ(std::u16string(doc->toolName), u"T10");
  EXPECT_EQ(doc->cutter[CLS_CUTTER_RADIUS], 5.0);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_CORNER_RADIUS], 1.0);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_BOTTOM_ANGLE], 5.0);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_SIDE_ANGLE], 6.0);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_HEIGHT], 50.0);
  // MSYS: the third row is the cross product of the first two.
  const double axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(doc->axes.m[i], axes[i]) << i;

  const std::vector<CLSToolOp_t*> r = Records(doc);
  const int32_t types[] = {CLS_REC_COMMAND, CLS_REC_COMMAND, CLS_REC_COMMAND, CLS_REC_FEDSET, CLS_REC_FEDRAT,
                           CLS_REC_RAPID, CLS_REC_GOTO, CLS_REC_GOTO_AXIS, CLS_REC_GOTO_MULTIAXIS,
                           CLS_REC_GOTO_MULTIAXIS, CLS_REC_CIRCLE, CLS_REC_HELIX, CLS_REC_SPIRAL, CLS_REC_ROTABL,
                           CLS_REC_ROTABL_TEXT, CLS_REC_ROTAXIS, CLS_REC_ROTAXIS, CLS_REC_CYCLE, CLS_REC_CYCLE,
                           CLS_REC_THREAD, CLS_REC_MARKER, CLS_REC_DWELL, CLS_REC_STKBOX, CLS_REC_TLCHPT,
                           CLS_REC_COMMAND};
  ASSERT_EQ(r.size(), std::size(types));
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]->type, types[i]) << i;

  const ClsCommand_t* partno = As<ClsCommand_t>(r[0]);
  EXPECT_EQ(std::u16string(partno->major), u"PARTNO");
  EXPECT_EQ(std::u16string(partno->minor), u"BRACKET 7");
  const ClsCommand_t* cutter = As<ClsCommand_t>(r[1]);
  EXPECT_EQ(std::u16string(cutter->major), u"CUTTER");
  EXPECT_EQ(std::u16string(cutter->minor), u"10,1,0,0,5,6,50");
  const ClsCommand_t* msys = As<ClsCommand_t>(r[2]);
  EXPECT_EQ(std::u16string(msys->minor),
            u"0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
            u"0.000000,1.000000");

  const ClsFedrat_t* fedset = As<ClsFedrat_t>(r[3]);
  EXPECT_EQ(fedset->kind, CLS_FEDSET_CUT);
  EXPECT_EQ(fedset->value, 10.0);
  EXPECT_EQ(std::u16string(fedset->unit), u"IPM");
  const ClsFedrat_t* fedrat = As<ClsFedrat_t>(r[4]);
  EXPECT_EQ(fedrat->value, 20.0);
  EXPECT_EQ(std::u16string(fedrat->unit), u"IPM");

  EXPECT_EQ(As<ClsGoto_t>(r[6])->point.z, 3.0);
  EXPECT_EQ(As<ClsGotoAxis_t>(r[7])->axis.z, 1.0);
  const ClsGotoMultiAxis_t* g4 = As<ClsGotoMultiAxis_t>(r[8]);
  EXPECT_EQ(g4->moveFlags, 0);
  EXPECT_EQ(g4->angle1, 30.0);
  EXPECT_EQ(g4->direction1, 1);
  EXPECT_EQ(g4->angle2, 0.0);
  const ClsGotoMultiAxis_t* g5 = As<ClsGotoMultiAxis_t>(r[9]);
  EXPECT_EQ(g5->moveFlags, 1);
  EXPECT_EQ(g5->direction1, -1);
  EXPECT_EQ(g5->angle2, 45.0);
  EXPECT_EQ(g5->direction2, 0);
  const ClsCircle_t* circle = As<ClsCircle_t>(r[10]);
  EXPECT_EQ(circle->axis.z, 1.0);
  EXPECT_EQ(circle->radius, 5.0);
  EXPECT_EQ(As<ClsHelix_t>(r[11])->total, 2.0);
  EXPECT_EQ(As<ClsHelix_t>(r[12])->lead, 3.0);

  const ClsRotabl_t* rotate = As<ClsRotabl_t>(r[13]);
  EXPECT_EQ(rotate->axis, 1);
  EXPECT_EQ(rotate->absolute, 1);
  EXPECT_EQ(rotate->angle, 90.0);
  EXPECT_EQ(rotate->clockwise, 1);
  const ClsRotablText_t* rotabl = As<ClsRotablText_t>(r[14]);
  EXPECT_EQ(std::u16string(rotabl->axisWord), u"AAXIS");
  EXPECT_EQ(std::u16string(rotabl->secondWord), u"INCR");
  EXPECT_EQ(rotabl->angle, 15.0);
  EXPECT_EQ(std::u16string(rotabl->directionWord), u"CLW");
  EXPECT_EQ(rotabl->feed, 100.0);
  const ClsRotAxis_t* rot4 = As<ClsRotAxis_t>(r[15]);
  EXPECT_EQ(rot4->secondary, 0);
  EXPECT_EQ(rot4->primaryAngle, 30.0);
  EXPECT_EQ(std::u16string(rot4->primaryDirection), u"CLW");
  const ClsRotAxis_t* rot5 = As<ClsRotAxis_t>(r[16]);
  EXPECT_EQ(rot5->secondary, 1);
  EXPECT_EQ(std::u16string(rot5->primaryDirection), u"CCLW");
  EXPECT_EQ(rot5->secondaryAngle, 20.0);
  EXPECT_EQ(std::u16string(rot5->secondaryDirection), u"CLW");

  const ClsCycle_t* drill = As<ClsCycle_t>(r[17]);
  EXPECT_EQ(drill->code, 100);
  EXPECT_EQ(drill->variant, 2);
  EXPECT_EQ(drill->depth, 5.0);
  EXPECT_EQ(drill->feed, 100.0);
  EXPECT_EQ(drill->clearance, 2.0);
  EXPECT_EQ(drill->increment, 1.0);
  EXPECT_EQ(drill->dwell, 0.5);
  EXPECT_EQ(drill->onFlag, 1);
  const ClsCycle_t* off = As<ClsCycle_t>(r[18]);
  EXPECT_EQ(off->code, 0);
  EXPECT_EQ(off->onFlag, 0);

  const ClsThread_t* t = As<ClsThread_t>(r[19]);
  EXPECT_EQ(t->mode, 1);
  EXPECT_EQ(t->side, 0);
  EXPECT_EQ(t->hand, 1);
  EXPECT_EQ(t->direction, 1);
  EXPECT_EQ(t->finishCuts, 3);
  EXPECT_EQ(t->infeedType, 2);
  EXPECT_EQ(t->majorDiameter, 1.0);
  EXPECT_EQ(t->minorDiameter, 2.0);
  EXPECT_EQ(t->length, 3.0);
  EXPECT_EQ(t->finishZ, 4.0);
  EXPECT_EQ(t->angle, 5.0);
  EXPECT_EQ(t->pitch, 6.0);
  EXPECT_EQ(t->taper, 7.0);
  EXPECT_EQ(t->depth, 8.0);
  EXPECT_EQ(t->firstCutDepth, 9.0);
  EXPECT_EQ(t->minimumDepth, 10.0);
  EXPECT_EQ(t->finishStock, 11.0);
  EXPECT_EQ(t->pullOut, 0.0);

  EXPECT_EQ(r[20]->marker, CLS_MK_ENGAGE);  // colour 5
  EXPECT_EQ(As<ClsDwell_t>(r[21])->time, 2.0);
  EXPECT_EQ(As<ClsStkbox_t>(r[22])->values[3], 100.0);
  EXPECT_EQ(As<ClsToolChangePoint_t>(r[23])->point.z, 200.0);
  const ClsCommand_t* pprint = As<ClsCommand_t>(r[24]);
  EXPECT_EQ(std::u16string(pprint->major), u"PPRINT");
  EXPECT_EQ(std::u16string(pprint->minor), u"HELLO, WORLD");
  ClsDestroy(&doc);
}

TEST(ClsTextRead, HoleCycleForms) {
  struct CycleCase {
    const char* line;
    int32_t code, variant;
    double depth, feed, clearance, dwell, tpi;
  };
  const CycleCase cases[] = {
      {"CYCLE/BORE,BACK,UD2,5,IPM,10", 130, 17, 5, 10, 0, 0, 0},
      {"CYCLE/BORE,BACK,X,6", 130, 8, 6, 0, 0, 0, 0},
      {"CYCLE/BORE,DRAG,5", 120, 5, 5, 0, 0, 0, 0},
      {"CYCLE/BORE,OTHER,IPM,7", 120, -1, 0, 7, 0, 0, 0},
      // No kind of boring named: the depth is kept all the same.
      {"CYCLE/BORE,10,CLEAR,4,IPM,60", 120, -1, 10, 60, 4, 0, 0},
      {"CYCLE/DRILL,2.5,CLEAR,0.1,DWELL,1", 100, 1, 2.5, 0, 0.1, 1, 0},
      {"CYCLE/DRILL,DEEP,3,COLOR,9,IPM,20", 100, 2, 3, 20, 0, 0, 0},  // unknown keyword skipped
      {"CYCLE/TAP,RIGHT,6,TPI,20,CLEAR,1", 110, 9, 6, 0, 1, 0, 20},
      {"CYCLE/TAP,UD1,LEFT,5,TPI,18", 110, 14, 5, 0, 0, 0, 18},
      {"CYCLE/REAM,X,IPM,30", -1, -1, 0, 30, 0, 0, 0},
  };
  for (const CycleCase& c : cases) {
    ClsDocument_t* doc = ReadString(std::string(c.line) + "\n");
    const std::vector<CLSToolOp_t*> recs = Records(doc);
    ASSERT_EQ(recs.size(), 1u) << c.line;
    ASSERT_EQ(recs[0]->type, CLS_REC_CYCLE) << c.line;
    const ClsCycle_t* y = As<ClsCycle_t>(recs[0]);
    EXPECT_EQ(y->code, c.code) << c.line;
    EXPECT_EQ(y->variant, c.variant) << c.line;
    EXPECT_EQ(y->depth, c.depth) << c.line;
    EXPECT_EQ(y->feed, c.feed) << c.line;
    EXPECT_EQ(y->clearance, c.clearance) << c.line;
    EXPECT_EQ(y->dwell, c.dwell) << c.line;
    EXPECT_EQ(y->tpi, c.tpi) << c.line;
    EXPECT_EQ(y->onFlag, 1) << c.line;
    EXPECT_EQ(y->tapKind, 0) << c.line;
    ClsDestroy(&doc);
  }
  // A bore without a named kind reads back as it was read.
  {
    ClsDocument_t* bore = ReadString("CYCLE/BORE,10,CLEAR,4,IPM,60\n");
    ASSERT_NE(bore->records, nullptr);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ClsPrintRecord(bore->records, f), 1);
    std::rewind(f);
    ClsDocument_t* back = nullptr;
    ASSERT_EQ(ClsReadText(f, &back), 0);
    std::fclose(f);
    ASSERT_NE(back->records, nullptr);
    const ClsCycle_t* a = As<ClsCycle_t>(bore->records);
    const ClsCycle_t* b = As<ClsCycle_t>(back->records);
    EXPECT_EQ(b->code, a->code);
    EXPECT_EQ(b->variant, a->variant);
    EXPECT_EQ(b->depth, 10.0);
    EXPECT_EQ(b->clearance, 4.0);
    EXPECT_EQ(b->feed, 60.0);
    ClsDestroy(&bore);
    ClsDestroy(&back);
  }
  ClsDocument_t* doc = ReadString("CYCLE/DRILL,CSINK,90,2,IPM,5\n");
  const ClsCycle_t* csink = As<ClsCycle_t>(doc->records);
  EXPECT_EQ(csink->variant, 3);
  EXPECT_EQ(csink->csinkAngle, 90.0);
  EXPECT_EQ(csink->depth, 2.0);
  EXPECT_NEAR(csink->csinkDiameter, 4.0, 1e-9);
  EXPECT_EQ(csink->feed, 0.0);  // no keyword pairs after a countersink
  ClsDestroy(&doc);
}

TEST(ClsTextRead, FeedVariants) {
  ClsDocument_t* doc = ReadString("FEDRAT/20\nFEDRAT/MMPM_LONGER,300\nFEDRAT/IPM\nFEDRAT/0\n");
  const std::vector<CLSToolOp_t*> recs = Records(doc);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(As<ClsFedrat_t>(recs[0])->value, 20.0);
  EXPECT_EQ(As<ClsFedrat_t>(recs[0])->unit[0], 0);
  EXPECT_EQ(std::u16string(As<ClsFedrat_t>(recs[1])->unit), u"MMPM_LONG");  // cut to nine characters
  EXPECT_EQ(As<ClsFedrat_t>(recs[1])->value, 300.0);
  EXPECT_EQ(As<ClsFedrat_t>(recs[2])->value, 0.0);
  EXPECT_EQ(std::u16string(As<ClsFedrat_t>(recs[3])->unit), u"0");
  ClsDestroy(&doc);
}

TEST(ClsTextRead, GotoAxisDirectionWords) {
  const std::pair<const char*, int32_t> cases[] = {
      {"GOTO4AX/1,2,3,30,CCLW", 1}, {"GOTO4AX/1,2,3,30,CLW", -1}, {"GOTO4AX/1,2,3,30,NONE", 0},
      {"GOTO4AX/1,2,3,30,cclw", 0}};
  for (const auto& c : cases) {
    ClsDocument_t* doc = ReadString(std::string(c.first) + "\n");
    ASSERT_NE(doc->records, nullptr) << c.first;
    EXPECT_EQ(As<ClsGotoMultiAxis_t>(doc->records)->direction1, c.second) << c.first;
    ClsDestroy(&doc);
  }
  // A blank ends the mode word only: here the axis word swallows the mode,
  // and the statement comes up one field short.
  ClsDocument_t* doc = ReadString("ROTATE/X,BAXIS ABSOL,90,CCLW\n");
  ASSERT_EQ(Records(doc).size(), 1u);
  EXPECT_TRUE(IsUnreadable(doc->records));
  ClsDestroy(&doc);
  doc = ReadString("ROTATE/X,CAXIS,ABSOL 45,CCLW\n");
  ASSERT_NE(doc->records, nullptr);
  const ClsRotabl_t* t = As<ClsRotabl_t>(doc->records);
  EXPECT_EQ(t->axis, 2);
  EXPECT_EQ(t->absolute, 1);
  EXPECT_EQ(t->angle, 45.0);
  EXPECT_EQ(t->clockwise, 0);
  ClsDestroy(&doc);
}

// A physical line is one statement or one record naming it, never two.
TEST(ClsTextRead, LinesLongerThan1023CharactersAreOneUnreadableRecord) {
  // 1023 characters are a statement, with either line end.
  for (const char* end : {"\n", "\r\n"}) {
    ClsDocument_t* doc = ReadString("PPRINT/" + std::string(1016, 'A') + end + "GOTO/1,2,3\n");
    std::vector<CLSToolOp_t*> recs = Records(doc);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(UStrLength(As<ClsCommand_t>(recs[0])->minor), 1016u);
    EXPECT_EQ(recs[1]->type, CLS_REC_GOTO);
    ClsDestroy(&doc);
  }
  // One more: the tail is no statement of its own, whatever it reads as.
  std::string line = "PPRINT/" + std::string(1016, 'A') + "GOTO/1,2,3" + std::string(467, ' ');
  ASSERT_EQ(line.size(), 1500u);
  ClsDocument_t* doc = ReadString("RAPID\n" + line + "\r\nGOTO/4,5,6\n");
  std::vector<CLSToolOp_t*> recs = Records(doc);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0]->type, CLS_REC_RAPID);
  ASSERT_TRUE(IsUnreadable(recs[1]));
  EXPECT_EQ(UnreadableText(recs[1]), u"2,the line is longer than 1023 characters");
  EXPECT_EQ(recs[2]->type, CLS_REC_GOTO);
  EXPECT_EQ(As<ClsGoto_t>(recs[2])->point.x, 4.0);
  ClsDestroy(&doc);

  // Lines of 100,000 and 5,000,000 characters: one record each, and the
  // lines after them keep their numbers.
  doc = ReadString(std::string(100000, 'X') + "\nPPRINT/" + std::string(5000000, 'y') + "\nGOTO/4,5,6\n");
  recs = Records(doc);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(UnreadableText(recs[0]), u"1,the line is longer than 1023 characters");
  EXPECT_EQ(UnreadableText(recs[1]), u"2,the line is longer than 1023 characters");
  EXPECT_EQ(recs[2]->type, CLS_REC_GOTO);
  ClsDestroy(&doc);

  // Line numbers count the lines a TOOL word is taken from.
  doc = ReadString("TOOL/\n\nX/NAME\nGOTO/1,x,3\n");
  recs = Records(doc);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(UnreadableText(recs[0]), u"4,a field is missing or holds no number");
  ClsDestroy(&doc);
}

TEST(ClsTextRead, EmptyInputGivesAnEmptyDocumentWithIdentityAxes) {
  ErrorKind rc = -99;
  ClsDocument_t* doc = ReadString("", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->records, nullptr);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(doc->axes.m[i], identity[i]);
  ClsDestroy(&doc);
}

TEST(ClsTextRead, ToolWordAtTheEndOfTheFileEndsReading) {
  ClsDocument_t* doc = ReadString("GOTO/1,2,3\nTOOL\n   \n");
  EXPECT_EQ(Records(doc).size(), 1u);
  EXPECT_EQ(doc->name[0], 0);
  ClsDestroy(&doc);
  // The rest of the line after the tool word is a statement of its own.
  doc = ReadString("TOOL/\nX/" + std::string(300, 'N') + ",TOOL," + std::string(40, 'S') + " RAPID\nRAPID\n");
  EXPECT_EQ(UStrLength(doc->name), 255u);
  EXPECT_EQ(UStrLength(doc->toolName), 31u);
  EXPECT_EQ(Records(doc).size(), 2u);  // " RAPID" is RAPID: the blank is no part of the word
  ClsDestroy(&doc);
}

TEST(ClsTextRead, NullArguments) {
  ClsDocument_t* doc = nullptr;
  EXPECT_EQ(ClsReadText(nullptr, &doc), ERR_BAD_ARG);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(ClsOpenText(nullptr), nullptr);
  EXPECT_EQ(ClsOpenText(Path("no_such_file.cl").c_str()), nullptr);
  EXPECT_EQ(ClsOpenText(Path("").c_str()), nullptr);  // a folder does not open
}

// The malformed fixtures: what can be taken is taken, nothing else.
TEST(ClsTextRead, MalformedFilesReadWhatTheyCan) {
  struct FileCase {
    const char* name;
    std::vector<int32_t> types;
  };
  const FileCase cases[] = {
      {"no_final_newline.cl", {CLS_REC_GOTO, CLS_REC_GOTO}},
      {"unknown_statements.cl", {CLS_REC_COMMAND, CLS_REC_GOTO, kUnreadable, CLS_REC_GOTO}},
      // Every statement that cannot be read is named (kUnreadable): moves,
      // arcs, cycles and feeds, and the feed kind, cutter, frame, colour and
      // rotation that would otherwise be missing.
      {"missing_fields.cl", {kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable,
                             kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable,
                             CLS_REC_GOTO}},
      {"absurd_numbers.cl",
       {kUnreadable, kUnreadable, kUnreadable, kUnreadable, CLS_REC_DWELL, CLS_REC_CYCLE, CLS_REC_GOTO}},
  };
  for (const FileCase& c : cases) {
    ClsDocument_t* doc = ClsOpenText(Path(c.name).c_str());
    ASSERT_NE(doc, nullptr) << c.name;
    std::vector<int32_t> types;
    for (const CLSToolOp_t* r : Records(doc)) types.push_back(IsUnreadable(r) ? kUnreadable : r->type);
    EXPECT_EQ(types, c.types) << c.name;
    ClsDestroy(&doc);
  }
}

TEST(ClsTextRead, AbsurdNumbers) {
  ClsDocument_t* doc = ClsOpenText(Path("absurd_numbers.cl").c_str());
  ASSERT_NE(doc, nullptr);
  const std::vector<CLSToolOp_t*> r = Records(doc);
  ASSERT_EQ(r.size(), 7u);
  // "1e400" is no move to an infinite point, "--3" no number read as 0: both
  // moves, the feed and the arc are named as lines that cannot be read.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsUnreadable(r[i])) << i;
  EXPECT_EQ(UnreadableText(r[0]), u"1,a field is missing or holds no number");
  EXPECT_EQ(UnreadableText(r[1]), u"2,a field is missing or holds no number");
  EXPECT_EQ(As<ClsDwell_t>(r[4])->time, 0.0);
  const ClsCycle_t* csink = As<ClsCycle_t>(r[5]);
  EXPECT_TRUE(std::isfinite(csink->csinkDiameter));
  const Vec3_t& q = As<ClsGoto_t>(r[6])->point;
  EXPECT_EQ(q.x, 5.0);
  EXPECT_EQ(q.y, 0.5);
  EXPECT_EQ(q.z, 5.0);
  ClsDestroy(&doc);
}

TEST(ClsTextRead, BinaryGarbageNeverBreaksTheReader) {
  ClsDocument_t* doc = ClsOpenText(Path("binary_garbage.cl").c_str());
  ASSERT_NE(doc, nullptr);
  std::vector<Vec3_t> points;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_GOTO) points.push_back(As<ClsGoto_t>(r)->point);
    if (r->type == CLS_REC_COMMAND) {
      const ClsCommand_t* c = As<ClsCommand_t>(r);
      EXPECT_LT(UStrLength(c->major), 32u);
      EXPECT_LT(UStrLength(c->minor), 1024u);
    }
  }
  // The clean lines around the garbage are read; a NUL ends its line.
  ASSERT_GE(points.size(), 3u);
  EXPECT_EQ(points.front().x, 1.0);
  EXPECT_EQ(points.back().x, 10.0);
  ClsDestroy(&doc);

  // Every prefix of the garbage file (a file cut anywhere) reads cleanly.
  FILE* f = std::fopen((std::string(QUENLOW_TEST_DATA) + "/cl/binary_garbage.cl").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(ch));
  std::fclose(f);
  for (size_t cut = 0; cut < bytes.size(); cut += 97) {
    ClsDocument_t* part = ReadString(bytes.substr(0, cut));
    ASSERT_NE(part, nullptr);
    ClsDestroy(&part);
  }
}

// Statements assembled at random from the format's own words, numbers and
// delimiters: whatever comes out, the reader stays inside its buffers (the
// sanitizers watch) and its records hold terminated texts.
TEST(ClsTextRead, RandomStatementsFromTheFormatsVocabulary) {
  const char* const words[] = {"TOOL",   "CUTTER", "MSYS",   "RAPID",    "FEDRAT",   "FEDSET", "TLCHPT", "STKBOX",
                               "PAINT",  "GOTO",   "GOTO4AX", "GOTO5AX", "CIRCLE",   "HPARMS", "SPARMS", "ROTABL",
                               "ROT4AXIS", "ROT5AXIS", "ROTATE", "HELIX", "SPIRAL", "DWELL", "CYCLE", "PPRINT",
                               "DRILL",  "TAP",    "BORE",   "BACK",     "CSINK",    "THREAD", "OFF",    "ON",
                               "END",    "COLOR",  "IPM",    "CLEAR",    "UD1",      "RIGHT",  "CLW",    "CCLW",
                               "1e400",  "--3",    "-1e-400", "0",       "12.5",     "",       "X",      "ABSOL"};
  const char* const delimiters[] = {"/", ",", ",,", " ", "/,", "\r"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::string text;
  for (int line = 0; line < 3000; ++line) {
    const uint32_t fields = next(16);
    for (uint32_t i = 0; i < fields; ++i) {
      text += words[next(std::size(words))];
      text += delimiters[next(std::size(delimiters))];
    }
    if (next(50) == 0) text += std::string(next(3000), 'Z');
    text += next(10) == 0 ? "\r\n" : "\n";
  }
  ClsDocument_t* doc = ReadString(text);
  ASSERT_NE(doc, nullptr);
  int commands = 0;
  for (const CLSToolOp_t* r : Records(doc)) {
    EXPECT_GE(r->type, CLS_REC_RAPID);
    EXPECT_LE(r->type, CLS_REC_GOTO_MULTIAXIS);
    if (r->type == CLS_REC_COMMAND) {
      ++commands;
      EXPECT_LT(UStrLength(As<ClsCommand_t>(r)->major), 32u);
    }
    if (r->type == CLS_REC_GOTO) {
      EXPECT_TRUE(std::isfinite(As<ClsGoto_t>(r)->point.x));
    }
  }
  EXPECT_GT(commands, 0);
  EXPECT_LT(UStrLength(doc->name), 256u);
  EXPECT_LT(UStrLength(doc->toolName), 32u);
  ClsDestroy(&doc);
}

}  // namespace

// Hostile input: random mutations of a file that uses every statement, read,
// copied, echoed and freed. The sanitizer build turns any read or write
// outside a buffer into a failure; the checks below catch records that come
// out half-made.
namespace {

std::string LoadStatements() {
  FILE* f = std::fopen((std::string(QUENLOW_TEST_DATA) + "/cl/statements.cl").c_str(), "rb");
  if (f == nullptr) return {};
  std::string bytes;
  for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(ch));
  std::fclose(f);
  return bytes;
}

// True when a text field holds its terminator inside its capacity.
bool Terminated(const char16_t* text, int capacity) {
  for (int i = 0; i < capacity; ++i) {
    if (text[i] == 0) return true;
  }
  return false;
}

bool Finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// What must hold for every record the reader makes, whatever the input.
void CheckRecord(const CLSToolOp_t* r, const std::string& input) {
  ASSERT_GE(r->type, CLS_REC_RAPID) << input;
  ASSERT_LE(r->type, CLS_REC_GOTO_MULTIAXIS) << input;
  if (r->type != CLS_REC_RAPID && r->type != CLS_REC_MARKER) {
    ASSERT_NE(r->payload, nullptr) << input;
  }
  switch (r->type) {
    case CLS_REC_COMMAND: {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      EXPECT_TRUE(Terminated(c->major, kClsWordCapacity)) << input;
      EXPECT_TRUE(Terminated(c->minor, kClsMinorCapacity)) << input;
      break;
    }
    case CLS_REC_FEDRAT:
    case CLS_REC_FEDSET: {
      const auto* f = static_cast<const ClsFedrat_t*>(r->payload);
      EXPECT_TRUE(Terminated(f->unit, kClsUnitCapacity)) << input;
      EXPECT_TRUE(std::isfinite(f->value)) << input;
      break;
    }
    case CLS_REC_GOTO: {
      const auto* g = static_cast<const ClsGoto_t*>(r->payload);
      EXPECT_TRUE(Finite({g->point.x, g->point.y, g->point.z})) << input;
      break;
    }
    case CLS_REC_GOTO_AXIS: {
      const auto* g = static_cast<const ClsGotoAxis_t*>(r->payload);
      EXPECT_TRUE(Finite({g->point.x, g->point.y, g->point.z, g->axis.x, g->axis.y, g->axis.z})) << input;
      break;
    }
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS: {
      const auto* c = static_cast<const ClsCircle_t*>(r->payload);
      EXPECT_TRUE(Finite({c->centre.x, c->centre.y, c->centre.z, c->axis.x, c->axis.y, c->axis.z, c->radius}))
          << input;
      break;
    }
    case CLS_REC_ROTABL_TEXT: {
      const auto* t = static_cast<const ClsRotablText_t*>(r->payload);
      EXPECT_TRUE(Terminated(t->axisWord, kClsShortWordCapacity)) << input;
      EXPECT_TRUE(Terminated(t->secondWord, kClsShortWordCapacity)) << input;
      EXPECT_TRUE(Terminated(t->directionWord, kClsShortWordCapacity)) << input;
      break;
    }
    case CLS_REC_ROTAXIS: {
      const auto* a = static_cast<const ClsRotAxis_t*>(r->payload);
      EXPECT_TRUE(Terminated(a->primaryDirection, kClsShortWordCapacity)) << input;
      EXPECT_TRUE(Terminated(a->secondaryDirection, kClsShortWordCapacity)) << input;
      EXPECT_TRUE(a->secondary == 0 || a->secondary == 1) << input;
      break;
    }
    case CLS_REC_CYCLE: {
      const auto* c = static_cast<const ClsCycle_t*>(r->payload);
      EXPECT_EQ(c->nested, nullptr) << input;
      EXPECT_TRUE(Finite({c->depth, c->feed, c->clearance, c->increment, c->dwell, c->orient, c->tpi})) << input;
      break;
    }
    default: break;
  }
}

// A few thousand mutated copies of a file that holds every statement: bytes
// replaced, inserted, deleted and repeated, tokens of the format and hostile
// numbers spliced in, overlong lines, CR and NUL bytes, cut-off ends.
TEST(ClsTextReadFuzz, MutatedStatementFilesReadCopyEchoAndFreeCleanly) {
  const std::string base = LoadStatements();
  ASSERT_FALSE(base.empty());
  const char* const splices[] = {"/", ",", ",,", " ", "\n", "\r", "\r\n", "",
                                 "1e400", "-1e400", "--3", "1e-400", "nan", "inf", "0x1p3", "99999999999999999999",
                                 "TOOL", "TOOL\n", "CYCLE/THREAD,", "CYCLE/DRILL,CSINK,", "CYCLE/BORE,BACK,",
                                 "CYCLE/TAP,UD1,", "FEDRAT/", "PAINT/COLOR,", "GOTO5AX/", "ROT5AXIS/", "ROTATE/",
                                 "MSYS/", "CUTTER/", "FEDSET/CUT,", "\xff\xfe", "\x80"};
  std::mt19937 rng(20261212u);
  auto pick = [&rng](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  int readDocuments = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = base;
    const int mutations = 1 + static_cast<int>(pick(8));
    for (int m = 0; m < mutations; ++m) {
      const size_t at = pick(text.size() + 1);
      switch (pick(8)) {
        case 0:
          if (!text.empty()) text[pick(text.size())] = static_cast<char>(pick(256));
          break;
        case 1: text.insert(at, 1, static_cast<char>(pick(256))); break;
        case 2: text.erase(at, pick(40)); break;
        case 3: {
          const size_t from = pick(text.size());
          text.insert(at, text.substr(from, pick(200)));
          break;
        }
        case 4: {
          const size_t s = pick(std::size(splices));
          // The NUL splice is one byte, not an empty C string.
          if (s == 7) text.insert(at, 1, '\0');
          else text.insert(at, splices[s]);
          break;
        }
        case 5: {
          // The character is drawn before the length, as first generated.
          const char c = static_cast<char>('!' + pick(90));
          text.insert(at, std::string(500 + pick(3000), c));
          break;
        }
        case 6: text.resize(pick(text.size() + 1)); break;
        default: {
          // A line made only of delimiters and numbers.
          std::string line;
          const size_t fields = pick(30);
          for (size_t i = 0; i < fields; ++i) line += std::to_string(static_cast<int>(pick(2000)) - 1000) + ",";
          text.insert(at, line + "\n");
          break;
        }
      }
    }
    ErrorKind rc = ERR_OK;
    ClsDocument_t* doc = ReadString(text, &rc);
    ASSERT_NE(doc, nullptr) << iteration;
    EXPECT_EQ(rc, ERR_OK) << iteration;
    ++readDocuments;
    EXPECT_TRUE(Terminated(doc->name, kClsNameCapacity));
    EXPECT_TRUE(Terminated(doc->toolName, kClsToolNameCapacity));
    EXPECT_TRUE(Finite({doc->origin.x, doc->origin.y, doc->origin.z}));
    for (double c : doc->cutter) EXPECT_TRUE(std::isfinite(c));
    size_t count = 0;
    CLSToolOp_t* r = doc->records;
    if (r != nullptr) {
      do {
        CheckRecord(r, text);
        ++count;
        r = ClsNext(r);
      } while (r != doc->records && count < 1000000);
    }
    // Echo every record; a deep copy holds as many records.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* listing = open_memstream(&buffer, &size);
    ASSERT_NE(listing, nullptr);
    r = doc->records;
    if (r != nullptr) {
      do {
        ClsPrintRecord(r, listing);
        r = ClsNext(r);
      } while (r != doc->records);
    }
    std::fclose(listing);
    std::free(buffer);
    ClsDocument_t* copy = nullptr;
    ASSERT_EQ(ClsCopy(doc, &copy), ERR_OK);
    EXPECT_EQ(static_cast<size_t>(BsListCount(copy->records)), count);
    ClsDestroy(&copy);
    ClsDestroy(&doc);
  }
  EXPECT_EQ(readDocuments, 3000);
}

// TOOL takes the next word of the file; its text up to the first "/" is
// passed over, so a word without "/" names nothing.
TEST(ClsTextRead, ToolWordWithoutSlashNamesNothing) {
  struct Case {
    const char* text;
    const char16_t* name;
    const char16_t* tool;
  };
  const Case cases[] = {
      {"TOOL\nT1\nRAPID\n", u"", u""},
      {"TOOL\nPATH/OP1,TOOL,T10\n", u"OP1", u"T10"},
      {"TOOL\n/OP2\n", u"OP2", u""},
      {"TOOL\nPATH/\n", u"", u""},
      {"TOOL\nPATH/OP3,DRILL,T4\n", u"OP3", u""},
  };
  for (const Case& c : cases) {
    ClsDocument_t* doc = ReadString(c.text);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(std::u16string(doc->name), c.name) << c.text;
    EXPECT_EQ(std::u16string(doc->toolName), c.tool) << c.text;
    ClsDestroy(&doc);
  }
  // The statement after the word is still read.
  ClsDocument_t* doc = ReadString("TOOL\nT1\nRAPID\n");
  ASSERT_NE(doc->records, nullptr);
  EXPECT_EQ(doc->records->type, CLS_REC_RAPID);
  ClsDestroy(&doc);
}

}  // namespace

namespace {

// What a document holds, as text: its name and tool name, then each record
// echoed as the listing prints it (type, then the echo).
std::string DocumentText(ClsDocument_t* doc) {
  std::string out;
  for (const char16_t* p = doc->name; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  out += "|";
  for (const char16_t* p = doc->toolName; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  out += "\n";
  FILE* f = std::tmpfile();
  for (const CLSToolOp_t* r : Records(doc)) {
    std::fprintf(f, "%d:", r->type);
    ClsPrintRecord(r, f);
    std::fputc('\n', f);
  }
  std::rewind(f);
  for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) out.push_back(static_cast<char>(ch));
  std::fclose(f);
  return out;
}

}  // namespace

// CL files in the wild indent their statements, put blanks around the "/"
// and after commas, end lines with CR LF and start with a byte-order mark:
// every such spelling reads as the plain spelling does.
TEST(ClsTextRead, EverySpellingReadsAsThePlainSpelling) {
  const struct {
    const char* plain;
    const char* spelled;
  } cases[] = {
      {"GOTO/10,5,-1.5\n", "  GOTO/10,5,-1.5\n"},
      {"GOTO/10,5,-1.5\n", "\tGOTO/10,5,-1.5\t \n"},
      {"GOTO/10,5,-1.5\n", "GOTO /10,5,-1.5\n"},
      {"GOTO/10,5,-1.5\n", "GOTO / 10, 5, -1.5\n"},
      {"GOTO/10,5,-1.5\n", "GOTO/10 , 5 ,\t-1.5\r\n"},
      {"GOTO/10,5,-1.5\n", "\xEF\xBB\xBFGOTO/10,5,-1.5\n"},
      {"GOTO/10,5,-1.5,0,0,1\n", " GOTO / 10, 5, -1.5, 0, 0, 1 \n"},
      {"GOTO/1,2,3\nGOTO/4,5,6\n", "\xEF\xBB\xBF  GOTO/1,2,3\r\n GOTO/4,5,6\r\n"},
      {"LOADTL/5,LENGTH,50\n", "\xEF\xBB\xBFLOADTL/5,LENGTH,50\n"},
      {"LOADTL/5,LENGTH,50\n", "  LOADTL / 5,LENGTH,50\n"},
      {"PARTNO/BRACKET 7\n", "\xEF\xBB\xBFPARTNO/BRACKET 7\r\n"},
      {"PPRINT/HELLO, WORLD\n", "   PPRINT /  HELLO, WORLD   \n"},
      {"CIRCLE/20,15,-1.5,0,0,1,10\n", "\tCIRCLE / 20, 15, -1.5, 0, 0, 1, 10\n"},
      {"CYCLE/DRILL,2.5,CLEAR,0.1,DWELL,1\n", " CYCLE/DRILL, 2.5, CLEAR, 0.1, DWELL, 1\n"},
      {"CYCLE/DRILL,DEEP,10,INCR,2,IPM,100\n", "CYCLE / DRILL , DEEP , 10 , INCR , 2 , IPM , 100\n"},
      {"CYCLE/BORE,BACK,UD2,5,IPM,10\n", "\tCYCLE/ BORE, BACK, UD2, 5, IPM, 10\n"},
      {"CYCLE/OFF\n", "  CYCLE / OFF \n"},
      {"FEDRAT/MMPM,200\n", " FEDRAT / MMPM, 200\n"},
      {"FEDRAT/200\n", "FEDRAT/ 200 \n"},
      {"FEDSET/CUT,10,IPM\n", "FEDSET/ CUT, 10, IPM \n"},
      {"RAPID\n", "  RAPID  \n"},
      {"RAPID\n", "\xEF\xBB\xBFRAPID\r\n"},
      {"SPINDL/RPM,3000,CLW\n", "\tSPINDL/ RPM,3000,CLW\r\n"},
      {"GOTO4AX/1,2,3,30,CCLW\n", " GOTO4AX/ 1, 2, 3, 30, CCLW\n"},
      {"ROTATE/X,BAXIS,ABSOL,90,CLW\n", "ROTATE/ X, BAXIS, ABSOL, 90, CLW\n"},
      {"ROT4AXIS/30.000000,CLW\n", " ROT4AXIS / 30.000000, CLW \n"},
      {"HELIX/1,2\n", " HELIX / 1 , 2 \n"},
      {"MSYS/0,0,0,1,0,0,0,1,0,0,0,1\n", " MSYS/0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1\n"},
      {"CUTTER/10,1,0,0,5,6,50\n", " CUTTER /10,1,0,0,5,6,50\n"},
      {"TOOL\nX/MILL6,TOOL,T6\n", "\xEF\xBB\xBF  TOOL  \r\n  X/MILL6,TOOL,T6\n"},
      // Delimiters and fields of blanks before the major word.
      {"GOTO/1,2,3\n", ", GOTO/1,2,3\n"},
      {"GOTO/1,2,3\n", " / , GOTO / 1,2,3\n"},
      {"PPRINT/HELLO\n", ", ,PPRINT/HELLO\n"},
      {"XQZ/A B,C\n", ",\t, XQZ \t/ A B,C \n"},
  };
  for (const auto& c : cases) {
    ClsDocument_t* plain = ReadString(c.plain);
    ClsDocument_t* spelled = ReadString(c.spelled);
    ASSERT_NE(plain, nullptr) << c.plain;
    ASSERT_NE(spelled, nullptr) << c.spelled;
    EXPECT_FALSE(Records(plain).empty() && plain->name[0] == 0) << c.plain;
    EXPECT_EQ(DocumentText(spelled), DocumentText(plain)) << c.spelled;
    ClsDestroy(&plain);
    ClsDestroy(&spelled);
  }
}

// The byte-order mark is passed over only where it marks the file: at the
// start of the first line.
TEST(ClsTextRead, AByteOrderMarkAfterTheFirstLineIsNoMark) {
  ClsDocument_t* doc = ReadString("RAPID\n\xEF\xBB\xBFGOTO/1,2,3\n");
  ASSERT_NE(doc, nullptr);
  const std::vector<CLSToolOp_t*> recs = Records(doc);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]->type, CLS_REC_RAPID);
  EXPECT_EQ(recs[1]->type, CLS_REC_COMMAND);
  ClsDestroy(&doc);
}

// A major word longer than a command record holds is cut there. Cut beside
// a blank, it would be written with the blank at its end and read back as
// another word ("LOADTL" and blanks before more of it would become a tool
// change): its line is named as unreadable.
TEST(ClsTextRead, MajorWordsLongerThanTheRecordHolds) {
  const struct {
    std::string line;
    std::u16string major;  // empty: the line is named as unreadable
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH/X", u"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABC D EF/X", u"ABCDEFGHIJKLMNOPQRSTUVWXYZABC D"},
      {"GOTO" + std::string(26, ' ') + "X/1,2,3", u"GOTO" + std::u16string(26, u' ') + u"X"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD EFG/X", u""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD\tEFG/X", u""},
      {"LOADTL" + std::string(27, ' ') + "X/5", u""},
      {"goto" + std::string(27, ' ') + "X/1,2,3", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ClsDocument_t* doc = ReadString(c.line + "\n");
    ASSERT_NE(doc, nullptr);
    const std::vector<CLSToolOp_t*> recs = Records(doc);
    ASSERT_EQ(recs.size(), 1u);
    if (c.major.empty()) {
      ASSERT_TRUE(IsUnreadable(recs[0]));
      EXPECT_EQ(UnreadableText(recs[0]), u"1,the major word is longer than 31 characters");
    } else {
      ASSERT_EQ(recs[0]->type, CLS_REC_COMMAND);
      EXPECT_EQ(std::u16string(As<ClsCommand_t>(recs[0])->major), c.major);
    }
    ClsDestroy(&doc);
  }
}
