/*
 * Checks and repairs a shell's topology in place, measures it from its face meshes, frees it and
 * writes it out as text. Validation runs downward from shell to face to loop to edges and trims;
 * each level frees the parts below it that fail, and reports failure itself when it is left with
 * none. A final purge then follows the back pointers the records share (face to shell, loop to
 * face, trim to loop) and frees what has lost its owner. The measures read the stored meshes, so
 * faces without one contribute nothing. The dump leaves the shell unchanged and names records by
 * their position in the shell's lists.
 */
#include "surface/Shell.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/UStr.h"
#include "mesh/MeshMeasure.h"
#include "surface/NurbsEval.h"
#include "surface/TopoEdit.h"
#include "surface/internal/RingItems.h"

namespace {

constexpr const char* kSrc = "src/Shell";

// Points at which the dump evaluates a curve: t0, t0 + d, ... with
// d = (t1 - t0) / (kDumpSamples - 1).
constexpr int32_t kDumpSamples = 5;
constexpr int32_t kDumpSeparatorWidth = 58;

// Compares squared lengths, so no root is taken: (0,0,0) and (3,4,0) give 25, which is held
// against the squared constant. The test is strict, and a NaN coordinate makes it false, so such
// points do not coincide.
bool Coincide(const Vec3_t& a, const Vec3_t& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz < SHELL_VERTEX_MERGE_DIST2;
}

bool CurveUsable(const NurbsCurve_t* curve) {
  return curve != nullptr && (curve->curve != nullptr || RingCount(curve->children) > 0);
}

// Takes the face's loops off it (they become orphans for the purge) and frees
// the face.
void DropFace(ShellFace_t* face) {
  // The back pointer is cleared only where it still names this face, so a loop that belongs to
  // another face keeps its owner. This has to come before the free, or the loops would point at a
  // dead record and ShellPurgeOrphans would not see them as orphans. Both callers take the face
  // out of shell->faces first.
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) {
    if (loop != nullptr && loop->face == face) loop->face = nullptr;
  }
  TopoFaceFree(&face);
}

}  // namespace

// ---- Element checks ---------------------------------------------------------------

ErrorKind ShellEdgeCheck(const ShellEdge_t* edge) {
  if (edge == nullptr || edge->vertex1 == nullptr || edge->vertex2 == nullptr || !CurveUsable(edge->edgeCurve)) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  return ERR_OK;
}

// Looks only at the parameter curve. A trim without a counterpart edge passes, and
// ShellLoopRemoveDegenerate keeps such a trim too.
ErrorKind ShellTrimCheck(const ShellTrim_t* trim) {
  if (trim == nullptr || !CurveUsable(trim->parCurve)) return ErrorFail(ERR_EMPTY, kSrc);
  return ERR_OK;
}

// An edge is degenerate when it has shrunk to a point. Coinciding end vertices are necessary but
// not enough: a full circle starts and ends at one point, so the curve itself is sampled as well.
// A missing vertex gives 0, as nothing can be concluded.
int32_t ShellEdgeIsDegenerate(const ShellEdge_t* edge) {
  if (edge == nullptr || edge->vertex1 == nullptr || edge->vertex2 == nullptr) return 0;
  if (!Coincide(edge->vertex1->position, edge->vertex2->position)) return 0;
  const NurbsCurve_t* curve = edge->edgeCurve;
  // With coinciding ends and no curve there is nothing that could lead away from the point. A
  // record that holds only child curves is not sampled and counts as not degenerate.
  if (curve == nullptr) return 1;
  if (curve->curve == nullptr) return 0;
  double t0 = 0.0;
  double t1 = 0.0;
  NlibCurveRange(curve, &t0, &t1);
  Vec3_t p[3];
  // Start, middle and end of the range. For the full circle the start and end samples agree but
  // the middle one lies away from them, so the result is 0. A failed evaluation also gives 0,
  // which keeps the edge from being removed on doubt.
  const double ts[3] = {t0, 0.5 * (t0 + t1), t1};
  for (int32_t i = 0; i < 3; ++i) {
    if (NlibCurveEvaluate(curve, ts[i], &p[i]) != ERR_OK) return 0;
  }
  return Coincide(p[0], p[1]) && Coincide(p[1], p[2]) ? 1 : 0;
}

