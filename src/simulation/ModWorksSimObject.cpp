/*
 * Drives a cut simulator for one stock, part and tool, turning kernel records into the forms it
 * takes. Creation notes the simulator's tolerance, initialises it, applies mode and precision,
 * then hands over the stock and the target. ToolChange supplies the cutter of the current
 * operation, and Move turns two tip points and tool axes into the records of a cut. Results come
 * back through GetStock, for the box and the STL file, and through queries. target_ records the
 * part the simulator accepted; comparison and TargetQuery refuse to work without it.
 */
#include "simulation/ModWorksSimObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "base/ring.h"
#include "base/vec.h"
#include "cls/ClsMeasure.h"
#include "cls/MopRecord.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshMeasure.h"
#include "mesh/mesh.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"

namespace {

constexpr const char* kSrc = "src/ModWorksSimObject";

// The h (length of an axis's XY part) and axis lengths below which an
// orientation has no direction of its own.
constexpr float kMwoShortAxis = 1e-5f;
constexpr double kMwoAcosSnap = 1e-10;
// Quality bounds and the divisor of the precision reduction.
constexpr int32_t kMwoPrecisionMin = 1, kMwoPrecisionMax = 10;
constexpr float kMwoPrecisionSteps = 18;
// Inch stocks: the simulator's tolerance per millimetre-to-inch step.
constexpr float kMwoInchDivisor = 25;
// Mode codes of the simulator.
constexpr int32_t kMwoCode3Axis = 1, kMwoCodeMultiAxis = 3;
// The comparison bands' colours, 8-bit.
constexpr int kMwoBandColours[4][3] = {{255, 255, 128}, {224, 5, 202}, {227, 227, 227}, {0, 128, 64}};

// A quaternion of length zero comes back unchanged instead of being divided by zero.
MwQuat MwoNormalised(MwQuat q) {
  const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (n > 0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
  return q;
}

// The first mesh of a geometry, or null.
const Mesh_t* MwoFirstMesh(const Geom_t* g) {
  if (g == nullptr) return nullptr;
  const RingNode_t* first = RingFirstNode(g->meshes);
  if (first == nullptr) return nullptr;
  const Mesh_t* mesh = nullptr;
  // The payload holds a pointer to the mesh, not the mesh itself; memcpy reads it without relying
  // on the payload's type or alignment. The mesh still belongs to the geometry.
  std::memcpy(&mesh, first->payload, sizeof mesh);
  return mesh;
}

// A motion without a node gives null, which ToolChange passes to SetTool as a missing tool.
const Mop_t* MwoCurrentOperation(const SimMotion_t* m) {
  if (m == nullptr || m->node == nullptr) return nullptr;
  const Mop_t* op = nullptr;
  std::memcpy(&op, m->node->payload, sizeof op);
  return op;
}

// A direction given in the frame, in world coordinates.
Vec3_t MwoDirectionToWorld(const Vec3_t& v, const CvFrame_t& f) {
  // Row vector times matrix: the rows are the frame's axes in world terms, so v = (0, 0, 1) gives
  // (m[6], m[7], m[8]). The frame's origin is left out because a direction has no position.
  const double* m = f.axes.m;
  return Vec3_t{v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
                v.x * m[2] + v.y * m[5] + v.z * m[8]};
}

}  // namespace

// ---- Quaternions ----------------------------------------------------------------

MwQuat QuatIdentity() { return MwQuat{1, 0, 0, 0}; }

// The product turns by b first and then by a, so swapping the arguments changes the result.
// Normalising each time keeps rounding from building up over a chain of products.
MwQuat QuatMultiply(const MwQuat& a, const MwQuat& b) {
  return MwoNormalised(MwQuat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
                              a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                              a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w});
}

