// The kernel interface's records and handle table, shared by its two
// files: MwKernel.cpp (the table, kernel, settings, sessions, solids, repair,
// tools and appearance) and MwKernelCuts.cpp (cuts, lathe, clashes, results
// and persistence). One table of slots (kind, generation, record) behind one
// recursive mutex (the sampled solid's callbacks call MwAllocate from inside
// LiSessionAddPrim); every call is a guarded body that validates its
// handles and arguments before it changes anything.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/MwKernel.h"

namespace mwk {

inline constexpr char kMwSrc[] = "src/MwKernel";

// ---------------------------------------------------------------------------
// Records.

struct Rec {
  virtual ~Rec() = default;
};

// Stored settings and properties: the value last set per id.
struct Props {
  std::map<int32_t, MwValue_t> items;
  void Set(int32_t id, const MwValue_t& v) { items[id] = v; }
  bool Get(int32_t id, MwValue_t* out) const {
    const auto it = items.find(id);
    if (it == items.end()) return false;
    *out = it->second;
    return true;
  }
};

struct StockDel {
  void operator()(CsStock_t* s) const { CsStockFree(&s); }
};
struct ToolDel {
  void operator()(CsTool_t* t) const { CsToolFree(&t); }
};
struct LatheDel {
  void operator()(CsLathe_t* l) const { CsLatheFree(&l); }
};
using StockPtr = std::unique_ptr<CsStock_t, StockDel>;
using ToolPtr = std::unique_ptr<CsTool_t, ToolDel>;
using LathePtr = std::unique_ptr<CsLathe_t, LatheDel>;

struct Profile : Rec {
  std::vector<CsSpan_t> spans;  // each span's start and how it runs to the next
  MwHandle_t body = nullptr;    // a spun profile's loop, as a body
  ~Profile() override;
};

enum class Source { kNone, kBox, kSoup, kSampled, kHeights };
enum class ToolKind { kNone, kProfile, kPolygon, kInsert };

struct Prim : Rec {
  int32_t kind = 1;  // solids: 1 stock, 3 design, 9 tool solid
  // Solid sources; kNone for a stored or extracted solid.
  Source source = Source::kNone;
  Box_t box{};
  std::vector<Vec3_t> soup;
  bool ended = false;
  int32_t closed = 1;
  float sampledBox[6] = {};
  std::vector<double> heights;  // ix * ny + iy
  int32_t nx = 0, ny = 0;
  StockPtr solid;  // voxelised, at solidCells
  int32_t solidCells = 0;
  // Tools.
  ToolKind toolKind = ToolKind::kNone;
  bool holder = false;
  ToolPtr tool;
  std::vector<double> insert;  // (a, r) pairs
  double low = 0, high = 0;
  Props solidProps;
  MwHandle_t material = nullptr;
  bool IsTool() const { return toolKind != ToolKind::kNone; }
};

struct Loops {
  std::vector<std::vector<Vec3_t>> loops;
  Vec3_t point{}, normal{};
};

struct SessionPrim : Rec {
  MwHandle_t session = nullptr, prim = nullptr;
  int32_t interact = MW_INTERACT_CUT;
  Props props, visual;
  StockPtr work;  // a solid's working copy
  int32_t cells = 0;
  // A tool's place and frame.
  Vec3_t tip{0, 0, 0}, u{1, 0, 0}, w{0, 0, 1};
  MwHandle_t holder = nullptr;
  MwHandle_t lathe = nullptr;
  double visualTol = 0, facetTol = 0;
  ToolPtr posed;  // an insert turned into the lathe's plane
  Vec3_t posedU{}, posedW{}, posedAxial{}, posedRadial{};
  // Parts of a split stock: the stock's part handles, or a part's own.
  std::vector<MwHandle_t> parts;
  MwHandle_t parent = nullptr;
  int32_t part = -1;
  // A slice, or a solid under repair.
  std::unique_ptr<Loops> slice;
  bool consistent = false;
};

struct Session : Rec {
  int32_t type = 0;
  Props props;
  std::vector<MwHandle_t> prims;  // session primitives, in the order added
  MwHandle_t tool = nullptr;      // the selected tool
  std::vector<MwHandle_t> owned;  // lathes and snapshots
};

struct LatheAxes {
  Vec3_t origin{0, 0, 0}, axial{1, 0, 0}, radial{0, 0, 1};
};

struct Lathe : Rec {
  MwHandle_t session = nullptr;
  LatheAxes axes;
  LathePtr lathe;
  std::vector<MwHandle_t> solids;
  bool started = false;
  int32_t orientation = 0;
};

struct Material : Rec {
  float rgb[3] = {0, 0, 0};
  Props props;
};
struct Style : Rec {
  Props props;
};
struct Comparison : Rec {
  double limits[4] = {};
  MwHandle_t materials[5] = {};
};
struct Clash : Rec {
  MwHandle_t body = nullptr, stock = nullptr, next = nullptr;
};
struct ClashList : Rec {
  std::vector<MwHandle_t> clashes;
  ~ClashList() override;
};
struct File : Rec {
  FILE* f = nullptr;
  int32_t mode = 0;
  ~File() override {
    if (f != nullptr) fclose(f);
  }
};
struct SnapshotDel {
  void operator()(CsEnvironmentSnapshot_t* s) const { CsEnvironmentSnapshotFree(&s); }
};
struct Snapshot : Rec {
  std::unique_ptr<CsEnvironmentSnapshot_t, SnapshotDel> snap;
  MwHandle_t stock = nullptr;
};
struct PrimRefs : Rec {
  std::vector<MwHandle_t> prims;
};
struct Vertex : Rec {
  Vec3_t p{};
};
struct Edge : Rec {
  MwHandle_t start = nullptr, finish = nullptr, next = nullptr;
};
struct Loop : Rec {
  MwHandle_t first = nullptr, next = nullptr;
};
struct Face : Rec {
  MwHandle_t first = nullptr, next = nullptr;
  int32_t cut = 1;
  double plane[4] = {};
};
// A body owns every face, loop, edge and vertex handle made for it.
struct Body : Rec {
  MwHandle_t first = nullptr;
  std::vector<MwHandle_t> owned;
  ~Body() override;
};

// ---------------------------------------------------------------------------
// The table.

struct Slot {
  int32_t kind = 0;
  uint32_t generation = 1;
  std::unique_ptr<Rec> rec;
};

struct Kernel {
  bool started = false;
  // Set while the sampled solid's callbacks run: they may only allocate.
  int32_t inCallback = 0;
  int32_t startArgs[2] = {};
  int32_t threads = 0;
  std::vector<Slot> slots;
  std::vector<uint32_t> freeSlots;
  int32_t live[MW_KIND_COUNT] = {};
  Props settings;
  int32_t lastResolution = 0;  // MW_SET_GRID_CELLS or MW_SET_QUALITY, the later set
  MwSampleFill_t fill = nullptr;
  MwSampleBuffer_t buffer = nullptr;
  MwSampleRelease_t release = nullptr;
  std::unordered_map<void*, size_t> blocks;
};

inline Kernel& K() {
  static Kernel k;
  return k;
}
inline std::recursive_mutex& Mutex() {
  static std::recursive_mutex m;
  return m;
}

inline MwHandle_t Encode(uint32_t slot, uint32_t generation) {
  const uint64_t v = (uint64_t{generation} << 32) | (uint64_t{slot} + 1);
  return reinterpret_cast<MwHandle_t>(static_cast<uintptr_t>(v));
}

inline Slot* Find(MwHandle_t h) {
  const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
  const uint64_t index = (v & 0xffffffffu);
  Kernel& k = K();
  if (index == 0 || index > k.slots.size()) return nullptr;
  Slot& s = k.slots[index - 1];
  if (s.rec == nullptr || s.generation != static_cast<uint32_t>(v >> 32)) return nullptr;
  return &s;
}

template <class T>
T* Get(MwHandle_t h, int32_t kind) {
  Slot* s = Find(h);
  return s != nullptr && s->kind == kind ? static_cast<T*>(s->rec.get()) : nullptr;
}

MwHandle_t Register(int32_t kind, std::unique_ptr<Rec> rec);
// Frees the record; a record's own handles (a body's faces) go with it.
void Release(MwHandle_t h);

// Every call runs under the mutex; a call before the start or from inside
// a sampled solid's callback, an exception or exhausted memory is the call's
// failure: `failed`.
template <class R, class F>
R Guarded(R failed, F&& body) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  if (!K().started || K().inCallback > 0) {
    ErrorTrace(ERR_SIM_KERNEL, kMwSrc, __LINE__);
    return failed;
  }
  try {
    return body();
  } catch (...) {
    ErrorTrace(ERR_NO_MEMORY, kMwSrc, __LINE__);
    return failed;
  }
}
// A call with an int result; a call that makes a handle.
template <class F>
int32_t Guard(F&& body) {
  return Guarded<int32_t>(kMwFailed, std::forward<F>(body));
}
template <class F>
MwHandle_t GuardMake(F&& body) {
  return Guarded<MwHandle_t>(nullptr, std::forward<F>(body));
}