// Direction does not matter: the ends may match straight or crossed. The curve must be the same
// record, because ends alone do not settle it: two half circles can share both vertices and still
// be different edges.
int32_t ShellEdgesEqual(const ShellEdge_t* a, const ShellEdge_t* b) {
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  bool ends = (a->vertex1 == b->vertex1 && a->vertex2 == b->vertex2) ||
              (a->vertex1 == b->vertex2 && a->vertex2 == b->vertex1);
  // Vertices that are separate records at the same place count as the same end, so edges match
  // even when their vertices have not been merged.
  if (!ends && a->vertex1 != nullptr && a->vertex2 != nullptr && b->vertex1 != nullptr && b->vertex2 != nullptr) {
    ends = (Coincide(a->vertex1->position, b->vertex1->position) &&
            Coincide(a->vertex2->position, b->vertex2->position)) ||
           (Coincide(a->vertex1->position, b->vertex2->position) &&
            Coincide(a->vertex2->position, b->vertex1->position));
  }
  return ends && a->edgeCurve == b->edgeCurve ? 1 : 0;
}

// Tells whether every edge that b's trims use is also in a's edge list. The relation has a
// direction: if a lists e1, e2, e3 and b's trims use e1 and e2, a covers b, but b does not cover
// a. Edges are matched by pointer here, not with ShellEdgesEqual. A null b, or one without a trim
// list, is covered by anything.
int32_t ShellLoopCovers(const ShellLoop_t* a, const ShellLoop_t* b) {
  if (a == b || b == nullptr || b->trims == nullptr) return 1;
  if (a == nullptr) return 0;
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(b->trims)) {
    if (trim == nullptr || trim->counterpartEdge == nullptr) continue;
    // Edges shrunk to a point, and trims without an edge, do not affect the answer.
    if (ShellEdgeIsDegenerate(trim->counterpartEdge) != 0) continue;
    if (RingFindPointer(trim->counterpartEdge, a->edges) == nullptr) return 0;
  }
  return 1;
}

// A loop encloses nothing in two cases: every trim is a point, or the remaining real edges are all
// the same edge. For example, one point trim plus two trims on e1 gives degenerate = 1 of 3 and
// solid = {e1, e1}, so the second test returns 1.
int32_t ShellLoopIsDegenerate(const ShellLoop_t* loop) {
  if (loop == nullptr || RingCount(loop->trims) == 0) return 0;
  int32_t degenerate = 0;
  std::vector<const ShellEdge_t*> solid;
  const std::vector<ShellTrim_t*> trims = RingItems<ShellTrim_t>(loop->trims);
  for (const ShellTrim_t* trim : trims) {
    if (trim == nullptr) continue;
    const ShellEdge_t* edge = trim->counterpartEdge;
    if (edge == nullptr) {
      // Without an edge to examine, a trim that starts and ends at the same vertex record is taken
      // as a point. One with different vertices enters neither count, which also rules out the
      // first test.
      if (trim->startVertex == trim->endVertex) ++degenerate;
    } else if (ShellEdgeIsDegenerate(edge) != 0) {
      ++degenerate;
    } else {
      solid.push_back(edge);
    }
  }
  if (degenerate == static_cast<int32_t>(trims.size())) return 1;
  // One real edge has no partner to run back along, so the loop is kept; a single closed edge such
  // as a circle is a proper boundary.
  if (solid.size() < 2) return 0;
  for (const ShellEdge_t* edge : solid) {
    if (ShellEdgesEqual(solid[0], edge) == 0) return 0;
  }
  return 1;
}

// ---- Clean-ups ----------------------------------------------------------------------

