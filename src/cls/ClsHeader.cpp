/*
 * Builds, replaces and splits CL documents by relinking their circular record lists. The split
 * counts the MOPNM commands first, then moves each record into its operation's document; grouping
 * runs the split and joins neighbours of one name. Building a header fills a fresh document with
 * command records, and replacing one builds such a document first, then puts its records in front
 * of the kept motion. A record list belongs to one document at a time: whoever hands it on nulls
 * its own pointer, or the records would be freed twice.
 */
#include "cls/ClsHeader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/UStr.h"
#include "cls/ClsBuild.h"
#include "cls/ClsJoin.h"
#include "cls/ClsQuery.h"
#include "cls/ClsToolData.h"

namespace {

const char kSrc[] = "src/CLS";

constexpr int kSplitArrayCapacity = 10;
constexpr int kSplitArrayGrowth = 10;
// Values of an MSYS text: origin, then the nine axis values by rows.
constexpr int kMsysValues = 12;

bool IsCommandWord(const CLSToolOp_t* r, const char16_t* major) {
  return r->type == CLS_REC_COMMAND && UStrCompare(static_cast<const ClsCommand_t*>(r->payload)->major, major) == 0;
}

// The frame of an MSYS text; false when it does not hold twelve numbers.
bool FrameFromMsys(const char16_t* text, Vec3_t* origin, Mat3_t* axes) {
  // Values go to a local array first, so a text that is too short leaves origin and axes as the
  // caller set them; ClsSplitByOperation relies on that for its default frame.
  double v[kMsysValues];
  int n = 0;
  const char16_t* p = text;
  while (n < kMsysValues) {
    v[n++] = UStrToDouble(p);
    // The value is counted before its comma is looked for, so the last number needs none after it:
    // eleven commas give n = 12, ten give 11 and the text is refused.
    const char16_t* comma = UStrFindChar(p, u',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
  if (n < kMsysValues) return false;
  *origin = {v[0], v[1], v[2]};
  for (int i = 0; i < 9; ++i) axes->m[i] = v[3 + i];
  return true;
}

// "<name><index>", cut to the name field.
void IndexedName(const char16_t* name, int index, char16_t* out) {
  std::u16string text;
  for (int n = 0; n < kClsNameCapacity && name[n] != 0; ++n) text += name[n];
  for (char c : std::to_string(index)) text += static_cast<char16_t>(c);
  UStrCopyBounded(out, kClsNameCapacity, text.c_str());
}

}  // namespace

// Two passes over the same records: the first counts the MOPNM commands and one empty document is
// made for each, the second moves the records over. A source without MOPNM gives an empty array;
// its records are freed and it is destroyed.
ErrorKind ClsSplitByOperation(ClsDocument_t** doc, ArrayPtr_t** out) {
  if (doc == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsDocument_t* source = *doc;
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);

  // Everything is allocated before the first record moves, so that running
  // out of memory leaves the source as it was.
  int operations = 0;
  const CLSToolOp_t* r = source->records;
  if (r != nullptr) do {
      if (IsCommandWord(r, u"MOPNM")) ++operations;
      r = ClsNext(r);
    } while (r != source->records);
  ArrayPtr_t* array = nullptr;
  // At least one slot per operation, so the additions below fit the first capacity: 25 operations
  // ask for 25, 3 ask for 10.
  ErrorKind rc = ArrayPtrCreate(operations > kSplitArrayCapacity ? operations : kSplitArrayCapacity,
                                kSplitArrayGrowth, &array);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int i = 0; i < operations; ++i) {
    ClsDocument_t* part = nullptr;
    rc = ClsCreate(&part);
    if (rc == ERR_OK) rc = ArrayPtrAdd(part, array);
    if (rc != ERR_OK) {
      ClsDestroy(&part);
      for (int k = 0; k < ArrayPtrCount(array); ++k) {
        ClsDocument_t* made = static_cast<ClsDocument_t*>(ArrayPtrAt(array, k));
        ClsDestroy(&made);
      }
      ArrayPtrFree(array);
      return ErrorFail(rc, kSrc);
    }
  }

  int current = -1;
  CLSToolOp_t* record = nullptr;
  while (ClsTakeFirstRecord(source, &record) == ERR_OK) {
    if (IsCommandWord(record, u"MOPNM")) ++current;
    if (current < 0) {
      ClsFreeRecord(source, &record);
      continue;
    }
    // current stays below the number of documents, because this loop applies the same MOPNM test
    // to the same records as the count did.
    ClsAppendRecord(static_cast<ClsDocument_t*>(ArrayPtrAt(array, current)), record);
  }

  for (int i = 0; i < operations; ++i) {
    ClsDocument_t* part = static_cast<ClsDocument_t*>(ArrayPtrAt(array, i));
    part->id = source->id;
    part->stamp = source->stamp;
    IndexedName(source->name, i, part->name);
    // The identity frame has to be set first: ClsMsysFrame overwrites it only when it finds twelve
    // values, so its result can be ignored.
    part->origin = {0, 0, 0};
    part->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    ClsMsysFrame(part, &part->origin, &part->axes);
  }
  ClsDestroy(doc);
  *out = array;
  return ERR_OK;
}

namespace {

// The operation name of a document from the split: the text of its first
// record, the MOPNM command.
const char16_t* OperationName(const ClsDocument_t* doc) {
  if (doc->records != nullptr && IsCommandWord(doc->records, u"MOPNM"))
    return static_cast<const ClsCommand_t*>(doc->records->payload)->minor;
  return u"";
}

}  // namespace

// Groups in place: the first kept slots hold the finished groups, and a part is compared with the
// last of them alone. Names A, A, B, A therefore give three documents, A, B, A, since the last A
// meets B and not the first group.
ErrorKind ClsSplitAndGroupByName(ClsDocument_t** doc, ArrayPtr_t** docs, ArrayPtr_t** names) {
  if (docs == nullptr || names == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *docs = nullptr;
  *names = nullptr;
  ArrayPtr_t* parts = nullptr;
  ErrorKind rc = ClsSplitByOperation(doc, &parts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ArrayPtr_t* nameArray = nullptr;
  // A document without MOPNM splits into zero parts; the capacity asked for is then 1, not 0.
  rc = ArrayPtrCreate(ArrayPtrCount(parts) > 0 ? ArrayPtrCount(parts) : 1, kSplitArrayGrowth, &nameArray);
  if (rc != ERR_OK) {
    // The split documents are handed out ungrouped rather than lost.
    *docs = parts;
    return ErrorFail(rc, kSrc);
  }
  ErrorKind failure = ERR_OK;
  int kept = 0;
  for (int i = 0; i < ArrayPtrCount(parts); ++i) {
    ClsDocument_t* part = static_cast<ClsDocument_t*>(ArrayPtrAt(parts, i));
    if (kept > 0) {
      ClsDocument_t* group = static_cast<ClsDocument_t*>(ArrayPtrAt(parts, kept - 1));
      if (UStrCompare(OperationName(group), OperationName(part)) == 0) {
        // An operation without motion has nothing to join.
        const ErrorKind joined = ClsFirstMove(part) != nullptr ? ClsAppendLinked(nullptr, part, group) : ERR_OK;
        if (joined == ERR_OK) {
          ClsDestroy(&part);
          continue;
        }
        // The first error is the one reported. The part falls through and is kept, and later parts
        // of its name are then joined to it.
        if (failure == ERR_OK) failure = joined;
      }
    }
    ArrayPtrSetAt(kept++, part, parts);
  }
  // The slots from kept on still point to joined parts, now destroyed, or to parts moved down, so
  // they must go before the caller gets the array.
  ArrayPtrTruncate(parts, kept);
  // Within the capacity made above: no allocation, no failure.
  for (int i = 0; i < kept; ++i)
    ArrayPtrAdd(const_cast<char16_t*>(OperationName(static_cast<ClsDocument_t*>(ArrayPtrAt(parts, i)))), nameArray);
  *docs = parts;
  *names = nameArray;
  if (failure != ERR_OK) return ErrorFail(failure, kSrc);
  return ERR_OK;
}

int32_t ClsMsysFrame(const ClsDocument_t* doc, Vec3_t* origin, Mat3_t* axes) {
  if (doc == nullptr || origin == nullptr || axes == nullptr || doc->records == nullptr) return 0;
  const CLSToolOp_t* r = doc->records;
  do {
    // The first MSYS decides: if its text is too short the result is 0, even when a later MSYS
    // would be complete.
    if (IsCommandWord(r, u"MSYS"))
      return FrameFromMsys(static_cast<const ClsCommand_t*>(r->payload)->minor, origin, axes) ? 1 : 0;
    r = ClsNext(r);
  } while (r != doc->records);
  return 0;
}

ErrorKind ClsCopyHeader(const ClsDocument_t* source, ClsDocument_t** copy) {
  if (copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copy = nullptr;
  if (source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsDocument_t* d = static_cast<ClsDocument_t*>(std::malloc(sizeof(ClsDocument_t)));
  if (d == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The byte copy also takes the pointers to the record list and the pool. Both are nulled right
  // after, since two documents holding them would each release the same memory.
  std::memcpy(d, source, sizeof(ClsDocument_t));
  d->records = nullptr;
  d->pool = nullptr;
  *copy = d;
  return ERR_OK;
}

ErrorKind ClsDuplicateRecord(const CLSToolOp_t* record, ClsDocument_t* doc, CLSToolOp_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (record == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = ClsNewRecord(record->type, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsCopyRecord(record, r);
  if (rc != ERR_OK) {
    ClsFreeRecord(doc, &r);
    return ErrorFail(rc, kSrc);
  }
  *out = r;
  return ERR_OK;
}

ErrorKind ClsMoveRecords(ClsDocument_t* source, ClsDocument_t* target) {
  // Source and target must differ: a list appended to itself and then nulled would lose the
  // document's records.
  if (source == nullptr || target == nullptr || source == target || source->records == nullptr) return ERR_OK;
  const ErrorKind rc = BsListAppendListTyped(source->records, &target->records);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  source->records = nullptr;
  return ERR_OK;
}

namespace {

// When a step fails, the records added so far stay in doc; ClsCreateWithHeader then destroys the
// whole document. One buffer serves CUTTER, LOADTL and TLDATA in turn, so each must be added
// before the next text is written.
ErrorKind AppendHeader(int32_t metric, const Tool_t* tool, ClsDocument_t* doc) {
  ErrorKind rc = ClsAddCommand(u"MODE", metric != 0 ? u"UNIT,4" : u"UNIT,1", doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (tool != nullptr) {
    ClsToolValues_t v;
    rc = ClsGetToolValues(tool, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ClsSetCutterSlots(&v, doc);
    char16_t text[kClsMinorCapacity];
    ClsCutterText(&v, text);
    rc = ClsAddCommand(u"CUTTER", text, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ClsLoadToolText(&v, text);
    rc = ClsAddCommand(u"LOADTL", text, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // One PPRINT per line of the comment; the end of the last line makes no
    // empty one.
    if (v.comment != nullptr && v.comment[0] != 0) {
      // "A\nB\n" gives two records, A and B. "A\n\nB" gives three, the middle one blank, because
      // an empty line inside the comment is still closed by its newline.
      std::u16string line;
      for (const char16_t* c = v.comment; *c != 0; ++c) {
        if (*c != u'\n') {
          line += *c;
          continue;
        }
        rc = ClsAddCommand(u"PPRINT", line.c_str(), doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        line.clear();
      }
      if (!line.empty()) {
        rc = ClsAddCommand(u"PPRINT", line.c_str(), doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    ClsToolDataText(&v, text);
    rc = ClsAddCommand(u"TLDATA", text, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = ClsAddCommand(u"MOTION", u"START", doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind ClsCreateWithHeader(int32_t metric, const char16_t* docName, const char16_t* toolName,
                              const Tool_t* tool, const Vec3_t* origin, const double* axes, ClsDocument_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The old document goes before anything is built, so *out must hold null or a live document on
  // entry.
  ClsDestroy(out);
  ClsDocument_t* doc = nullptr;
  ErrorKind rc = ClsCreate(&doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  UStrCopyBounded(doc->name, kClsNameCapacity, docName != nullptr ? docName : u"");
  doc->origin = origin != nullptr ? *origin : Vec3_t{0, 0, 0};
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  if (axes != nullptr) std::memcpy(doc->axes.m, axes, sizeof doc->axes.m);
  if (tool != nullptr) UStrCopyBounded(doc->toolName, kClsToolNameCapacity, toolName != nullptr ? toolName : u"");
  rc = AppendHeader(metric, tool, doc);
  if (rc != ERR_OK) {
    ClsDestroy(&doc);
    return ErrorFail(rc, kSrc);
  }
  *out = doc;
  return ERR_OK;
}

ErrorKind ClsCreateForOperation(const ClsDocument_t* operation, ClsDocument_t** out) {
  if (operation == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsDestroy(out);
  ClsDocument_t* doc = nullptr;
  const ErrorKind rc = ClsCreate(&doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The operation is read after the old *out was destroyed, so the two must not be the same
  // document.
  doc->origin = operation->origin;
  doc->axes = operation->axes;
  *out = doc;
  return ERR_OK;
}

ErrorKind ClsReplaceHeader(const char16_t* toolName, const Tool_t* tool, ClsDocument_t* doc) {
  if (tool == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t metric = 0;
  const CLSToolOp_t* r = doc->records;
  if (r != nullptr) do {
      if (IsCommandWord(r, u"MODE")) {
        metric = UStrCompare(static_cast<const ClsCommand_t*>(r->payload)->minor, u"UNIT,4") == 0 ? 1 : 0;
        break;
      }
      r = ClsNext(r);
    } while (r != doc->records);

  // The new header is complete before the document changes.
  ClsDocument_t* header = nullptr;
  ErrorKind rc = ClsCreateWithHeader(metric, doc->name, toolName, tool, &doc->origin, doc->axes.m, &header);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  CLSToolOp_t* motion = ClsFindMotionStart(doc);
  CLSToolOp_t* kept = doc->records;
  if (motion != nullptr) {
    // After the split, head holds the records before MOTION/START and motion begins a list of its
    // own. The document then has just its old header, so taking records until none is left frees
    // that and no motion.
    BsListNode_t* head = doc->records;
    BsListSplitBefore(motion, &head);
    doc->records = static_cast<CLSToolOp_t*>(head);
    kept = motion;
    CLSToolOp_t* old = nullptr;
    while (ClsTakeFirstRecord(doc, &old) == ERR_OK) ClsFreeRecord(doc, &old);
  }
  doc->records = header->records;
  // The records belong to doc now; left in header, they would be freed by the ClsDestroy below.
  header->records = nullptr;
  BsListAppendListTyped(kept, &doc->records);
  UStrCopyBounded(doc->toolName, kClsToolNameCapacity, header->toolName);
  std::memcpy(doc->cutter, header->cutter, sizeof doc->cutter);
  ClsDestroy(&header);
  return ERR_OK;
}
