// The MachineWorks back end's tool and holder primitives and the tool cache
// of the session's tool lists (declared in MWInterface.h).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "base/tol.h"
#include "cls/MopRecord.h"
#include "mesh/Tri.h"
#include "mesh/mesh.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "tools/DTool.h"
#include "tools/KnifeTool.h"
#include "tools/TTool.h"
#include "tools/TToolProfile.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/tracePolyline.h"

namespace {

constexpr const char* kSrc = "src/MWInterface";

// The values of a tool record the cache and the holders read.
struct ToolValues {
  // SimToolSolid compares this with the stamp kept in a cache entry; an entry with another stamp
  // was built from older values and is retired.
  int32_t stamp;
  double overall;     // C
  double shankStart;  // B
  double shank;       // A, a diameter
};

// Asks for the mill, drill and specific records in turn and takes the first that answers. A tool
// with none of them keeps zeros throughout, stamp included.
ToolValues ValuesOfTool(const Tool_t* tool) {
  ToolValues v{0, 0, 0, 0};
  if (const MTool_t* m = ToolMillRecord(tool)) {
    v = ToolValues{m->changeStamp, m->totalLength, m->shoulderHeight, m->shankDiameter};
  } else if (const DTool_t* d = ToolDrillRecord(tool)) {
    v = ToolValues{d->changeStamp, d->totalLength, d->shoulderHeight, d->shankDiameter};
  } else if (const CSpecificTool* s = ToolSpecificRecord(tool)) {
    // B is derived here: a length of 50 with a shank length of 20 gives a shank start of 30. The
    // tool diameter stands in as the shank diameter.
    v = ToolValues{s->GetChangeStamp(), s->GetLength(), s->GetLength() - s->GetShankLength(), s->GetDiameter()};
  }
  return v;
}

// Measures in all three coordinates, although a profile takes only two of them: x and z for a tool
// outline, x and y for a turning one.
double OutlineGap(const TraceVertex_t* a, const TraceVertex_t* b) {
  return std::hypot(a->x - b->x, a->y - b->y, a->z - b->z);
}

// A kernel profile of the points, a point within kTolZero of the one before
// left out; null when the kernel refuses one.
MwProfile_t ProfileOfPoints(const double (*points)[2], int32_t count) {
  // The first point is read without a further test, so an empty list has to end here.
  if (count < 1) return nullptr;
  MwProfile_t p = LiProfileCreate(points[0][0], points[0][1]);
  if (p == nullptr) return nullptr;
  for (int32_t k = 1; k < count; ++k) {
    // Written as a negated "greater than" so that a NaN distance also leaves the point out. A
    // second point on top of the first would otherwise become a line of no length.
    if (!(std::hypot(points[k][0] - points[k - 1][0], points[k][1] - points[k - 1][1]) > kTolZero)) continue;
    if (MwFailed(LiProfileAddLine(p, points[k][0], points[k][1]))) {
      LiProfileDestroy(p);
      return nullptr;
    }
  }
  return p;
}

// The kernel needs the profile only while it builds the primitive, so the profile is released
// whether or not a holder came back. The caller owns the result.
MwPrimitive_t HolderOfPoints(const double (*points)[2], int32_t count) {
  const MwProfile_t p = ProfileOfPoints(points, count);
  if (p == nullptr) return nullptr;
  const MwPrimitive_t holder = LiPrimitiveCreateToolHolder(p, 0, 0, 0);
  LiProfileDestroy(p);
  return holder;
}

// A size the holders take: at least kTolZero (a NaN is none).
bool HolderSize(double v) { return v >= kTolZero; }

// A turning outline as a kernel profile: its copy with the arcs as chords,
// each point shifted back by the nose centre (dx, dz).
MwProfile_t TurningProfile(const Trace_t* outline, double dx, double dz) {
  double tolerance = 0;
  // The chord tolerance decides how finely arcs are split; without it no polyline can be made and
  // the caller gets null.
  if (outline == nullptr || TolGet(TOL_SLOT_CHORD, &tolerance) != ERR_OK) return nullptr;
  Trace_t* lines = nullptr;
  if (TraceToPolyline(tolerance, outline, &lines) != ERR_OK || lines == nullptr) {
    // A ring handed back together with an error still belongs to this function.
    if (lines != nullptr) RingDestroy(&lines);
    return nullptr;
  }
  MwProfile_t p = nullptr;
  const TraceVertex_t* first = TraceFirstVertex(lines);
  // An outline without vertices leaves p null, which skips the loop below and still reaches the
  // release of the ring.
  if (first != nullptr) p = LiProfileCreate(first->x - dx, first->y - dz);
  const TraceVertex_t* last = first;
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (p != nullptr && TraceNextSegment(lines, &cursor, &seg) != 0) {
    if (seg.kind != TRACE_SEG_LINE) continue;
    const TraceVertex_t* e = seg.vertex[1];
    // The gap is taken from the last vertex kept, not from the neighbour, so small steps add up.
    // With steps of 0.6 tolerances the first is left out and the second, now 1.2 away, is added.
    if (!(OutlineGap(e, last) > kTolZero)) continue;
    if (MwFailed(LiProfileAddLine(p, e->x - dx, e->y - dz))) {
      LiProfileDestroy(p);
      // A null profile ends the loop, so the ring below is released on this path too.
      p = nullptr;
    }
    last = e;
  }
  RingDestroy(&lines);
  return p;
}

// The tool primitive of a tool record by family and kind; null when the
// kernel cannot build it.
MwPrimitive_t BuildToolPrim(const Tool_t* tool, int32_t type, double overall) {
  if (const MTool_t* m = ToolMillRecord(tool)) {
    // A mill's own outline counts only in an exact session; otherwise flat and corner-radius tools
    // are built from their radii. Ball tools use the radius in both cases.
    const bool outline = m->profile != nullptr && type == MW_SESSION_EXACT;
    switch (m->kind) {
      case TOOL_FLAT:
        if (outline) return SimProfileToolPrim(type, m->profile, overall);
        return LiPrimitiveCreateFlatEndTool(overall, m->radius);
      case TOOL_BALL:
        return LiPrimitiveCreateBallEndTool(overall, m->radius);
      case TOOL_CRAD:
      case TOOL_CRAD + 1:  // no kind of its own; read as a corner-radius tool
        if (outline) return SimProfileToolPrim(type, m->profile, overall);
        return LiPrimitiveCreateBullNoseTool(overall, m->radius, m->cornerRadius);
      default:
        // The remaining kinds have no parametric shape here, so they depend on the profile;
        // SimProfileToolPrim returns null when there is none.
        return SimProfileToolPrim(type, m->profile, overall);
    }
  }
  if (const DTool_t* d = ToolDrillRecord(tool)) return SimProfileToolPrim(type, d->profile, overall);
  // The cast of a null record is null as well, so a tool of no known family falls through to the
  // null return.
  if (const CKnifeTool* k = dynamic_cast<const CKnifeTool*>(ToolSpecificRecord(tool))) return SimKnifeToolPrim(k);
  return nullptr;
}

// Makes a primitive current in its slot, placing it in the session when it
// is not there yet. False when the kernel refuses.
bool MakeCurrent(MwSession_t session, MwPrimitive_t prim, MwPrimitive_t* slot, MwSessionPrim_t* sessionSlot) {
  // Asks for an existing placement first, so that a cached primitive is not added to the session
  // twice. Both slots are written only after success, which keeps the previous tool or holder
  // current on failure.
  MwSessionPrim_t sp = LiPrimitiveGetSessionPrim(prim, session);
  if (sp == nullptr) sp = LiSessionAddPrim(session, prim);
  if (sp == nullptr) return false;
  *slot = prim;
  *sessionSlot = sp;
  return true;
}

// Whether the session holds the primitive.
bool InSession(MwPrimRefList_t refs, int32_t count, MwPrimitive_t prim) {
  // A cache entry may have no holder; reading that as "not in the session" makes SimToolSolid try
  // to build one.
  if (prim == nullptr) return false;
  for (int32_t k = 0; k < count; ++k) {
    MwPrimitive_t p = nullptr;
    if (MwPrimitiveReferenceGet(refs, k, &p) == 0 && p == prim) return true;
  }
  return false;
}

SimToolEntry_t* EntryAt(const RingNode_t* node) {
  SimToolEntry_t* e = nullptr;
  // The ring node stores a pointer to the entry, not the entry itself, hence the copy of pointer
  // size out of the payload.
  std::memcpy(&e, node->payload, sizeof e);
  return e;
}

}  // namespace