void ShellLoopRemoveDegenerate(ShellLoop_t* loop) {
  if (loop == nullptr || loop->trims == nullptr) return;
  // The list turns: the trim under examination is always first, a trim that
  // stays goes to the end, so the survivors keep their order.
  int32_t unexamined = RingCount(loop->trims);
  // Each pass lowers unexamined by at least one, so the loop ends although kept trims go round to
  // the back of the list.
  while (unexamined > 0 && RingCount(loop->trims) > 0) {
    RingNode_t* node = RingFirstNode(loop->trims);
    auto* trim = *static_cast<ShellTrim_t**>(node->payload);
    --unexamined;
    ShellEdge_t* edge = trim == nullptr ? nullptr : trim->counterpartEdge;
    const int32_t count = RingCount(loop->trims);
    // With a single trim left, index 0 makes next the trim itself; the count >= 3 condition below
    // keeps it from being treated as a pair.
    auto* next = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, count > 1 ? 1 : 0));
    ShellEdge_t* nextEdge = next == nullptr ? nullptr : next->counterpartEdge;
    // Example with edges e1, e2, e1: the first two trims are kept and turned to the end, so the
    // third comes first with the first trim behind it. Both lie on e1, so the pair is freed across
    // the list's seam and only the e2 trim stays. Here next had already been examined and
    // unexamined is 0, which is why the second decrement is guarded. With fewer than three trims a
    // matching pair is left alone.
    if (edge == nullptr) {
      // Stays.
    } else if (ShellEdgeIsDegenerate(edge) == 0 && nextEdge != nullptr && count >= 3 &&
               ShellEdgesEqual(edge, nextEdge) != 0) {
      // The loop runs out along one edge and back along it.
      if (unexamined > 0) --unexamined;
      TopoTrimFree(&next, loop);
      TopoTrimFree(&trim, loop);
      // The pair may share one edge record or use two equal ones. The comparison keeps a shared
      // record from being freed twice.
      if (nextEdge != edge) TopoEdgeFree(&nextEdge, loop);
      TopoEdgeFree(&edge, loop);
      continue;
    } else if (ShellEdgeIsDegenerate(edge) != 0) {
      TopoTrimFree(&trim, loop);
      TopoEdgeFree(&edge, loop);
      continue;
    }
    // Moved to the end.
    RingUnlinkNode(node, loop->trims);
    // The same node is reused, so the trim pointer in its payload moves with it.
    RingAppendNode(node, &loop->trims->nodes);
  }
}

// Compares each loop with those after it, so the earlier one of a repeated pair stays. The outer
// type is checked on the later loop only: an outer loop is kept even when an earlier loop covers
// it.
void ShellRemoveDuplicateLoops(Ring_t* loops) {
  if (loops == nullptr) return;
  std::vector<RingNode_t*> nodes;
  RingNode_t* first = RingFirstNode(loops);
  for (RingNode_t* node = first; node != nullptr;) {
    nodes.push_back(node);
    node = RingNodeNext(node);
    // The walk ends on a null successor or on coming back to the first node. The nodes are
    // gathered beforehand so that recycling one cannot disturb the walk, and the removed flags
    // stop the loops below from reading a recycled node.
    if (node == first) break;
  }
  std::vector<bool> removed(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (removed[i]) continue;
    auto* a = *static_cast<ShellLoop_t**>(nodes[i]->payload);
    for (size_t j = i + 1; j < nodes.size(); ++j) {
      if (removed[j]) continue;
      auto* b = *static_cast<ShellLoop_t**>(nodes[j]->payload);
      if (b == nullptr || b->type == SHELL_LOOP_OUTER || ShellLoopCovers(a, b) == 0) continue;
      removed[j] = true;
      RingRecycleNodeUnchecked(nodes[j], loops);
      // The same loop record was listed twice. Only the extra node goes; freeing the record would
      // destroy the loop that is being kept.
      if (b == a) continue;
      // Its edges belong to the loop it repeats.
      RingDestroy(&b->edges);
      TopoLoopFree(&b);
    }
  }
}

// The order matters. DropFace clears the face pointer of its loops, so the loop stage has to
// follow the face stage to catch them; the later stages work down the same way to trims, edges and
// vertices.
void ShellPurgeOrphans(Shell_t* shell) {
  if (shell == nullptr) return;
  // RingItems yields a vector of the pointers, so entries can be removed from the list during the
  // iteration. A face whose shell pointer was not set counts as an orphan, which is why
  // ShellValidate sets it before purging.
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    if (face == nullptr || face->shell != nullptr) continue;
    TopoListRemove(face, shell->faces);
    DropFace(face);
  }
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(shell->loops)) {
    if (loop == nullptr || loop->face != nullptr) continue;
    TopoListRemove(loop, shell->loops);
    TopoLoopFreeInShell(&loop, shell);
  }
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(shell->trims)) {
    if (trim == nullptr || trim->parentLoop != nullptr) continue;
    TopoTrimFreeInShell(&trim, shell);
  }
  for (ShellEdge_t* edge : RingItems<ShellEdge_t>(shell->edges)) {
    if (edge == nullptr || RingCount(edge->trims) > 0) continue;
    TopoEdgeFreeInShell(&edge, shell);
  }
  for (ShellVertex_t* vertex : RingItems<ShellVertex_t>(shell->vertices)) {
    if (vertex == nullptr || RingCount(vertex->incidentEdges) > 0) continue;
    TopoListRemove(vertex, shell->vertices);
    TopoVertexFree(&vertex);
  }
}

