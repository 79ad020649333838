/*
 * Builds, measures, moves and frees the stock that the operations cut. StockCreate picks a builder
 * by type, fills the record and gives it a temp-file record; StockBuildZmap later samples the
 * geometry, or the part grown by an offset, into a height grid that it hands to the caller. The
 * moving functions then have to keep geometry, box, profile, Z-map and session in step. Two stamps
 * tie things together: the stock's own is renewed by builds and by the session-aware move, while a
 * saved state file counts as current only while its stamp matches the session's. Failing steps
 * pass an error code down to one cleanup point, and results are written to the out parameters only
 * on success in the builders.
 */
#include "simulation/Stock.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/mopid.h"
#include "base/tol.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffBuild.h"
#include "buffers/GbuffToolBuild.h"
#include "mesh/MeshMeasure.h"
#include "simulation/CutSim.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "surface/GeomOutput.h"
#include "trace/traceChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceRegions.h"
#include "trace/traceTransform.h"
#include "trace/tracenest.h"
#include "turning/TurnProfile.h"

namespace {

constexpr const char* kSrc = "src/Stock";

// Build tolerance of the offset Z-map, by unit.
constexpr double kOffsetTolMetric = 0.03;
// This is 0.0254 mm, a little finer than the metric value: the two are separate settings picked by
// the metric flag, not conversions of each other.
constexpr double kOffsetTolInch = 0.001;
// The smallest cell the environment variable may ask for.
constexpr double kVariableMinCell = 1e-6;
// Closeness of chained ends and of the extrusion normal to a unit axis.
constexpr double kExtrudeTol = 1e-6;
// Step profile: steps at or below this are no steps.
constexpr double kStepMin = 1e-6;
// The cell counts the automatic rule aims for along the longer XY side.
constexpr double kMinCellsAlong = 250;
constexpr double kMaxCellsAlong = 750;

void DeleteFile(const StockTempFile_t* file) {
  if (file->path[0] != u'\0') FileRemove(file->path);
}

double ChordTolerance() {
  double t = 0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

bool FiniteBoxCorners(const Box_t* b) {
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(b->min[a]) || !std::isfinite(b->max[a])) return false;
  }
  return true;
}

// The cap the environment variable sets: its absolute value, or 0 when it
// is unset, empty, unreadable as a whole, zero or not finite.
double VariableCellCap() {
  const char* text = std::getenv(kStockResolutionVariable);
  if (text == nullptr || text[0] == '\0') return 0;
  const char* end = text + std::strlen(text);
  double value = 0;
  // from_chars ignores the locale and accepts neither leading blanks nor a plus sign. A text such
  // as "0,1" stops at the comma, so r.ptr differs from end and no cap applies, while "-0.2" is
  // read whole and gives 0.2.
  const auto r = std::from_chars(text, end, value);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value) || value == 0) return 0;
  return std::fabs(value);
}

// Node count along one side as the height-buffer set-up makes it, in double
// so that no size overflows.
double NodesAlong(double extent, double step) { return std::floor(extent / step) + 1; }