// The failure result (or null) of a call, traced once.
int32_t Fail(int32_t line = __builtin_LINE());
MwHandle_t FailNull(int32_t line = __builtin_LINE());
// The destroy call of a plain record.
int32_t Destroy(MwHandle_t h, int32_t kind);

// Arguments: finite and within the engine's coordinate limit; a direction
// also not zero (made unit).
bool Usable(double v);
bool Point(const double* p, Vec3_t* out);
bool Direction(const double* p, Vec3_t* out);
void Put(const Vec3_t& v, double* out);
// u made square to w (kept when it already is), unit.
Vec3_t Square(const Vec3_t& u, const Vec3_t& w);

// Settings: a session's own, else the global one.
bool Setting(const Session* s, int32_t id, MwValue_t* out);
int32_t GridCells(const Session* s);
double GlobalReal(int32_t id, double fallback);

// The primitive's solid at a cell count (built from its source, its heights
// pulled first); null when it cannot be made.
CsStock_t* Voxelised(MwHandle_t h, Prim* p, int32_t cells);

Session* SessionOf(const SessionPrim* sp);
Prim* PrimOf(const SessionPrim* sp);
// A session primitive holding a solid; one of a tool in a session of the
// type.
SessionPrim* SolidSp(MwHandle_t h);
SessionPrim* ToolSp(MwHandle_t h, int32_t type, Prim** prim = nullptr);
// The stocks a session's cuts take: its solids of kind 1 placed whole.
std::vector<SessionPrim*> Stocks(Session* s);
// Ends a stock's split: its part handles are freed.
void FreeParts(SessionPrim* sp);
// A body of loops: one face per entry of `faces`, each the loops listed,
// with its cut number and plane.
MwHandle_t MakeBody(const std::vector<std::vector<const std::vector<Vec3_t>*>>& faces,
                    const std::vector<std::pair<int32_t, std::array<double, 4>>>& facts);

}  // namespace mwk
