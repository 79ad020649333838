// The environment block with tools and a lathe: file and memory round trips
// give bitwise the same profiles, soups, inserts, cutting marks and lathe,
// and the tools read back cut exactly as the ones written; every truncation
// fails leaving the record as it was; every single-byte change of the tool
// and lathe sections reads to a state that writes back the same or fails
// with ERR_READ; crafted tool and lathe sections are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsClash.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsBody.h"
#include "cutsim/internal/CsCheck.h"
#include "cutsim/internal/CsStore.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"
#include "tests/support/memory_archive.h"

// A named namespace: the test files of a unit share one anonymous one.
namespace cs_environment_tools {

using csfix::StockPtr;
using csfix::ToolPtr;

struct LatheDeleter {
  void operator()(CsLathe_t *l) const { CsLatheFree(&l); }
};
using LathePtr = std::unique_ptr<CsLathe_t, LatheDeleter>;

// The 12 triangles of a box of half sides hx, hy over z 0 to top: a blade.
std::vector<Vec3_t> BladeSoup(double hx, double hy, double top) {
  const Vec3_t p[8] = {{-hx, -hy, 0},  {hx, -hy, 0},  {hx, hy, 0},
                       {-hx, hy, 0},   {-hx, -hy, top}, {hx, -hy, top},
                       {hx, hy, top},  {-hx, hy, top}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                        {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                        {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<Vec3_t> soup;
  for (const auto &t : f)
    soup.insert(soup.end(), {p[t[0]], p[t[1]], p[t[2]]});
  return soup;
}

// A stock cut a little, the tools of every kind (a bull nose given with an
// arc, a ball, a polygon blade, a turning insert and its non-cutting
// holder) and a lathe off the axes whose spindle a threading cut has turned.
class Kit : public ::testing::Test {
protected:
  void SetUp() override {
    stock_ = csfix::BoxStock(Box_t{{0, 0, 0}, {4, 3, 3}}, 8);
    ASSERT_NE(stock_, nullptr);
    tools_.push_back(csfix::ProfileTool(csfix::BullProfile(0.6, 0.2, 4)));
    tools_.push_back(csfix::ProfileTool(csfix::BallProfile(0.5, 3)));
    const std::vector<Vec3_t> soup = BladeSoup(0.5, 0.25, 2);
    CsTool_t *raw = nullptr;
    ASSERT_EQ(CsToolFromSoup(soup.data(), 12, 0.25, &raw), ERR_OK);
    tools_.emplace_back(raw);
    const double corners[] = {0, 0, 0.8, 0.1, 0.8, 0.5, 0.8, 0.5};
    // The repeated last corner is dropped by the maker: stored as kept.
    const CsInsert_t insert{corners, 4, -0.2, 0.2};
    ASSERT_EQ(CsToolFromInsert(&insert, &raw), ERR_OK);
    tools_.emplace_back(raw);
    const double holderCorners[] = {0.8, 0.1, 3, 0.1, 3, 1, 0.8, 1};
    const CsInsert_t holder{holderCorners, 4, -0.3, 0.3};
    ASSERT_EQ(CsToolFromInsert(&holder, &raw), ERR_OK);
    ASSERT_EQ(CsBodySetCutting(raw, false), ERR_OK);
    tools_.emplace_back(raw);
    for (const ToolPtr &t : tools_)
      ASSERT_NE(t, nullptr);
    ASSERT_EQ(csfix::Move(stock_.get(), tools_[0].get(), {-1, 1.5, 2.8},
                          {5, 1.5, 2.8}),
              ERR_OK);
    const Vec3_t origin{2, 1.5, 1.5}, axial{1, 0.25, 0}, radial{0, 0, 1};
    CsLathe_t *lathe = nullptr;
    ASSERT_EQ(CsLatheCreate(&origin, &axial, &radial, &lathe), ERR_OK);
    lathe_.reset(lathe);
    const CsTurnMove_t thread{-1.5, 1.2, 1.5, 1.2};
    const double turn = 437.5;
    ASSERT_EQ(CsCutTurning(stock_.get(), lathe_.get(), tools_[3].get(),
                           &thread, &turn),
              ERR_OK);
    double degrees = 0;
    ASSERT_EQ(CsLatheSpindleAngle(lathe_.get(), &degrees), ERR_OK);
    ASSERT_NE(degrees, 0);
    env_.stock = stock_.get();
    for (const ToolPtr &t : tools_)
      env_.tools.push_back(t.get());
    env_.lathe = lathe_.get();
  }

  StockPtr stock_;
  std::vector<ToolPtr> tools_;
  LathePtr lathe_;
  CsEnvironment_t env_;
};

std::string Written(const CsEnvironment_t &env) {
  MemoryArchive out;
  MemoryArchiveInstall installed(&out);
  EXPECT_EQ(CsEnvironmentWrite(&env, nullptr), ERR_OK);
  return out.bytes();
}

ErrorKind ReadBytes(const std::string &bytes, CsEnvironment_t *env) {
  MemoryArchive in(bytes);
  MemoryArchiveInstall installed(&in);
  return CsEnvironmentRead(nullptr, env);
}

// A record of a fresh small stock and no tools; frees what a read gives it.
struct Target {
  StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {1, 1, 1}}, 4);
  CsEnvironment_t env;
  Target() { env.stock = stock.get(); }
  ~Target() { CsEnvironmentFreeTools(&env); }
};

template <typename T> bool SameBits(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0);
}

// The tools and lathe of two records, bitwise.
void ExpectSameTools(const CsEnvironment_t &a, const CsEnvironment_t &b) {
  ASSERT_EQ(a.tools.size(), b.tools.size());
  for (size_t k = 0; k < a.tools.size(); ++k) {
    CsStoredTool_t ta, tb;
    ASSERT_EQ(CsToolStore(a.tools[k], &ta), ERR_OK);
    ASSERT_EQ(CsToolStore(b.tools[k], &tb), ERR_OK);
    EXPECT_EQ(ta.kind, tb.kind) << k;
    EXPECT_EQ(ta.cutting, tb.cutting) << k;
    EXPECT_TRUE(SameBits(ta.corners, tb.corners)) << k;
    EXPECT_TRUE(SameBits(ta.points, tb.points)) << k;
    EXPECT_EQ(std::memcmp(&ta.voxel, &tb.voxel, sizeof ta.voxel), 0) << k;
    EXPECT_EQ(std::memcmp(&ta.low, &tb.low, sizeof ta.low), 0) << k;
    EXPECT_EQ(std::memcmp(&ta.high, &tb.high, sizeof ta.high), 0) << k;
    ASSERT_EQ(ta.spans.size(), tb.spans.size()) << k;
    for (size_t s = 0; s < ta.spans.size(); ++s) {
      const CsSpan_t &x = ta.spans[s], &y = tb.spans[s];
      EXPECT_TRUE(std::memcmp(&x.r, &y.r, 8) == 0 && std::memcmp(&x.z, &y.z, 8) == 0 &&
                  std::memcmp(&x.cr, &y.cr, 8) == 0 && std::memcmp(&x.cz, &y.cz, 8) == 0 &&
                  x.arc == y.arc)
          << k << " " << s;
    }
  }
  ASSERT_EQ(a.lathe == nullptr, b.lathe == nullptr);
  if (a.lathe != nullptr) {
    CsStoredLathe_t la, lb;
    ASSERT_EQ(CsLatheStore(a.lathe, &la), ERR_OK);
    ASSERT_EQ(CsLatheStore(b.lathe, &lb), ERR_OK);
    EXPECT_EQ(std::memcmp(&la, &lb, sizeof la), 0);
  }
}

// What each tool of `a` and its twin in `b` cut from fresh stocks: the
// same grid, bit for bit (the inserts cut with each record's lathe).
void ExpectToolsCutAlike(const CsEnvironment_t &a, const CsEnvironment_t &b) {
  ASSERT_EQ(a.tools.size(), b.tools.size());
  StockPtr block = csfix::BoxStock(Box_t{{0, 0, 0}, {4, 3, 3}}, 8);
  ASSERT_NE(block, nullptr);
  for (size_t k = 0; k < a.tools.size(); ++k) {
    CsStock_t *ra = nullptr, *rb = nullptr;
    ASSERT_EQ(CsStockCopy(block.get(), &ra), ERR_OK);
    StockPtr sa(ra);
    ASSERT_EQ(CsStockCopy(block.get(), &rb), ERR_OK);
    StockPtr sb(rb);
    CsStoredTool_t t;
    ASSERT_EQ(CsToolStore(a.tools[k], &t), ERR_OK);
    if (t.kind == kCsStoredInsert) {
      const CsTurnMove_t m{-1.5, 1.3, 1.5, 1.0};
      const double turn = 90;
      ASSERT_EQ(CsCutTurning(sa.get(), a.lathe, a.tools[k], &m, &turn), ERR_OK);
      ASSERT_EQ(CsCutTurning(sb.get(), b.lathe, b.tools[k], &m, &turn), ERR_OK);
    } else {
      const CsPose_t p0{{-1, 1, 2.5}, {0, 0, 1}, 0.3}, p1{{5, 2, 2.5}, {0, 0, 1}, 0.3};
      ASSERT_EQ(CsCutLinear(sa.get(), a.tools[k], &p0, &p1), ERR_OK);
      ASSERT_EQ(CsCutLinear(sb.get(), b.tools[k], &p0, &p1), ERR_OK);
    }
    EXPECT_TRUE(CsStockSameGrid(sa.get(), sb.get())) << k;
  }
}

TEST_F(Kit, FileRoundTripKeepsToolsAndLatheBitwise) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const char trailer[] = "NEXT RECORD";
  ASSERT_GE(std::fputs("HEAD", f), 0);
  ASSERT_EQ(CsEnvironmentWrite(&env_, f), ERR_OK);
  const long end = std::ftell(f);
  std::fwrite(trailer, 1, sizeof trailer, f);
  std::fseek(f, 4, SEEK_SET);
  Target t;
  ASSERT_EQ(CsEnvironmentRead(f, &t.env), ERR_OK);
  EXPECT_EQ(std::ftell(f), end);
  char after[sizeof trailer] = {};
  EXPECT_EQ(std::fread(after, 1, sizeof after, f), sizeof after);
  EXPECT_STREQ(after, trailer);
  std::fclose(f);
  EXPECT_TRUE(CsStockSameGrid(t.env.stock, stock_.get()));
  ASSERT_EQ(t.env.tools.size(), tools_.size());
  for (size_t k = 0; k < tools_.size(); ++k)
    EXPECT_NE(t.env.tools[k], tools_[k].get());  // new objects
  ExpectSameTools(env_, t.env);
  EXPECT_FALSE(CsToolCutting(t.env.tools[4]));
  EXPECT_EQ(Written(t.env), Written(env_));
  ExpectToolsCutAlike(env_, t.env);
}