// ---- Validation ---------------------------------------------------------------------

ErrorKind ShellLoopValidate(ShellLoop_t* loop) {
  if (loop == nullptr || (loop->edges == nullptr && loop->trims == nullptr)) return ErrorFail(ERR_EMPTY, kSrc);
  for (ShellEdge_t* edge : RingItems<ShellEdge_t>(loop->edges)) {
    if (edge == nullptr) {
      TopoListRemove(nullptr, loop->edges);
      continue;
    }
    if (ShellEdgeCheck(edge) != ERR_OK) TopoEdgeFree(&edge, loop);
  }
  if (RingCount(loop->edges) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
    if (trim == nullptr) continue;
    if (ShellTrimCheck(trim) != ERR_OK) TopoTrimFree(&trim, loop);
  }
  if (RingCount(loop->trims) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  ShellLoopRemoveDegenerate(loop);
  return ERR_OK;
}

ErrorKind ShellFaceLoopsValidate(Ring_t* loops) {
  if (loops == nullptr) return ERR_OK;
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(loops)) {
    if (loop != nullptr && ShellLoopValidate(loop) == ERR_OK) continue;
    // Null entries are unlinked here as well. The pointer has to leave the ring before the loop is
    // freed, or the ring would hold a dead record.
    TopoListRemove(loop, loops);
    TopoLoopFree(&loop);
  }
  if (RingCount(loops) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  // Runs after the checks, so the loops being compared have already lost their unusable edges and
  // trims.
  ShellRemoveDuplicateLoops(loops);
  return ERR_OK;
}

ErrorKind ShellFaceValidate(ShellFace_t* face) {
  // A face with natural set may lack a loop ring. If it has one, the ring must still hold a valid
  // loop, so a face whose loops all fail is rejected even when natural is set.
  if (face == nullptr || face->surface == nullptr || (face->natural == 0 && face->loops == nullptr) ||
      face->surface->surface == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (face->loops != nullptr) {
    ErrorKind rc = ShellFaceLoopsValidate(face->loops);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ShellValidate(Shell_t* shell) {
  if (shell == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (shell->surfaces == nullptr && shell->parCurves == nullptr && shell->edgeCurves == nullptr &&
      shell->trims == nullptr && shell->edges == nullptr && shell->vertices == nullptr && shell->loops == nullptr &&
      shell->faces == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    if (face == nullptr) {
      TopoListRemove(nullptr, shell->faces);
      continue;
    }
    // Set before the face is checked, so the purge at the end does not take the surviving faces
    // for orphans.
    face->shell = shell;
    if (ShellFaceValidate(face) == ERR_OK) continue;
    TopoListRemove(face, shell->faces);
    DropFace(face);
  }
  // When no face survives, the function returns before the purge, so the remaining loops, trims,
  // edges and vertices are still in the shell for ShellFree.
  if (RingCount(shell->faces) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  ShellPurgeOrphans(shell);
  return ERR_OK;
}

// ---- Measures ----------------------------------------------------------------------------

ErrorKind ShellBoundingBox(const Shell_t* shell, Box_t* box) {
  if (shell == nullptr || box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The caller's box is reset at once, so on ERR_FAILED it holds the empty box, unlike in
  // ShellBoundingBoxInFrame.
  BoxInitEmpty(box);
  bool any = false;
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    if (face == nullptr || face->mesh == nullptr) continue;
    BoxUnion(box, &face->mesh->box, box);
    any = true;
  }
  return any ? ERR_OK : ErrorFail(ERR_FAILED, kSrc);
}

ErrorKind ShellBoundingBoxInFrame(const CvFrame_t* frame, const Shell_t* shell, Box_t* box) {
  if (shell == nullptr || box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t total;
  // Collected in a local box because MeshBoundingBox can fail part way through the faces, and the
  // caller's box must then stay as it was.
  BoxInitEmpty(&total);
  bool any = false;
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    if (face == nullptr || face->mesh == nullptr) continue;
    Box_t b = face->mesh->box;
    if (frame != nullptr) {
      ErrorKind rc = MeshBoundingBox(frame, face->mesh, &b);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    BoxUnion(&total, &b, &total);
    any = true;
  }
  if (!any) return ErrorFail(ERR_FAILED, kSrc);
  *box = total;
  return ERR_OK;
}

// The result is zeroed before the other arguments are checked, so it is defined even on
// ERR_BAD_ARG. A shell without meshes gives 0 and ERR_OK, so the return code does not tell whether
// anything was measured.
ErrorKind ShellMaxDistanceFromLine(const Shell_t* shell, const Vec3_t* point, const Vec3_t* direction,
                                   double* distance) {
  if (distance == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *distance = 0.0;
  if (shell == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    if (face == nullptr || face->mesh == nullptr) continue;
    double d = 0.0;
    MeshMaxDistanceFromLine(face->mesh, point, direction, &d);
    *distance = std::max(*distance, d);
  }
  return ERR_OK;
}

ErrorKind ShellExtentAlongLine(const Shell_t* shell, const Vec3_t* point, const Vec3_t* direction, double* distance,
                               double* tMin, double* tMax) {
  if (distance == nullptr || tMin == nullptr || tMax == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *distance = 0.0;
  *tMin = DBL_MAX;
  *tMax = -DBL_MAX;
  // From here on the outputs hold their start values, with tMin above tMax. They stay that way
  // when no face has a mesh, although ERR_OK is returned, so test tMin <= tMax before using the
  // range.
  if (shell == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    if (face == nullptr || face->mesh == nullptr) continue;
    double d = 0.0;
    double lo = DBL_MAX;
    double hi = -DBL_MAX;
    // The ranges of the faces are merged: 2 to 5 and 4 to 9 give tMin = 2 and tMax = 9. The
    // distance is the largest value reported for a single face, not one derived from the merged
    // range.
    MeshExtentAlongLine(face->mesh, point, direction, &d, &lo, &hi);
    *distance = std::max(*distance, d);
    *tMin = std::min(*tMin, lo);
    *tMax = std::max(*tMax, hi);
  }
  return ERR_OK;
}

int32_t ShellFaceCount(const Shell_t* shell) { return shell == nullptr ? 0 : RingCount(shell->faces); }

// ---- Freeing -----------------------------------------------------------------------------

void ShellFree(Shell_t** shell) {
  if (shell != nullptr && *shell != nullptr) TopoShellFree(shell);
}

void ShellListFree(Ring_t** list) {
  if (list == nullptr || *list == nullptr) return;
  for (Shell_t* shell : RingItems<Shell_t>(*list)) ShellFree(&shell);
  RingDestroy(list);
}

// Takes the pointer by value, so the caller's own variable keeps its old value and must not be
// used afterwards.
void NlibShellRelease(Shell_t* shell) { ShellFree(&shell); }

void NlibShellListRelease(Ring_t** list) {
  if (list == nullptr || *list == nullptr) return;
  RingNode_t* first = RingFirstNode(*list);
  for (RingNode_t* node = first; node != nullptr;) {
    auto** slot = static_cast<Shell_t**>(node->payload);
    // A null slot is harmless, since ShellFree ignores it. The slot is cleared by hand because the
    // release works on a copy of the pointer.
    NlibShellRelease(*slot);
    *slot = nullptr;
    node = RingNodeNext(node);
    if (node == first) break;
  }
  RingDestroy(list);
}

// ---- Dump ----------------------------------------------------------------------------------

namespace {

// Positions of a list's records, for the dump's indices.
class IndexOf {
 public:
  explicit IndexOf(const Ring_t* list) {
    int32_t i = 0;
    // The counter advances for every entry, but emplace keeps the first index of a repeated
    // pointer: A, B, A, C gives A = 0, B = 1, C = 3. The indices therefore agree with the
    // positions printed as headings.
    for (void* p : RingItems<void>(list)) index_.emplace(p, i++);
  }
  int32_t operator()(const void* p) const {
    if (p == nullptr) return -1;
    auto it = index_.find(p);
    // -1 stands for a null reference and also for a record that is not in the shell's list, which
    // makes broken links visible in the dump.
    return it == index_.end() ? -1 : it->second;
  }

 private:
  std::unordered_map<const void*, int32_t> index_;
};

class DumpText {
 public:
  void Text(const char* s) { out_ += s; }
  void Int(const char* label, int32_t v) {
    out_ += label;
    IntOnly(v);
    out_ += '\n';
  }
  void IntOnly(int32_t v) {
    // The longest value, -2147483648, takes 11 characters. to_chars writes no terminating zero, so
    // the text is appended up to r.ptr.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void Fixed(double v) {
    // Fixed notation of the largest double needs 309 digits before the point; with sign, point and
    // six decimals that is 317 characters, so 400 is enough.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) {
      out_.append(buf, r.ptr);
    } else {
      out_ += "nan";
    }
  }
  void Point(const Vec3_t& p) {
    Fixed(p.x);
    out_ += ',';
    Fixed(p.y);
    out_ += ',';
    Fixed(p.z);
    out_ += '\n';
  }
  void Separator() {
    out_.append(kDumpSeparatorWidth, '=');
    out_ += '\n';
  }
  const std::string& Str() const { return out_; }

 private:
  std::string out_;
};

// The five sample points of a curve, mapped through the surface when one is
// given (x, y as u, v). A point whose evaluation fails is left out.
void DumpCurvePoints(const NurbsCurve_t* curve, const NurbsSurface_t* surface, DumpText* text) {
  double t0 = 0.0;
  double t1 = 0.0;
  NlibCurveRange(curve, &t0, &t1);
  // For a range from 2 to 6, d is 1 and the samples fall at 2, 3, 4, 5 and 6. The min below keeps
  // rounding from pushing the last one past t1, out of the curve's range.
  const double d = (t1 - t0) / (kDumpSamples - 1);
  for (int32_t i = 0; i < kDumpSamples; ++i) {
    const double t = std::min(t0 + i * d, t1);
    Vec3_t p{};
    if (NlibCurveEvaluate(curve, t, &p) != ERR_OK) continue;
    if (surface != nullptr) {
      Vec3_t q{};
      if (NlibSurfaceEvaluate(surface, p.x, p.y, &q) != ERR_OK) continue;
      p = q;
    }
    text->Point(p);
  }
}

}  // namespace

void ShellDump(const Shell_t* shell, const char16_t* path) {
  if (shell == nullptr || path == nullptr || path[0] == 0) return;
  // All the indices are built first because sections refer to lists printed later; a trim, for
  // example, names its parent loop.
  const IndexOf vertexIndex(shell->vertices);
  const IndexOf edgeIndex(shell->edges);
  const IndexOf trimIndex(shell->trims);
  const IndexOf loopIndex(shell->loops);
  const IndexOf faceIndex(shell->faces);
  const IndexOf surfaceIndex(shell->surfaces);
  const IndexOf edgeCurveIndex(shell->edgeCurves);
  const IndexOf parCurveIndex(shell->parCurves);
  DumpText text;

  const std::vector<ShellVertex_t*> vertices = RingItems<ShellVertex_t>(shell->vertices);
  text.Int("Num Vertices : ", static_cast<int32_t>(vertices.size()));
  for (size_t i = 0; i < vertices.size(); ++i) {
    text.Int("Vertex ", static_cast<int32_t>(i));
    text.Text("Position : ");
    if (vertices[i] != nullptr) {
      text.Point(vertices[i]->position);
    } else {
      text.Text("\n");
    }
    text.Text("Incident Edges : ");
    text.Text("\n\n");
  }
  text.Separator();

  const std::vector<ShellEdge_t*> edges = RingItems<ShellEdge_t>(shell->edges);
  text.Int("Num Edges : ", static_cast<int32_t>(edges.size()));
  for (size_t i = 0; i < edges.size(); ++i) {
    const ShellEdge_t* e = edges[i];
    text.Int("Edge ", static_cast<int32_t>(i));
    text.Int("Vertex 1 : ", e == nullptr ? -1 : vertexIndex(e->vertex1));
    text.Int("Vertex 2 : ", e == nullptr ? -1 : vertexIndex(e->vertex2));
    text.Int("Edge Curve : ", e == nullptr ? -1 : edgeCurveIndex(e->edgeCurve));
    text.Text("Trims : ");
    text.Text("\n\n");
  }
  text.Separator();

  const std::vector<ShellTrim_t*> trims = RingItems<ShellTrim_t>(shell->trims);
  text.Int("Num Trims : ", static_cast<int32_t>(trims.size()));
  for (size_t i = 0; i < trims.size(); ++i) {
    const ShellTrim_t* t = trims[i];
    text.Int("Trim ", static_cast<int32_t>(i));
    // A null entry still gets its heading, so the numbering stays in step with the list positions.
    if (t == nullptr) continue;
    text.Int("Vertex 1 : ", vertexIndex(t->startVertex));
    text.Int("Vertex 2 : ", vertexIndex(t->endVertex));
    text.Int("Counterpart Edge : ", edgeIndex(t->counterpartEdge));
    text.Int("Reverese 3D : ", t->reversed3D);
    if (t->parCurve != nullptr) {
      text.Int("Par Curve : ", parCurveIndex(t->parCurve));
      // The parameter curve gives only u and v, so its points can be placed in space only when the
      // chain from trim to loop to face reaches a surface. Otherwise the index is printed without
      // points.
      const ShellFace_t* face = t->parentLoop == nullptr ? nullptr : t->parentLoop->face;
      if (face != nullptr && face->surface != nullptr) DumpCurvePoints(t->parCurve, face->surface, &text);
    }
    text.Int("Parent Loop : ", loopIndex(t->parentLoop));
    text.Text("\n");
  }
  text.Separator();

  const std::vector<ShellLoop_t*> loops = RingItems<ShellLoop_t>(shell->loops);
  text.Int("Num Loops : ", static_cast<int32_t>(loops.size()));
  for (size_t i = 0; i < loops.size(); ++i) {
    const ShellLoop_t* l = loops[i];
    text.Int("Loop ", static_cast<int32_t>(i));
    if (l == nullptr) continue;
    text.Text(l->type == SHELL_LOOP_OUTER   ? "Outer Loop\n"
              : l->type == SHELL_LOOP_INNER ? "Inner Loop\n"
                                            : "Unknown Loop Type\n");
    text.Text("Trims : ");
    for (ShellTrim_t* t : RingItems<ShellTrim_t>(l->trims)) {
      text.IntOnly(trimIndex(t));
      text.Text(" ");
    }
    text.Text("\n");
    text.Text("Edges : ");
    for (ShellEdge_t* e : RingItems<ShellEdge_t>(l->edges)) {
      text.IntOnly(edgeIndex(e));
      text.Text(" ");
    }
    text.Text("\n");
    text.Int("Parent Face : ", faceIndex(l->face));
    text.Text("\n");
  }
  text.Separator();

  const std::vector<ShellFace_t*> faces = RingItems<ShellFace_t>(shell->faces);
  text.Int("Num Faces : ", static_cast<int32_t>(faces.size()));
  for (size_t i = 0; i < faces.size(); ++i) {
    const ShellFace_t* f = faces[i];
    text.Int("Face ", static_cast<int32_t>(i));
    if (f == nullptr) continue;
    text.Int("Surface : ", surfaceIndex(f->surface));
    text.Int("Natural : ", f->natural);
    text.Text("Loops : ");
    for (ShellLoop_t* l : RingItems<ShellLoop_t>(f->loops)) {
      text.IntOnly(loopIndex(l));
      text.Text(" ");
    }
    text.Text("\n");
  }
  text.Text("\n");
  text.Separator();

  const std::vector<NurbsCurve_t*> edgeCurves = RingItems<NurbsCurve_t>(shell->edgeCurves);
  text.Int("Num Edge Curves : ", static_cast<int32_t>(edgeCurves.size()));
  for (size_t i = 0; i < edgeCurves.size(); ++i) {
    text.Int("Edge Curve ", static_cast<int32_t>(i));
    // Edge curves are evaluated directly, with no surface to map through.
    if (edgeCurves[i] != nullptr) DumpCurvePoints(edgeCurves[i], nullptr, &text);
  }
  text.Text("\n");
  text.Separator();

  // Only the count is printed here; the points of parameter curves appear under the trims that use
  // them, where the surface is known.
  text.Int("Num Par Curves : ", RingCount(shell->parCurves));
  text.Text("\n");
  text.Separator();

  // The file is opened only once the whole text is in memory, so nothing on disk is touched while
  // the shell is being read.
  const std::string target = UStrToSystemPath(path);
  FILE* file = std::fopen(target.c_str(), "w");
  if (file == nullptr) return;
  std::fwrite(text.Str().data(), 1, text.Str().size(), file);
  std::fclose(file);
}