// The axis need not have unit length, as it is divided by its own: 90 degrees about (0, 0, 2)
// gives about (0.707, 0, 0, 0.707). For an axis too short to use, a half-angle cosine of at least
// 0.5, a turn of up to 120 degrees, counts as no turn, and a smaller one as a half turn about X.
MwQuat QuatFromAxisAngle(float degrees, const float axis[3]) {
  float s = 0, c = 1;
  SinCos(degrees * kMwHalfDegree, &s, &c);
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (length > kMwoShortAxis) return MwoNormalised(MwQuat{c, axis[0] * s / length, axis[1] * s / length, axis[2] * s / length});
  return std::fabs(c) >= 0.5f ? MwQuat{1, 0, 0, 0} : MwQuat{0, 1, 0, 0};
}

// v must be of unit length, because v[2] is taken as the cosine of the tilt. The tilt axis is +Z
// cross v, that is (-v[1], v[0], 0), divided by its length h: v = (1, 0, 0) tilts by 90 degrees
// about +Y and gives about (0.707, 0, 0.707, 0).
MwQuat QuatFromAxis(const float v[3], float spinDegrees) {
  MwQuat tilt{1, 0, 0, 0};
  if (v[0] != 0 || v[1] != 0) {
    const float degrees = static_cast<float>(SnappingAcos(v[2], kMwoAcosSnap) * 180.0 / kPi);
    float s = 0, c = 1;
    SinCos(degrees * kMwHalfDegree, &s, &c);
    const float h = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (h > kMwoShortAxis) {
      tilt = MwQuat{c, -v[1] * s / h, v[0] * s / h, 0};
    } else {
      // Almost vertical: h is too small to divide by, so the cosine alone tells an axis near +Z (c
      // near 1, no tilt) from one near -Z (c near 0, half turn about X).
      tilt = std::fabs(c) >= 0.5f ? MwQuat{1, 0, 0, 0} : MwQuat{0, 1, 0, 0};
    }
  } else if (v[2] < 0) {
    tilt = MwQuat{0, 1, 0, 0};
  }
  const float up[3] = {0, 0, 1};
  // The spin is the right-hand factor, so it acts first, about +Z, and the tilt then carries it
  // over to v.
  return QuatMultiply(tilt, QuatFromAxisAngle(spinDegrees, up));
}

// Only an exact zero is refused, so a caller that may hold one must replace it first, as Move
// does, or catch the exception. The spin is always 0: the axis (0, 0, 2) becomes (0, 0, 1) and
// then (1, 0, 0, 0).
CSimulatorMove MwMoveRecord(const float point[3], const float axis[3]) {
  if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0) throw mwcadcamException(mwcadcamException::kZeroVector);
  const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const float unit[3] = {axis[0] / n, axis[1] / n, axis[2] / n};
  const MwQuat q = QuatFromAxis(unit, 0);
  return CSimulatorMove{point[0], point[1], point[2], q.w, q.x, q.y, q.z};
}

void PointSet(float x, float y, float z, int32_t tag, MwPoint* out) { *out = MwPoint{x, y, z, tag}; }

void PointCopy(const MwPoint* from, MwPoint* to) { *to = *from; }

// For a box from (0, 3, 4) to (12, 3, 4) the distances are 13, 4 and 3, so the largest is 13, the
// smallest 3 and the value returned 3.
double CornerDistances(const double box[6], double* largest, double* smallest) {
  const double d[3] = {std::hypot(box[3] - box[0], box[1], box[2]), std::hypot(box[0], box[4] - box[1], box[2]),
                       std::hypot(box[0], box[1], box[5] - box[2])};
  *largest = std::max({d[0], d[1], d[2]});
  *smallest = std::min({d[0], d[1], d[2]});
  return d[2];
}

// ---- The wrapper ------------------------------------------------------------------

