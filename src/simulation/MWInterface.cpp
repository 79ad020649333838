/*
 * Turns the simulator's stock, meshes and profiles into kernel solids and looks after the handles
 * that result. MwState_t is the shared record: routines that make a stock or comparison solid put
 * it there through PutPrim, which drops the solid it replaces. A stock comes from its mesh, its
 * box or a Z-map; the Z-map's heights reach the kernel through three callbacks that read the
 * process-wide gSample. The sample source therefore has to be set, and its Z-map kept alive, until
 * the kernel has taken the heights. Tear-down removes a solid from its session before destroying
 * it, so the session has to outlast that step.
 */
#include "simulation/MWInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/box.h"
#include "base/cvArc.h"
#include "base/tol.h"
#include "buffers/GBUFF.h"
#include "mesh/MeshXform.h"
#include "mesh/mesh.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "src/MWInterface";

// Kernel start-up settings: id and value, the last two only when the start
// is asked for its second part.
constexpr int32_t kStartTotal = 6;
constexpr int32_t kStartAlways = 4;
struct StartSetting {
  int32_t id;
  int32_t tag;
  int32_t value;
};
constexpr StartSetting kStartSettings[kStartTotal] = {
    {0x970002, MW_TAG_ENUM, 1}, {0x590007, MW_TAG_SWITCH, 1}, {0x59000F, MW_TAG_INT, 2},
    {0x56000B, MW_TAG_MASK, 31}, {0x980001, MW_TAG_ENUM, 1},  {0x980002, MW_TAG_SWITCH, 0},
};
// Set to mask 0 before the second kernel file is closed.
constexpr int32_t kFileMaskSetting = 0x10006;

// Style properties: the line style's colour; the solid style's integer,
// switch and line style.
constexpr int32_t kLineStyleColour = 1;
constexpr int32_t kSolidStyleInt = 12;
constexpr int32_t kSolidStyleSwitch = 9;
constexpr int32_t kSolidStyleLines = 11;

// The arguments of a sampled solid the kernel keeps.
constexpr int32_t kSampledArgA = 4;
constexpr int32_t kSampledArgB = 1;
// The repair's body property: non-zero when the kernel holds the body closed.
constexpr int32_t kBodyClosedProperty = MW_PROP_CLOSED;

// Radians to the degrees of a kernel arc sweep.
constexpr double kSweepDegrees = 57.29577951308232;

// The process-wide kernel files SimKernelTerminate closes.
MwFile_t gKernelFiles[2] = {nullptr, nullptr};

// The sample source: the Z-map being sampled and the buffer of the last
// fill.
struct SampleSource {
  const Gbuff_t* zmap;
  float* buffer;
};
// One source for the whole process: the callbacks ignore the primitive they are called for, so two
// Z-maps cannot be sampled side by side. The Z-map is borrowed; the buffer comes from MwAllocate
// and goes back through MwDeallocate.
SampleSource gSample = {nullptr, nullptr};

MwValue_t StartValue(const StartSetting& s) {
  MwValue_t v;
  v.tag = s.tag;
  v.i = s.value;
  return v;
}

// Removes a primitive from its session (when placed) and destroys it; both
// handles are nulled.
void DropPrim(MwPrimitive_t* prim, MwSessionPrim_t* sessionPrim, MwSession_t session) {
  // The session entry goes first, while the primitive it refers to still exists. With a null
  // session the entry is just forgotten, which suits a session that has already been destroyed.
  if (sessionPrim != nullptr && *sessionPrim != nullptr) {
    if (session != nullptr) LiSessionRemovePrim(session, *sessionPrim);
    *sessionPrim = nullptr;
  }
  if (*prim != nullptr) MwPrimitiveDestroy(*prim);
  *prim = nullptr;
}

// A new solid into a slot of the state; the one it replaces is dropped.
void PutPrim(MwPrimitive_t fresh, MwPrimitive_t* prim, MwSessionPrim_t* sessionPrim, MwSession_t session) {
  // Putting the handle that is already in the slot is harmless: without the second test the solid
  // would be destroyed and its dead handle stored again.
  if (*prim != nullptr && *prim != fresh) DropPrim(prim, sessionPrim, session);
  *prim = fresh;
}

