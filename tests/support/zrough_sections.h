// The CL document of a Z-level roughing engine read as a machinist reads
// it: the moves cut into the sections that follow each ZLEVEL marker (arcs
// walked in steps of at most 5 degrees), and the levels' region traces as
// Clipper paths. Knows nothing of the engines beyond the records they
// write.
#pragma once

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/bslist.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "regions/TAH.h"
#include "tests/support/clipper_util.h"
#include "trace/trace.h"

namespace zrough {

// The marker the engines write in front of every region's passes.
constexpr int32_t kZLevelMarker = 201;

// A ring of levels, highest first, freed with its contents.
struct Levels {
  TahLevel_t* list = nullptr;
  explicit Levels(const std::vector<double>& zs) {
    for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &list);
  }
  ~Levels() { TahFreeLevels(&list); }
  Levels(const Levels&) = delete;
  Levels& operator=(const Levels&) = delete;
  std::vector<TahLevel_t*> All() const {
    std::vector<TahLevel_t*> out;
    TahLevel_t* l = list;
    do {
      out.push_back(l);
      l = TahLevelNext(l);
    } while (l != list);
    return out;
  }
};

// The moves after one ZLEVEL marker (moves before the first marker land in
// a section of their own, which a judge counts as a fault).
struct Section {
  std::vector<Vec3_t> moves;
  int otherRecords = 0;
};

// Called by its full name below: a unit of test files may also see the
// global Records of tests/support/cls_records.h, which the document's type
// would bring in beside this one.
inline std::vector<const CLSToolOp_t*> Records(const ClsDocument_t* doc) {
  std::vector<const CLSToolOp_t*> records;
  if (const CLSToolOp_t* r = doc->records; r != nullptr) {
    do {
      records.push_back(r);
      r = ClsNext(r);
    } while (r != doc->records);
  }
  return records;
}

inline int RecordCount(const ClsDocument_t* doc) { return static_cast<int>(zrough::Records(doc).size()); }

inline std::vector<Section> Sections(const ClsDocument_t* doc, int* arcs) {
  std::vector<Section> out;
  *arcs = 0;
  const ClsCircle_t* circle = nullptr;
  for (const CLSToolOp_t* r : zrough::Records(doc)) {
    if (r->type == CLS_REC_MARKER && r->marker == kZLevelMarker) {
      out.emplace_back();
      continue;
    }
    if (out.empty()) out.emplace_back();
    if (ClsIsLinearType(r->type) != 0) {
      const Vec3_t e = *ClsMovePoint(r);
      std::vector<Vec3_t>& moves = out.back().moves;
      if (circle != nullptr && !moves.empty()) {
        // The arc from the last point to this one about the circle's centre,
        // counter-clockwise for an axis up, in steps of at most 5 degrees.
        const Vec3_t s = moves.back();
        const double a0 = std::atan2(s.y - circle->centre.y, s.x - circle->centre.x);
        double sweep = std::atan2(e.y - circle->centre.y, e.x - circle->centre.x) - a0;
        const bool ccw = circle->axis.z > 0;
        if (ccw && sweep <= 1e-12) sweep += 2 * M_PI;
        if (!ccw && sweep >= -1e-12) sweep -= 2 * M_PI;
        const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 36))));
        for (int k = 1; k < n; ++k) {
          const double a = a0 + sweep * k / n;
          moves.push_back({circle->centre.x + circle->radius * std::cos(a),
                           circle->centre.y + circle->radius * std::sin(a), s.z + (e.z - s.z) * k / n});
        }
        ++*arcs;
      }
      circle = nullptr;
      moves.push_back(e);
    } else {
      if (r->type == CLS_REC_CIRCLE) circle = static_cast<const ClsCircle_t*>(r->payload);
      ++out.back().otherRecords;
    }
  }
  return out;
}

// The level's traces as Clipper paths (even-odd, as the region builders
// mean them).
inline ClipperLib::Paths LevelPaths(const TahLevel_t* level) {
  ClipperLib::Paths paths;
  const TraceListNode_t* n = level->traces;
  if (n == nullptr) return paths;
  do {
    paths.push_back(ClipperPathOf(0.0005, n->trace));
    n = TraceListNext(n);
  } while (n != level->traces);
  ClipperLib::Paths out;
  ClipperLib::Clipper c;
  c.AddPaths(paths, ClipperLib::ptSubject, true);
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return out;
}

// Moves that descend onto a level at a slant (not a plunge from the
// clearance): the ramps in front of the passes.
inline int SlantedDescents(const ClsDocument_t* doc, double clearanceZ) {
  int arcs = 0, n = 0;
  for (const Section& s : Sections(doc, &arcs))
    for (size_t k = 1; k < s.moves.size(); ++k) {
      const Vec3_t& a = s.moves[k - 1];
      const Vec3_t& b = s.moves[k];
      if (b.z < a.z - 1e-9 && a.z < clearanceZ - 1e-6 && std::hypot(b.x - a.x, b.y - a.y) > 1e-6) ++n;
    }
  return n;
}

// A monitor that answers cancel from its n-th query on.
class CancelAt : public CProgressMonitor {
 public:
  explicit CancelAt(int n) : left_(n) {}
  int IsCancelled() override { return left_-- <= 0 ? 1 : 0; }

 private:
  int left_;
};

inline int OuterCount(const ClipperLib::Paths& paths) {
  int n = 0;
  for (const auto& p : paths) n += ClipperLib::Orientation(p) ? 1 : 0;
  return n;
}

}  // namespace zrough