// Refuses a grid before it is allocated. The comparisons are negated so that a NaN fails them too.
// For an area of 1000 by 1000, a step of 0.125 needs 8001 * 8001 = 64,016,001 nodes and passes the
// limit of 67,108,864; a step of 0.1 needs about 100 million and gives ERR_NO_MEMORY.
ErrorKind CheckCellCount(double extentX, double extentY, double step) {
  if (!(std::fabs(extentX) < DBL_MAX) || !(std::fabs(extentY) < DBL_MAX)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double n = NodesAlong(std::fabs(extentX), step) * NodesAlong(std::fabs(extentY), step);
  if (!(n <= static_cast<double>(kZmapMaxCells))) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

// Transforms a geometry into a frame for the life of the object and back.
struct FrameScope {
  Geom_t* geom;
  const CvFrame_t* frame;
  // With a null frame geom is stored as null, which turns both the constructor and the destructor
  // into no-ops. Otherwise the geometry is changed in place, so until the scope ends everybody who
  // holds it sees it in the frame.
  FrameScope(Geom_t* g, const CvFrame_t* f) : geom(f != nullptr ? g : nullptr), frame(f) {
    if (geom != nullptr) GeomTransformFrame(0, geom, frame);
  }
  // Runs on early returns as well, which is how StockBuildZmap gets the geometry back into its own
  // frame on every error path.
  ~FrameScope() {
    if (geom != nullptr) GeomTransformFrame(1, geom, frame);
  }
  // A copy would transform the geometry back a second time.
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

// The plane normal of the first trace with an end tangent and a plane
// normal, else (t, t, t) for the chord tolerance t.
Vec3_t CurvesNormal(const TraceListNode_t* list) {
  const TraceListNode_t* node = list;
  if (node != nullptr) {
    // The list is circular: the walk ends on returning to the first node, not at a null link.
    do {
      Vec3_t p{}, tangent{}, normal{};
      int32_t planar = 0;
      if (node->trace != nullptr && TraceEndTangent(0, node->trace, &p, &tangent) == ERR_OK &&
          (tangent.x != 0 || tangent.y != 0 || tangent.z != 0) &&
          TracePlaneNormal(kExtrudeTol, node->trace, &planar, &normal) == ERR_OK && planar != 0) {
        return normal;
      }
      node = TraceListNext(node);
    } while (node != list);
  }
  // With no planar curve found, the caller still gets a vector to test. StockBuildExtrusion wants
  // z within kExtrudeTol of 1, so with a chord tolerance well below 1 this fallback ends there as
  // ERR_FAILED.
  const double t = ChordTolerance();
  return Vec3_t{t, t, t};
}

}  // namespace

ErrorKind StockTempFileCreate(StockTempFile_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = static_cast<StockTempFile_t*>(std::calloc(1, sizeof(StockTempFile_t)));
  return *out == nullptr ? ErrorFail(ERR_NO_MEMORY, kSrc) : ERR_OK;
}

// The file goes with the record even when no owner is set; only the path decides. A path must
// therefore name a file that this record may delete.
void StockTempFileFree(StockTempFile_t** file) {
  if (file == nullptr || *file == nullptr) return;
  DeleteFile(*file);
  std::free(*file);
  *file = nullptr;
}

int32_t StockTempFileExists(const StockTempFile_t* file) {
  if (file == nullptr || file->owner == nullptr || file->path[0] == u'\0') return 0;
  return FileExists(file->path) != 0 ? 1 : 0;
}

// Keeping the path lets the same name be used for the next save. With the owner gone,
// StockTempFileExists answers 0 and StockTempFileIsStale answers 1, whatever lies at that path.
void StockTempFileClear(StockTempFile_t* file) {
  if (file == nullptr) return;
  if (file->path[0] != u'\0' && FileExists(file->path) != 0) DeleteFile(file);
  file->owner = nullptr;
  file->stamp = 0;
}

ErrorKind StockGetBox(const CvFrame_t* frame, const Box_t* partBox, const Stock_t* stock, Box_t* out) {
  if (stock == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Set before the geometry is looked at, so a missing geometry leaves an empty box in out and not
  // the caller's old values.
  BoxInitEmpty(out);
  if (stock->type != kStockTypeOffset) {
    if (stock->geometry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    const ErrorKind rc = GeomBoxInFrame(frame, stock->geometry, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  // A given part box is taken as it stands; the frame is applied only to geometry.
  if (partBox != nullptr) {
    *out = *partBox;
  } else if (stock->geometry != nullptr) {
    const ErrorKind rc = GeomBoxInFrame(frame, stock->geometry, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    return ERR_OK;
  }
  // Here the lower Z side moves too, unlike in the box that StockCreate stores. For a part from z
  // 0 to 20 and an offset of 3 this gives -3 to 23, the stored box 0 to 23.
  for (int a = 0; a < 3; ++a) {
    out->min[a] -= stock->offset;
    out->max[a] += stock->offset;
  }
  return ERR_OK;
}

int32_t StockIsValid(const Stock_t* stock) { return stock == nullptr ? 0 : stock->valid; }

int32_t StockTypeIsTurning(int32_t type) { return type >= 9 && type <= 12 ? 1 : 0; }

// ---- Life cycle ---------------------------------------------------------------

ErrorKind StockCreate(int32_t metric, int32_t type, const Box_t* box, const Vec3_t* margins, const double* offset,
                      Geom_t* geometry, TraceListNode_t* curves, const double zPair[2], const char16_t* name,
                      Stock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Zero-filling matters: every pointer starts null and ownsZmap 0, so StockFree can take the
  // record apart after a failure at any later step.
  Stock_t* stock = static_cast<Stock_t*>(std::calloc(1, sizeof(Stock_t)));
  if (stock == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (name != nullptr) {
    int i = 0;
    for (; i < kStockNameCapacity - 1 && name[i] != u'\0'; ++i) stock->name[i] = name[i];
    stock->name[i] = u'\0';
  }
  stock->type = type;
  stock->metric = metric;
  ErrorKind rc = ERR_OK;
  switch (type) {
    case 1:
    case 2:
    case 3:
      if (box == nullptr || margins == nullptr) {
        rc = ERR_BAD_ARG;
        break;
      }
      rc = GeomCreateStockBox(box, margins, &stock->geometry);
      if (rc != ERR_OK) break;
      // Type 1 keeps the bare box with its margins beside it, so stock->box is not the outer size
      // of that stock. Types 2 and 3 keep the grown box and leave margins at zero.
      if (type == kStockTypeBox) {
        stock->box = *box;
        stock->margins = *margins;
      } else {
        stock->box = *box;
        BoxGrow(&stock->box, margins);
        // Puts the floor back to that of the given box, so the margins never move the stored
        // bottom.
        stock->box.min[2] = box->min[2];
      }
      break;
    case kStockTypeOffset:
      if (box == nullptr || offset == nullptr || !std::isfinite(*offset) || !FiniteBoxCorners(box)) {
        rc = ERR_BAD_ARG;
        break;
      }
      // No geometry is built for this type; StockBuildZmap needs the part geometry for it. The box
      // grows on five sides and the bottom stays at the part's own minimum Z.
      stock->offset = *offset;
      stock->box = *box;
      stock->box.min[0] -= *offset;
      stock->box.min[1] -= *offset;
      stock->box.max[0] += *offset;
      stock->box.max[1] += *offset;
      stock->box.max[2] += *offset;
      break;
    case 5:
    case 7:
    case 8:
      // Only the box is read here. Ownership is taken after the last step that can fail.
      if (geometry == nullptr) {
        rc = ERR_BAD_ARG;
        break;
      }
      stock->box = geometry->box;
      break;
    case kStockTypeExtrusion:
      if (curves == nullptr || zPair == nullptr) {
        rc = curves == nullptr ? ERR_EMPTY : ERR_BAD_ARG;
        break;
      }
      // The builder writes stock->geometry only on success, so the box may be read only after the
      // check of rc.
      rc = StockBuildExtrusion(zPair, curves, &stock->geometry);
      if (rc != ERR_OK) break;
      stock->box = stock->geometry->box;
      stock->extrusionZ[0] = zPair[0];
      stock->extrusionZ[1] = zPair[1];
      break;
    case 9:
    case 10:
    case 11:
    case 12:
      if (curves == nullptr) {
        rc = ERR_EMPTY;
        break;
      }
      rc = StockBuildTurningGeometry(curves, &stock->profile, &stock->geometry);
      if (rc == ERR_OK) stock->box = stock->geometry->box;
      break;
    // Other type numbers are no error: the stock is created without geometry and with a zero box.
    default:
      break;
  }
  if (rc == ERR_OK) rc = StockTempFileCreate(&stock->tempFile);
  if (rc != ERR_OK) {
    StockFree(&stock);
    return ErrorFail(rc, kSrc);
  }
  // The given geometry becomes the stock's only now, so that a failure
  // leaves it with the caller.
  if (type == 5 || type == 7 || type == 8) stock->geometry = geometry;
  stock->valid = 1;
  stock->stamp = MopNextId();
  *out = stock;
  return ERR_OK;
}

// The Z-map is freed only when ownsZmap is set, since it may belong to someone else, and
// currentTempFile is not touched because the stock merely points to it. Freeing the own temp-file
// record also deletes the file it names.
void StockFree(Stock_t** stock) {
  if (stock == nullptr || *stock == nullptr) return;
  Stock_t* s = *stock;
  GeomFree(&s->geometry);
  CutSimFree(&s->session);
  if (s->ownsZmap != 0) GbuffFree(&s->zmap);
  s->zmap = nullptr;
  RingDestroy(&s->profile);
  StockTempFileFree(&s->tempFile);
  std::free(s);
  *stock = nullptr;
}

// The first argument serves only as a switch: null means do nothing. Whether the file was really
// removed is not reported.
ErrorKind StockDeleteFile(const void* any, const char16_t* path) {
  if (any != nullptr && path != nullptr && path[0] != u'\0') FileRemove(path);
  return ERR_OK;
}

int32_t StockTempFileIsStale(const StockTempFile_t* file) {
  // Must come first: it also guarantees that file and file->owner are not null for the lines
  // below.
  if (StockTempFileExists(file) == 0) return 1;
  const CutSim_t* session = file->owner->session;
  if (session == nullptr || file->stamp != session->stamp) return 1;
  return 0;
}

// ---- Z-map --------------------------------------------------------------------

void StockZmapResolution(int32_t metric, int32_t quality, const Box_t* box, double* out) {
  if (out == nullptr) return;
  *out = 0;
  if (box == nullptr) return;
  const double dx = std::fabs(box->max[0] - box->min[0]);
  const double dy = std::fabs(box->max[1] - box->min[1]);
  const double s = dx > dy ? dx : dy;
  // The bounds in the table are inches; this factor turns them into millimetres for a metric
  // stock.
  const double u = metric != 0 ? 25.4 : 1.0;
  struct Row {
    double bound, metricSize, inchSize;
  };
  static constexpr Row kRows[] = {
      {1.0, 0.127, 0.005}, {2.5, 0.254, 0.01}, {10.0, 0.381, 0.015}, {20.0, 0.635, 0.025}};
  double size = metric != 0 ? 1.27 : 0.05;
  // The first bound above the size wins, so the rows must stay in ascending order. Anything from
  // 20 inches up keeps the default set above.
  for (const Row& row : kRows) {
    if (s < row.bound * u) {
      size = metric != 0 ? row.metricSize : row.inchSize;
      break;
    }
  }
  // Quality 3 leaves the table size as it is, lower values make the cells coarser and higher ones
  // finer, with the number held between 1 and 10.
  const int32_t q = quality < 2 ? 1 : (quality > 10 ? 10 : quality);
  size /= q / 3.0;
  // Metric example with a longer side of 100: the table gives 0.381. Quality 3 keeps it, at about
  // 262 cells. Quality 1 makes it 1.143, only 87 cells, so it becomes 100 / 250 = 0.4. Quality 10
  // makes it 0.1143, about 875 cells, so it becomes 100 / 750 = 0.133. A box with no XY extent
  // gives 0.
  if (s / size < kMinCellsAlong) size = s / kMinCellsAlong;
  if (s / size > kMaxCellsAlong) size = s / kMaxCellsAlong;
  *out = size;
}

ErrorKind StockBuildZmap(const CvFrame_t* frame, int32_t metric, bool fixedResolution, int32_t quality,
                         double resolution, Geom_t* partGeometry, Stock_t* stock, Gbuff_t** out) {
  if (stock == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The settings are stored before anything is checked, so they stay changed when the build fails.
  stock->resolution = resolution;
  stock->quality = quality;
  stock->fixedResolution = fixedResolution ? 1 : 0;
  Gbuff_t* zmap = nullptr;
  if (stock->type == kStockTypeOffset) {
    if (!std::isfinite(stock->offset) || stock->offset == 0 || partGeometry == nullptr) {
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    FrameScope scope(partGeometry, frame);
    double step = resolution;
    // The automatic size comes from the stored, already grown box, not from the part geometry in
    // the frame.
    if (!fixedResolution) StockZmapResolution(metric, quality, &stock->box, &step);
    if (!(step > kGbuffMinStep) || !std::isfinite(step)) return ErrorFail(ERR_BAD_ARG, kSrc);
    const Box_t& p = partGeometry->box;
    // Room for the offset plus ten cells on both sides, so the count is checked against a larger
    // area than the part's. An offset of 2 with a step of 0.5 adds 2 * (2 + 5) = 14 to each
    // extent. The absolute value keeps a negative offset from shrinking it.
    const double grow = 2 * (std::fabs(stock->offset) + 10 * step);
    ErrorKind rc = CheckCellCount(p.max[0] - p.min[0] + grow, p.max[1] - p.min[1] + grow, step);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = GbuffCreateOffsetStock(partGeometry, stock->offset, metric != 0 ? kOffsetTolMetric : kOffsetTolInch,
                                step, &zmap);
    if (rc == ERR_OK) rc = GbuffAllocFlags(zmap);
    if (rc != ERR_OK) {
      GbuffFree(&zmap);
      return ErrorFail(rc, kSrc);
    }
  } else {
    if (stock->geometry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    FrameScope scope(stock->geometry, frame);
    // A reference into the geometry, so it shows the box in the frame as long as the scope above
    // is open. The cell size, the count and the grid all rest on it.
    const Box_t& g = stock->geometry->box;
    double step = resolution;
    if (!fixedResolution) StockZmapResolution(metric, quality, &g, &step);
    // The cap also applies to a fixed resolution. It can only refine: with a step of 0.4 a cap of
    // 0.1 gives 0.1, while a cap of 1 leaves 0.4. The lower limit on the next lines is applied
    // only when a cap is set.
    const double cap = VariableCellCap();
    if (cap > 0) {
      if (step >= cap) step = cap;
      if (step < kVariableMinCell) step = kVariableMinCell;
    }
    // Written as a negation so that a NaN step is refused as well.
    if (!(step > kGbuffMinStep) || !std::isfinite(step)) return ErrorFail(ERR_BAD_ARG, kSrc);
    ErrorKind rc = CheckCellCount(g.max[0] - g.min[0], g.max[1] - g.min[1], step);
    if (rc == ERR_OK) rc = GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, stock->geometry, step, &g, &zmap);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = zmap;
  // Both scopes have closed by now, so the geometry is back in its own frame. The map belongs to
  // the caller; stock->zmap and ownsZmap are not set here.
  stock->valid = 1;
  stock->stamp = MopNextId();
  return ERR_OK;
}

// ---- Queries and moves ------------------------------------------------------------

ErrorKind StockCurrentBox(const Stock_t* stock, Box_t* out) {
  // A null argument is not an error, and out is left as it was then, as it is when there is
  // neither a valid geometry nor a session. Callers should set the box beforehand.
  if (stock == nullptr || out == nullptr) return ERR_OK;
  if (stock->valid != 0 && stock->geometry != nullptr) {
    *out = stock->geometry->box;
  } else if (stock->session != nullptr) {
    CutSimGetBox(stock->session, out);
  }
  return ERR_OK;
}

ErrorKind StockMaxRadiusAboutLine(Stock_t* stock, const Vec3_t* point, const Vec3_t* direction, double partValue,
                                  double* out) {
  if (out == nullptr || stock == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = 0;
  // The line plays no part for this type: partValue must already be the part's own radius about
  // it. A part value of 40 with an offset of 2 gives 42.
  if (stock->type == kStockTypeOffset) {
    *out = partValue + stock->offset;
    return ERR_OK;
  }
  if (stock->geometry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  GeomMaxDistanceFromLine(stock->geometry, point, direction, out);
  return ERR_OK;
}

void StockExtentAlongLine(const Stock_t* stock, const Vec3_t* point, const Vec3_t* direction, double* maxDistance,
                          double* minAlong, double* maxAlong) {
  if (maxDistance == nullptr || minAlong == nullptr || maxAlong == nullptr) return;
  *minAlong = DBL_MAX;
  *maxAlong = -DBL_MAX;
  // An early return leaves the range inverted (minimum above maximum), which tells the caller that
  // nothing was measured. maxDistance is not reset in this function, so the caller has to give it
  // a starting value.
  if (stock == nullptr || stock->geometry == nullptr || point == nullptr || direction == nullptr) return;
  const RingNode_t* first = RingFirstNode(stock->geometry->meshes);
  if (first == nullptr) return;
  const RingNode_t* node = first;
  do {
    Mesh_t* mesh = nullptr;
    // The ring node's payload holds the bytes of a mesh pointer, not the mesh itself; copying them
    // out avoids assuming the payload's alignment or type.
    std::memcpy(&mesh, node->payload, sizeof mesh);
    if (mesh != nullptr) MeshExtentAlongLine(mesh, point, direction, maxDistance, minAlong, maxAlong);
    node = RingNodeNext(node);
  } while (node != first);
}

namespace {

// The part common to both translations. The box is shifted by itself and not read again from the
// geometry, because for some types, such as type 1 with its bare box, the two differ. Z-map,
// session and stamp are left to the callers.
void MoveRecord(Stock_t* stock, const Vec3_t* v) {
  if (stock->geometry != nullptr) GeomTranslate(stock->geometry, v);
  if (stock->profile != nullptr) TraceTranslate(stock->profile, v);
  const double d[3] = {v->x, v->y, v->z};
  for (int a = 0; a < 3; ++a) {
    stock->box.min[a] += d[a];
    stock->box.max[a] += d[a];
  }
}

}  // namespace

// Leaves the session's cut stock where it is, and moves the Z-map whether or not the stock owns
// it. StockTranslateWithSession is the variant for a stock with a running session.
void StockTranslate(Stock_t* stock, const Vec3_t* v) {
  if (stock == nullptr || v == nullptr) return;
  MoveRecord(stock, v);
  if (stock->zmap != nullptr) GbuffTranslate(stock->zmap, v);
}

ErrorKind StockTranslateWithSession(Stock_t* stock, const Vec3_t* v) {
  if (stock == nullptr || v == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MoveRecord(stock, v);
  if (stock->session != nullptr) {
    Vec3_t local{};
    FrameToLocal(v, &stock->session->frame, &local);
    const ErrorKind rc = CutSimTranslate(nullptr, stock, &local);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (stock->ownsZmap != 0 && stock->zmap != nullptr) GbuffTranslate(stock->zmap, v);
  }
  stock->stamp = MopNextId();
  return ERR_OK;
}

void StockTransform(int32_t toWorld, Stock_t* stock, const CvFrame_t* frame) {
  if (stock == nullptr || frame == nullptr) return;
  if (stock->geometry != nullptr) {
    GeomTransformFrame(toWorld, stock->geometry, frame);
    // A rotation can change the extents, so the box is read again and not moved along. This also
    // replaces a stored box that differed from the geometry's, as with type 1. Z-map and session
    // are not transformed here.
    stock->box = stock->geometry->box;
  }
  if (stock->profile != nullptr) TraceTransform(toWorld != 0 ? 1 : 0, frame, stock->profile);
}

// ---- Builders -------------------------------------------------------------------

ErrorKind StockBuildTurningGeometry(TraceListNode_t* profiles, Trace_t** profile, Geom_t** geometry) {
  if (profiles == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (profile == nullptr || geometry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TraceListCount(profiles) > 1) return ErrorFail(kStockErrManyProfiles, kSrc);
  if (profiles->trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double tolerance = 0.0;
  TolGet(TOL_SLOT_CHORD, &tolerance);
  Trace_t* copy = nullptr;
  // The clipping and closing below change the trace in place, so they work on a copy and the
  // caller's profile stays as it was. Each step runs only while rc is still ERR_OK, which leaves
  // one cleanup at the end for all failures.
  ErrorKind rc = TraceCopy(profiles->trace, &copy);
  int32_t planar = 0;
  Vec3_t normal{};
  if (rc == ERR_OK) rc = TracePlaneNormal(tolerance, copy, &planar, &normal);
  if (rc == ERR_OK && planar == 0) rc = ERR_NOT_ORTHOGONAL;
  // One piece in the positive quadrant of the turning plane, closed down
  // the face to the axis: the outline a full turn about X sweeps into the
  // solid bar.
  if (rc == ERR_OK) rc = TurnClipProfile(&copy);
  if (rc == ERR_OK) rc = TurnCloseProfile(1, 0, &copy);
  TraceListNode_t* node = nullptr;
  if (rc == ERR_OK) rc = TraceListNodeCreate(copy, &node);
  Geom_t* solid = nullptr;
  if (rc == ERR_OK) {
    const Vec3_t origin{0, 0, 0}, axis{1, 0, 0};
    rc = GeomCreateRevolved(tolerance, node, &origin, &axis, &solid);
    // Without this, freeing the list would free the trace that is handed out as the stock's
    // profile, or destroyed below on failure.
    node->trace = nullptr;  // the copy stays ours
  }
  TraceFreeList(&node);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    GeomFree(&solid);
    return ErrorFail(rc, kSrc);
  }
  *profile = copy;
  *geometry = solid;
  return ERR_OK;
}

// Works on a chained copy of the curves: checks that they lie flat, puts them all at z1, turns
// them into closed regions and polylines, sorts outlines and holes into a nest, then extrudes
// region by region to z0 and merges the solids into one geometry. With zPair {0, 25} the outlines
// are laid at 25 and the other end is at 0.
ErrorKind StockBuildExtrusion(const double zPair[2], TraceListNode_t* curves, Geom_t** out) {
  if (zPair == nullptr || curves == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double z0 = zPair[0], z1 = zPair[1];
  if (!std::isfinite(z0) || !std::isfinite(z1) || !(std::fabs(z1 - z0) > kTolZero)) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  TraceListOwner chained;
  ErrorKind rc = TraceListCopy(curves, &chained.list);
  if (rc == ERR_OK) rc = TraceListChain(kExtrudeTol, &chained.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t n = CurvesNormal(chained.list);
  // The direction in which a curve runs decides the sign of its normal, so (0, 0, -1) is turned
  // into (0, 0, 1) and accepted. A normal such as (-1, 0, 0) still has z = 0 and fails the next
  // test.
  if (std::fabs(n.x + 1) <= kExtrudeTol || std::fabs(n.y + 1) <= kExtrudeTol || std::fabs(n.z + 1) <= kExtrudeTol) {
    n.z = -n.z;
  }
  if (!(std::fabs(n.z - 1) <= kExtrudeTol)) return ErrorFail(ERR_FAILED, kSrc);

  const double tol = ChordTolerance();
  const TraceListNode_t* node = chained.list;
  // Brings curves drawn at different heights into one plane before regions are formed from them.
  do {
    if (node->trace != nullptr) TraceSetZ(z1, node->trace);
    node = TraceListNext(node);
  } while (node != chained.list);
  TraceListOwner regions, polylines;
  rc = TraceListMakeRegions(0, tol, chained.list, &regions.list);
  if (rc == ERR_OK) rc = TraceListToPolyline(tol, regions.list, &polylines.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (polylines.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);  // no closed region
  // The nest borrows the polylines' traces; the list frees them at the end.
  TraceNestNode_t* nest = nullptr;
  rc = TraceNestFromList(polylines.list, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
  Geom_t* result = nullptr;
  if (rc == ERR_OK) rc = GeomCreate(TolIsMetric(), GEOM_SRC_BUILT, &result);
  while (rc == ERR_OK && nest != nullptr) {
    TraceNestNode_t* region = nullptr;
    rc = BsListPopFirstTyped(&nest, &region);
    if (rc != ERR_OK) break;
    Box_t box;
    BoxInitEmpty(&box);
    Geom_t* part = nullptr;
    rc = TraceNestBox(region, &box);
    if (rc == ERR_OK) rc = GeomCreateExtrudedRegion(z0, tol, &region, &box, &part, 1);
    if (rc == ERR_OK) rc = GeomAbsorb(&part, &result);
    // Both handles are passed to their free function on every pass, so a step that fails halfway
    // leaves neither the part nor the region behind.
    GeomFree(&part);
    TraceNestFree(&region);
  }
  // After a failure this frees the regions not yet popped; after success the nest is already null.
  // It has to happen before the function returns, while the polylines whose traces the nest
  // borrows still exist.
  TraceNestFree(&nest);
  if (rc != ERR_OK) {
    GeomFree(&result);
    return ErrorFail(rc, kSrc);
  }
  *out = result;
  return ERR_OK;
}

ErrorKind StockBuildStepProfile(const Vec3_t* origin, const Vec3_t* u, const Vec3_t* v, double stepU, double stepV,
                                double lengthU, double lengthV, Trace_t** out) {
  if (origin == nullptr || u == nullptr || v == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A step longer than its side is dropped to 0; one equal to it is kept.
  double s = stepU > lengthU ? 0 : stepU;
  double t = stepV > lengthV ? 0 : stepV;
  auto at = [&](double a, double b) {
    // u and v are used as given, so steps and lengths are true distances only when both are unit
    // vectors.
    return Vec3_t{origin->x + a * u->x + b * v->x, origin->y + a * u->y + b * v->y, origin->z + a * u->z + b * v->z};
  };
  Vec3_t points[6];
  int count = 0;
  // The notch at the origin needs both steps. With lengths 10 and 6 and steps 3 and 2 the points
  // are (3,0), (3,2), (10,2), (10,6), (0,6), (0,0); the trace then starts at (0,0) and ends at
  // (3,0). With both steps 0 only the four corners of the rectangle remain.
  if (s > kStepMin && t > kStepMin) {
    points[count++] = at(s, 0);
    points[count++] = at(s, t);
  }
  points[count++] = at(lengthU, t);
  points[count++] = at(lengthU, lengthV);
  points[count++] = at(0, lengthV);
  points[count++] = at(0, 0);
  // Holds the partial trace, so that the early return in the loop frees it; Release hands it to
  // the caller once all points are in.
  TraceOwner trace;
  // The trace is built in reverse so that it ends in the specified order
  // reversed: the last point first.
  for (int i = count - 1; i >= 0; --i) {
    const ErrorKind rc = TraceAddPoint(&points[i], &trace.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = trace.Release();
  return ERR_OK;
}
