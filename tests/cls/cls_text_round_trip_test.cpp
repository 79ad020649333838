// A toolpath written by the text writer reads back through the text reader
// to the same moves, arcs and cycles, and a record of a word the reader does
// not know to the same record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsTextRead.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTextWrite.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_text.h"
#include "tests/support/cls_writer.h"

namespace {

// The records that carry motion, as values: type, then the numbers the
// written statement holds.
struct Motion {
  int32_t type;
  std::vector<double> values;
};

std::vector<Motion> Motions(const ClsDocument_t* doc) {
  std::vector<Motion> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    switch (r->type) {
      case CLS_REC_GOTO: {
        const Vec3_t& p = static_cast<const ClsGoto_t*>(r->payload)->point;
        out.push_back({r->type, {p.x, p.y, p.z}});
        break;
      }
      case CLS_REC_GOTO_AXIS: {
        const auto* g = static_cast<const ClsGotoAxis_t*>(r->payload);
        out.push_back({r->type, {g->point.x, g->point.y, g->point.z, g->axis.x, g->axis.y, g->axis.z}});
        break;
      }
      case CLS_REC_CIRCLE: {
        const auto* c = static_cast<const ClsCircle_t*>(r->payload);
        out.push_back({r->type, {c->centre.x, c->centre.y, c->centre.z, c->axis.x, c->axis.y, c->axis.z, c->radius}});
        break;
      }
      case CLS_REC_CYCLE: {
        const auto* c = static_cast<const ClsCycle_t*>(r->payload);
        out.push_back({r->type, {double(c->code), double(c->variant), c->depth, c->clearance, c->dwell}});
        break;
      }
      default: break;
    }
  }
  return out;
}

void ExpectSameMotions(const ClsDocument_t* written, const ClsDocument_t* read) {
  const std::vector<Motion> a = Motions(written), b = Motions(read);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("motion " + std::to_string(i));
    EXPECT_EQ(a[i].type, b[i].type);
    ASSERT_EQ(a[i].values.size(), b[i].values.size());
    // "%f" keeps six decimals.
    for (size_t k = 0; k < a[i].values.size(); ++k) EXPECT_NEAR(a[i].values[k], b[i].values[k], 0.5e-6) << k;
  }
}

struct RoundTrip : ::testing::Test, ClsOperationFixture {};

TEST_F(RoundTrip, WrittenToolpathReadsBackToTheSameMovesArcsAndCycles) {
  BuildSampleToolpath(doc.get());
  SetWide(mop.notes, kMopNotesCapacity, "FIRST LINE\nSECOND LINE");
  ErrorKind rc = ERR_FAILED;
  const std::string text = WrittenText(
      [&](FILE* f) { return ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, f); }, &rc);
  ASSERT_EQ(rc, ERR_OK);
  ErrorKind readRc = ERR_FAILED;
  ClsDocPtr read(ReadString(text, &readRc));
  ASSERT_EQ(readRc, ERR_OK);
  ASSERT_NE(read, nullptr);
  ExpectSameMotions(doc.get(), read.get());

  // The frame, the comment and the feeds come back as the reader keeps them.
  EXPECT_EQ(read->axes.m[0], 1.0);
  EXPECT_EQ(read->axes.m[8], 1.0);
  int fedrats = 0, pprints = 0;
  for (const CLSToolOp_t* r : Records(read.get())) {
    if (r->type == CLS_REC_FEDRAT) ++fedrats;
    if (r->type == CLS_REC_COMMAND &&
        std::u16string(static_cast<const ClsCommand_t*>(r->payload)->major) == u"PPRINT")
      ++pprints;
  }
  EXPECT_EQ(fedrats, 3);  // plunge, cut, retract
  EXPECT_EQ(pprints, 2);
  // The cycle's feed is the operation's cutting feed.
  for (const CLSToolOp_t* r : Records(read.get())) {
    if (r->type == CLS_REC_CYCLE && static_cast<const ClsCycle_t*>(r->payload)->code == 100) {
      EXPECT_EQ(static_cast<const ClsCycle_t*>(r->payload)->feed, feeds.cutFeed);
    }
  }
}

