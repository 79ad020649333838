// Listing lines and the TOOL statement, word for word as the posting listing
// and the CL files of other systems have them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/UStr.h"
#include "cls/CLS.h"
#include "cls/ClsPrint.h"
#include "cls/ClsTextRead.h"

namespace {

std::string Capture(const std::function<void(FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  print(f);
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

ClsDocument_t* ReadString(const std::string& text) {
  std::string copy = text;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (f == nullptr) return nullptr;
  ClsDocument_t* doc = nullptr;
  ClsReadText(f, &doc);
  std::fclose(f);
  return doc;
}

// The FEDSET kind words are the listing's own, the approach word with its
// leading blank included; HELIX and SPIRAL print each value with "%f,".
TEST(ClsReviewListing, FedsetHelixAndSpiralLinesKeepTheListingsWords) {
  struct Case {
    int32_t kind;
    const char* line;
  };
  const Case kinds[] = {
      {CLS_FEDSET_PLUNGE, "FEDSET/PLUNGE,3.000000,IPM\n"},    {CLS_FEDSET_APPROACH, "FEDSET/ APPROACH,3.000000,IPM\n"},
      {CLS_FEDSET_ENGAGE, "FEDSET/ENGAGE,3.000000,IPM\n"},    {CLS_FEDSET_CUT, "FEDSET/CUT,3.000000,IPM\n"},
      {CLS_FEDSET_RETRACT, "FEDSET/RETRACT,3.000000,IPM\n"},  {CLS_FEDSET_DEPART, "FEDSET/DEPART,3.000000,IPM\n"},
      {CLS_FEDSET_TRANSFER, "FEDSET/TRANSFER,3.000000,IPM\n"}, {0, "FEDSET/3.000000,IPM\n"},
  };
  for (const Case& c : kinds) {
    ClsFedrat_t f{3.0, c.kind, u"IPM"};
    EXPECT_EQ(Capture([&](FILE* out) { ClsPrintFedset(&f, out); }), c.line) << c.kind;
  }
  // Each line is ended so that the next record's number starts a line of
  // its own; the values keep their trailing commas.
  ClsHelix_t h{0.5, 4.0};
  EXPECT_EQ(Capture([&](FILE* out) { ClsPrintHelix(&h, out); }), "HELIX/0.500000,4.000000,\n");
  EXPECT_EQ(Capture([&](FILE* out) { ClsPrintSpiral(&h, out); }), "SPIRAL/0.500000,4.000000,\n");
  // With the trailing comma the two values still read back as a HELIX.
  ClsDocument_t* doc = ReadString("HELIX/0.500000,4.000000,\nSPIRAL/0.250000,8.000000,\n");
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->records, nullptr);
  EXPECT_EQ(doc->records->type, CLS_REC_HELIX);
  EXPECT_EQ(ClsNext(doc->records)->type, CLS_REC_SPIRAL);
  EXPECT_EQ(static_cast<const ClsHelix_t*>(ClsNext(doc->records)->payload)->total, 8.0);
  ClsDestroy(&doc);
}

// TOOL takes the next word of the file; its text up to the first "/" is
// passed over, so a word without "/" names nothing.
TEST(ClsReviewListing, ToolWordWithoutSlashNamesNothing) {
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