CModWorksSimObject::CModWorksSimObject(CSimulatorInterface* simulator, int32_t mode, Geom_t* partGeometry,
                                       Stock_t* stock, int32_t metric, int32_t precision)
    : metric_(metric), simulator_(simulator), mode_(mode), precision_(precision) {
  // The box is taken from the kernel mesh, so it is known even without a simulator; with no mesh
  // it stays all zeros.
  const Mesh_t* stockMesh = stock != nullptr ? MwoFirstMesh(stock->geometry) : nullptr;
  Box_t box{};
  if (stockMesh != nullptr && MeshGetBox(stockMesh, &box) == ERR_OK) {
    for (int k = 0; k < 3; ++k) stockBox_[k] = box.min[k], stockBox_[k + 3] = box.max[k];
  }
  if (simulator_ == nullptr) return;
  Guarded([&] {
    // Must be read before ApplyPrecision lowers it, since Clear puts this value back.
    baseTolerance_ = simulator_->GetTolerance();
    simulator_->Initialise();
    ApplyMode();
    ApplyPrecision();
  });
  // These stand outside the block above, so an exception there does not keep the stock and the
  // target from being offered; each has a Guarded of its own.
  SetStock(stock);
  SetTarget(partGeometry);
}

CModWorksSimObject::~CModWorksSimObject() { Clear(); }

// May run more than once, as it just sets the same tolerance again. target_ and tool_ are left
// alone; their references go when the members are destroyed.
ErrorKind CModWorksSimObject::Clear() {
  if (simulator_ != nullptr) {
    Guarded([&] {
      simulator_->SetTolerance(baseTolerance_);
    });
  }
  std::fill(stockBox_, stockBox_ + 6, 0.0);
  return ERR_OK;
}

ErrorKind CModWorksSimObjectClear(CModWorksSimObject* object) {
  if (object != nullptr) object->Clear();
  return ERR_OK;
}

void CModWorksSimObject::ReportError(const misc::mwException& error) {
  // The kit's text has no reader here; the failure is traced.
  (void)error.GetCompleteErrorMessage();
  ErrorTrace(ERR_FAILED, kSrc, __LINE__);
}

// Every std::exception that is not the kit's is traced as lack of memory, whatever it was.
void CModWorksSimObject::ReportOther() { ErrorTrace(ERR_NO_MEMORY, kSrc, __LINE__); }

ErrorKind CModWorksSimObject::SetMode(int32_t mode) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Stored before the simulator is told. Move chooses its axes by mode_, so that choice follows
  // the new mode even if the call below throws.
  mode_ = mode;
  Guarded([&] {
    ApplyMode();
  });
  return ERR_OK;
}

// A mode other than 0 or 1 sends nothing and leaves the simulator in the mode it had, while Move
// treats it like multi-axis.
void CModWorksSimObject::ApplyMode() {
  if (mode_ == 0) simulator_->SetMode(kMwoCode3Axis);
  if (mode_ == 1) simulator_->SetMode(kMwoCodeMultiAxis);
}

// With x = 0.1 and precision 10 a metric stock gets 0.1 - 9 * 0.1 / 18 = 0.05; an inch stock
// starts from 0.1 / 25 = 0.004 and gets 0.002. precision_ must already be clamped, as a value
// above 19 would make the result negative.
float CModWorksSimObject::ReducedTolerance(float x) const {
  if (metric_ != 1) x /= kMwoInchDivisor;
  return x - static_cast<float>(precision_ - 1) * x / kMwoPrecisionSteps;
}

// Works from the tolerance the simulator has now, so each call reduces it further: at precision 10
// a second call on a metric stock leaves a quarter. The constructor calls it once.
void CModWorksSimObject::ApplyPrecision() {
  precision_ = std::clamp(precision_, kMwoPrecisionMin, kMwoPrecisionMax);
  simulator_->SetTolerance(ReducedTolerance(simulator_->GetTolerance()));
}

ErrorKind CModWorksSimObject::SetStock(Stock_t* stock) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Guarded([&] {
    // lists_ is scratch shared with SetTarget; each conversion clears it first. If nothing
    // converts, the simulator keeps the stock it had.
    cadcam::mwTMesh<float>* mesh = nullptr;
    const Mesh_t* source = stock != nullptr ? MwoFirstMesh(stock->geometry) : nullptr;
    // A mesh that does not convert hands nothing over.
    if (source != nullptr && MwMeshFromKernel(&lists_, source, metric_, &mesh) == ERR_OK) {
      const cadcam::mwTPoint3d<float> zero{0, 0, 0};
      simulator_->SetStock(mwRef<cadcam::mwTMesh<float>>::Own(mesh), 0.0, zero, zero);
    }
  });
  return ERR_OK;
}

