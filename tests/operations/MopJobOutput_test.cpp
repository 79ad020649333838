/*
 * Writes drill operations as CL text and as plotter commands and checks the text that comes out.
 * Small helpers build a tool and a hole operation with a one-point toolpath, and Written catches
 * the output of a writer through a temporary file. The list writer gets its operations in a ring
 * of pointers, while the single writer is called once per operation and shares a header flag
 * between the calls. The rings own none of the operations; the holders in each test free them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "operations/Mop.h"
#include "tests/support/tool_fixtures.h"

namespace {

struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { MopFree(&m); }
};

// The tests declare their tools before the operations, so the operations are freed first.
struct ToolPtr {
  Tool_t* t = nullptr;
  ~ToolPtr() { ToolFree(&t); }
};

Tool_t* Drill(double diameter) {
  DTool_t* record = nullptr;
  DrillSize size;
  size.diameter = diameter;
  EXPECT_EQ(CreateDrill(size, &record), ERR_OK);
  Tool_t* tool = nullptr;
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_DRILL, record, 0, 0, &tool), ERR_OK);
  return tool;
}

Mop_t* HoleOperation(Tool_t* tool) {
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  hp.cycleType = 100;
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  const Vec3_t p{1, 2, 3}, axis{0, 0, 1};
  ClsAddGoto(&p, &axis, doc);
  Mop_t* mop = nullptr;
  EXPECT_EQ(MopCreateHole(100, u"Drill", tool, &hp, &hc, nullptr, nullptr, nullptr, nullptr, doc, &mop), ERR_OK);
  ClsDestroy(&doc);
  return mop;
}

// Hands the writer a temporary file, then reads the whole of it back. The result code goes out
// through rc, so a test can check text and code separately.
std::string Written(const std::function<ErrorKind(FILE*)>& write, ErrorKind* rc) {
  FILE* f = std::tmpfile();
  *rc = write(f);
  // A stream open for both needs a flush or a reposition between writing and reading.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// The search goes on one character after each match, so overlapping matches count too.
int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(MopJobOutput, ListTextHeaderToolChangesAndFini) {
  ToolPtr a, b;
  a.t = Drill(8.5);
  b.t = Drill(10);
  MopPtr m1, m2, m3;
  m1.m = HoleOperation(a.t);
  m2.m = HoleOperation(a.t);
  m3.m = HoleOperation(b.t);
  Ring_t* ring = nullptr;
  // The elements are pointers, so RingAdd is given the address of a pointer, not of an operation.
  RingCreate(sizeof(Mop_t*), &ring);
  for (Mop_t* m : {m1.m, m2.m, m3.m}) RingAdd(ring, &m);
  const Box_t box{{0, 0, 0}, {100, 60, 20}};
  ErrorKind rc = -1;
  const std::string text =
      Written([&](FILE* f) { return MopListWriteClText(f, "PLATE", &box, 1, 0, 0, nullptr, 0, ring); }, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("SEQNO/OFF\nPARTNM/PLATE\nSTKBOX/0.000000,0.000000,0.000000,100.000000,60.000000,20.000000\n", 0),
            0u);
  EXPECT_EQ(text.substr(text.size() - 5), "FINI\n");
  EXPECT_EQ(Count(text, "FINI"), 1);
  const std::string seq =
      Written([&](FILE* f) { return MopListWriteClText(f, "PLATE", &box, 1, 1, 0, nullptr, 0, ring); }, &rc);
  EXPECT_EQ(Count(seq, "SEQNO/OFF"), 0);
  Ring_t* empty = nullptr;
  RingCreate(sizeof(Mop_t*), &empty);
  // An empty ring is no error, but not even the header or FINI is written.
  EXPECT_EQ(Written([&](FILE* f) { return MopListWriteClText(f, "X", &box, 1, 0, 0, nullptr, 0, empty); }, &rc), "");
  EXPECT_EQ(rc, ERR_OK);
  EXPECT_EQ(MopListWriteClText(nullptr, "X", &box, 1, 0, 0, nullptr, 0, ring), ERR_BAD_ARG);
  RingDestroy(&empty);
  RingDestroy(&ring);
}

TEST(MopJobOutput, SingleOperationTextAndCommands) {
  ToolPtr a;
  a.t = Drill(8.5);
  MopPtr m1, m2;
  m1.m = HoleOperation(a.t);
  m2.m = HoleOperation(a.t);
  const Box_t box{{0, 0, 0}, {1, 1, 1}};
  // Carried from call to call: the first one writes the part header and sets it to 1, and the
  // second, finding it set, leaves the header out.
  int32_t header = 0;
  ErrorKind rc = -1;
  const std::string first = Written(
      [&](FILE* f) {
        return MopWriteClText(f, u"PLATE", &box, 0, 1, 0, 0, nullptr, 0, &header, nullptr, nullptr, nullptr, 0,
                              nullptr, nullptr, m1.m);
      },
      &rc);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(header, 1);
  EXPECT_NE(first.find("MODE/UNIT,1\n"), std::string::npos);
  EXPECT_EQ(Count(first, "PARTNM/PLATE"), 1);
  const std::string second = Written(
      [&](FILE* f) {
        return MopWriteClText(f, u"PLATE", &box, 0, 1, 0, 0, nullptr, 0, &header, nullptr, nullptr, m1.m, 0, nullptr,
                              nullptr, m2.m);
      },
      &rc);
  EXPECT_EQ(Count(second, "PARTNM"), 0);  // the header once
  Ring_t* ring = nullptr;
  RingCreate(sizeof(Mop_t*), &ring);
  RingAdd(ring, &m1.m);
  const std::string commands = Written([&](FILE* f) { return MopListWriteCommands(f, 1, 1.0, nullptr, ring); }, &rc);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(commands.rfind("H;\n!MC1;\n^PA;\n!ZM0;\n", 0), 0u);
  RingDestroy(&ring);
}

}  // namespace