TEST_F(RoundTrip, EveryCycleFormReadsBackToItsCodeVariantAndValues) {
  doc->cutter[CLS_CUTTER_BOTTOM_ANGLE] = 90;
  const struct {
    int32_t code, variant, tapKind;
  } cases[] = {{100, 1, 0},  {100, 2, 0},  {100, 4, 0},   {100, 11, 0}, {100, 12, 0}, {100, 20, 0},
               {100, 21, 0}, {110, 9, 13}, {110, 10, 13}, {110, 14, 0}, {110, 23, 0}, {120, 5, 0},
               {120, 6, 0},  {120, 7, 0},  {120, 18, 0},  {120, 19, 0}, {130, 8, 0},  {130, 16, 0},
               {130, 17, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    ClsClear(doc.get());
    ASSERT_EQ(ClsAddCycle(c.code, c.variant, c.tapKind, 5, 20, 0, 1.5, 0, 0.25, 0, doc.get()), ERR_OK);
    if (c.code == 0) {
      // CYCLE/OFF carries no values.
      auto* off = static_cast<ClsCycle_t*>(doc->records->payload);
      off->clearance = off->depth = off->dwell = 0;
    }
    const std::string text = WrittenText(
        [&](FILE* f) { return ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, f); });
    ClsDocPtr read(ReadString(text));
    ASSERT_NE(read, nullptr);
    SCOPED_TRACE(text);
    ExpectSameMotions(doc.get(), read.get());
  }
}

TEST_F(RoundTrip, BackBoringKeepsItsDepth) {
  for (int32_t code : {120, 130}) {
    ClsClear(doc.get());
    ASSERT_EQ(ClsAddCycle(code, 8, 0, 5, 0, 0, 1.5, 0, 0.25, 0, doc.get()), ERR_OK);
    ClsDocPtr read(ReadString(
        WrittenText([&](FILE* f) { return ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, f); })));
    ASSERT_NE(read, nullptr);
    const CLSToolOp_t* r = ClsLastRecordOfType(CLS_REC_CYCLE, read.get());
    ASSERT_NE(r, nullptr);
    const auto* c = static_cast<const ClsCycle_t*>(r->payload);
    EXPECT_EQ(c->code, 130) << code;
    EXPECT_EQ(c->variant, 8) << code;
    EXPECT_EQ(c->depth, 5) << code;
    EXPECT_EQ(c->clearance, 1.5) << code;
    EXPECT_EQ(c->dwell, 0.25) << code;
  }
}

TEST_F(RoundTrip, CountersinkCycleCarriesTheDocumentsBottomAngle) {
  doc->cutter[CLS_CUTTER_BOTTOM_ANGLE] = 90;
  ASSERT_EQ(ClsAddCycle(100, 3, 0, 2, 0, 0, 1, 0, 0, 0, doc.get()), ERR_OK);
  ClsDocPtr read(ReadString(
      WrittenText([&](FILE* f) { return ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, f); })));
  ASSERT_NE(read, nullptr);
  const CLSToolOp_t* r = ClsLastRecordOfType(CLS_REC_CYCLE, read.get());
  ASSERT_NE(r, nullptr);
  const auto* c = static_cast<const ClsCycle_t*>(r->payload);
  EXPECT_EQ(c->variant, 3);
  EXPECT_EQ(c->csinkAngle, 90);
  EXPECT_EQ(c->depth, 2);
  EXPECT_NEAR(c->csinkDiameter, 4, 1e-9);
}