// Walks the closed outline backwards from its last node and turns each vertex into a radius |x| at
// height z. The walk ends at the vertex lying at the overall length, or after one full turn when
// there is none.
MwPrimitive_t SimProfileToolPrim(int32_t sessionType, const Trace_t* outline, double overallLength) {
  if (outline == nullptr || outline->nodes == nullptr) return nullptr;
  const bool grid = sessionType == MW_SESSION_GRID;
  double widest = 0;
  // The largest flagged radius must be known before the walk, because it applies from the first
  // flagged vertex met and not just at the widest one.
  if (grid) {
    const RingNode_t* n = outline->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      if ((v->flags & kSimOutlineWiden) != 0 && std::fabs(v->x) > widest) widest = std::fabs(v->x);
      n = RingNodeNext(n);
    } while (n != outline->nodes);
  }
  MwProfile_t p = nullptr;
  bool widen = false;
  const TraceVertex_t* previous = nullptr;
  const RingNode_t* last = RingLastNode(outline);
  const RingNode_t* n = last;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    // Once set, this stays set for the rest of the walk. Radii 3, 4 (flagged), 6 (flagged), 2 in
    // walking order become 3, 6, 6, 6.
    if (grid && (v->flags & kSimOutlineWiden) != 0) widen = true;
    double r = std::fabs(v->x);
    if (widen && r < widest) r = widest;
    if (p == nullptr) {
      p = LiProfileCreate(r, v->z);
      if (p == nullptr) return nullptr;
    } else if (OutlineGap(v, previous) > kTolZero) {
      if (MwFailed(LiProfileAddLine(p, r, v->z))) {
        LiProfileDestroy(p);
        return nullptr;
      }
    }
    previous = v;
    // Tested after the vertex was added, so the profile includes the point at the overall length
    // and drops what follows it in the ring.
    if (std::fabs(overallLength - v->z) < kTolZero) break;
    n = RingNodePrev(n);
  } while (n != last);
  const MwPrimitive_t tool = LiPrimitiveCreateTool(p, 0, 0, 0);
  LiProfileDestroy(p);
  return tool;
}