ErrorKind CModWorksSimObject::SetTarget(Geom_t* partGeometry) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Guarded([&] {
    cadcam::mwTMesh<float>* mesh = nullptr;
    const Mesh_t* source = MwoFirstMesh(partGeometry);
    if (source != nullptr && MwMeshFromKernel(&lists_, source, metric_, &mesh) == ERR_OK) {
      mwRef<cadcam::mwTMesh<float>> ref = mwRef<cadcam::mwTMesh<float>>::Own(mesh);
      // Only a target the simulator takes, answering 0, is recorded, so HasTarget and SetCompare
      // do not count a refused one. After a refusal target_ still holds the earlier part.
      if (simulator_->SetTarget(ref, true) == 0) target_ = ref;
    }
  });
  return ERR_OK;
}

void CModWorksSimObject::ClearTarget() {
  if (simulator_ == nullptr) return;
  Guarded([&] {
    // The simulator lets go first; if this throws, target_ stays set.
    simulator_->SetTarget(mwRef<cadcam::mwTMesh<float>>(), true);
    target_.Release();
  });
}

void CModWorksSimObject::DropStock() {
  if (simulator_ == nullptr) return;
  Guarded([&] {
    mwRef<CSimulatorStock> current;
    simulator_->GetStock(&current, nullptr, 0.0, false);
    current.Destroy();
    current.Release();
    // Only when a tool is held is the simulator also given an empty stock and the wrapper's tool
    // reference released.
    if (!tool_.IsNull()) {
      const cadcam::mwTPoint3d<float> zero{0, 0, 0};
      simulator_->SetStock(mwRef<cadcam::mwTMesh<float>>(), 0.0, zero, zero);
      tool_.Release();
    }
  });
}

// The old stock must go before the new one is set, or DropStock would remove the new one. A held
// tool is released on the way, so HasTool can turn false here.
ErrorKind CModWorksSimObject::ResetStock(Stock_t* stock) {
  DropStock();
  SetStock(stock);
  return ERR_OK;
}

ErrorKind CModWorksSimObject::SetTool(const Tool_t* tool) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  cadcam::mwTool* made = nullptr;
  // Stands outside Guarded because the conversion turns kit and memory exceptions into a code
  // itself. A null tool fails here and the previous tool stays; a tool without a cutter succeeds
  // with made null.
  const ErrorKind rc = MwToolFromKernel(tool, metric_, &made);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Guarded([&] {
    // A tool the kit has no cutter for leaves the simulator
    // without a tool: its moves cut nothing rather than cut with the
    // previous operation's cutter.
    mwRef<cadcam::mwTool> ref = mwRef<cadcam::mwTool>::Own(made);
    simulator_->SetTool(ref, false);
    // Reached only when the simulator took the tool without throwing; otherwise tool_ keeps the
    // previous one.
    tool_ = ref;
  });
  return ERR_OK;
}

void CModWorksSimObject::DeleteTool() {
  tool_.Destroy();
  tool_.Release();
}