// ---- Records of words the reader does not know ----------------------------

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && IsBlankChar(text[from])) ++from;
  while (to > from && IsBlankChar(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// What a line of an unknown word must read as, worked out by splitting the
// line at its delimiters: the major word is the first field that holds more
// than blanks, the minor text everything after the delimiter that ends it,
// both without blanks at their ends. No minor text, no record.
struct Command {
  std::string major, minor;
  bool operator==(const Command& o) const { return major == o.major && minor == o.minor; }
};

std::vector<Command> ExpectedCommands(const std::string& line) {
  size_t start = 0;
  while (start < line.size()) {
    const size_t end = std::min(line.find_first_of("/,", start), line.size());
    const std::string field = Trimmed(line.substr(start, end - start));
    if (!field.empty()) {
      const std::string minor = end < line.size() ? Trimmed(line.substr(end + 1)) : std::string();
      if (minor.empty()) return {};
      return {{field, minor}};
    }
    start = end + 1;
  }
  return {};
}

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

std::vector<Command> Commands(const ClsDocument_t* doc) {
  std::vector<Command> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type != CLS_REC_COMMAND) continue;
    const auto* c = static_cast<const ClsCommand_t*>(r->payload);
    out.push_back({Narrow(c->major), Narrow(c->minor)});
  }
  return out;
}

std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += hex;
  }
  return out;
}

// A line of a word no statement or post word has: letters none of them is
// made of, high bytes, blanks and tabs inside, and around it delimiters,
// fields of blanks and blanks; words up to the record's capacity.
std::string UnknownWordLine(std::mt19937& rng) {
  auto pick = [&rng](const std::string& from) { return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)]; };
  auto count = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string blanks = " \t";
  const std::string wordChars = "QXZJKW\x80\xA0\xC3\xF8\xF9\xFF";
  std::string line;
  for (int i = count(0, 4); i > 0; --i) line.push_back(pick(" \t,/"));
  const int length = count(1, kClsWordCapacity - 1);
  std::string word(1, pick(wordChars));
  while (static_cast<int>(word.size()) < length) word.push_back(count(0, 5) == 0 ? pick(blanks) : pick(wordChars));
  while (IsBlankChar(word.back())) word.back() = pick(wordChars);
  line += word;
  for (int i = count(0, 2); i > 0; --i) line.push_back(pick(blanks));
  line.push_back(pick("/,"));
  for (int i = count(0, 20); i > 0; --i) line.push_back(count(0, 2) == 0 ? pick(" \t,/") : pick(wordChars + "019."));
  return line;
}

struct UnknownWords : ::testing::Test, ClsOperationFixture {
  std::string Written(ClsDocument_t* d) {
    mop.cl = d;
    ErrorKind rc = ERR_FAILED;
    const std::string text = WrittenText(
        [&](FILE* f) { return ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, f); }, &rc);
    mop.cl = doc.get();
    EXPECT_EQ(rc, ERR_OK);
    return text;
  }

  // The line reads as the split says, and writing what it read is a fixed
  // point: the record's written line reads back to the same record, which
  // is written as the same line. (The writer's own header lines before it,
  // the operation's name and frame, are read back as records too and
  // written again on every round.)
  void ExpectFixedPoint(const std::string& line) {
    SCOPED_TRACE(Visible(line));
    ClsDocPtr first(ReadString(line + "\n"));
    ASSERT_NE(first, nullptr);
    const std::vector<Command> read = Commands(first.get());
    EXPECT_EQ(read, ExpectedCommands(line));
    if (read.empty()) return;
    const std::string once = LastLine(Written(first.get()));
    EXPECT_EQ(once, read.back().major + "/" + read.back().minor);
    ClsDocPtr second(ReadString(once + "\n"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Commands(second.get()), read);
    EXPECT_EQ(LastLine(Written(second.get())), once);
  }

  static std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
  }
};

// The fuzzer's line: a field of blanks before the word once made it the
// major word, which was written as a blank and read back as the next field.
TEST_F(UnknownWords, TheFuzzersLineIsAFixedPoint) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/cl/fuzz_cl_text_blank_field_before_an_unknown_word",
                   std::ios::binary);
  ASSERT_TRUE(in);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(ExpectedCommands(line), (std::vector<Command>{{"\xF8", "\xF8, ,\xF9,\xF8, ,\xF9"}}));
  ExpectFixedPoint(line);
}

TEST_F(UnknownWords, GeneratedLinesWithBlanksAndHighBytesAreFixedPoints) {
  std::mt19937 rng(199);
  for (int i = 0; i < 2000 && !HasFailure(); ++i) ExpectFixedPoint(UnknownWordLine(rng));
}

}  // namespace
