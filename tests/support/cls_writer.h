// Shared by the tests of the CL writers: an owned document, an operation
// with its blocks held by the fixture, and the text a writer leaves in an
// in-memory stream.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsTextWrite.h"
#include "cls/MopRecord.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"

struct ClsDocDeleter {
  void operator()(ClsDocument_t* d) const { ClsDestroy(&d); }
};
using ClsDocPtr = std::unique_ptr<ClsDocument_t, ClsDocDeleter>;

inline ClsDocPtr NewDoc() {
  ClsDocument_t* d = nullptr;
  EXPECT_EQ(ClsCreate(&d), ERR_OK);
  return ClsDocPtr(d);
}

// What write(FILE*) leaves in a memory stream; *rc gets its result.
template <typename F>
std::string WrittenText(F write, ErrorKind* rc = nullptr) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (f == nullptr) {
    ADD_FAILURE() << "no memory stream";
    return {};
  }
  const ErrorKind result = write(f);
  if (rc != nullptr) *rc = result;
  std::fclose(f);
  std::string text(data, size);
  std::free(data);
  return text;
}

// The lines of a text, without their "\n".
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

inline void SetWide(char16_t* out, size_t capacity, const char* text) {
  size_t n = 0;
  for (; text[n] != 0 && n + 1 < capacity; ++n) out[n] = static_cast<unsigned char>(text[n]);
  out[n] = 0;
}

// A milling operation (type 1) named OP with a document, a feeds block and a
// milling parameter block, all owned by the fixture.
struct ClsOperationFixture {
  Mop_t mop{};
  ToolFeedsSpeeds_t feeds{};
  std::unique_ptr<MopMillParams_t> mill = std::make_unique<MopMillParams_t>();
  ClsDocPtr doc = NewDoc();

  ClsOperationFixture() {
    std::memset(mill.get(), 0, sizeof(MopMillParams_t));
    mop.type = 1;
    SetWide(mop.name, kMopNameCapacity, "OP");
    mop.feeds = &feeds;
    mop.mill = mill.get();
    mop.cl = doc.get();
    mop.rotarySign = 1;
    feeds.spindleSpeed = 8000;
    feeds.maxSpindleSpeed = 10000;
    feeds.plungeFeed = 20;
    feeds.approachFeed = 10;
    feeds.engageFeed = 7.5;
    feeds.cutFeed = 10;
    feeds.retractFeed = 7.5;
    feeds.departFeed = 10;
    feeds.transferFeed = 20;
    feeds.firstCutPercent = 100;
    feeds.feedFactorPercent = 100;
  }
};

// A machining job as the posting judges post it: the part and operation
// names, a spindle of 3000, cuts at 400 and plunges at 100, transfers as
// rapids, and the document's axes the identity.
inline void SetPostedJob(const char* part, const char* name, ClsOperationFixture* op) {
  SetWide(op->mop.partName, kMopNameCapacity, part);
  SetWide(op->mop.name, kMopNameCapacity, name);
  op->feeds.spindleSpeed = 3000;
  op->feeds.cutFeed = 400;
  op->feeds.plungeFeed = 100;
  op->feeds.rapidTransfer = 1;
  op->doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

// The tool of a posting test's operation: a mill of the given size as tool 1
// with length register 1, put in the operation, and the document's header
// made for it ("T1"). The wrapper is the caller's; null (with a test
// failure) when it cannot be made.
inline ToolPtr LoadMillNumberOne(const MillSize& dims, ClsOperationFixture* op, ClsDocument_t* doc) {
  MToolPtr mill = MakeMill(dims);
  if (!mill) return ToolPtr();
  mill->toolNumber = 1;
  mill->adjustRegister = 1;
  Tool_t* raw = nullptr;
  const ErrorKind rc = ToolCreate(TOOL_FAMILY_MILL, mill.get(), 0, 0, &raw);
  EXPECT_EQ(rc, ERR_OK);
  if (rc != ERR_OK) return ToolPtr();
  mill.release();
  ToolPtr tool(raw);
  op->mop.tool = tool.get();
  EXPECT_EQ(ClsReplaceHeader(u"T1", tool.get(), doc), ERR_OK);
  return tool;
}

// The operation written as CL text (with its tool statement, metric, the
// writer's options: CLS_WRITE_HELICES keeps helices as HELIX statements)
// into the file; false (with a test failure) when the file cannot be
// written.
inline bool WriteOperationClText(const Mop_t& mop, const std::filesystem::path& path, int32_t options = 0) {
  FILE* cl = std::fopen(path.c_str(), "wb");
  EXPECT_NE(cl, nullptr);
  if (cl == nullptr) return false;
  EXPECT_EQ(ClsWriteText(1, 1, options, nullptr, 0, 0, 0, nullptr, nullptr, &mop, cl), ERR_OK);
  const bool closed = std::fclose(cl) == 0;
  EXPECT_TRUE(closed);
  return closed;
}

inline bool WriteOperationClText(const ClsOperationFixture& op, const std::filesystem::path& path) {
  return WriteOperationClText(op.mop, path);
}

// A small milling toolpath with everything the writer turns into
// statements the posting engine moves by: tool and spindle commands, a rapid
// approach, plunge and cut markers, straight cuts, a half circle, a drilling
// cycle over two holes ended by CYCLE/OFF, and a retract. Lengths in mm.
inline void BuildSampleToolpath(ClsDocument_t* doc) {
  auto go = [doc](double x, double y, double z) {
    const Vec3_t p = {x, y, z};
    EXPECT_EQ(ClsAddGoto(&p, nullptr, doc), ERR_OK);
  };
  auto rapid = [doc]() {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc, &r), ERR_OK);
    ASSERT_EQ(ClsAppendRecord(doc, r), ERR_OK);
  };
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  EXPECT_EQ(ClsAddCommand(u"LOADTL", u"1,LENGTH,50.000000", doc), ERR_OK);
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  rapid();
  go(0, 0, 25);
  go(10, 0, 5);
  EXPECT_EQ(ClsAddMoveKindMarker(8, doc), ERR_OK);  // plunge
  go(10, 0, -1);
  EXPECT_EQ(ClsAddMoveKindMarker(1, doc), ERR_OK);  // cut
  go(40, 0, -1);
  go(40, 20, -1);
  const Vec3_t centre = {30, 20, -1}, up = {0, 0, 1};
  EXPECT_EQ(ClsAddCircleCentre(&centre, &up, 10, doc, nullptr), ERR_OK);
  go(20, 20, -1);
  go(10.123456, 20, -1);
  EXPECT_EQ(ClsAddMoveKindMarker(6, doc), ERR_OK);  // retract
  go(10.123456, 20, 5);
  rapid();
  go(50, 50, 5);
  EXPECT_EQ(ClsAddCycle(100, 1, 0, 3, 0, 0, 2, 0, 0, 0, doc), ERR_OK);
  go(50, 50, 0);
  go(60, 50, 0);
  EXPECT_EQ(ClsAddCycle(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, doc), ERR_OK);
  rapid();
  go(60, 50, 25);
}