// With no motion or no current operation the tool is null and SetTool fails. SetTool also returns
// early without a simulator, which is why simulator_ can be used below without a test.
ErrorKind CModWorksSimObject::ToolChange(SimMotion_t* motion) {
  const Mop_t* op = MwoCurrentOperation(motion);
  const ErrorKind rc = SetTool(op != nullptr ? op->tool : nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Guarded([&] {
    simulator_->SetToolChangeSwitches(1, 0, 0, 0);
    simulator_->Refresh(0);
  });
  return ERR_OK;
}

ErrorKind CModWorksSimObject::Move(SimMotion_t* motion) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (motion == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CvFrame_t frame{};
  if (motion->document != nullptr) {
    frame = ClsWorldFrame(motion->document);
  } else {
    // Without a document the points are taken as world coordinates: the origin is already zero,
    // and these three ones make the axes the identity.
    frame.axes.m[0] = frame.axes.m[4] = frame.axes.m[8] = 1;
  }
  Vec3_t ends[2];
  FrameToWorld(&motion->previousPoint, &frame, &ends[0]);
  FrameToWorld(&motion->currentPoint, &frame, &ends[1]);
  // The 3-axis default: the tool stands along world +Z at both ends, even when the document's
  // frame is tilted.
  Vec3_t axes[2] = {{0, 0, 1}, {0, 0, 1}};
  // Every mode but the 3-axis one follows the tool frames' Z rows.
  if (mode_ != 0) {
    const Mat3_t* frames[2] = {&motion->previousFrame, &motion->currentFrame};
    for (int k = 0; k < 2; ++k) {
      const Vec3_t local{frames[k]->m[6], frames[k]->m[7], frames[k]->m[8]};
      axes[k] = MwoDirectionToWorld(local, frame);
      // MwMoveRecord throws for a zero axis, so an unset tool frame falls back to +Z and the move
      // can still be cut.
      if (VecIsZero(&axes[k]) != 0) axes[k] = Vec3_t{0, 0, 1};
    }
  }
  try {
    const bool transfer = motion->moveKind == SIM_MOVE_TRANSFER;
    // Set anew for each move, transfer or not, so that the choice made for the previous move does
    // not carry over.
    simulator_->SetTransfer(transfer);
    simulator_->SetMoveSwitches(transfer, 1, 1, 1);
    CSimulatorMove records[2];
    for (int k = 0; k < 2; ++k) {
      // The change to float comes last, after the frame has been applied in double precision.
      const float point[3] = {static_cast<float>(ends[k].x), static_cast<float>(ends[k].y),
                              static_cast<float>(ends[k].z)};
      const float axis[3] = {static_cast<float>(axes[k].x), static_cast<float>(axes[k].y),
                             static_cast<float>(axes[k].z)};
      records[k] = MwMoveRecord(point, axis);
    }
    // A refused cut is a failure without an exception, so it has to be returned from here.
    if (!simulator_->CutMove(records[0], records[1])) return ErrorFail(ERR_FAILED, kSrc);
  } catch (const misc::mwException& e) {
    ReportError(e);
    return ERR_FAILED;
  } catch (const std::exception&) {
    ReportOther();
    return ERR_FAILED;
  }
  return ERR_OK;
}

ErrorKind CModWorksSimObject::ExportStl(double /*tolerance*/, const char16_t* path) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (path == nullptr || path[0] == u'\0') return ErrorFail(ERR_WRITE, kSrc);
  if (!Guarded([&] {
    const misc::mwString file(path);
    mwRef<CSimulatorStock> current;
    // The export happens inside GetStock, which is given a file name here and null elsewhere. The
    // stock it returns is not needed and is let go at once.
    simulator_->GetStock(&current, &file, 0.0, false);
    current.Release();
  }))
    return ERR_WRITE;
  return ERR_OK;
}

ErrorKind CModWorksSimObject::GetBox(double box[6]) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  try {
    mwRef<CSimulatorStock> current;
    simulator_->GetStock(&current, nullptr, 0.0, false);
    if (current.IsNull()) return ErrorFail(ERR_EMPTY, kSrc);
    // Read into a local first, so the caller's box is written only after the simulator has
    // answered and stays as it was on every failure.
    float values[6] = {0, 0, 0, 0, 0, 0};
    current->GetBox(values);
    for (int k = 0; k < 6; ++k) box[k] = values[k];
    current.Release();
  } catch (const misc::mwException& e) {
    ReportError(e);
    return ERR_FAILED;
  } catch (const std::exception&) {
    ReportOther();
    return ERR_FAILED;
  }
  return ERR_OK;
}

// With no simulator or no path nothing is loaded and the result is still ERR_OK; ERR_READ means
// the simulator threw.
ErrorKind CModWorksSimObject::LoadState(const char16_t* path) {
  if (simulator_ == nullptr || path == nullptr) return ERR_OK;
  if (!Guarded([&] {
    simulator_->LoadState(misc::mwString(path), 0);
  }))
    return ERR_READ;
  return ERR_OK;
}