TEST_F(Kit, SnapshotRestoresToolsAndLatheAfterLaterWork) {
  const std::string before = Written(env_);
  CsEnvironmentSnapshot_t *snap = nullptr;
  ASSERT_EQ(CsEnvironmentSnapshot(&env_, &snap), ERR_OK);
  // The lathe turns on and the stock is cut; the snapshot keeps its own.
  const CsTurnMove_t m{-1.5, 1.1, 1.5, 1.1};
  const double turn = 45;
  ASSERT_EQ(CsCutTurning(stock_.get(), lathe_.get(), tools_[3].get(), &m, &turn), ERR_OK);
  EXPECT_NE(Written(env_), before);
  for (int round = 0; round < 2; ++round) {
    CsEnvironment_t env = env_;
    ASSERT_EQ(CsEnvironmentRestore(snap, &env), ERR_OK);
    EXPECT_EQ(Written(env), before) << round;
    for (size_t k = 0; k < tools_.size(); ++k)
      EXPECT_NE(env.tools[k], tools_[k].get());
    CsEnvironmentFreeTools(&env);
  }
  CsEnvironmentSnapshotFree(&snap);
}

// Where the tool and lathe sections of a written block begin: after the
// stock, level set and cut mark sections.
size_t ToolsStart(const std::string &b) {
  size_t at = 20;
  for (int k = 0; k < 3; ++k) {
    int64_t length = 0;
    std::memcpy(&length, &b[at + 4], 8);
    at += 12 + static_cast<size_t>(length);
  }
  return at;
}

