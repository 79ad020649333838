// The MachineWorks back end's results: the cut stock as STL, its box, its
// height grid and drawing, loose parts, sections, and the comparison with
// the design solid (declared in MWInterface.h).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "platform/platform.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/MachineToolDraw.h"
#include "simulation/Stock.h"
#include "simulation/StockGrid.h"
#include "trace/trace.h"

namespace {

// Reads results out of a simulation session: the stock as an STL file, a box, a height grid or
// slice traces, and its deviation from a design solid as colour bands. The public calls reach the
// kernel through the session's MwState_t, and objects made for a single query are released before
// the call returns. The design solid is the exception: it stays in the state, is reused by later
// comparisons and goes only when the comparison is cleared. The band limits are shared by the
// whole process, so the latest comparison of any session sets them.
constexpr const char* kSrc = "src/MWInterface";

// The name the STL header carries.
constexpr const char* kStlName = "QJ Simulation Model";
// The grid query's arguments the kernel keeps.
constexpr int32_t kGridQueryA = 1;
constexpr int32_t kGridQueryB = 0;
// The stock session primitive's visual property that takes a comparison.
constexpr int32_t kVisualComparison = 1;
// Both the length of gCompareLimits and the count given to the kernel; ShowComparison fills
// exactly these four entries, so the three must change together.
constexpr int32_t kComparisonBands = 4;

// The comparison's band limits, process-wide.
double gCompareLimits[kComparisonBands] = {0, 0, 0, 0};

MwState_t* StateOf(const CutSim_t* session) { return session != nullptr ? session->mwState : nullptr; }

bool FiniteVec(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Writes through a file made beside the target and renamed over it; the
// writer gets the kernel file. ERR_WRITE when the file cannot be made or
// renamed; the writer's code otherwise.
template <typename Writer>
ErrorKind WriteBeside(const char16_t* path, Writer write) {
  const std::string target = UStrToSystemPath(path);
  const size_t slash = target.rfind('/');
  // For a target /out/part.stl the prefix is ".part.stl.". The temporary file has to share the
  // target's folder, because a rename does not work across file systems.
  const std::string prefix = "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  std::string sibling;
  if (!PlatformTempFile(StockGridFolder(target).c_str(), prefix.c_str(), &sibling)) return ERR_WRITE;
  const MwFile_t file = MwFileOpen(sibling.c_str(), 2);
  if (file == nullptr) {
    std::remove(sibling.c_str());
    return ERR_WRITE;
  }
  ErrorKind rc = write(file);
  // The file is closed before the rename so that buffered data has been written out. A close
  // failure counts as a write error, but does not hide an earlier code from the writer.
  if (MwFileClose(file) != 0 && rc == ERR_OK) rc = ERR_WRITE;
  if (rc == ERR_OK && std::rename(sibling.c_str(), target.c_str()) != 0) rc = ERR_WRITE;
  // On any failure only the temporary file goes; a file already at the target keeps its old
  // content, since nothing but the rename touches it.
  if (rc != ERR_OK) std::remove(sibling.c_str());
  return rc;
}

bool SetExtraction(MwSession_t session, double tolerance) {
  const MwValue_t tol = MwValueReal(tolerance), level = MwValueInt(kSimExtractLevel);
  // Each value is set twice, for the kernel as a whole and for this session. The chain stops at
  // the first failure and leaves the settings made so far in place.
  return !MwFailed(MwControlSet(MW_SET_EXTRACT_TOLERANCE, &tol)) &&
         !MwFailed(MwControlSet(MW_SET_EXTRACT_LEVEL, &level)) &&
         !MwFailed(LiSessionSetProperty(session, MW_SET_EXTRACT_TOLERANCE, &tol)) &&
         !MwFailed(LiSessionSetProperty(session, MW_SET_EXTRACT_LEVEL, &level));
}

bool KernelBox(MwSessionPrim_t stock, double box[6]) { return LiSessionPrimGetProperty(stock, MW_PROP_BOX, box) == 0; }

int32_t SessionTypeOf(const MwState_t* s) {
  int32_t type = 0;
  return LiSessionGetType(s->session, &type) == 0 ? type : 0;
}

// Lowers the first cell above the floor met walking from `first` by `stride`
// over `count` cells.
void LowerFirstAbove(float* heights, int64_t first, int64_t stride, int32_t count, float floor) {
  for (int32_t k = 0; k < count; ++k) {
    float& h = heights[first + k * stride];
    // Only one cell per walk changes. Heights 0, 0, 5, 5 with a floor of 1 become 0, 0, 1, 5:
    // cells already at or below the floor are passed over, and the walk ends at the first one
    // lowered.
    if (h > floor) {
      h = floor;
      return;
    }
  }
}

// One loop of a slice body as a trace, closed.
ErrorKind LoopTrace(MwLoop_t loop, Trace_t** out) {
  Trace_t* trace = nullptr;
  ErrorKind rc = TraceCreate(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only the start vertex of each edge is added, since its end is the start of the next one. A
  // square loop thus gives four vertices, and the step after the walk adds the fifth that closes
  // it.
  for (MwEdge_t e = LiBrLoopGetFirstEdge(loop); e != nullptr && rc == ERR_OK; e = LiBrLoopEdgeGetNext(e)) {
    double p[3];
    if (LiBrVertexGetPosition(LiBrLoopEdgeGetStartVertex(e), p) != 0) {
      rc = ERR_SIM_KERNEL;
      break;
    }
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    rc = TraceAddVertex(trace, &v);
  }
  const TraceVertex_t* first = TraceFirstVertex(trace);
  const TraceVertex_t* last = TraceLastVertex(trace);
  // An empty trace has no first vertex and stays empty, and one whose ends already coincide gets
  // no duplicate. The first vertex is copied before the add, as the pointer leads into the trace
  // being extended, and the copy's flags are cleared.
  if (rc == ERR_OK && first != nullptr && (first->x != last->x || first->y != last->y || first->z != last->z)) {
    TraceVertex_t again = *first;
    again.flags = 0;
    rc = TraceAddVertex(trace, &again);
  }
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return rc;
  }
  *out = trace;
  return ERR_OK;
}

// The design solid placed in the session: built first when there is none.
template <typename Build>
ErrorKind PlaceDesign(MwState_t* s, Build build) {
  // An existing design solid is kept without asking whether it matches the new request, so
  // comparing with another design requires SimClearComparison first. The builder has to leave its
  // result in comparePrim, which is what gets added to the session below.
  if (s->comparePrim == nullptr) {
    const ErrorKind rc = build();
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s->compareSessionPrim == nullptr) {
    s->compareSessionPrim = LiSessionAddPrim(s->session, s->comparePrim);
    if (s->compareSessionPrim == nullptr) return ERR_SIM_KERNEL;
  }
  return ERR_OK;
}

// The bands of the tolerance on the stock; the grid session's setting
// (global for a profile, the session's for a geometry) first.
ErrorKind ShowComparison(MwState_t* s, const CutSim_t* session, double tolerance, bool profile) {
  // The limits lie at one third of the tolerance and at the full tolerance on both sides of zero:
  // a tolerance of 0.3 gives -0.3, -0.1, 0.1 and 0.3. They are stored before any kernel call, so
  // they change even when the comparison then fails.
  const double t = tolerance / 3;
  gCompareLimits[0] = -3 * t;
  gCompareLimits[1] = -t;
  gCompareLimits[2] = t;
  gCompareLimits[3] = 3 * t;
  if (session->axisMode == 0) {
    const MwValue_t v = MwValueReal(t);
    const int32_t rc = profile ? MwControlSet(kSimSetCompareProfile, &v)
                               : LiSessionSetProperty(s->session, kSimSetCompareGeometry, &v);
    if (MwFailed(rc)) return ERR_SIM_KERNEL;
  }
  const MwComparison_t comparison = LiComparisonCreate(kComparisonBands, gCompareLimits, s->compareMaterials);
  if (comparison == nullptr) return ERR_SIM_KERNEL;
  bool ok = true;
  if (s->stockSessionPrim != nullptr) {
    const MwValue_t v = MwValueHandle(comparison);
    ok = LiSessionPrimSetVisualProperty(s->stockSessionPrim, kVisualComparison, &v) == 0;
  }
  // The comparison object is needed only until the stock's visual property has been set. It is
  // destroyed whether or not that worked, and a failure of either step fails the call.
  if (LiComparisonDestroy(comparison) != 0) ok = false;
  return ok ? ERR_OK : ERR_SIM_KERNEL;
}

}  // namespace

ErrorKind SimSaveStl(double tolerance, CutSim_t* session, const char16_t* path) {
  MwState_t* s = StateOf(session);
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (path == nullptr || path[0] == u'\0') return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only the grid mode needs a tolerance to turn its stock into a solid; in the other modes the
  // tolerance argument has no effect.
  if (session->axisMode == 0 && !SetExtraction(s->session, tolerance)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const MwPrimitive_t solid = LiPrimitiveSolidExtract(s->stockSessionPrim);
  if (solid == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const ErrorKind rc = WriteBeside(path, [&](MwFile_t file) {
    return LiMWUSolidSaveToSTLFile(file, 1, solid, kStlName) == 0 ? ERR_OK : ERR_SIM_KERNEL;
  });
  // The extracted solid belongs to this function, so it is destroyed before the result is examined
  // and does not leak when writing fails.
  MwPrimitiveDestroy(solid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimStockBox(const CutSim_t* session, Box_t* out) {
  const MwState_t* s = StateOf(session);
  if (s == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double b[6];
  // The kernel gives the box as pairs per axis, low then high for x, y and z, so the even entries
  // form the lower corner and the odd ones the upper.
  if (!KernelBox(s->stockSessionPrim, b)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  *out = Box_t{{b[0], b[2], b[4]}, {b[1], b[3], b[5]}};
  return ERR_OK;
}

ErrorKind SimGridToGbuff(Stock_t* stock, Gbuff_t** out) {
  if (out != nullptr) *out = nullptr;
  if (stock == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  MwState_t* s = StateOf(stock->session);
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // A session without a grid is no error: the call succeeds with a null grid, and callers must
  // test the pointer as well as the code.
  if (SessionTypeOf(s) != MW_SESSION_GRID) return ERR_OK;
  double b[6];
  if (!KernelBox(s->stockSessionPrim, b)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const double range[4] = {b[0], b[1], b[2], b[3]};
  MwGridDefinition_t def{};
  if (LiRvGridGetDefinition(s->stockSessionPrim, range, &def) != 0 || def.nx <= 0 || def.ny <= 0) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  const int32_t nx = def.nx, ny = def.ny;
  float* column = static_cast<float*>(MwAllocate(sizeof(float) * static_cast<size_t>(ny)));
  uint8_t* marks = static_cast<uint8_t*>(MwAllocate(static_cast<size_t>(ny)));
  Gbuff_t* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  ErrorKind rc = column == nullptr || marks == nullptr || gb == nullptr ? ERR_NO_MEMORY : ERR_OK;
  const int64_t nodes = static_cast<int64_t>(nx) * ny;
  if (rc == ERR_OK) {
    GbuffInit(gb);
    // The nodes where the kernel sampled: from its first sample on, so that
    // the node count and the range agree and no height is moved by half a
    // cell.
    gb->step = gb->dx = gb->dy = (def.cx + def.cy) / 2;
    gb->x0 = def.x0;
    gb->y0 = def.y0;
    // There is one step fewer than there are nodes: 101 nodes at a step of 0.5 span 50.
    gb->x1 = def.x0 + (nx - 1) * gb->dx;
    gb->y1 = def.y0 + (ny - 1) * gb->dy;
    gb->nx = nx;
    gb->ny = ny;
    gb->tolerance = 0.01;
    gb->capacity = static_cast<int32_t>(std::min<int64_t>(nodes, INT32_MAX));
    gb->heights = static_cast<float*>(std::calloc(static_cast<size_t>(nodes), sizeof(float)));
    // The node count is computed in 64 bits and refused above INT32_MAX, since capacity is a
    // 32-bit field: 50000 by 50000 nodes would be 2.5 billion.
    if (gb->heights == nullptr || nodes > INT32_MAX) rc = ERR_NO_MEMORY;
  }
  if (rc == ERR_OK) rc = GbuffAllocFlags(gb);
  double low = INFINITY, high = -INFINITY;
  for (int32_t i = 0; i < nx && rc == ERR_OK; ++i) {
    // A strip one cell wide centred on sample i, so the query fills a single column of ny heights.
    // With x0 = 0 and cx = 1, sample 3 covers 2.5 to 3.5.
    const double xr[2] = {def.x0 - def.cx / 2 + i * def.cx, def.x0 + def.cx / 2 + i * def.cx};
    if (LiRvGridQuery(s->stockSessionPrim, xr, kGridQueryA, column, kGridQueryB, marks) != 0) {
      rc = ERR_SIM_KERNEL;
      break;
    }
    for (int32_t j = 0; j < ny; ++j) {
      const int64_t k = GbuffIndex(gb, i, j);
      gb->heights[k] = column[j];
      low = std::min(low, static_cast<double>(column[j]));
      high = std::max(high, static_cast<double>(column[j]));
      // Replaces the visit bits by the kernel mark and leaves the cell's other flags as they were.
      if (marks[j] != 0) gb->cellFlags[k] = (gb->cellFlags[k] & ~GBUFF_CELL_VISITS) | kSimGridKernelMark;
    }
  }
  MwDeallocate(column);
  MwDeallocate(marks);
  if (rc != ERR_OK) {
    if (gb != nullptr) GbuffFree(&gb);
    return ErrorFail(rc, kSrc);
  }
  // Taken from the sampled heights before the rim is lowered, so the floor value written below
  // does not count towards the minimum.
  gb->zMin = low;
  gb->zMax = high;
  const float f1 = static_cast<float>(b[4] - kSimGridFloor1);
  gb->baseHeight = b[4] - kSimGridFloor1;
  gb->floorValue = b[4] - kSimGridFloor2;
  // Walks inward from both ends of every column and then of every row, dropping the outermost cell
  // that stands above the floor, which closes the outline of the stock. Neighbours in j lie 1
  // apart and neighbours in i lie ny apart, so these strides depend on the layout GbuffIndex uses.
  // Cells lowered by the columns equal the floor and are passed over by the rows.
  for (int32_t i = 0; i < nx; ++i) {
    LowerFirstAbove(gb->heights, GbuffIndex(gb, i, 0), 1, ny, f1);
    LowerFirstAbove(gb->heights, GbuffIndex(gb, i, ny - 1), -1, ny, f1);
  }
  for (int32_t j = 0; j < ny; ++j) {
    LowerFirstAbove(gb->heights, GbuffIndex(gb, 0, j), ny, nx, f1);
    LowerFirstAbove(gb->heights, GbuffIndex(gb, nx - 1, j), -static_cast<int64_t>(ny), nx, f1);
  }
  *out = gb;
  return ERR_OK;
}

ErrorKind SimDrawStock(Stock_t* stock) {
  if (stock == nullptr || StateOf(stock->session) == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const MachineToolGlHooks_t* hooks = MachineToolGetGlHooks();
  // Tested before the grid is built, so that a program without a drawing hook does not pay for
  // sampling the stock.
  if (hooks == nullptr || hooks->drawHeightGrid == nullptr) return ERR_OK;
  Gbuff_t* grid = nullptr;
  const ErrorKind rc = SimGridToGbuff(stock, &grid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (grid == nullptr) return ERR_OK;  // an exact session: nothing drawn
  // The grid is freed right after the call, so the hook must not keep the pointer.
  hooks->drawHeightGrid(grid);
  GbuffFree(&grid);
  return ERR_OK;
}

ErrorKind SimStockReady(const Stock_t* stock) {
  // Returns the plain code without ErrorFail, so asking about a stock that is not ready does not
  // report an error.
  return stock != nullptr && StateOf(stock->session) != nullptr ? ERR_OK : ERR_EMPTY;
}

ErrorKind SimSplitVolume(CutSim_t* session, const Vec3_t* direction) {
  MwState_t* s = StateOf(session);
  if (s == nullptr || s->stockPrim == nullptr || s->session == nullptr || direction == nullptr ||
      !FiniteVec(*direction)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (s->stockSessionPrim == nullptr) return ERR_OK;
  int32_t n = 0;
  if (LiViSolidGetNumParts(s->stockSessionPrim, &n) != 0) return ErrorFail(ERR_FAILED, kSrc);
  if (n < 2) return ERR_OK;
  std::vector<MwSessionPrim_t> parts(static_cast<size_t>(n), nullptr);
  int32_t count = 0;
  if (LiViSolidSplit(s->stockSessionPrim, parts.data(), n, &count) != 0 || count < 1) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  parts.resize(static_cast<size_t>(std::min(count, n)));
  std::vector<uint8_t> marked(parts.size(), 0);
  for (size_t k = 0; k < parts.size(); ++k) {
    const MwBody_t body = LiBrBodyQueryCreate(parts[k]);
    for (MwFace_t f = LiBrBodyGetFirstFace(body); f != nullptr; f = LiBrFaceGetNextFace(f)) {
      // Starts at 1 so that a failed query cannot pass the test for 0. A part is marked when one
      // face with cut number 0 has a normal almost perpendicular to the direction. The dot product
      // is not scaled, so the length of the direction affects how strict the limit is.
      int32_t cut = 1;
      double plane[4];
      if (LiViFaceGetCutNumber(f, &cut) == 0 && cut == 0 && LiBrFaceGetPlaneEquation(f, plane) == 0 &&
          std::fabs(plane[0] * direction->x + plane[1] * direction->y + plane[2] * direction->z) < kSimSplitSquare) {
        marked[k] = 1;
      }
    }
    if (body != nullptr) LiBrBodyQueryDestroy(body);
  }
  const bool allMarked = std::all_of(marked.begin(), marked.end(), [](uint8_t m) { return m != 0; });
  // An index no part has, so normally every marked part is removed. When all are marked, the
  // largest is spared to keep some stock: volumes 3, 10 and 1 keep the second. Of equal volumes
  // the first stays.
  size_t keep = parts.size();
  if (allMarked) {
    double largest = -1;
    for (size_t k = 0; k < parts.size(); ++k) {
      double v = 0;
      if (LiViSolidGetVolume(parts[k], &v) == 0 && v > largest) largest = v, keep = k;
    }
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    if (marked[k] != 0 && k != keep) LiSessionRemovePrim(s->session, parts[k]);
  }
  // Comes after the removals, while the parts are still separate primitives that can be dropped
  // one by one.
  LiViSolidUnsplit(s->stockSessionPrim);
  return ERR_OK;
}

ErrorKind SimSliceStock(const Vec3_t* point, const Vec3_t* normal, CutSim_t* session, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The caller's previous list is freed before the other arguments are checked, so it is gone even
  // when the call fails, and the pointer must be null or a valid list on entry.
  TraceFreeList(out);
  MwState_t* s = StateOf(session);
  if (s == nullptr) return ERR_OK;
  if (point == nullptr || normal == nullptr || !FiniteVec(*point) || !FiniteVec(*normal) ||
      (normal->x == 0 && normal->y == 0 && normal->z == 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double p[3] = {point->x, point->y, point->z}, n[3] = {normal->x, normal->y, normal->z};
  const MwSessionPrim_t slice = LiViSolidCreateSlice(s->stockSessionPrim, p, n);
  if (slice == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  ErrorKind rc = ERR_OK;
  TraceListNode_t* list = nullptr;
  const MwBody_t body = LiBrBodyQueryCreate(slice);
  for (MwFace_t f = LiBrBodyGetFirstFace(body); f != nullptr && rc == ERR_OK; f = LiBrFaceGetNextFace(f)) {
    for (MwLoop_t l = LiBrFaceGetFirstLoop(f); l != nullptr && rc == ERR_OK; l = LiBrLoopGetNextLoop(l)) {
      Trace_t* trace = nullptr;
      rc = LoopTrace(l, &trace);
      if (rc == ERR_OK) {
        rc = TraceListAppend(trace, &list);
        // A trace that could not be appended is not yet owned by the list, so it is released here;
        // those already appended go with the list below.
        if (rc != ERR_OK) RingDestroy(&trace);
      }
    }
  }
  if (body != nullptr) LiBrBodyQueryDestroy(body);
  // The slice was created as a primitive of the session and must leave it on success and failure
  // alike, after the body query that reads it has been destroyed.
  LiSessionRemovePrim(s->session, slice);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  *out = list;
  return ERR_OK;
}

ErrorKind SimCompareToProfile(const void* any, double tolerance, const Trace_t* profile, Stock_t* stock) {
  if (stock == nullptr || profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  MwState_t* s = StateOf(stock->session);
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Written as a negated comparison so that NaN is refused together with zero and negative values;
  // infinity needs the second test.
  if (!(tolerance > 0) || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = PlaceDesign(s, [&] { return SimRotatedSolid(any, SIM_SOLID_DESIGN, profile, s); });
  if (rc == ERR_OK) rc = ShowComparison(s, stock->session, tolerance, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimCompareToGeometry(const CvFrame_t* frame, double tolerance, const Geom_t* geometry, Stock_t* stock) {
  if (stock == nullptr || geometry == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  MwState_t* s = StateOf(stock->session);
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!(tolerance > 0) || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = PlaceDesign(s, [&] { return SimMeshSolid(frame, SIM_SOLID_DESIGN, geometry, s); });
  // The false makes a grid session receive the setting on the session itself, where the profile
  // comparison sets it for the whole kernel.
  if (rc == ERR_OK) rc = ShowComparison(s, stock->session, tolerance, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Points to the shared array, not a copy: the four values are zero until the first comparison and
// change with the next one.
const double* SimComparisonLimits() { return gCompareLimits; }

void SimClearComparison(CutSim_t* session) {
  MwState_t* s = StateOf(session);
  if (s == nullptr) return;
  // The placed instance leaves the session before the primitive it was made from is destroyed.
  // Both pointers are then cleared, so a repeated call does nothing and the next comparison builds
  // its design anew.
  if (s->compareSessionPrim != nullptr && s->session != nullptr) LiSessionRemovePrim(s->session, s->compareSessionPrim);
  s->compareSessionPrim = nullptr;
  if (s->comparePrim != nullptr) MwPrimitiveDestroy(s->comparePrim);
  s->comparePrim = nullptr;
}

void SimClearComparisonSolid(CutSim_t* session) { SimClearComparison(session); }
