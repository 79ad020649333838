// A CL document costs memory in proportion to the text it was read from: a
// record keeps its texts at their length, not at the largest they may be, so
// a file of short statements cannot take a thousand times its size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cls/CLS.h"
#include "cls/ClsTextRead.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUENLOW_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENLOW_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef QUENLOW_HEAP_FROM_SANITIZER
// The sanitizer's allocator replaces malloc's own statistics.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace {

// Bytes the heap hands out at the moment.
size_t HeapInUse() {
#ifdef QUENLOW_HEAP_FROM_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Heap bytes a document read from the text holds.
size_t DocumentBytes(const std::string& text) {
  std::string copy = text;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (f == nullptr) return 0;
  const size_t before = HeapInUse();
  ClsDocument_t* doc = nullptr;
  EXPECT_EQ(ClsReadText(f, &doc), 0);
  std::fclose(f);
  const size_t after = HeapInUse();
  EXPECT_NE(doc, nullptr);
  ClsDestroy(&doc);
  return after > before ? after - before : 0;
}

std::string Repeat(const std::string& line, int n) {
  std::string out;
  out.reserve(line.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// A few tens of times the file's bytes at most: a record's list node and
// payload outweigh the few characters of a short statement.
constexpr size_t kBytesPerFileByte = 40;

TEST(ClsMemory, ShortStatementsCostMemoryInProportionToTheirText) {
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"command without minor text", "A/B\n"},
      {"print line", "PPRINT/ROUGH POCKET 3\n"},
      {"tool load", "LOADTL/12,LENGTH,50\n"},
      {"move", "GOTO/1.000000,2.000000,3.000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Repeat(c.line, 20000);
    EXPECT_LE(DocumentBytes(text), kBytesPerFileByte * text.size());
  }
}

TEST(ClsMemory, ACommandKeepsItsTextsWhole) {
  // The capacities stay limits: texts up to them are kept, longer ones cut.
  const std::string minor(1016, 'x');
  std::string copy = "PPRINT/" + minor + "\nINSERT/\n";
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  ASSERT_NE(f, nullptr);
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsReadText(f, &doc), 0);
  std::fclose(f);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->records, nullptr);
  const auto* c = static_cast<const ClsCommand_t*>(doc->records->payload);
  EXPECT_EQ(std::u16string(c->major), u"PPRINT");
  EXPECT_EQ(std::u16string(c->minor), std::u16string(minor.begin(), minor.end()));

  // A copied document holds its own texts.
  ClsDocument_t* copyDoc = nullptr;
  ASSERT_EQ(ClsCopy(doc, &copyDoc), 0);
  ClsDestroy(&doc);
  const auto* copied = static_cast<const ClsCommand_t*>(copyDoc->records->payload);
  EXPECT_EQ(std::u16string(copied->minor), std::u16string(minor.begin(), minor.end()));
  ClsDestroy(&copyDoc);
}

TEST(ClsMemory, SettingACommandFromItsOwnTextsKeepsThem) {
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_COMMAND, nullptr, &r), 0);
  auto* c = static_cast<ClsCommand_t*>(r->payload);
  ASSERT_EQ(ClsSetCommandTexts(c, u"SPINDL", u"RPM,1200"), 0);
  ASSERT_EQ(ClsSetCommandTexts(c, c->minor, c->major), 0);
  EXPECT_EQ(std::u16string(c->major), u"RPM,1200");
  EXPECT_EQ(std::u16string(c->minor), u"SPINDL");
  ASSERT_EQ(ClsSetCommandTexts(c, nullptr, nullptr), 0);
  EXPECT_EQ(std::u16string(c->major), u"");
  EXPECT_EQ(std::u16string(c->minor), u"");
  EXPECT_EQ(ClsSetCommandTexts(nullptr, u"A", u"B"), ERR_EMPTY);
  ClsFreeRecordAndNode(&r);
}

}  // namespace
