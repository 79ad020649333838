/*
 * Implements the simulator and stock interfaces on top of the Cs cutting engine: a triangle mesh
 * becomes an engine stock, a cutter description becomes a turned (r, z) outline, and each move
 * cuts the one with the other. The simulator holds one stock and one tool, and the stock must be
 * set before a state is saved or loaded. Engine failures become exceptions, except in cutting,
 * which answers false. Display and switch calls are accepted without effect.
 */
#include "simulation/EngineSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/vec.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsExtract.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "mesh/mesh.h"

namespace {

// Axes whose dot product reaches this are one axis held along the move.
constexpr double kEsSameAxis = 1 - 1e-12;
// The name of the solid in a written STL.
constexpr const char* kEsSolidName = "stock";
// The ending of a state file while it is written.
constexpr const char16_t* kEsPartSuffix = u".part";

[[noreturn]] void EsThrow(int32_t code, const char* text) { throw misc::mwException(code, text); }

// The cast is unchecked: it holds because SetStock fills the simulator's reference with
// CEngineStock objects only. An empty reference gives null, which callers test.
CsStock_t* EsEngine(const mwRef<CSimulatorStock>& ref) {
  const CEngineStock* s = static_cast<const CEngineStock*>(ref.Get());
  return s != nullptr ? s->Engine() : nullptr;
}

// The tool axis of an orientation: +Z turned by the quaternion.
Vec3_t EsAxis(const CSimulatorMove& m) {
  // This is the third column of the quaternion's rotation matrix. No rotation (qw 1) gives (0, 0,
  // 1); a quarter turn about X (qx = qw = 0.7071) gives (0, -1, 0).
  Vec3_t a{2.0 * (m.qx * m.qz + m.qw * m.qy), 2.0 * (m.qy * m.qz - m.qw * m.qx),
           1.0 - 2.0 * (m.qx * m.qx + m.qy * m.qy)};
  // A quaternion not quite of unit length gives an axis off unit length, which would upset the dot
  // product test in CutMove. The test for n > 0 avoids a division by zero.
  const double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  if (n > 0 && n != 1) a = Vec3_t{a.x / n, a.y / n, a.z / n};
  return a;
}

// The cutter's (r, z) outline from the tip up to its cutting length (at
// least its diameter, so that a short cutter still closes round its corner).
std::vector<CsSpan_t> EsProfile(const cadcam::mwTool& t) {
  const double r = t.GetDiameter() / 2;
  const double h = std::max(t.GetCuttingLength(), t.GetDiameter());
  switch (t.GetKind()) {
    case cadcam::mwTool::SPHERE_MILL:
      // Each span holds its start (r, z), the arc centre (r, z) and 1 for an arc or 0 for a line;
      // it ends where the next starts. For diameter 10 and cutting length 4, h is 10: the arc runs
      // round (0, 5) from the tip to (5, 5), then the wall rises to (5, 10).
      return {{0, 0, 0, r, 1}, {r, r, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
    case cadcam::mwTool::BULL_MILL: {
      const double c = t.GetCornerRadius();
      if (c <= 0) break;
      // With the corner as large as the radius no flat bottom is left, and r - c would be zero or
      // negative, so the ball outline is used.
      if (c >= r) return {{0, 0, 0, r, 1}, {r, r, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
      // Diameter 10 with corner 2: flat out to r = 3, an arc round (3, 2) up to (5, 2), then the
      // wall.
      return {{0, 0, 0, 0, 0}, {r - c, 0, r - c, c, 1}, {r, c, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
    }
    case cadcam::mwTool::TAPER_MILL: {
      // The angle is in degrees, measured from the tool axis to the wall: tip radius 2, height 20
      // and 45 degrees give a top radius of 22.
      const double top = r + h * std::tan(t.GetTaperAngle() * kPi / 180);
      // A pointed cutter has no bottom flat; leaving it out avoids a span of zero length.
      if (r <= 0) return {{0, 0, 0, 0, 0}, {top, h, 0, 0, 0}, {0, h, 0, 0, 0}};
      return {{0, 0, 0, 0, 0}, {r, 0, 0, 0, 0}, {top, h, 0, 0, 0}, {0, h, 0, 0, 0}};
    }
    default:
      break;
  }
  // The flat-end outline serves every other kind, and a bull mill without a corner radius.
  return {{0, 0, 0, 0, 0}, {r, 0, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
}

}  // namespace

// ---- The stock handed out ---------------------------------------------------------

CEngineStock::~CEngineStock() { CsStockFree(&stock_); }

// Fills minimum x, y, z first, then maximum x, y, z, narrowed to float.
void CEngineStock::GetBox(float box[6]) const {
  Box_t b{};
  if (CsStockBox(stock_, &b) != ERR_OK) EsThrow(kMwErrNullReference, "The stock holds no material");
  for (int k = 0; k < 3; ++k) {
    box[k] = static_cast<float>(b.min[k]);
    box[k + 3] = static_cast<float>(b.max[k]);
  }
}

// ---- The simulator ---------------------------------------------------------------

CEngineSimulator::CEngineSimulator(int32_t cells) : cells_(cells) {}

CEngineSimulator::~CEngineSimulator() { CsToolFree(&tool_); }

CsStock_t* CEngineSimulator::EngineStock() const { return EsEngine(stock_); }

void CEngineSimulator::SetMode(int32_t code) { mode_ = code; }

void CEngineSimulator::SetTolerance(float tolerance) {
  // Checked before storing, so a refused value leaves the former tolerance for GetStock to mesh
  // with.
  if (!std::isfinite(tolerance) || !(tolerance > 0)) EsThrow(kMwErrBadMesh, "Tolerance is not valid");
  tolerance_ = tolerance;
}

float CEngineSimulator::GetTolerance() { return tolerance_; }

void CEngineSimulator::SetStock(const mwRef<cadcam::mwTMesh<float>>& mesh, double /*offset*/,
                                const cadcam::mwTPoint3d<float>& /*a*/, const cadcam::mwTPoint3d<float>& /*b*/) {
  if (mesh.IsNull()) {
    stock_.Release();
    return;
  }
  const size_t faces = mesh->GetFaceCount();
  // The engine takes the face count as int32_t, so a larger count must stop here, before the cast
  // below.
  if (faces > static_cast<size_t>(INT32_MAX)) EsThrow(kMwErrBadMesh, "Mesh is too large");
  std::vector<Vec3_t> corners;
  corners.reserve(faces * 3);
  for (size_t f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      const cadcam::mwTPoint3d<float>& p = mesh->GetCorner(f, k);
      corners.push_back(Vec3_t{p.x, p.y, p.z});
    }
  }
  // The new stock is built before stock_ is touched, so a refused mesh leaves the current stock in
  // place.
  CsStock_t* made = nullptr;
  if (CsStockFromSoup(corners.data(), static_cast<int32_t>(faces), cells_, &made) != ERR_OK) {
    EsThrow(kMwErrBadMesh, "The engine refused the stock mesh");
  }
  stock_ = mwRef<CSimulatorStock>::Own(new CEngineStock(made));
}

// The two outputs are independent: a null out is skipped, and a missing stock is an error only
// when a file is asked for.
void CEngineSimulator::GetStock(mwRef<CSimulatorStock>* out, const misc::mwString* file, double /*offset*/,
                                bool /*flag*/) {
  if (out != nullptr) *out = stock_;
  if (file == nullptr) return;
  CsStock_t* s = EngineStock();
  if (s == nullptr) EsThrow(kMwErrNullReference, "Accessing MW_NULL pointer");
  Mesh_t* mesh = nullptr;
  if (CsExtractMesh(s, tolerance_, &mesh) != ERR_OK) EsThrow(kMwErrBadMesh, "The stock cannot be meshed");
  // The result is kept so that the mesh is freed before a failure throws.
  const ErrorKind rc = CsWriteStl(mesh, file->c_str(), kEsSolidName);
  MeshFree(&mesh);
  if (rc != ERR_OK) EsThrow(kMwErrBadMesh, "The stock file cannot be written");
}

// A null tool clears the current one, after which CutMove cuts nothing. A new tool is made before
// the old is freed, so a refused one changes nothing.
void CEngineSimulator::SetTool(const mwRef<cadcam::mwTool>& tool, bool /*flag*/) {
  CsTool_t* made = nullptr;
  if (!tool.IsNull()) {
    const std::vector<CsSpan_t> spans = EsProfile(*tool.Get());
    if (CsToolFromProfile(spans.data(), static_cast<int32_t>(spans.size()), &made) != ERR_OK) {
      EsThrow(kMwErrBadTool, "The engine refused the tool");
    }
  }
  CsToolFree(&tool_);
  tool_ = made;
}

void CEngineSimulator::SetResultColours(const SimRgb* /*colours*/, float /*alpha*/) {}
void CEngineSimulator::SetToolColour(float /*r*/, float /*g*/, float /*b*/, float /*alpha*/) {}
void CEngineSimulator::Refresh(int32_t /*what*/) {}

int32_t CEngineSimulator::SetTarget(const mwRef<cadcam::mwTMesh<float>>& mesh, bool /*flag*/) {
  target_ = mesh;
  return 0;
}

void CEngineSimulator::Forward65(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
void CEngineSimulator::ShowComparison(int32_t /*on*/) {}

bool CEngineSimulator::CutMove(const CSimulatorMove& start, const CSimulatorMove& end) {
  CsStock_t* s = EngineStock();
  // Nothing to cut counts as success, so false always means the engine refused a cut.
  if (s == nullptr || tool_ == nullptr) return true;
  const CsPose_t from{{start.x, start.y, start.z}, EsAxis(start), 0};
  const CsPose_t to{{end.x, end.y, end.z}, EsAxis(end), 0};
  const double dot = from.axis.x * to.axis.x + from.axis.y * to.axis.y + from.axis.z * to.axis.z;
  // The threshold allows about 1.4e-6 radians between the axes; a larger turn is cut by sampling
  // the poses.
  if (dot < kEsSameAxis) return CsCutSampled(s, tool_, &from, &to, nullptr) == ERR_OK;
  // The axis is held: the end takes the start's axis exactly.
  const CsPose_t held{to.tip, from.axis, 0};
  // Exact comparison is enough: a quaternion with qx = qy = 0 yields exactly (0, 0, 1), and the
  // slightest tilt takes the tilted cut.
  const bool vertical = from.axis.x == 0 && from.axis.y == 0 && from.axis.z == 1;
  const ErrorKind rc =
      vertical ? CsCutLinear(s, tool_, &from, &held) : CsCutLinearTilted(s, tool_, &from, &held);
  return rc == ERR_OK;
}

void CEngineSimulator::SetMoveSwitches(bool /*transfer*/, int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
void CEngineSimulator::SetToolChangeSwitches(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t /*d*/) {}
void CEngineSimulator::SetTransfer(bool /*transfer*/) {}
void CEngineSimulator::Initialise() {}
void CEngineSimulator::Forward189(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
void CEngineSimulator::SetComparison(int32_t /*on*/, int32_t /*a*/, int32_t /*b*/) {}
void CEngineSimulator::SetStockColour(float /*r*/, float /*g*/, float /*b*/, float /*opacity*/) {}

// The engine answers no queries.
CSimulatorQuery* CEngineSimulator::Query(int32_t /*kind*/, int32_t /*a*/, int32_t /*b*/) { return nullptr; }

void CEngineSimulator::LoadState(const misc::mwString& file, int32_t /*flags*/) {
  CsStock_t* s = EngineStock();
  if (s == nullptr) EsThrow(kMwErrNullReference, "Accessing MW_NULL pointer");
  FILE* f = UStrOpenFile(file.c_str(), u"rb");
  if (f == nullptr) EsThrow(kMwErrBadMesh, "The state file cannot be opened");
  // The simulator's state is its stock: tools or a lathe a block may carry are
  // read, checked and let go.
  CsEnvironment_t env;
  // The state is read into the stock already held, so SetStock must have come first.
  env.stock = s;
  const ErrorKind rc = CsEnvironmentRead(f, &env);
  std::fclose(f);
  // Runs before the result is tested, so tools read ahead of a failure are let go too.
  CsEnvironmentFreeTools(&env);
  if (rc != ERR_OK) EsThrow(kMwErrBadMesh, "The state file was refused");
}

void CEngineSimulator::SaveState(const misc::mwString& file, int32_t /*flags*/) {
  CsStock_t* s = EngineStock();
  if (s == nullptr) EsThrow(kMwErrNullReference, "Accessing MW_NULL pointer");
  const misc::mwString part = file + kEsPartSuffix;
  FILE* f = UStrOpenFile(part.c_str(), u"wb");
  if (f == nullptr) EsThrow(kMwErrBadMesh, "The state file cannot be written");
  CsEnvironment_t env;
  env.stock = s;
  ErrorKind rc = CsEnvironmentWrite(&env, f);
  // Closing flushes buffered data, so a full disk may show only here; an earlier write error is
  // kept.
  if (std::fclose(f) != 0 && rc == ERR_OK) rc = ERR_WRITE;
  const std::string partPath = UStrToSystemPath(part.c_str());
  // The target is touched only by the rename, and a failed write never reaches it. On either
  // failure the part file is removed before the throw.
  if (rc != ERR_OK || std::rename(partPath.c_str(), UStrToSystemPath(file.c_str()).c_str()) != 0) {
    std::remove(partPath.c_str());
    EsThrow(kMwErrBadMesh, "The state file cannot be written");
  }
}
