// Test harness of the posting engine: definitions built in code (on the
// examples' common mill settings, and ArcCycleMill with arc, helix and cycle
// blocks) and written with the definition writer into a private folder, a
// session opened on them, CL text posted through a run into program and
// listing files, the builders called directly with the program file open, and
// CL records made in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/array.h"
#include "cls/CLS.h"
#include "post/PostEnv.h"
#include "post/PostMove.h"
#include "post/PostOwners.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"
#include "post/qlw.h"
#include "cli/ExampleDefinitions.h"
#include "tests/support/file_text.h"
#include "tests/support/scratch_dir.h"

namespace posting_test {

using testfiles::ReadFile;
using testfiles::WriteFile;

inline std::u16string Wide(const std::string& s) { return UStrFromUtf8(s.c_str()); }

// Lines of a text without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

// The statements of a CL text, each with its line end, for posting a run a
// few statements at a time.
inline std::vector<std::string> Statements(const std::string& cl) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < cl.size()) {
    const size_t end = cl.find('\n', at);
    out.push_back(cl.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    at = end == std::string::npos ? cl.size() : end + 1;
  }
  return out;
}

class PostingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PostEnvReset();
    TabResetDecimalChar();
  }

  void TearDown() override {
    guard_.Reset();
    PostEnvReset();
    TabResetDecimalChar();
  }

  // Writes a definition built by `build` (starting from the examples' common
  // mill settings) and returns its path.
  std::filesystem::path WriteDefinition(const std::function<void(PostDefinition_t*)>& build,
                                        const std::string& name = "test.spm") {
    const PostDefinitionPtr def = PostMakeDefinition();
    EXPECT_NE(def, nullptr);
    quenlow_examples::SetCommonMill(def.get());
    build(def.get());
    auto path = dir_ / name;
    EXPECT_EQ(QlwWriteDefinition(Wide(path.string()).c_str(), def.get()), 1);
    return path;
  }

  // Opens a session on the definition with program and listing in the folder.
  ErrorKind Open(const std::filesystem::path& definition, bool withListing = true) {
    ResetSession();
    EXPECT_EQ(guard_.CreateNames(), 0);
    UStrCopyBounded(session_.Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, Wide(definition.string()).c_str());
    UStrCopyBounded(session_.Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, Wide((dir_ / "out.nc").string()).c_str());
    if (withListing) {
      UStrCopyBounded(session_.Names->Name[POST_NAME_LISTING], POST_NAME_SIZE, Wide((dir_ / "out.lis").string()).c_str());
    }
    return guard_.Open();
  }

  // Closes the session when it is open and starts a new one, without names.
  void ResetSession() { guard_.Reset(); }

  // Posts CL text in one run; the program and listing files get appended.
  int Post(const std::string& cl, int rotaryMode = 0) {
    auto clPath = dir_ / "in.cl";
    WriteFile(clPath, cl);
    ClsDocument_t* doc = PostOpenClFile(Wide(clPath.string()).c_str());
    EXPECT_NE(doc, nullptr);
    return PostDocument(doc, rotaryMode);
  }

  int PostDocument(ClsDocument_t* doc, int rotaryMode = 0) {
    FILE* program = UStrOpenFile(session_.Names->Name[POST_NAME_PROGRAM], u"a");
    FILE* listing = session_.Names->Name[POST_NAME_LISTING][0] != 0
                        ? UStrOpenFile(session_.Names->Name[POST_NAME_LISTING], u"a")
                        : nullptr;
    const ClsDocumentPtr owned(doc);
    ArrayPtr_t* made = nullptr;
    ArrayPtrCreate(2, 2, &made);
    const ArrayPtrPtr docs(made);
    ArrayPtrAdd(doc, docs.get());
    int rc = PostRun(&session_, docs.get(), rotaryMode, 0, session_.Definition, &session_.Variables, program, listing);
    if (program != nullptr) std::fclose(program);
    if (listing != nullptr) std::fclose(listing);
    return rc;
  }

  // Appends the definition's program end to the program file.
  void EmitProgramEnd() {
    FILE* program = UStrOpenFile(session_.Names->Name[POST_NAME_PROGRAM], u"a");
    PostEmitProgramEnd(session_.Definition, &session_.Variables, program, nullptr);
    std::fclose(program);
  }

  int Close() { return guard_.Close(); }

  TabEntry_t* Var(int slot) { return PostSessionSlot(slot); }
  int Errors() { return Var(TABSLOT_TRANS_ERROR)->IntValue; }
  int Warnings() { return Var(TABSLOT_TRANS_WARNING)->IntValue; }

  std::string Program() { return ReadFile(dir_ / "out.nc"); }
  std::string Listing() { return ReadFile(dir_ / "out.lis"); }

  // A fresh folder of its own for each test, removed with the fixture even
  // when the test fails (a parameterised test's name holds a '/', so a folder
  // named after the test would nest and outlive its removal).
  testsupport::ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_.path();
  PostSessionGuard guard_;
  PostSession_t& session_ = guard_.Session();
};

