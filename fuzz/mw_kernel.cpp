// The kernel interface (cutsim/MwKernel.h) driven by call sequences read
// from the input: each op byte picks a call, the bytes after it its
// arguments, handles drawn from a small pool that also holds null, freed and
// wrong-kind handles. No call may crash or leak: a freed handle stays
// refused, and after the sequence the kernel's terminate leaves no live
// handle. Sizes are kept small (blocks of a few millimetres, a few cells)
// so that an input runs in milliseconds. Every input makes and frees its
// stocks anew: AddressSanitizer's quarantine is the small one
// (support/FuzzSmallQuarantine.h).
//
// libFuzzer: -max_len=512
// Libraries: qlw_cutsim
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cutsim/MwKernel.h"

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzSmallQuarantine.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A coordinate in [-2, 6] in steps of 1/32, or now and then a value no
  // call may take.
  double coord() {
    const uint8_t b = byte();
    if (b == 255) return std::numeric_limits<double>::quiet_NaN();
    if (b == 254) return 1e300;
    return -2 + b / 32.0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr size_t kPool = 12;

struct Pool {
  MwHandle_t h[kPool] = {};
  std::vector<MwHandle_t> freed;
  MwHandle_t pick(Reader& in) {
    const uint8_t b = in.byte();
    if (b % 16 == 15 && !freed.empty()) return freed[b % freed.size()];
    return h[b % kPool];
  }
  void put(Reader& in, MwHandle_t v) {
    if (v != nullptr) h[in.byte() % kPool] = v;
  }
  void gone(MwHandle_t v) { freed.push_back(v); }
};

// Where the scene lies: the box's corner, and the offset of every position a
// call takes (a direction is not offset). A stock's tree holds an upper node
// of 4,096 voxels a side (270 KB, mapped afresh for each under
// AddressSanitizer) for every block its narrow band reaches: a box at the
// index origin reaches eight, and making, copying and freeing them was most
// of an input's time. The scene lies at negative x and y, clear of the origin
// by more than the widest band (three voxels of 1.5 mm: a 3 mm box at two
// cells), and across it in z, so that the index space's negative side and
// the origin between two blocks are still fuzzed, at two upper nodes a stock.
constexpr double kCorner[3] = {-10, -10, 0};

// A direction (an axis, a normal).
void Point(Reader& in, double* p) {
  for (int k = 0; k < 3; ++k) p[k] = in.coord();
}
// A position in the scene.
void Position(Reader& in, double* p) {
  for (int k = 0; k < 3; ++k) p[k] = kCorner[k] + in.coord();
}

// Walks a body's faces, loops and edges as the back end does; the walk ends.
void WalkBody(MwBody_t body) {
  int steps = 0;
  for (MwFace_t f = LiBrBodyGetFirstFace(body); f != nullptr && steps < 100000; f = LiBrFaceGetNextFace(f)) {
    int32_t cut = 0;
    double plane[4];
    LiViFaceGetCutNumber(f, &cut);
    LiBrFaceGetPlaneEquation(f, plane);
    for (MwLoop_t l = LiBrFaceGetFirstLoop(f); l != nullptr; l = LiBrLoopGetNextLoop(l))
      for (MwEdge_t e = LiBrLoopGetFirstEdge(l); e != nullptr && ++steps < 100000; e = LiBrLoopEdgeGetNext(e)) {
        double p[3];
        FUZZ_CHECK(LiBrVertexGetPosition(LiBrLoopEdgeGetStartVertex(e), p) == 0);
        FUZZ_CHECK(LiBrVertexGetPosition(LiBrLoopEdgeGetFinishVertex(e), p) == 0);
      }
  }
  FUZZ_CHECK(steps < 100000);
}

void Step(Reader& in, Pool& pool) {
  const uint8_t op = in.byte() % 24;
  double p[3], q[3];
  switch (op) {
    case 0:
      pool.put(in, LiSessionCreate(in.byte() % 8));
      break;
    case 1: {
      const double x = 1 + in.byte() % 3, y = 1 + in.byte() % 3, z = 1 + in.byte() % 2;
      const double box[6] = {kCorner[0], kCorner[0] + x, kCorner[1], kCorner[1] + y, kCorner[2], kCorner[2] + z};
      pool.put(in, LiPrimitiveCreateBoxSolid(box, 1 + 2 * (in.byte() % 2)));
      break;
    }
    case 2:
      pool.put(in, LiPrimitiveCreateFlatEndTool(in.coord(), in.coord()));
      break;
    case 3: {
      MwProfile_t pr = LiProfileCreate(0, in.coord());
      LiProfileAddLine(pr, in.coord(), in.coord());
      LiProfileAddLine(pr, in.coord(), in.coord());
      const double centre[2] = {in.coord(), in.coord()};
      if (in.byte() % 2) LiProfileAddArc(pr, centre, in.coord() * 30, 0);
      pool.put(in, in.byte() % 2 ? LiPrimitiveCreateToolHolder(pr, 0, 0, 0) : LiPrimitiveCreateTool(pr, 0, 0, 0));
      LiProfileDestroy(pr);
      break;
    }
    case 4: {
      MwHandle_t s = pool.pick(in), prim = pool.pick(in);
      pool.put(in, LiSessionAddPrim(s, prim));
      break;
    }
    case 5: {
      MwHandle_t s = pool.pick(in), sp = pool.pick(in);
      if (LiSessionRemovePrim(s, sp) == 0) pool.gone(sp);
      break;
    }
    case 6: {
      MwHandle_t prim = pool.pick(in);
      if (MwPrimitiveDestroy(prim) == 0) pool.gone(prim);
      break;
    }
    case 7: {
      MwHandle_t s = pool.pick(in);
      if (LiSessionDestroy(s) == 0) pool.gone(s);
      break;
    }
    case 8: {
      MwHandle_t t = pool.pick(in);
      (void)(in.byte() % 2 ? LiRvToolSelect(t, 1) : LiViToolSelect(t, 1));
      break;
    }
    case 9: {
      MwHandle_t t = pool.pick(in), h = pool.pick(in);
      (void)(in.byte() % 2 ? LiRvToolAttachHolder(t, h, 0, 1) : LiViToolAttachHolder(t, h, 0, 1));
      break;
    }
    case 10: {
      MwHandle_t t = pool.pick(in);
      Position(in, p);
      (void)(in.byte() % 2 ? LiRvToolSetPosition(t, p) : LiViToolSetPosition(t, p));
      break;
    }
    case 11: {
      MwHandle_t t = pool.pick(in);
      Position(in, p);
      const uint8_t kind = in.byte() % 3;
      if (kind == 0) LiRvToolDoLinearCut(t, p);
      if (kind == 1) LiViToolDoLinearCut(t, p);
      if (kind == 2) {
        Point(in, q);
        LiViToolDo5AxisLinearCut(t, p, q);
      }
      break;
    }
    case 12: {
      static const int32_t ids[] = {MW_SET_GRID_CELLS, MW_SET_QUALITY, MW_SET_TOLERANCE, MW_SET_EXTRACT_TOLERANCE,
                                    MW_SET_DISPLAY_MODE, 0x560003};
      static const int32_t tags[] = {MW_TAG_INT, MW_TAG_REAL, MW_TAG_ENUM, MW_TAG_SWITCH, MW_TAG_HANDLE, 3};
      const int32_t id = ids[in.byte() % 6];
      MwValue_t v;
      v.tag = tags[in.byte() % 6];
      // Cell counts stay small so that an input stays fast.
      v.i = id == MW_SET_QUALITY ? 1 : 2 + in.byte() % 14;
      v.r = in.coord();
      if (in.byte() % 2) {
        MwControlSet(id, &v);
      } else {
        LiSessionSetProperty(pool.pick(in), id, &v);
      }
      break;
    }
    case 13: {
      MwHandle_t list = LiClashListGet(pool.pick(in));
      for (MwClash_t c = LiClashListGetFirstClash(list); c != nullptr; c = LiClashGetNextClash(c)) {
        MwValue_t v;
        FUZZ_CHECK(LiClashGetProperty(c, 1, &v) == 0);
        LiSessionPrimGetProperty(v.handle, MW_PROP_INTERACTION, &v);
      }
      if (list != nullptr) FUZZ_CHECK(LiClashListDestroy(list, 1) == 0);
      break;
    }
    case 14: {
      Position(in, p);
      Point(in, q);
      MwHandle_t slice = LiViSolidCreateSlice(pool.pick(in), p, q);
      MwBody_t body = LiBrBodyQueryCreate(slice);
      if (body != nullptr) {
        WalkBody(body);
        FUZZ_CHECK(LiBrBodyQueryDestroy(body) == 0);
      }
      pool.put(in, slice);
      break;
    }
    case 15:
      pool.put(in, LiPrimitiveSolidExtract(pool.pick(in)));
      break;
    case 16: {
      double box[6];
      MwValue_t v;
      MwHandle_t sp = pool.pick(in);
      LiSessionPrimGetProperty(sp, MW_PROP_BOX, box);
      LiSessionPrimGetProperty(sp, MW_PROP_INTERACTION, &v);
      LiSessionPrimSetInteractType(sp, 1, in.byte() % 2 ? MW_INTERACT_CUT : MW_INTERACT_NONCUTTING);
      double volume;
      LiViSolidGetVolume(sp, &volume);
      break;
    }
    case 17: {
      MwHandle_t sp = pool.pick(in);
      MwHandle_t parts[4];
      int32_t n = 0;
      if (LiViSolidSplit(sp, parts, 4, &n) == 0) {
        FUZZ_CHECK(n >= 0 && n <= 4);
        if (n > 0) {
          MwBody_t body = LiBrBodyQueryCreate(parts[0]);
          WalkBody(body);
          LiBrBodyQueryDestroy(body);
          LiSessionRemovePrim(pool.pick(in), parts[in.byte() % n]);
        }
        LiViSolidUnsplit(sp);
      }
      break;
    }
    case 18: {
      MwHandle_t snap = LiMWEnvironmentSave(pool.pick(in));
      pool.put(in, snap);
      LiMWEnvironmentRestore(pool.pick(in));
      break;
    }
    case 19: {
      MwHandle_t m = MwMaterialCreate(1, 0);
      MwMaterialSetColour(pool.pick(in), in.coord(), 0, 0);
      const MwValue_t v = MwValueHandle(pool.pick(in));
      MwMaterialSetProperty(m, 6, &v);
      MwPrimitiveSetMaterial(pool.pick(in), m);
      pool.put(in, m);
      break;
    }
    case 20: {
      MwHandle_t m = pool.pick(in);
      if (MwMaterialDestroy(m) == 0) pool.gone(m);
      break;
    }
    case 21: {
      MwHandle_t t = pool.pick(in);
      Position(in, p);
      Point(in, q);
      LiViSolidRotate(t, p, q, in.coord() * 40);
      LiViToolSetAxis(t, q);
      break;
    }
    case 22: {
      MwHandle_t list = LiSessionGetPrims(pool.pick(in));
      int32_t n = 0;
      if (list != nullptr) {
        FUZZ_CHECK(MwPrimitiveReferenceCount(list, &n) == 0);
        for (int32_t k = 0; k < n; ++k) {
          MwPrimitive_t prim = nullptr;
          FUZZ_CHECK(MwPrimitiveReferenceGet(list, k, &prim) == 0);
          FUZZ_CHECK(prim != nullptr);
        }
        FUZZ_CHECK(MwPrimitiveReferenceDestroy(list) == 0);
      }
      break;
    }
    default: {
      // A wrong-kind or freed handle is refused by every family of call.
      MwHandle_t h = pool.pick(in);
      int32_t type = 0;
      LiSessionGetType(h, &type);
      double pos[3];
      LiViToolGetPosition(h, pos);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_CHECK(MwSystemStart(0, 0) == 0);
  // The grid's cells are set last: a scratch session voxelises at the cells
  // set last, and the least quality is 50 cells across, many times the
  // voxels of 8. An exact session, or a quality set by the input, still takes
  // the quality's cells.
  const MwValue_t cells = MwValueInt(8), quality = MwValueInt(1);
  FUZZ_CHECK(MwControlSet(MW_SET_QUALITY, &quality) == 0);
  FUZZ_CHECK(MwControlSet(MW_SET_GRID_CELLS, &cells) == 0);
  Reader in(data, size);
  Pool pool;
  for (int steps = 0; in.more() && steps < 64; ++steps) {
    Step(in, pool);
    for (MwHandle_t gone : pool.freed) {
      int32_t type = 0;
      FUZZ_CHECK(LiSessionGetType(gone, &type) != 0);
      FUZZ_CHECK(MwMaterialDestroy(gone) != 0);
    }
  }
  FUZZ_CHECK(MwSystemTerminate() == 0);
  FUZZ_CHECK(MwKernelLiveHandles(MW_KIND_COUNT) == 0);
  return 0;
}
