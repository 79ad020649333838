/*
 * Checks the text and machine command output of operations, both for a whole ring and for one
 * operation at a time. The fixtures build drills and hole operations, Written catches what a
 * writer puts in a temporary stream, and small parsers pull out the tool numbers to compare. The
 * list writers keep track of the header, the previous operation and the last speeds by themselves.
 * In the single-operation calls the caller carries that state from one call to the next. The last
 * tests use operations that lack a toolpath or tool and a stream that stops accepting bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <cstring>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "operations/Mop.h"
#include "tests/support/tool_fixtures.h"

namespace {

struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { MopFree(&m); }
};

// Declared before the operations in each test, so it is destroyed after them and no operation
// outlives the tool it points to.
struct ToolPtr {
  Tool_t* t = nullptr;
  ~ToolPtr() { ToolFree(&t); }
};

// The caller owns the returned tool. EXPECT does not stop the function, so a failed creation shows
// up as a test failure and a null result.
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
  // The toolpath has a single move and no tool header. It is destroyed right after the operation
  // is created, so the operation can't depend on this document.
  ClsCreate(&doc);
  const Vec3_t p{1, 2, 3}, axis{0, 0, 1};
  ClsAddGoto(&p, &axis, doc);
  Mop_t* mop = nullptr;
  EXPECT_EQ(MopCreateHole(100, u"Drill", tool, &hp, &hc, nullptr, nullptr, nullptr, nullptr, doc, &mop), ERR_OK);
  ClsDestroy(&doc);
  return mop;
}

// Hands the writer a real stream and returns everything it wrote. The result goes out through rc,
// so the text can be looked at after a failure too.
std::string Written(const std::function<ErrorKind(FILE*)>& write, ErrorKind* rc) {
  FILE* f = std::tmpfile();
  *rc = write(f);
  std::fflush(f);
  // Going back to the start is needed before the reading: it also allows the switch from writing
  // to reading on the same stream.
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  // The search moves on by one character, so overlapping matches count as well.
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
  RingCreate(sizeof(Mop_t*), &ring);
  for (Mop_t* m : {m1.m, m2.m, m3.m}) RingAdd(ring, &m);
  const Box_t box{{0, 0, 0}, {100, 60, 20}};
  ErrorKind rc = -1;
  const std::string text =
      Written([&](FILE* f) { return MopListWriteClText(f, "PLATE", &box, 1, 0, 0, nullptr, 0, ring); }, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // rfind with position 0 can only match at the very start, so a result of 0 means that the text
  // begins with these lines.
  EXPECT_EQ(text.rfind("SEQNO/OFF\nPARTNM/PLATE\nSTKBOX/0.000000,0.000000,0.000000,100.000000,60.000000,20.000000\n", 0),
            0u);
  EXPECT_EQ(text.substr(text.size() - 5), "FINI\n");
  EXPECT_EQ(Count(text, "FINI"), 1);
  const std::string seq =
      Written([&](FILE* f) { return MopListWriteClText(f, "PLATE", &box, 1, 1, 0, nullptr, 0, ring); }, &rc);
  // The second flag after the box is now 1, and the SEQNO/OFF line is gone.
  EXPECT_EQ(Count(seq, "SEQNO/OFF"), 0);
  Ring_t* empty = nullptr;
  RingCreate(sizeof(Mop_t*), &empty);
  // An empty ring gives no output at all, neither header nor FINI, and still counts as success.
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
  // The header flag belongs to the caller. The first call finds 0, writes the header and sets it
  // to 1; the second call gets the same variable and leaves the header out.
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
  // Unit flag 0 gives MODE/UNIT,1 here; the origin test below passes 1 and gets MODE/UNIT,4.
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

// ---- Tool changes with the tools' headers -------------------------------------

// A drill numbered `number`, with a spindle speed and feed of its own.
Tool_t* NumberedDrill(int32_t number, double diameter) {
  Tool_t* tool = Drill(diameter);
  // The cast holds because Drill creates the tool from a DTool_t record.
  static_cast<DTool_t*>(tool->record)->toolNumber = number;
  tool->feedsSpeeds.spindleSpeed = 1000;
  tool->feedsSpeeds.cutFeed = 120;
  return tool;
}

// A hole operation whose toolpath starts with the tool's header (LOADTL and
// the rest), then one move; without a tool, the move alone.
Mop_t* HeaderedOperation(int32_t type, Tool_t* tool) {
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  hp.cycleType = 100;
  Mop_t* mop = nullptr;
  EXPECT_EQ(MopCreateHole(type, u"Drill", tool, &hp, &hc, nullptr, tool != nullptr ? &tool->feedsSpeeds : nullptr,
                          nullptr, nullptr, nullptr, &mop),
            ERR_OK);
  // EXPECT_EQ lets the function go on after a failed creation, so the null has to be caught before
  // mop->cl is used.
  if (mop == nullptr) return nullptr;
  if (tool != nullptr) {
    // MopCreateHole was given no toolpath, so the operation gets its document here. The header is
    // what puts the LOADTL statement into the toolpath.
    EXPECT_EQ(ClsCreateWithHeader(1, u"Drill", u"T", tool, nullptr, nullptr, &mop->cl), ERR_OK);
  } else {
    ClsCreate(&mop->cl);
  }
  const Vec3_t p{1, 2, 3}, axis{0, 0, 1};
  ClsAddGoto(&p, &axis, mop->cl);
  return mop;
}

// Owns the ring but not the operations in it. Each entry is a copy of the pointer, which is why
// the address of the loop variable can be passed.
struct Ring {
  Ring_t* r = nullptr;
  explicit Ring(std::initializer_list<Mop_t*> mops) {
    RingCreate(sizeof(Mop_t*), &r);
    for (Mop_t* m : mops) RingAdd(r, &m);
  }
  ~Ring() { RingDestroy(&r); }
};

// The tool numbers of the LOADTL statements, in order.
std::vector<int> LoadedTools(const std::string& text) {
  // The number starts 7 characters on, after "LOADTL/", and atoi stops at the first character that
  // is not a digit.
  std::vector<int> out;
  for (size_t at = text.find("LOADTL/"); at != std::string::npos; at = text.find("LOADTL/", at + 1))
    out.push_back(std::atoi(text.c_str() + at + 7));
  return out;
}

// The tool numbers of the machine commands' tool statements ("J<n>;").
std::vector<int> CommandTools(const std::string& text) {
  // The newline in the pattern limits the match to the start of a line, so a J inside another
  // statement is not counted. A J on the very first line is not found unless the caller puts a
  // newline in front.
  std::vector<int> out;
  for (size_t at = text.find("\nJ"); at != std::string::npos; at = text.find("\nJ", at + 1))
    out.push_back(std::atoi(text.c_str() + at + 2));
  return out;
}

TEST(MopJobOutput, ToolChangeFlagsOfTheFourOutputs) {
  ToolPtr a, b;
  a.t = NumberedDrill(7, 8.5);
  b.t = NumberedDrill(8, 10);
  MopPtr first, sameTool, otherTool, table;
  first.m = HeaderedOperation(100, a.t);
  sameTool.m = HeaderedOperation(100, a.t);
  otherTool.m = HeaderedOperation(100, b.t);
  // A table rotation with the same tool: the operation after it loads the
  // tool again in the single-operation text output.
  table.m = HeaderedOperation(100, a.t);
  // Only the type is changed, after creation: the tool and the toolpath stay those of a hole
  // operation.
  table.m->type = 101;
  const Box_t box{{0, 0, 0}, {1, 1, 1}};
  ErrorKind rc = -1;

  struct ListCase {
    const char* name;
    std::vector<Mop_t*> ring;
    std::vector<int> text;      // LOADTL of the list text output
    std::vector<int> commands;  // tool statements of the list command output
  };
  // A change is judged against the operation just before and not against all tools used so far, so
  // 7, 8, 7 loads tool 7 twice. The outputs differ for a single operation: the text loads its
  // tool, whereas the commands have no tool statement. With two operations on tool 7 both have
  // one.
  const ListCase lists[] = {
      {"one operation", {first.m}, {7}, {}},
      {"same tool twice", {first.m, sameTool.m}, {7}, {7}},
      {"same, same, other", {first.m, sameTool.m, otherTool.m}, {7, 8}, {7, 8}},
      {"other, then back", {first.m, otherTool.m, sameTool.m}, {7, 8, 7}, {7, 8, 7}},
  };
  for (const ListCase& c : lists) {
    Ring_t* ring = nullptr;
    RingCreate(sizeof(Mop_t*), &ring);
    for (Mop_t* m : c.ring) RingAdd(ring, &m);
    const std::string text =
        Written([&](FILE* f) { return MopListWriteClText(f, "P", &box, 1, 1, 0, nullptr, 0, ring); }, &rc);
    EXPECT_EQ(rc, ERR_OK) << c.name;
    EXPECT_EQ(LoadedTools(text), c.text) << c.name << "\n" << text;
    // The unit flag goes to the writer: millimetre feed words.
    EXPECT_NE(text.find("MMPM"), std::string::npos) << c.name;
    const std::string commands =
        Written([&](FILE* f) { return MopListWriteCommands(f, 1, 1.0, nullptr, ring); }, &rc);
    EXPECT_EQ(rc, ERR_OK) << c.name;
    EXPECT_EQ(CommandTools(commands), c.commands) << c.name << "\n" << commands;
    RingDestroy(&ring);
  }
  // Inch output: the unit flag 0 gives the inch feed words.
  {
    Ring one({first.m});
    const std::string text =
        Written([&](FILE* f) { return MopListWriteClText(f, "P", &box, 0, 1, 0, nullptr, 0, one.r); }, &rc);
    EXPECT_NE(text.find("IPM"), std::string::npos);
    // "MMPM" does not contain "IPM", so the two searches can't be confused.
    EXPECT_EQ(text.find("MMPM"), std::string::npos);
  }

  struct SingleCase {
    const char* name;
    const Mop_t* previous;
    const Mop_t* mop;
    std::vector<int> text;
    std::vector<int> commands;
  };
  // Without a previous operation, or after one with another tool, both outputs load tool 7. After
  // a table rotation with the same tool only the text loads it again; the commands compare the
  // tools alone.
  const SingleCase singles[] = {
      {"no previous", nullptr, sameTool.m, {7}, {7}},
      {"previous with the same tool", first.m, sameTool.m, {}, {}},
      {"previous with another tool", otherTool.m, sameTool.m, {7}, {7}},
      {"previous a table rotation with the same tool", table.m, sameTool.m, {7}, {}},
  };
  for (const SingleCase& c : singles) {
    // A header flag of 1 says that the header is already out, so the text holds nothing but the
    // operation's own statements.
    int32_t header = 1;
    const std::string text = Written(
        [&](FILE* f) {
          return MopWriteClText(f, u"P", &box, 1, 1, 0, 0, nullptr, 0, &header, nullptr, nullptr, c.previous, 0,
                                nullptr, nullptr, c.mop);
        },
        &rc);
    EXPECT_EQ(rc, ERR_OK) << c.name;
    EXPECT_EQ(LoadedTools(text), c.text) << c.name << "\n" << text;
    EXPECT_EQ(text.find("PARTNM"), std::string::npos) << c.name;  // the header was written
    // -1 is no speed or feed used here, so the writer can't take its first value for one already
    // written.
    double spindle = -1, feed = -1;
    header = 1;
    const std::string commands = Written(
        [&](FILE* f) {
          return MopWriteCommands(f, 1, 1.0, nullptr, 0, &header, nullptr, c.previous, &spindle, &feed, c.mop);
        },
        &rc);
    EXPECT_EQ(rc, ERR_OK) << c.name;
    // The added newline lets CommandTools find a tool statement on the first line, which can
    // happen because no header comes before it.
    EXPECT_EQ(CommandTools("\n" + commands), c.commands) << c.name << "\n" << commands;
  }
}

TEST(MopJobOutput, TheCommandWritersStateIsCarriedAcrossOperations) {
  ToolPtr a;
  a.t = NumberedDrill(7, 8.5);
  MopPtr m1, m2;
  m1.m = HeaderedOperation(100, a.t);
  m2.m = HeaderedOperation(100, a.t);
  // Both operations use the same drill and so the same spindle speed of 1000.
  Ring two({m1.m, m2.m});
  ErrorKind rc = -1;
  // One spindle-speed statement for both operations: the second sees the
  // speed the first wrote.
  const std::string list = Written([&](FILE* f) { return MopListWriteCommands(f, 1, 1.0, nullptr, two.r); }, &rc);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(Count(list, "!RC"), 1) << list;
  // The single form carries them through the caller's doubles.
  double spindle = -1, feed = -1;
  int32_t header = 0;
  const std::string one = Written(
      [&](FILE* f) {
        return MopWriteCommands(f, 1, 1.0, nullptr, 0, &header, nullptr, nullptr, &spindle, &feed, m1.m);
      },
      &rc);
  ASSERT_EQ(rc, ERR_OK);
  // The writer puts the speed it wrote into the caller's variable. The next call reads 1000 there
  // and has no new speed statement to write.
  EXPECT_EQ(spindle, 1000);
  EXPECT_EQ(Count(one, "!RC"), 1);
  const std::string again = Written(
      [&](FILE* f) {
        // The header flag, the previous operation and both doubles all come from the first call.
        // Starting any of them afresh could bring back the header, the tool change or the speed
        // statement.
        return MopWriteCommands(f, 1, 1.0, nullptr, 0, &header, nullptr, m1.m, &spindle, &feed, m2.m);
      },
      &rc);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(Count(again, "!RC"), 0) << again;
  EXPECT_EQ(Count(again, "H;"), 0);  // the header once
}

TEST(MopJobOutput, OriginOperationWritesTheHeaderAndItsOriginLinesOnly) {
  MopGlobalParams_t global{};
  MopParamsSetDefaults(1, &global);
  global.originPoint = Vec3_t{5, 6, 7};
  MopPtr origin;
  ASSERT_EQ(MopCreateOrigin(151, u"Origin", &global, &origin.m), ERR_OK);
  const Box_t box{{0, 0, 0}, {1, 1, 1}};
  int32_t header = 0;
  // A start value that shows whether the writer stored a result; the check below only asks that it
  // is no longer -5.
  int32_t originResult = -5;
  ErrorKind rc = -1;
  const std::string text = Written(
      [&](FILE* f) {
        return MopWriteClText(f, u"P", &box, 1, 0, 0, 0, nullptr, 0, &header, &originResult, nullptr, nullptr, 0,
                              nullptr, nullptr, origin.m);
      },
      &rc);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(header, 1);
  EXPECT_EQ(text.rfind("SEQNO/OFF\nPARTNM/P\n", 0), 0u) << text;
  EXPECT_NE(text.find("MODE/UNIT,4\n"), std::string::npos);
  EXPECT_NE(text.find("ORIGIN/5.000000,6.000000,7.000000"), std::string::npos) << text;
  EXPECT_EQ(text.find("GOTO"), std::string::npos);
  // The single form does not close the program, while the list form ends with FINI.
  EXPECT_EQ(text.find("FINI"), std::string::npos);
  EXPECT_NE(originResult, -5);  // the origin writer's result was handed back
  // With the header written, only the origin lines.
  const std::string only = Written(
      [&](FILE* f) {
        return MopWriteClText(f, u"P", &box, 1, 0, 0, 0, nullptr, 0, &header, &originResult, nullptr, nullptr, 0,
                              nullptr, nullptr, origin.m);
      },
      &rc);
  // The header flag is still 1 from the call above, which is the only reason the part name is
  // absent now.
  EXPECT_EQ(only.find("PARTNM"), std::string::npos);
  EXPECT_NE(only.find("ORIGIN/"), std::string::npos);
  // A null stream.
  EXPECT_EQ(MopWriteClText(nullptr, u"P", &box, 1, 0, 0, 0, nullptr, 0, &header, nullptr, nullptr, nullptr, 0,
                           nullptr, nullptr, origin.m),
            ERR_BAD_ARG);
  double s = -1, f = -1;
  // The null stream is refused for this operation type as well, and the list form below refuses it
  // together with a null ring.
  EXPECT_EQ(MopWriteCommands(nullptr, 1, 1.0, nullptr, 0, &header, nullptr, nullptr, &s, &f, origin.m), ERR_BAD_ARG);
  EXPECT_EQ(MopListWriteCommands(nullptr, 1, 1.0, nullptr, nullptr), ERR_BAD_ARG);
}

TEST(MopJobOutput, RingsOfOperationsTheWritersCannotFullyUse) {
  // Operations without toolpath, without tool, a table rotation, an origin
  // and a pattern: the whole ring goes out, with "FINI" once at the end.
  ToolPtr a;
  a.t = NumberedDrill(7, 8.5);
  MopPtr noPath, noTool, rotation, pattern, plain;
  noPath.m = HeaderedOperation(100, a.t);
  // This takes away the toolpath but leaves the tool, the reverse of noTool.
  ClsDestroy(&noPath.m->cl);
  noTool.m = HeaderedOperation(100, nullptr);
  rotation.m = HeaderedOperation(100, a.t);
  // The types are overwritten after creation, so these entries reach the writers as rotation and
  // pattern but without parameters set for those types.
  rotation.m->type = 101;
  pattern.m = HeaderedOperation(100, a.t);
  pattern.m->type = 300;
  plain.m = HeaderedOperation(100, a.t);
  MopGlobalParams_t global{};
  MopParamsSetDefaults(1, &global);
  MopPtr origin;
  ASSERT_EQ(MopCreateOrigin(151, u"Origin", &global, &origin.m), ERR_OK);
  Ring ring({noPath.m, noTool.m, rotation.m, origin.m, pattern.m, plain.m});
  const Box_t box{{0, 0, 0}, {1, 1, 1}};
  ErrorKind rc = -1;
  const std::string text =
      Written([&](FILE* f) { return MopListWriteClText(f, "P", &box, 1, 1, 0, nullptr, 0, ring.r); }, &rc);
  ASSERT_EQ(rc, ERR_OK) << text;
  EXPECT_EQ(Count(text, "FINI"), 1);
  EXPECT_EQ(text.substr(text.size() - 5), "FINI\n");
  // One name line for each of the six entries: none is dropped, whatever it lacks.
  EXPECT_EQ(Count(text, "MOPNM/"), 6) << text;
  const std::string commands =
      Written([&](FILE* f) { return MopListWriteCommands(f, 1, 1.0, nullptr, ring.r); }, &rc);
  EXPECT_EQ(rc, ERR_OK) << commands;
  EXPECT_EQ(commands.rfind("H;\n", 0), 0u);
}

// A stream that takes `limit` bytes and refuses every byte after them, and
// keeps every byte offered to it.
struct RefusingStream {
  size_t limit;
  // taken holds the accepted bytes and offered also those that were refused. Comparing the two
  // tells whether a writer went on after a failure.
  std::string taken;
  std::string offered;
  FILE* file = nullptr;

  explicit RefusingStream(size_t n) : limit(n) {
    // fopencookie is a glibc extension that sends a stream's writes to a callback. The stream
    // keeps the address of this object, so the object must stay where it is until the file is
    // closed.
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* buffer, size_t size) -> ssize_t {
      auto* self = static_cast<RefusingStream*>(cookie);
      // Recorded before the limit is checked, so refused bytes are kept here as well.
      self->offered.append(buffer, size);
      const size_t room = self->limit - self->taken.size();
      if (room == 0) return -1;
      // A write that crosses the limit is taken in part: with limit 5 and 3 bytes taken, a write
      // of 4 adds 2.
      const size_t n = size < room ? size : room;
      self->taken.append(buffer, n);
      return static_cast<ssize_t>(n);
    };
    file = fopencookie(this, "w", io);
    // Every write reaches the stream at once.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  }
  ~RefusingStream() {
    if (file != nullptr) std::fclose(file);
  }
};

// Repeats the output with every possible limit, from 0 bytes to the full length, so each write in
// the sequence is the refused one at some point.
TEST(MopJobOutput, AStreamThatRefusesWritesStopsTheOutputWithoutFini) {
  ToolPtr a, b;
  a.t = NumberedDrill(7, 8.5);
  b.t = NumberedDrill(8, 10);
  MopPtr m1, m2;
  m1.m = HeaderedOperation(100, a.t);
  m2.m = HeaderedOperation(100, b.t);
  Ring ring({m1.m, m2.m});
  const Box_t box{{0, 0, 0}, {100, 60, 20}};
  ErrorKind rc = -1;
  const std::string whole =
      Written([&](FILE* f) { return MopListWriteClText(f, "PLATE", &box, 1, 0, 0, nullptr, 0, ring.r); }, &rc);
  ASSERT_EQ(rc, ERR_OK);
  // Everything before this offset is output that must succeed before the closing line may be
  // tried.
  const size_t finiAt = whole.rfind("FINI\n");
  ASSERT_EQ(finiAt, whole.size() - 5);
  for (size_t n = 0; n <= whole.size(); ++n) {
    RefusingStream stream(n);
    ASSERT_NE(stream.file, nullptr);
    rc = MopListWriteClText(stream.file, "PLATE", &box, 1, 0, 0, nullptr, 0, ring.r);
    // What got through must be the exact start of the full text, with nothing left out or
    // reordered before the refusal.
    EXPECT_EQ(stream.taken, whole.substr(0, n)) << n;
    if (n < whole.size()) {
      EXPECT_NE(rc, ERR_OK) << n;
      EXPECT_TRUE(rc == ERR_WRITE || rc < 0) << n;
      // Nothing is offered after a refused write before the last line.
      if (n < finiAt) {
        // From finiAt on, the refused write is FINI itself, so the word may then appear among the
        // offered bytes.
        EXPECT_EQ(stream.offered.find("FINI"), std::string::npos) << n;
      }
    } else {
      // With the limit equal to the length every byte fits, so the same call has to succeed.
      EXPECT_EQ(rc, ERR_OK);
    }
  }
  const std::string commands =
      Written([&](FILE* f) { return MopListWriteCommands(f, 1, 1.0, nullptr, ring.r); }, &rc);
  ASSERT_EQ(rc, ERR_OK);
  for (size_t n = 0; n <= commands.size(); ++n) {
    RefusingStream stream(n);
    rc = MopListWriteCommands(stream.file, 1, 1.0, nullptr, ring.r);
    EXPECT_EQ(stream.taken, commands.substr(0, n)) << n;
    // One comparison covers both sides: success when the whole output fits, and an error for each
    // shorter limit.
    EXPECT_EQ(rc == ERR_OK, n == commands.size()) << n;
  }
}

}  // namespace