// A LinuxCNC-style mill with I/J/K arcs, helices and drilling cycles.
inline void ArcCycleMill(PostDefinition_t* d) {
  using quenlow_examples::SetLines;
  d->Motion.NumOfDecimalPlaces = 4;
  quenlow_examples::SetArcCodes(d);
  PostCircleSection_t& c = d->Circle;
  SetLines(c.BlockXY, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_I] [NEXT_J]"});
  SetLines(c.BlockZX, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_I] [NEXT_K]"});
  SetLines(c.BlockYZ, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_J] [NEXT_K]"});
  SetLines(d->HelixSpiral.BlockXYHelix, {u"[CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [NEXT_I] [NEXT_J]"});
  quenlow_examples::SetDrillCycles(d);
  // A tap cycle with its code but no block.
  quenlow_examples::SetText(d->Cycles.TapClockwise, u"G84");
}

// A session on ArcCycleMill, with the builders called directly while the
// program file is open.
class MillFixture : public PostingFixture {
 protected:
  // Opens a session on ArcCycleMill changed by `more`.
  void OpenMill(const std::function<void(PostDefinition_t*)>& more = nullptr) {
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                ArcCycleMill(d);
                if (more) more(d);
              })),
              0);
  }

  PostDefinition_t* Def() { return session_.Definition; }

  // Runs `body` with the program and listing files open for appending.
  void Emit(const std::function<void(FILE* program, FILE* listing)>& body) {
    FILE* program = UStrOpenFile(session_.Names->Name[POST_NAME_PROGRAM], u"a");
    FILE* listing = UStrOpenFile(session_.Names->Name[POST_NAME_LISTING], u"a");
    ASSERT_NE(program, nullptr);
    body(program, listing);
    std::fclose(program);
    if (listing != nullptr) std::fclose(listing);
  }

  // Sets a linear move to (x, y, z) as the run would.
  int Move(double x, double y, double z, int notFirst = 1) {
    const Vec3_t p = {x, y, z};
    return PostSetLinearMove(&p, nullptr, nullptr, notFirst, Def(), nullptr);
  }

  // The program's blocks without their sequence numbers, blanks collapsed:
  // these tests are about the words the builders set, not the numbering.
  std::vector<std::string> Blocks() {
    std::vector<std::string> out;
    for (const std::string& line : Lines(Program())) {
      size_t i = 0;
      if (!line.empty() && line[0] == 'N') {
        i = 1;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
      }
      std::string b;
      for (; i < line.size(); ++i) {
        if (line[i] == ' ' && (b.empty() || b.back() == ' ')) continue;
        b += line[i];
      }
      while (!b.empty() && b.back() == ' ') b.pop_back();
      out.push_back(b);
    }
    return out;
  }

  std::string Text(int slot) {
    TabEntry_t* e = Var(slot);
    if (e == nullptr) return "<unregistered>";
    const std::u16string w(e->ValueText);
    return std::string(w.begin(), w.end());
  }
};

inline ClsCircle_t Circle(Vec3_t centre, Vec3_t axis, double radius) {
  ClsCircle_t c{};
  c.centre = centre;
  c.axis = axis;
  c.radius = radius;
  return c;
}


}  // namespace posting_test
