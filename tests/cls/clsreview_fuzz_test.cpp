// Hostile input for the text CL reader: random mutations of a file that uses
// every statement, read, copied, echoed and freed. The sanitizer build turns
// any read or write outside a buffer into a failure; the checks below catch
// records that come out half-made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "cls/CLS.h"
#include "cls/ClsPrint.h"
#include "cls/ClsTextRead.h"

namespace {

std::string LoadStatements() {
  // The path macro has to be a string, and binary mode keeps CR and high bytes as they are on
  // disk. A file that won't open gives an empty string, which the test rejects before its first
  // mutation.
  FILE* f = std::fopen((std::string(QUENLOW_TEST_DATA) + "/cl/statements.cl").c_str(), "rb");
  if (f == nullptr) return {};
  std::string bytes;
  // The result stays an int until it is compared, so a 0xFF byte isn't taken for EOF.
  for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(ch));
  std::fclose(f);
  return bytes;
}

// Runs the reader over bytes held in memory. The caller owns the returned document and frees it
// with ClsDestroy; if the stream can't be opened the result is null and rc keeps its old value.
ClsDocument_t* ReadBytes(const std::string& bytes, ErrorKind* rc) {
  // The extra NUL gives an empty input one byte to open, since fmemopen may refuse a size of zero.
  // The stream reads from this buffer, so it must outlive the fclose below.
  std::string copy = bytes + '\0';
  FILE* f = fmemopen(copy.data(), bytes.empty() ? 1 : bytes.size(), "r");
  if (f == nullptr) return nullptr;
  // Consumes the placeholder byte, so for an empty input the reader starts at end of file.
  if (bytes.empty()) std::fgetc(f);
  ClsDocument_t* doc = nullptr;
  *rc = ClsReadText(f, &doc);
  std::fclose(f);
  return doc;
}

// True when a text field holds its terminator inside its capacity.
bool Terminated(const char16_t* text, int capacity) {
  // The capacity counts char16_t units, not bytes.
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
  // A failed ASSERT leaves only this function, so the caller's walk goes on to the next record.
  ASSERT_GE(r->type, CLS_REC_RAPID) << input;
  ASSERT_LE(r->type, CLS_REC_GOTO_MULTIAXIS) << input;
  // The casts below dereference the payload, so this check has to come before the switch. RAPID
  // and MARKER may come without one.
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
    // The three types are read through the same payload struct, so one check serves them all.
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
      // Records read from text must carry no nested cycle.
      EXPECT_EQ(c->nested, nullptr) << input;
      EXPECT_TRUE(Finite({c->depth, c->feed, c->clearance, c->increment, c->dwell, c->orient, c->tpi})) << input;
      break;
    }
    // Other types get only the range and payload checks above.
    default: break;
  }
}

// A few thousand mutated copies of a file that holds every statement: bytes
// replaced, inserted, deleted and repeated, tokens of the format and hostile
// numbers spliced in, overlong lines, CR and NUL bytes, cut-off ends.
TEST(ClsReviewFuzz, MutatedStatementFilesReadCopyEchoAndFreeCleanly) {
  const std::string base = LoadStatements();
  ASSERT_FALSE(base.empty());
  const char* const splices[] = {"/", ",", ",,", " ", "\n", "\r", "\r\n", "",
                                 "1e400", "-1e400", "--3", "1e-400", "nan", "inf", "0x1p3", "99999999999999999999",
                                 "TOOL", "TOOL\n", "CYCLE/THREAD,", "CYCLE/DRILL,CSINK,", "CYCLE/BORE,BACK,",
                                 "CYCLE/TAP,UD1,", "FEDRAT/", "PAINT/COLOR,", "GOTO5AX/", "ROT5AXIS/", "ROTATE/",
                                 "MSYS/", "CUTTER/", "FEDSET/CUT,", "\xff\xfe", "\x80"};
  // The fixed seed makes a given build repeat the same inputs, so a failing iteration number is
  // enough to reproduce one.
  std::mt19937 rng(20261212u);
  // Gives a value from 0 to n - 1, and 0 for n = 0, which avoids a division by zero once the text
  // has been cut to nothing.
  auto pick = [&rng](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  int readDocuments = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = base;
    const int mutations = 1 + static_cast<int>(pick(8));
    for (int m = 0; m < mutations; ++m) {
      // The range includes the end of the text, so insertions can append; erase accepts that
      // position too and removes nothing there.
      const size_t at = pick(text.size() + 1);
      switch (pick(8)) {
        case 0:
          if (!text.empty()) text[pick(text.size())] = static_cast<char>(pick(256));
          break;
        case 1: text.insert(at, 1, static_cast<char>(pick(256))); break;
        case 2: text.erase(at, pick(40)); break;
        case 3: {
          const size_t from = pick(text.size());
          // substr yields a separate string, so inserting into the text it came from is well
          // defined.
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
        // Between 500 and 3499 copies of one printable character, from '!' to 'z'.
        case 5: text.insert(at, std::string(500 + pick(3000), static_cast<char>('!' + pick(90)))); break;
        // The new length never exceeds the old, so this only truncates, possibly to an empty text.
        case 6: text.resize(pick(text.size() + 1)); break;
        default: {
          // A line made only of delimiters and numbers.
          std::string line;
          const size_t fields = pick(30);
          // The cast to int comes before the subtraction, so the values run from -1000 to 999
          // instead of wrapping as unsigned.
          for (size_t i = 0; i < fields; ++i) line += std::to_string(static_cast<int>(pick(2000)) - 1000) + ",";
          text.insert(at, line + "\n");
          break;
        }
      }
    }
    ErrorKind rc = ERR_OK;
    ClsDocument_t* doc = ReadBytes(text, &rc);
    ASSERT_NE(doc, nullptr) << iteration;
    // Damaged statements are not an error to the reader: whatever the bytes, it must return a
    // document and ERR_OK.
    EXPECT_EQ(rc, ERR_OK) << iteration;
    ++readDocuments;
    EXPECT_TRUE(Terminated(doc->name, kClsNameCapacity));
    EXPECT_TRUE(Terminated(doc->toolName, kClsToolNameCapacity));
    EXPECT_TRUE(Finite({doc->origin.x, doc->origin.y, doc->origin.z}));
    for (double c : doc->cutter) EXPECT_TRUE(std::isfinite(c));
    size_t count = 0;
    CLSToolOp_t* r = doc->records;
    // The records form a ring that ends on returning to its head, and a document without records
    // has a null head. The count limit ends the walk if the links never lead back.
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
    // Closing the stream brings buffer and size up to date; the buffer is then the caller's to
    // free. Its text is not compared, as the echo is run only to make the printer read each
    // record.
    std::fclose(listing);
    std::free(buffer);
    ClsDocument_t* copy = nullptr;
    ASSERT_EQ(ClsCopy(doc, &copy), ERR_OK);
    EXPECT_EQ(static_cast<size_t>(BsListCount(copy->records)), count);
    // The copy goes first, so a payload it shared with the original would be freed twice and stop
    // the sanitizer build.
    ClsDestroy(&copy);
    ClsDestroy(&doc);
  }
  EXPECT_EQ(readDocuments, 3000);
}

}  // namespace