TEST_F(Kit, EveryTruncationFailsAndKeepsTheRecord) {
  // A small stock: the truncations of its grids are cases of their own.
  StockPtr small = csfix::BoxStock(Box_t{{0, 0, 0}, {1, 1, 1}}, 2);
  ASSERT_NE(small, nullptr);
  CsEnvironment_t env = env_;
  env.stock = small.get();
  const std::string bytes = Written(env);
  Target t;
  const std::string was = Written(t.env);
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  const size_t tools = ToolsStart(bytes);
  for (size_t n = 0; n < bytes.size(); n += (n < 64 || n >= tools ? 1 : stride)) {
    ASSERT_EQ(ReadBytes(bytes.substr(0, n), &t.env), ERR_READ) << n;
  }
  EXPECT_TRUE(t.env.tools.empty());
  EXPECT_EQ(t.env.lathe, nullptr);
  EXPECT_EQ(Written(t.env), was);
  ASSERT_EQ(ReadBytes(bytes, &t.env), ERR_OK);
  ExpectSameTools(env, t.env);
}

TEST_F(Kit, EverySingleByteChangeOfToolsAndLatheReadsOrFails) {
  // A small stock, so that a read costs little beside its tools; the blade's
  // soup is left out, its voxels would make every read a voxelising.
  StockPtr small = csfix::BoxStock(Box_t{{0, 0, 0}, {1, 1, 1}}, 2);
  ASSERT_NE(small, nullptr);
  CsEnvironment_t env = env_;
  env.stock = small.get();
  env.tools.erase(env.tools.begin() + 2);
  const std::string bytes = Written(env);
  const size_t start = ToolsStart(bytes);
  ASSERT_LT(start, bytes.size());
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  Target t, u;
  int32_t refused = 0, read = 0;
  for (size_t at = start; at < bytes.size(); at += stride) {
    for (unsigned flip : {0x01u, 0xFFu}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(static_cast<unsigned char>(changed[at]) ^ flip);
      const ErrorKind rc = ReadBytes(changed, &t.env);
      ASSERT_TRUE(rc == ERR_OK || rc == ERR_READ) << at << " " << rc;
      if (rc == ERR_READ) {
        EXPECT_TRUE(t.env.tools.empty());
        ++refused;
        continue;
      }
      ++read;
      // What reads passes the checks again: written back, it reads to the
      // same bytes.
      const std::string again = Written(t.env);
      CsEnvironmentFreeTools(&t.env);
      ASSERT_EQ(ReadBytes(again, &u.env), ERR_OK) << at;
      EXPECT_EQ(Written(u.env), again) << at;
      CsEnvironmentFreeTools(&u.env);
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);  // flips of the low bits of a coordinate read
}

// A block of the stock alone, then the sections given, its length set.
std::string WithSections(const std::string &stockOnly, const std::string &sections,
                         int32_t format = kCsEnvFormat) {
  std::string b = stockOnly + sections;
  const int64_t n = static_cast<int64_t>(b.size());
  std::memcpy(&b[8], &format, 4);
  std::memcpy(&b[12], &n, 8);
  return b;
}

struct Section {
  std::string b;
  template <typename T> Section &Put(T v) {
    b.append(reinterpret_cast<const char *>(&v), sizeof v);
    return *this;
  }
  // The section head over what follows.
  std::string Framed(int32_t kind) const {
    Section s;
    s.Put(kind).Put(static_cast<int64_t>(b.size()));
    return s.b + b;
  }
};

Section ToolHead(int32_t kind, int32_t cutting, int64_t count, double voxel = 0, double low = 0,
                 double high = 0) {
  Section s;
  s.Put(kind).Put(cutting).Put(count).Put(voxel).Put(low).Put(high);
  return s;
}

Section &Span(Section &s, double r, double z, double cr, double cz, int32_t arc) {
  return s.Put(r).Put(z).Put(cr).Put(cz).Put(arc);
}

// A flat end mill's profile: the judge of the cases below.
Section FlatTool(int32_t cutting = 1) {
  Section s = ToolHead(1, cutting, 4);
  Span(s, 0, 0, 0, 0, 0);
  Span(s, 1, 0, 0, 0, 0);
  Span(s, 1, 3, 0, 0, 0);
  Span(s, 0, 3, 0, 0, 0);
  return s;
}

Section LatheSection(const Vec3_t &axial, const Vec3_t &radial, double degrees) {
  Section s;
  s.Put(0.0).Put(0.0).Put(0.0);
  s.Put(axial.x).Put(axial.y).Put(axial.z);
  s.Put(radial.x).Put(radial.y).Put(radial.z);
  s.Put(degrees);
  return s;
}

TEST(EnvironmentTools, CraftedToolAndLatheSectionsAreRefusedAndChangeNothing) {
  StockPtr source = csfix::BoxStock(Box_t{{0, 0, 0}, {1, 1, 1}}, 2);
  ASSERT_NE(source, nullptr);
  CsEnvironment_t sourceEnv;
  sourceEnv.stock = source.get();
  const std::string plain = Written(sourceEnv);
  const double nan = std::nan("");
  const Vec3_t x{1, 0, 0}, z{0, 0, 1};
  // Well-formed crafted blocks read.
  const std::string good =
      WithSections(plain, FlatTool(0).Framed(4) + LatheSection(x, z, 12.5).Framed(5));
  {
    Target t;
    ASSERT_EQ(ReadBytes(good, &t.env), ERR_OK);
    ASSERT_EQ(t.env.tools.size(), 1u);
    EXPECT_FALSE(CsToolCutting(t.env.tools[0]));
    double degrees = 0;
    ASSERT_NE(t.env.lathe, nullptr);
    ASSERT_EQ(CsLatheSpindleAngle(t.env.lathe, &degrees), ERR_OK);
    EXPECT_EQ(degrees, 12.5);
    EXPECT_EQ(Written(t.env), good);
  }
  {
    // A block of the first format (a stock alone) reads.
    Target t;
    EXPECT_EQ(ReadBytes(WithSections(plain, "", 1), &t.env), ERR_OK);
  }
  struct Case {
    const char *what;
    std::string block;
  };
  std::vector<Case> cases;
  auto tool = [&](const char *what, const Section &s) {
    cases.push_back({what, WithSections(plain, s.Framed(4))});
  };
  {
    Section s = ToolHead(1, 1, 2);
    Span(s, 0, 0, 0, 0, 0);
    Span(s, nan, 3, 0, 0, 0);
    tool("a span not finite", s);
  }
  {
    Section s = ToolHead(1, 1, 2);
    Span(s, 0, 0, 0, 0, 0);
    Span(s, 2e6, 3, 0, 0, 0);
    tool("a span beyond the coordinates", s);
  }
  {
    Section s = ToolHead(1, 1, 4);
    Span(s, 0, 0, 0, 0, 2);
    Span(s, 1, 0, 0, 0, 0);
    Span(s, 1, 3, 0, 0, 0);
    Span(s, 0, 3, 0, 0, 0);
    tool("no such arc", s);
  }
  {
    Section s = ToolHead(1, 1, 4);
    Span(s, 0, 0, 0, 0, 0);
    Span(s, 1, 0, 7, 7, 0);
    Span(s, 1, 3, 0, 0, 0);
    Span(s, 0, 3, 0, 0, 0);
    tool("a line with a centre", s);
  }
  {
    Section s = ToolHead(1, 1, 4);
    Span(s, 0, 0, 0, 0, 0);
    Span(s, 1, 0, 0, 0, 0);
    Span(s, 0.5, 3, 0, 0, 0);
    Span(s, 1, 3, 0, 0, 0);
    tool("a profile its maker refuses (off the axis at the top)", s);
  }
  {
    Section s = FlatTool();
    s.b.resize(s.b.size() - 36);
    tool("fewer spans than counted", s);
  }
  {
    Section s = ToolHead(1, 1, 1000000000000);
    Span(s, 0, 0, 0, 0, 0);
    tool("10^12 spans", s);
  }
  tool("a cutting mark of 2", FlatTool(2));
  {
    Section s = FlatTool();
    std::memcpy(&s.b[16], &nan, 8);
    tool("a profile with a voxel size", s);
  }
  {
    Section s = ToolHead(4, 1, 0);
    tool("no such tool kind", s);
  }
  {
    Section s = ToolHead(2, 1, 1, 0.0);
    for (int k = 0; k < 9; ++k) s.Put(static_cast<double>(k % 3 == k / 3));
    tool("a soup without a voxel size", s);
  }
  {
    Section s = ToolHead(2, 1, 1, 0.1);
    for (int k = 0; k < 9; ++k) s.Put(static_cast<double>(k % 3 == k / 3));
    tool("a soup that encloses nothing", s);
  }
  {
    Section s = ToolHead(3, 1, 2, 0, -0.1, 0.1);
    s.Put(0.0).Put(0.0).Put(1.0).Put(1.0);
    tool("an insert of 2 corners", s);
  }
  {
    Section s = ToolHead(3, 1, 4, 0, -0.1, 0.1);
    s.Put(0.0).Put(0.0).Put(1.0).Put(1.0).Put(1.0).Put(0.0).Put(0.0).Put(1.0);
    tool("an insert crossing itself", s);
  }
  {
    Section s = ToolHead(3, 1, 3, 0, 0.1, 0.1);
    s.Put(0.0).Put(0.0).Put(1.0).Put(0.0).Put(0.0).Put(1.0);
    tool("an insert without depth", s);
  }
  auto lathe = [&](const char *what, const std::string &sections) {
    cases.push_back({what, WithSections(plain, sections)});
  };
  lathe("a lathe axis not unit", LatheSection({2, 0, 0}, z, 0).Framed(5));
  lathe("lathe axes not square", LatheSection(x, {0.6, 0, 0.8}, 0).Framed(5));
  lathe("a spindle angle of 360", LatheSection(x, z, 360).Framed(5));
  lathe("a spindle angle not finite", LatheSection(x, z, nan).Framed(5));
  lathe("a spindle angle below 0", LatheSection(x, z, -1).Framed(5));
  lathe("two lathes", LatheSection(x, z, 0).Framed(5) + LatheSection(x, z, 0).Framed(5));
  {
    Section s = LatheSection(x, z, 0);
    s.Put(0.0);
    lathe("a lathe section too long", s.Framed(5));
  }
  cases.push_back({"a tool in a block of the first format",
                   WithSections(plain, FlatTool().Framed(4), 1)});
  cases.push_back({"no such section", WithSections(plain, FlatTool().Framed(6))});
  {
    // The good block with a tool whose length reaches past the block.
    std::string b = good;
    const size_t at = plain.size() + 4;
    const int64_t far = 1 << 20;
    std::memcpy(&b[at], &far, 8);
    cases.push_back({"a tool section past the block", b});
  }

  Target t;
  CsTool_t *own = nullptr;
  ASSERT_EQ(CsToolFromProfile(csfix::FlatProfile(1, 2).data(), 4, &own), ERR_OK);
  ToolPtr kept(own);
  t.env.tools.push_back(own);
  const std::string was = Written(t.env);
  for (const Case &c : cases) {
    EXPECT_EQ(ReadBytes(c.block, &t.env), ERR_READ) << c.what;
    ASSERT_EQ(t.env.tools.size(), 1u) << c.what;
    ASSERT_EQ(t.env.tools[0], own) << c.what;
    EXPECT_EQ(t.env.lathe, nullptr) << c.what;
  }
  EXPECT_EQ(Written(t.env), was);
  t.env.tools.clear();
}

}  // namespace cs_environment_tools