// Draws shank and holder as one stepped profile starting on the axis. Shank start 60, overall
// length 100, shank diameter 10, holder diameter 40 and holder length 30 give (0,60), (5,60),
// (5,100), (20,100), (20,130).
MwPrimitive_t SimShankHolderPrim(double holderDiameter, double overallLength, double holderLength,
                                 double shankDiameter, double shankStart) {
  const double a = shankDiameter / 2, h = holderDiameter / 2, c = overallLength, b = shankStart;
  // The overall length is not tested here; SimToolSolid calls this only when it exceeds the shank
  // start. A shank start below kTolZero yields no holder.
  if (!HolderSize(a) || !HolderSize(h) || !HolderSize(holderLength) || !HolderSize(b)) return nullptr;
  const double points[5][2] = {{0, b}, {a, b}, {a, c}, {h, c}, {h, c + holderLength}};
  return HolderOfPoints(points, 5);
}

// Serves tools whose shank does not show above the shoulder: the holder begins directly at the
// overall length. Diameter 40, length 30 and overall length 100 give (0,100), (20,100), (20,130).
MwPrimitive_t SimHolderPrim(double holderDiameter, double overallLength, double holderLength) {
  const double h = holderDiameter / 2, c = overallLength;
  if (!HolderSize(h) || !HolderSize(holderLength)) return nullptr;
  const double points[3][2] = {{0, c}, {h, c}, {h, c + holderLength}};
  return HolderOfPoints(points, 3);
}