// The Z-map height of node (ix, iy) as a sampled solid takes it.
float SampleHeight(const Gbuff_t* z, int32_t ix, int32_t iy) {
  // A node beyond the map takes the height of the nearest edge node: with nx = 5, ix = 6 reads
  // column 4. The kernel may thus ask for more columns or rows than the Z-map has.
  const int32_t x = std::min(ix, z->nx - 1), y = std::min(iy, z->ny - 1);
  const float floor = GbuffToFloat(z->zMin);
  const float h = z->heights[GbuffIndex(z, x, y)];
  return h >= floor ? h : floor;  // a NaN takes the floor too
}

double PointGap(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

// ---- State, kernel and tear-down ---------------------------------------------

ErrorKind SimStateInit(MwState_t* state) {
  if (state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The three material handles survive the clearing, so they must hold real handles or null before
  // the call. The other handles are zeroed without being released; a state that still owns
  // something has to be emptied first.
  const MwMaterial_t stock = state->stockMaterial, tool = state->toolMaterial, holder = state->holderMaterial;
  std::memset(static_cast<void*>(state), 0, sizeof(*state));
  state->stockMaterial = stock;
  state->toolMaterial = tool;
  state->holderMaterial = holder;
  // The ring stores pointers to the colour records, not the records themselves, which is why
  // SimToolColourListFree copies a pointer out of each payload and frees what it points to.
  const ErrorKind rc = RingCreate(static_cast<int>(sizeof(SimToolColour_t*)), &state->toolColours);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A failure does not stop the creation of the remaining handles; it is carried in made and
// reported at the end. What was created stays in the state, where SimStateFree can find it.
// Existing handles are overwritten without being destroyed, so the call belongs on a state that
// has none.
ErrorKind SimCreateStyles(MwState_t* state) {
  if (state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  bool made = true;
  MwMaterial_t* own[3] = {&state->stockMaterial, &state->toolMaterial, &state->holderMaterial};
  for (MwMaterial_t* m : own) {
    *m = MwMaterialCreate(1, 0);
    made = made && *m != nullptr && !MwFailed(MwMaterialSetColour(*m, 0, 0, 0));
  }
  for (MwMaterial_t& m : state->compareMaterials) {
    m = MwMaterialCreate(1, 0);
    made = made && m != nullptr && !MwFailed(MwMaterialSetColour(m, 0, 0, 0));
  }
  state->lineStyle = MwLineStyleCreate();
  const MwValue_t black = MwValueColour(0, 0, 0);
  made = made && state->lineStyle != nullptr &&
         !MwFailed(MwLineStyleSetProperty(state->lineStyle, kLineStyleColour, &black));
  state->solidStyle = MwSolidStyleCreate();
  // The solid style refers to the line style by handle, so the line style has to be made before
  // this point.
  const MwValue_t zero = MwValueInt(0), on = MwValueSwitch(1), lines = MwValueHandle(state->lineStyle);
  made = made && state->solidStyle != nullptr &&
         !MwFailed(MwSolidStyleSetProperty(state->solidStyle, kSolidStyleInt, &zero)) &&
         !MwFailed(MwSolidStyleSetProperty(state->solidStyle, kSolidStyleSwitch, &on)) &&
         !MwFailed(MwSolidStyleSetProperty(state->solidStyle, kSolidStyleLines, &lines));
  if (!made) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  return ERR_OK;
}

ErrorKind SimKernelStart(int32_t first, int32_t second) {
  if (MwSystemStart(first, second) != 0) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  // The split is by table position: second == 0 sends entries 0 to 3, any other value entries 0 to
  // 5. A setting inserted near the top of the table would push another one out of the first group.
  const int32_t count = second != 0 ? kStartTotal : kStartAlways;
  for (int32_t k = 0; k < count; ++k) {
    const MwValue_t v = StartValue(kStartSettings[k]);
    // A refused setting ends the call with the kernel already started.
    if (MwFailed(MwControlSet(kStartSettings[k].id, &v))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

// Stops the kernel first and then closes the two files. The slots are nulled as they are closed,
// so a second call does not close a file twice.
int32_t SimKernelTerminate() {
  const int32_t rc = MwSystemTerminate();
  if (gKernelFiles[0] != nullptr) {
    MwFileClose(gKernelFiles[0]);
    gKernelFiles[0] = nullptr;
  }
  if (gKernelFiles[1] != nullptr) {
    const MwValue_t mask = MwValueMask(0);
    MwControlSet(kFileMaskSetting, &mask);
    MwFileClose(gKernelFiles[1]);
    gKernelFiles[1] = nullptr;
  }
  // Every kernel block is gone with the kernel.
  gSample.buffer = nullptr;
  // This is the kernel's own termination code; the results of closing the files do not affect it.
  return rc;
}

// Gives the address of the slot, so a file stored through it is the one SimKernelTerminate closes.
// An index other than 0 or 1 answers null.
MwFile_t* SimKernelFileSlot(int32_t which) { return which == 0 || which == 1 ? &gKernelFiles[which] : nullptr; }

// The kernel answers 0 for success, which becomes true here and in SimThreadUnregister.
bool SimThreadRegister(int32_t kind, intptr_t a, intptr_t b, intptr_t c) {
  return MwThreadRegister(kind, a, b, c) == 0;
}

bool SimThreadUnregister(int32_t kind, intptr_t a, intptr_t b, intptr_t c) {
  return MwThreadUnregister(kind, a, b, c) == 0;
}

void SimMaterialsFree(MwMaterial_t materials[3]) {
  if (materials == nullptr) return;
  for (int32_t k = 0; k < 3; ++k) {
    if (materials[k] != nullptr) MwMaterialDestroy(materials[k]);
    materials[k] = nullptr;
  }
}

void SimToolColourListFree(Ring_t** ring) {
  if (ring == nullptr || *ring == nullptr) return;
  // The walk ends at a null node or on coming back to the first one, so it copes with an empty
  // ring and a circular one. The records are freed during the walk, but the nodes stay until
  // RingDestroy because RingNodeNext still reads them.
  const RingNode_t* first = RingFirstNode(*ring);
  for (const RingNode_t* n = first; n != nullptr;) {
    SimToolColour_t* c = nullptr;
    std::memcpy(&c, n->payload, sizeof c);
    if (c != nullptr) {
      if (c->material != nullptr) MwMaterialDestroy(c->material);
      std::free(c);
    }
    n = RingNodeNext(n);
    if (n == first) break;
  }
  RingDestroy(ring);
}

void SimStateFree(MwState_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  MwState_t* s = *handle;
  if (s->lineStyle != nullptr) MwLineStyleDestroy(s->lineStyle);
  if (s->edgeLineStyle != nullptr) MwLineStyleDestroy(s->edgeLineStyle);
  if (s->solidStyle != nullptr) MwSolidStyleDestroy(s->solidStyle);
  // SimMaterialsFree nulls the array it is given, here a local copy. The state's own fields keep
  // their old values, which does not matter as the block is freed below.
  MwMaterial_t own[3] = {s->stockMaterial, s->toolMaterial, s->holderMaterial};
  SimMaterialsFree(own);
  for (MwMaterial_t& m : s->compareMaterials) {
    if (m != nullptr) MwMaterialDestroy(m);
    m = nullptr;
  }
  if (s->latheMaterial != nullptr) MwMaterialDestroy(s->latheMaterial);
  SimToolColourListFree(&s->toolColours);
  // Has to come before the session is put to sleep, since DropPrim uses the session to remove the
  // stock's entry.
  DropPrim(&s->stockPrim, &s->stockSessionPrim, s->session);
  if (s->lathe != nullptr) {
    LiViLatheStop(s->lathe);
    LiViLatheDestroy(s->lathe);
  }
  if (s->session != nullptr) LiSessionSleep(s->session, 0, 0);
  // The session took the design solid's session primitive with it.
  if (s->comparePrim != nullptr) MwPrimitiveDestroy(s->comparePrim);
  std::free(s);
  *handle = nullptr;
}

void SimToolListFree(Ring_t** list) {
  if (list == nullptr || *list == nullptr) return;
  const RingNode_t* first = RingFirstNode(*list);
  for (const RingNode_t* n = first; n != nullptr;) {
    SimToolEntry_t* e = nullptr;
    std::memcpy(&e, n->payload, sizeof e);
    if (e != nullptr) {
      if (e->toolPrim != nullptr) MwPrimitiveDestroy(e->toolPrim);
      if (e->holderPrim != nullptr) MwPrimitiveDestroy(e->holderPrim);
      std::free(e);
    }
    n = RingNodeNext(n);
    if (n == first) break;
  }
  RingDestroy(list);
}

// Unlike SimStateFree, this drops the stock, tool, holder and comparison solids and leaves the
// styles, materials, tool colours and the session itself untouched. A caller that still needs
// those handles must copy them out first, because the block holding them is freed.
void SimStateRelease(MwState_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  MwState_t* s = *handle;
  DropPrim(&s->stockPrim, &s->stockSessionPrim, s->session);
  DropPrim(&s->toolPrim, &s->toolSessionPrim, s->session);
  DropPrim(&s->holderPrim, &s->holderSessionPrim, s->session);
  DropPrim(&s->comparePrim, &s->compareSessionPrim, s->session);
  if (s->lathe != nullptr) {
    LiViLatheStop(s->lathe);
    LiViLatheDestroy(s->lathe);
  }
  std::free(s);
  *handle = nullptr;
}

MwSession_t SimStateSession(const MwState_t* state) { return state == nullptr ? nullptr : state->session; }

// ---- Stock and design solids ----------------------------------------------------

ErrorKind SimSetSampleSource(Stock_t* stock, Gbuff_t* zmap) {
  if (stock == nullptr || zmap == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Only the pointer is kept. The Z-map should be freed through SimStockZmapFree, which also
  // clears this pointer; freeing it any other way would leave the callbacks reading released
  // memory.
  gSample.zmap = zmap;
  return ERR_OK;
}

void SimStockZmapFree(Gbuff_t** zmap) {
  if (zmap == nullptr || *zmap == nullptr) return;
  if (gSample.zmap == *zmap) gSample.zmap = nullptr;
  GbuffFree(zmap);
}

// Fill callback: copies the heights of the current Z-map into a new buffer, row by row along Y.
// With 4 columns, node (2, 3) lands at 3 x 4 + 2 = 14. The result is 0 on success and an error
// code otherwise.
int32_t SimSampleFill(MwPrimitive_t, int32_t, int32_t, int32_t columns, double, double, int32_t rows) {
  const Gbuff_t* z = gSample.zmap;
  if (z == nullptr || z->heights == nullptr || z->nx < 1 || z->ny < 1 || columns < 1 || rows < 1) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  // The product is formed in size_t: 50000 by 50000 nodes is 2.5e9, too many for int32_t.
  const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  float* buffer = static_cast<float*>(MwAllocate(count * sizeof(float)));
  if (buffer == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The previous buffer is given up only once the new one exists, so a failed allocation leaves
  // the last fill in place.
  if (gSample.buffer != nullptr) MwDeallocate(gSample.buffer);
  gSample.buffer = buffer;
  for (int32_t i = 0; i < rows; ++i) {
    float* row = buffer + static_cast<size_t>(i) * static_cast<size_t>(columns);
    for (int32_t j = 0; j < columns; ++j) row[j] = SampleHeight(z, j, i);
  }
  return 0;
}

// Hands out the buffer without copying it. It stays valid until the next successful fill,
// SimSampleRelease or the end of the kernel, and is null when nothing has been filled.
int32_t SimSampleBuffer(MwPrimitive_t, float** buffer, int32_t* second) {
  if (buffer != nullptr) *buffer = gSample.buffer;
  if (second != nullptr) *second = 0;
  return 0;
}

int32_t SimSampleRelease(MwPrimitive_t) {
  if (gSample.buffer != nullptr) MwDeallocate(gSample.buffer);
  gSample.buffer = nullptr;
  return 0;
}

ErrorKind SimSampledStockSolid(const void*, Stock_t* stock, Gbuff_t* zmap, MwState_t* state) {
  if (stock == nullptr || zmap == nullptr || state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // One cell count serves both directions, so the longer side decides: a 200 by 120 map asks for
  // 200. It is set before the solid is created.
  const MwValue_t cells = MwValueInt(std::max(zmap->nx, zmap->ny));
  if (MwFailed(MwControlSet(MW_SET_GRID_CELLS, &cells))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const float box[6] = {GbuffToFloat(zmap->x0),   GbuffToFloat(zmap->x1),   GbuffToFloat(zmap->y0),
                        GbuffToFloat(zmap->y1),   GbuffToFloat(zmap->zMin), GbuffToFloat(zmap->zMax)};
  const MwPrimitive_t solid = LiPrimitiveCreateSampledSolid(box, kSampledArgA, kSampledArgB);
  if (solid == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  // The heights are supplied by the callbacks, not passed in here, so SimSetSampleSource must have
  // named this Z-map beforehand. If a callback is refused, the new solid is destroyed and the
  // state keeps the stock it had.
  if (MwFailed(MwCallBackSet(MW_CALLBACK_FILL, SimSampleFill)) ||
      MwFailed(MwCallBackSet(MW_CALLBACK_BUFFER, SimSampleBuffer)) ||
      MwFailed(MwCallBackSet(MW_CALLBACK_RELEASE, SimSampleRelease))) {
    MwPrimitiveDestroy(solid);
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  PutPrim(solid, &state->stockPrim, &state->stockSessionPrim, state->session);
  return ERR_OK;
}

// Takes the mesh route when meshSwitch is set and the stock is not an offset one, otherwise the
// Z-map route. The mesh route does not write *zmap, so the caller should start it at null. On the
// Z-map route a non-null zmap passes ownership of the map to the caller.
ErrorKind SimStockSolid(const CvFrame_t* frame, int32_t meshSwitch, int32_t fixedResolution, int32_t quality,
                        double resolution, Geom_t* partGeometry, Stock_t* stock, Gbuff_t** zmap, MwState_t* state) {
  if (stock == nullptr || state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (stock->type != kStockTypeOffset && meshSwitch != 0) {
    const ErrorKind rc = SimMeshSolid(frame, SIM_SOLID_STOCK, stock->geometry, state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  Gbuff_t* built = nullptr;
  ErrorKind rc = StockBuildZmap(frame, stock->metric, fixedResolution != 0, quality, resolution, partGeometry, stock,
                                &built);
  if (rc == ERR_OK) rc = SimSetSampleSource(stock, built);
  if (rc == ERR_OK) rc = SimSampledStockSolid(nullptr, stock, built, state);
  if (rc == ERR_OK && zmap == nullptr) {
    // Nobody keeps the Z-map: the solid takes its heights now.
    int32_t closed = 0;
    if (LiPrimitiveGetSolidClosure(state->stockPrim, &closed) != 0) rc = ERR_SIM_KERNEL;
  }
  // Reached on success as well as failure: the map is freed unless the call succeeded and the
  // caller takes it. built may still be null here, which SimStockZmapFree accepts.
  if (rc != ERR_OK || zmap == nullptr) SimStockZmapFree(&built);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (zmap != nullptr) *zmap = built;
  return ERR_OK;
}

ErrorKind SimTriangleSolid(const Mesh_t* mesh, int32_t kind, MwPrimitive_t* out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double tolerance = 0;
  // The tolerance is read before the solid is made, so a failure here leaves nothing to destroy.
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const MwPrimitive_t solid = LiPrimitiveCreateTriangleSolid(kind);
  if (solid == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  for (int32_t t = 0; t < mesh->triangleCount && rc == ERR_OK; ++t) {
    const MeshTriangle_t* tri = &mesh->triangles[t];
    // Hidden triangles contribute no face to the solid.
    if (MeshIsHidden(tri->flags)) continue;
    MeshVertex_t* v[3] = {nullptr, nullptr, nullptr};
    rc = MeshTriangleVertices(tri, v);
    if (rc != ERR_OK) break;
    const double corners[9] = {v[0]->x, v[0]->y, v[0]->z, v[1]->x, v[1]->y, v[1]->z, v[2]->x, v[2]->y, v[2]->z};
    if (MwFailed(LiTriangleSolidAddFace(solid, corners))) rc = ERR_SIM_KERNEL;
  }
  if (rc == ERR_OK && MwFailed(LiTriangleSolidEnd(solid, tolerance, 0))) rc = ERR_SIM_KERNEL;
  // One exit for a bad triangle, a refused face and a failed end call: the partial solid is
  // destroyed and *out is not written.
  if (rc != ERR_OK) {
    MwPrimitiveDestroy(solid);
    return ErrorFail(rc, kSrc);
  }
  *out = solid;
  return ERR_OK;
}

ErrorKind SimMeshSolid(const CvFrame_t* frame, int32_t kind, const Geom_t* geometry, MwState_t* state) {
  if (geometry == nullptr || state == nullptr || RingIsEmpty(geometry->meshes)) return ErrorFail(ERR_EMPTY, kSrc);
  Mesh_t* merged = nullptr;
  ErrorKind rc = GeomMergeMeshes(geometry, &merged);
  if (rc != ERR_OK) return ErrorFail(rc == ERR_NO_MEMORY ? rc : ERR_EMPTY, kSrc);
  // The frame is applied to the merged mesh, so the geometry passed in keeps its coordinates.
  if (frame != nullptr) MeshTransformFrame(0, frame, merged);
  MwPrimitive_t solid = nullptr;
  rc = SimTriangleSolid(merged, kind, &solid);
  MeshFree(&merged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Any kind other than the stock goes to the comparison slot. The solid is complete by now, so an
  // earlier failure has left the state's current solid in place.
  if (kind == SIM_SOLID_STOCK) {
    PutPrim(solid, &state->stockPrim, &state->stockSessionPrim, state->session);
  } else {
    PutPrim(solid, &state->comparePrim, &state->compareSessionPrim, state->session);
  }
  return ERR_OK;
}

ErrorKind SimBoxStockSolid(const void*, Stock_t* stock, MwState_t* state) {
  if (stock == nullptr || state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Box_t box{};
  // Starting from an empty box lets BoxIsSet tell a stock without extents from a real one; the
  // former is refused with ERR_BAD_ARG.
  BoxInitEmpty(&box);
  StockCurrentBox(stock, &box);
  if (BoxIsSet(&box) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The kernel wants the limits in pairs per axis: min (0, 0, -20) and max (100, 50, 0) become 0,
  // 100, 0, 50, -20, 0.
  const double kernelBox[6] = {box.min[0], box.max[0], box.min[1], box.max[1], box.min[2], box.max[2]};
  const MwPrimitive_t solid = LiPrimitiveCreateBoxSolid(kernelBox, SIM_SOLID_STOCK);
  if (solid == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  PutPrim(solid, &state->stockPrim, &state->stockSessionPrim, state->session);
  return ERR_OK;
}

// Repairs a solid inside a scratch session and answers 1 only if the result was stored, 0 for any
// failure on the way. The scratch session is destroyed whether or not the repair worked.
int32_t SimRepairSolid(MwPrimitive_t primitive) {
  int32_t closure = 0;
  if (LiPrimitiveGetSolidClosure(primitive, &closure) != 0) return 0;
  const MwSession_t scratch = LiSessionCreate(MW_SESSION_SCRATCH);
  if (scratch == nullptr) return 0;
  int32_t stored = 0;
  const MwSessionPrim_t sp = LiSessionAddPrim(scratch, primitive);
  if (sp != nullptr && !MwFailed(LiSOSolidMakeConsistent(sp))) {
    MwValue_t body;
    // Either source is enough: the closure value of the primitive, or the body property after the
    // solid was made consistent. The property counts only if it comes back as an integer.
    const bool closed =
        closure != 0 || (LiSOEntityGetProperty(sp, kBodyClosedProperty, &body) == 0 && body.tag == MW_TAG_INT &&
                         body.i != 0);
    int32_t rc = 0;
    // A closed body is searched for self-intersections and fixed if there is at least one; an open
    // body is closed instead. Noise removal and storing follow both branches, provided no step
    // failed.
    if (closed) {
      int32_t crossings = 0;
      rc = LiSOSolidGetSelfIntersections(sp, &crossings);
      if (!MwFailed(rc) && crossings >= 1) rc = LiSOSolidFixSelfIntersections(sp);
    } else {
      rc = LiSOSolidClose(sp, 1);
    }
    if (!MwFailed(rc)) rc = LiSOSolidRemoveNoise(sp);
    if (!MwFailed(rc) && !MwFailed(LiSOSolidStore(sp))) stored = 1;
  }
  LiSessionDestroy(scratch);
  return stored;
}

ErrorKind SimRotatedSolid(const void*, int32_t kind, const Trace_t* profile, MwState_t* state) {
  if (profile == nullptr || state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double t = 0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Written as a negated comparison so that a NaN tolerance is refused as well.
  if (!(t >= kTolPoint)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  int32_t planar = 0;
  Vec3_t normal{};
  rc = TracePlaneNormal(t, profile, &planar, &normal);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (planar == 0) return ErrorFail(ERR_NOT_ORTHOGONAL, kSrc);
  const TraceVertex_t* first = TraceFirstVertex(profile);
  if (first == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Trace x and y change places in the kernel profile: a vertex at x = 10, y = 25 is passed as
  // (25, 10). The lines and arcs below follow the same order, and SimProfileToTrace swaps back.
  MwProfile_t p = LiProfileCreate(first->y, first->x);
  if (p == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  Vec3_t last = TraceVertexPos(first);
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (rc == ERR_OK && TraceNextSegment(profile, &cursor, &seg) != 0) {
    if (seg.kind != TRACE_SEG_LINE && seg.kind != TRACE_SEG_ARC) continue;
    const TraceVertex_t* end = TraceSegmentEnd(&seg);
    const Vec3_t e = TraceVertexPos(end);
    // Skips a segment whose end practically coincides with the last point added. last moves only
    // when a segment is added, so a run of tiny steps is measured from the same point until the
    // gap exceeds kTolZero.
    if (!(PointGap(e, last) > kTolZero)) continue;
    if (seg.kind == TRACE_SEG_LINE) {
      if (MwFailed(LiProfileAddLine(p, e.y, e.x))) rc = ERR_SIM_KERNEL;
    } else {
      const TraceVertex_t* a = seg.vertex[0];
      const TraceVertex_t* m = seg.vertex[1];
      // The points are swapped before the arc is fitted. Exchanging the axes mirrors the plane and
      // reverses the sense of rotation, so an arc fitted in trace coordinates would have the wrong
      // direction in the profile.
      const Vec3_t q0{a->y, a->x, 0}, q1{m->y, m->x, 0}, q2{e.y, e.x, 0};
      CvArc_t arc{};
      rc = CvArcFrom3Points2D(&q0, &q1, &q2, &arc);
      if (rc != ERR_OK) break;
      // An end angle not above the start angle means the arc passes through zero: start 6.1 and
      // end 0.2 give 6.283 - 6.1 + 0.2 = 0.383 rad, about 22 degrees. Equal angles give a full
      // turn.
      double sweep = arc.endAngle > arc.startAngle ? arc.endAngle - arc.startAngle
                                                    : kTwoPi - arc.startAngle + arc.endAngle;
      sweep *= kSweepDegrees;
      if (arc.clockwise != 0) sweep = -sweep;
      const double centre[2] = {arc.centre.x, arc.centre.y};
      if (MwFailed(LiProfileAddArc(p, centre, sweep, 0))) rc = ERR_SIM_KERNEL;
    }
    last = e;
  }
  if (rc != ERR_OK) {
    LiProfileDestroy(p);
    return ErrorFail(rc, kSrc);
  }
  const double origin[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
  const MwPrimitive_t solid = LiPrimitiveCreateRotatedSolid(p, origin, axis, t, kind);
  if (solid == nullptr) {
    LiProfileDestroy(p);
    return ErrorFail(kSimErrRotatedSolid, kSrc);
  }
  LiProfileDestroy(p);
  // kind is passed to the kernel but does not choose the slot: the result goes to the comparison
  // solid even for another kind, unlike in SimMeshSolid.
  PutPrim(solid, &state->comparePrim, &state->compareSessionPrim, state->session);
  return ERR_OK;
}

ErrorKind SimProfileToTrace(MwProfile_t profile, Trace_t** out) {
  if (profile == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // An existing trace is appended to, a null one is created. The trace stays with the caller on
  // failure too, and may then hold the vertices added before the error.
  if (*out == nullptr) {
    const ErrorKind rc = RingCreate(static_cast<int>(sizeof(TraceVertex_t)), out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const MwLoop_t loop = LiBrProfileGetFirstLoop(profile);
  const MwEdge_t firstEdge = loop != nullptr ? LiBrLoopGetFirstEdge(loop) : nullptr;
  // A profile without a loop or an edge is not an error: the trace simply gains no vertices.
  if (firstEdge == nullptr) return ERR_OK;
  auto append = [&](MwVertex_t vertex) -> ErrorKind {
    double q[3] = {0, 0, 0};
    if (vertex == nullptr || LiBrVertexGetPosition(vertex, q) != 0) return ERR_FAILED;
    TraceVertex_t v{};
    v.x = q[1];
    v.y = q[0];
    v.z = q[2];
    return TraceAddVertex(*out, &v);
  };
  // The start of the first edge is added once, then the finish of each edge, so a closed loop of 4
  // edges gives 5 vertices, the last at the position of the first. Only the first loop is read.
  ErrorKind rc = append(LiBrLoopEdgeGetStartVertex(firstEdge));
  for (MwEdge_t e = firstEdge; rc == ERR_OK && e != nullptr;) {
    rc = append(LiBrLoopEdgeGetFinishVertex(e));
    e = LiBrLoopEdgeGetNext(e);
    if (e == firstEdge) break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimSpunProfileFromGeometry(const Vec3_t* axisPoint, const Vec3_t* axisDirection, const Geom_t* geometry,
                                     double tolerance, Trace_t** out) {
  if (geometry == nullptr || out == nullptr || axisPoint == nullptr || axisDirection == nullptr ||
      RingIsEmpty(geometry->meshes)) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  Mesh_t* merged = nullptr;
  ErrorKind rc = GeomMergeMeshes(geometry, &merged);
  if (rc != ERR_OK) return ErrorFail(rc == ERR_NO_MEMORY ? rc : ERR_EMPTY, kSrc);
  MwPrimitive_t solid = nullptr;
  rc = SimTriangleSolid(merged, SIM_SOLID_TOOL, &solid);
  MeshFree(&merged);
  if (rc != ERR_OK || solid == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // The answer is not checked: if the repair fails, the spun profile is still attempted on the
  // solid.
  SimRepairSolid(solid);
  const double direction[3] = {axisDirection->x, axisDirection->y, axisDirection->z};
  const double point[3] = {axisPoint->x, axisPoint->y, axisPoint->z};
  // The kernel takes the direction before the point, the reverse of this function's own
  // parameters.
  const MwProfile_t spun = LiPrimitiveCreateSpunProfile(solid, direction, point, tolerance);
  rc = spun != nullptr ? SimProfileToTrace(spun, out) : ERR_FAILED;
  if (spun != nullptr) LiProfileDestroy(spun);
  // This solid is never placed in a state, so it is destroyed here on success and failure alike,
  // after the profile made from it.
  MwPrimitiveDestroy(solid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimMoveStock(const void*, Stock_t* stock, const Vec3_t* offset) {
  // Without a stock, an offset, a session or a stock solid there is nothing to move, and that
  // counts as success.
  if (stock == nullptr || offset == nullptr || stock->session == nullptr) return ERR_OK;
  CutSim_t* cs = stock->session;
  MwState_t* s = cs->mwState;
  if (s == nullptr || s->stockPrim == nullptr) return ERR_OK;
  // With an axis mode set, the solid in the session is translated directly. Otherwise the offset
  // is not read below: the stock solid and its session are built anew from the stock's current
  // data.
  if (cs->axisMode != 0) {
    const double v[3] = {offset->x, offset->y, offset->z};
    if (MwFailed(LiViSolidTranslate(s->stockSessionPrim, v))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
    return ERR_OK;
  }
  // The session goes with every session primitive and snapshot in it.
  if (s->session != nullptr) LiSessionDestroy(s->session);
  s->session = nullptr;
  // The handles died with the session. Left in place, they would make a later DropPrim remove
  // entries that no longer exist.
  s->stockSessionPrim = s->toolSessionPrim = s->holderSessionPrim = s->compareSessionPrim = nullptr;
  s->snapshot = nullptr;
  s->snapshotHeld = 0;
  MwPrimitiveDestroy(s->stockPrim);
  // Nulled so that PutPrim, called while the new solid is built, does not destroy the old one a
  // second time.
  s->stockPrim = nullptr;
  Gbuff_t* zmap = nullptr;
  // axisMode is 0 on this path, so the mesh switch is off and the stock is built from a Z-map.
  ErrorKind rc = SimStockSolid(&cs->frame, cs->axisMode, stock->fixedResolution, stock->quality, stock->resolution,
                               stock->geometry, stock, &zmap, s);
  if (rc == ERR_OK) {
    s->session = LiSessionCreate(MW_SESSION_GRID);
    if (s->session == nullptr) rc = ERR_SIM_KERNEL;
  }
  if (rc == ERR_OK) {
    s->stockSessionPrim = LiSessionAddPrim(s->session, s->stockPrim);
    // The tool solid itself outlived the old session and only needs a new entry in this one.
    if (s->toolPrim != nullptr) s->toolSessionPrim = LiSessionAddPrim(s->session, s->toolPrim);
    const MwValue_t on = MwValueSwitch(1);
    if (s->stockSessionPrim == nullptr || (s->toolPrim != nullptr && s->toolSessionPrim == nullptr) ||
        MwFailed(LiSessionSetProperty(s->session, kSimPropNewSession, &on))) {
      rc = ERR_SIM_KERNEL;
    }
  }
  // Kept until the primitives are in the new session. Freeing it also clears gSample.zmap, so a
  // fill requested afterwards answers ERR_EMPTY instead of reading released heights.
  SimStockZmapFree(&zmap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