ErrorKind CModWorksSimObject::SaveState(const char16_t* path) {
  if (simulator_ == nullptr || path == nullptr) return ERR_OK;
  if (!Guarded([&] {
    simulator_->SaveState(misc::mwString(path), 0);
  }))
    return ERR_WRITE;
  return ERR_OK;
}

// Nothing of the simulator is kept in part archives.
ErrorKind CModWorksSimObject::ReadArchive(FILE* /*file*/) { return ERR_FAILED; }
ErrorKind CModWorksSimObject::WriteArchive(FILE* /*file*/) { return ERR_FAILED; }

ErrorKind CModWorksSimObject::SetColours(int32_t transparency, const SimRgb& stockColour, const SimRgb& toolColour) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Guarded([&] {
    // Transparency 30 gives 0.7. The lower bound of 1 keeps the stock from vanishing: transparency
    // 100 gives 0.01, not 0.
    const float opacity = static_cast<float>(std::clamp(100 - transparency, 1, 100)) / 100.0f;
    simulator_->SetStockColour(stockColour.r, stockColour.g, stockColour.b, opacity);
    simulator_->Refresh(0);
    simulator_->SetToolColour(toolColour.r, toolColour.g, toolColour.b, 1.0f);
    SimRgb bands[4];
    for (int k = 0; k < 4; ++k) {
      bands[k] = SimRgb{kMwoBandColours[k][0] / 255.0f, kMwoBandColours[k][1] / 255.0f,
                        kMwoBandColours[k][2] / 255.0f};
    }
    simulator_->SetResultColours(bands, 1.0f);
  });
  return ERR_OK;
}

ErrorKind CModWorksSimObject::SetCompare(int32_t on, int32_t a, int32_t b) {
  if (simulator_ == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Switching on needs a target to compare with; switching off is allowed without one.
  if (on != 0 && target_.IsNull()) return ErrorFail(ERR_EMPTY, kSrc);
  Guarded([&] {
    if (on != 0) {
      simulator_->SetComparison(1, a, b);
      simulator_->ShowComparison(1);
    } else {
      // The reverse of switching on: the display is hidden before the comparison is cleared, so it
      // is not shown without its settings.
      simulator_->ShowComparison(0);
      simulator_->SetComparison(0, 0, 0);
    }
  });
  return ERR_OK;
}

int32_t CModWorksSimObject::QueryValue(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (simulator_ == nullptr) return ERR_FAILED;
  try {
    // b and c select the query, while a goes only to Value along with the rest. ERR_FAILED takes
    // the value's place when there is no query or the simulator throws.
    CSimulatorQuery* q = simulator_->Query(1, b, c);
    if (q == nullptr) return ERR_FAILED;
    return q->Value(a, b, c, d);
  } catch (const misc::mwException& e) {
    ReportError(e);
  } catch (const std::exception&) {
    ReportOther();
  }
  return ERR_FAILED;
}

const void* CModWorksSimObject::TargetQuery(int32_t a, int32_t b) {
  if (simulator_ == nullptr || target_.IsNull()) return nullptr;
  return Query(a, b);
}

// The result pointer is handed on as it comes, neither copied nor freed here; null stands for no
// simulator, no query or an exception alike.
const void* CModWorksSimObject::Query(int32_t a, int32_t b) {
  if (simulator_ == nullptr) return nullptr;
  try {
    CSimulatorQuery* q = simulator_->Query(1, a, b);
    return q != nullptr ? q->Result() : nullptr;
  } catch (const misc::mwException& e) {
    ReportError(e);
  } catch (const std::exception&) {
    ReportOther();
  }
  return nullptr;
}

// Returns nothing, so an exception from the simulator shows only in the trace.
void CModWorksSimObject::Forward65(int32_t a, int32_t b, int32_t c) {
  if (simulator_ == nullptr) return;
  Guarded([&] {
    simulator_->Forward65(a, b, c);
  });
}

void CModWorksSimObject::Forward189(int32_t a, int32_t b, int32_t c) {
  if (simulator_ == nullptr) return;
  Guarded([&] {
    simulator_->Forward189(a, b, c);
  });
}