// Builds the blade as a closed set of triangles around the plane y = 0, with its tip at O. On
// success the caller owns the mesh and must free it; on failure *out is not written.
ErrorKind SimKnifeMesh(const CKnifeTool* knife, Mesh_t** out) {
  if (knife == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const double h1 = knife->GetBevelHeight1(), h2 = knife->GetBevelHeight2();
  // Each bevel's width follows from its height and angle: a height of 10 at 45 degrees gives a
  // width of 10. std::tan takes radians.
  const double w1 = h1 * std::tan(knife->GetBevelAngle1(0)), w2 = h2 * std::tan(knife->GetBevelAngle2(0));
  // e is half the thickness at the middle of the blade. Widths of 5 and 5 give e = 0.5, a blade 1
  // thick, which is a tenth of its width.
  const double len = knife->GetBladeLength(), e = (w1 + w2) / 20, off = knife->GetOffset();
  const Vec3_t O{0, 0, 0}, P1{-w1, 0, h1}, P2{w2, 0, h2}, T1{-w1, 0, len}, T2{w2, 0, len};
  const Vec3_t Up{0, e, len}, Um{0, -e, len}, Mp{0, e, h1}, Mm{0, -e, h1};
  const Vec3_t faces[kSimKnifeTriangles][3] = {
      {O, P1, Mp},  {Mm, P1, O},  {Mp, P2, O},  {Mm, P2, O},  {Mp, P1, T1}, {Mm, P1, T1}, {Mp, P2, T2},
      {Mm, P2, T2}, {Mp, Up, T1}, {Mm, Um, T1}, {Mp, Up, T2}, {Mm, Um, T2}, {T1, Up, T2}, {T1, Um, T2}};
  const int32_t capacity = kSimKnifeTriangles;
  Mesh_t* mesh = nullptr;
  ErrorKind rc = MeshCreate(u"Stock Mesh", &capacity, &mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t k = 0; k < kSimKnifeTriangles && rc == ERR_OK; ++k) {
    Vec3_t corners[3];
    // The offset moves the whole blade along negative x, so the tip ends at (-off, 0, 0).
    for (int32_t c = 0; c < 3; ++c) corners[c] = Vec3_t{faces[k][c].x - off, faces[k][c].y, faces[k][c].z};
    Vec3_t normal{0, 0, 0};
    TriNormal(&corners[0], &corners[1], &corners[2], &normal);
    rc = MeshAddTriangle(corners, &normal, mesh);
  }
  // The loop stops at the first triangle refused; the partly filled mesh is of no use and is
  // freed.
  if (rc != ERR_OK) {
    MeshFree(&mesh);
    return ErrorFail(rc, kSrc);
  }
  *out = mesh;
  return ERR_OK;
}

// Goes from mesh to solid to polygon tool and releases each intermediate once the next step no
// longer needs it.
MwPrimitive_t SimKnifeToolPrim(const CKnifeTool* knife) {
  Mesh_t* mesh = nullptr;
  if (knife == nullptr || SimKnifeMesh(knife, &mesh) != ERR_OK) return nullptr;
  MwPrimitive_t solid = nullptr;
  const ErrorKind rc = SimTriangleSolid(mesh, SIM_SOLID_TOOL, &solid);
  MeshFree(&mesh);
  if (rc != ERR_OK || solid == nullptr) return nullptr;
  SimRepairSolid(solid);
  const MwPrimitive_t tool = LiPrimitiveCreatePolygonTool(solid, 0, 0, 0);
  MwPrimitiveDestroy(solid);
  return tool;
}

// Centres the insert on its plane: a thickness of 4 spans -2 to 2. Shifting by the nose centre
// puts that centre at the profile's origin.
MwPrimitive_t SimTurningToolPrim(const void*, const TTool_t* tool, const Trace_t* insertProfile) {
  if (tool == nullptr || insertProfile == nullptr) return nullptr;
  const double w = tool->thickness;
  const MwProfile_t p = TurningProfile(insertProfile, tool->noseCentreX, tool->noseCentreY);
  if (p == nullptr) return nullptr;
  const MwPrimitive_t prim = LiPrimitiveCreateTurningTool(p, 0, -w / 2, w / 2, 0, 0, 0);
  LiProfileDestroy(p);
  return prim;
}

MwPrimitive_t SimTurningHolderPrim(int32_t side, const TTool_t* tool, const Trace_t* insertProfile) {
  if (tool == nullptr || insertProfile == nullptr) return nullptr;
  Trace_t* outline = nullptr;
  if (TraceCreate(&outline) != ERR_OK) return nullptr;
  MwProfile_t p = nullptr;
  // The new ring starts empty and is filled by this call. When that fails p stays null, and the
  // ring is released before the null return.
  if (TToolHolderProfile(side, tool, insertProfile, outline) == ERR_OK) {
    // Uses the same shift as the insert, which keeps holder and insert in line with each other.
    p = TurningProfile(outline, tool->noseCentreX, tool->noseCentreY);
  }
  RingDestroy(&outline);
  if (p == nullptr) return nullptr;
  const double w = tool->thickness;
  const bool firstOrThird = tool->orientationCode == 1 || tool->orientationCode == 3;
  // The holder is 2.5 thicknesses deep and lies mostly to one side of the insert. With a thickness
  // of 4, codes 1 and 3 span -1 to 9 and the others -9 to 1.
  const double low = firstOrThird ? -w / 4 : -(2 * w + w / 4);
  const double high = firstOrThird ? 2 * w + w / 4 : w / 4;
  const MwPrimitive_t prim = LiPrimitiveCreateTurningHolder(p, 0, low, high, 0, 0, 0);
  LiProfileDestroy(p);
  return prim;
}

// Makes the tool and its holder current in state, reusing cached primitives where stamp and
// session still agree and building the rest.
ErrorKind SimToolSolid(CutSim_t* session, Tool_t* tool, MwState_t* state) {
  if (session == nullptr || tool == nullptr || state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const bool holderGiven = std::fabs(tool->holderDiameter) > kTolZero && std::fabs(tool->holderLength) > kTolZero;
  int32_t type = 0;
  if (LiSessionGetType(state->session, &type) != 0) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const ToolValues values = ValuesOfTool(tool);

  // The entries of this tool: the first at its stamp with its tool still in
  // the session is reused; the outdated ones are retired.
  SimToolEntry_t* match = nullptr;
  bool holderFound = false;
  if (!RingIsEmpty(session->toolEntries)) {
    const MwPrimRefList_t refs = LiSessionGetPrims(state->session);
    int32_t count = 0;
    // Without a readable list no primitive counts as present, so this tool's entries are retired
    // and the tool is built anew.
    if (refs == nullptr || MwPrimitiveReferenceCount(refs, &count) != 0) count = 0;
    RingNode_t* n = RingFirstNode(session->toolEntries);
    // The count is taken before nodes leave the ring; it ends the circular walk even if the
    // starting node is moved away.
    int32_t left = RingCount(session->toolEntries);
    ErrorKind rc = ERR_OK;
    for (; left > 0 && rc == ERR_OK; --left) {
      // Fetched before the node can be moved, because its links then belong to the spare ring.
      RingNode_t* next = RingNodeNext(n);
      SimToolEntry_t* e = EntryAt(n);
      if (e != nullptr && e->owner == tool) {
        // Entries of turning tools carry a null owner and therefore never match here.
        const bool present = e->stamp == values.stamp && InSession(refs, count, e->toolPrim);
        if (present && match == nullptr) {
          match = e;
          holderFound = InSession(refs, count, e->holderPrim);
        } else if (!present) {
          if (session->spareToolEntries == nullptr) {
            rc = RingCreate(static_cast<int>(sizeof(SimToolEntry_t*)), &session->spareToolEntries);
          }
          // Retired entries are moved, not freed, so their primitives stay on record.
          if (rc == ERR_OK) rc = RingUnlinkNode(n, session->toolEntries);
          if (rc == ERR_OK) rc = RingAppendNode(n, &session->spareToolEntries->nodes);
        }
      }
      n = next;
    }
    if (refs != nullptr) MwPrimitiveReferenceDestroy(refs);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  if (match != nullptr) {
    if (!MakeCurrent(state->session, match->toolPrim, &state->toolPrim, &state->toolSessionPrim)) {
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
  } else {
    const MwPrimitive_t built = BuildToolPrim(tool, type, values.overall);
    if (built == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
    MwSessionPrim_t sp = LiSessionAddPrim(state->session, built);
    if (sp == nullptr) {
      // Nothing else refers to the new primitive yet, so it has to be destroyed here.
      MwPrimitiveDestroy(built);
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
    state->toolPrim = built;
    state->toolSessionPrim = sp;
  }

  MwPrimitive_t builtHolder = nullptr;
  if (holderFound) {
    if (!MakeCurrent(state->session, match->holderPrim, &state->holderPrim, &state->holderSessionPrim)) {
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
  } else {
    double hd = tool->holderDiameter;
    // In a grid session the holder is never narrower than the shank: a holder of 8 over a shank of
    // 12 is built with 12.
    if (type == MW_SESSION_GRID && hd < values.shank) hd = values.shank;
    builtHolder = values.overall > values.shankStart
                      ? SimShankHolderPrim(hd, values.overall, tool->holderLength, values.shank, values.shankStart)
                      : SimHolderPrim(hd, values.overall, tool->holderLength);
    // A tool without a usable holder is no error; the call goes on with the tool alone.
    if (builtHolder != nullptr) {
      const MwSessionPrim_t sp = LiSessionAddPrim(state->session, builtHolder);
      if (sp == nullptr) {
        MwPrimitiveDestroy(builtHolder);
        builtHolder = nullptr;
      } else {
        state->holderPrim = builtHolder;
        state->holderSessionPrim = sp;
      }
    }
  }

  // Every primitive built here is kept by an entry, so that it lives until
  // the session ends.
  if (match == nullptr || (holderGiven && !holderFound) || builtHolder != nullptr) {
    // When a cached tool only lacked its holder, the new entry names the same tool primitive as
    // the old one, so a walk over the entries can meet that primitive twice.
    const ErrorKind rc = SimToolEntryAdd(&session->toolEntries, values.stamp, state->toolPrim, builtHolder, tool);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Builds both primitives afresh on each call without looking in the cache, and works only in an
// exact session.
ErrorKind SimTurningToolEntry(CutSim_t* session, const Mop_t* operation, Tool_t* tool, MwState_t* state) {
  const TTool_t* t = ToolTurnRecord(tool);
  if (session == nullptr || operation == nullptr || t == nullptr || state == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  int32_t type = 0;
  if (LiSessionGetType(state->session, &type) != 0 || type != MW_SESSION_EXACT) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  const int32_t side = operation->turnParams != nullptr ? operation->turnParams->side : 0;
  const MwPrimitive_t toolPrim = SimTurningToolPrim(nullptr, t, t->insertProfile);
  if (toolPrim == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const MwPrimitive_t holderPrim = SimTurningHolderPrim(side, t, t->insertProfile);
  const MwSessionPrim_t toolSp = LiSessionAddPrim(state->session, toolPrim);
  const MwSessionPrim_t holderSp = holderPrim != nullptr ? LiSessionAddPrim(state->session, holderPrim) : nullptr;
  if (toolSp == nullptr || (holderPrim != nullptr && holderSp == nullptr)) {
    // Placements are taken out of the session before the primitives they refer to are destroyed.
    if (toolSp != nullptr) LiSessionRemovePrim(state->session, toolSp);
    if (holderSp != nullptr) LiSessionRemovePrim(state->session, holderSp);
    MwPrimitiveDestroy(toolPrim);
    if (holderPrim != nullptr) MwPrimitiveDestroy(holderPrim);
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  // The null owner keeps SimToolSolid from matching this entry; it serves to keep the primitives
  // on record.
  const ErrorKind rc = SimToolEntryAdd(&session->toolEntries, MopNextId(), toolPrim, holderPrim, nullptr);
  if (rc != ERR_OK) {
    LiSessionRemovePrim(state->session, toolSp);
    if (holderSp != nullptr) LiSessionRemovePrim(state->session, holderSp);
    MwPrimitiveDestroy(toolPrim);
    if (holderPrim != nullptr) MwPrimitiveDestroy(holderPrim);
    return ErrorFail(rc, kSrc);
  }
  // Written last, so a failure above leaves the previous tool and holder current. A missing holder
  // clears the holder slots.
  state->toolPrim = toolPrim;
  state->toolSessionPrim = toolSp;
  state->holderPrim = holderPrim;
  state->holderSessionPrim = holderSp;
  return ERR_OK;
}

// Creates the list on first use. On failure no entry is kept, and the primitives remain the
// caller's to release.
ErrorKind SimToolEntryAdd(Ring_t** list, int32_t stamp, MwPrimitive_t toolPrim, MwPrimitive_t holderPrim,
                          Tool_t* owner) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*list == nullptr) {
    const ErrorKind rc = RingCreate(static_cast<int>(sizeof(SimToolEntry_t*)), list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  SimToolEntry_t* e = static_cast<SimToolEntry_t*>(std::calloc(1, sizeof(SimToolEntry_t)));
  if (e == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  e->stamp = stamp;
  e->toolPrim = toolPrim;
  e->holderPrim = holderPrim;
  e->owner = owner;
  const ErrorKind rc = RingAdd(*list, &e);
  if (rc != ERR_OK) {
    std::free(e);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
