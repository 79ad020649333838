/*
 * Models a machine as housing meshes and two chains of axes, and derives mount frames, the
 * arrangement of rotary axes and travel limits from them. Each axis yields a matrix from its type,
 * direction, pivot and value; the workpiece frame is the product of these along its chain. Chains
 * are recognised by the tool and workpiece flags of their axes, so these must be set before such
 * queries. Meshes are read from folder plus file name, so the folder comes before a reload. Copied
 * models share axes and geometries, and a change made through one shows in the other.
 */
#include "simulation/MachineTool.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/error.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "base/xform.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "surface/GeomStlImport.h"

namespace {

constexpr const char* kSrc = "src/MachineTool";

// The travel box of a machine without X, Y or Z axes, in any units.
constexpr double kTravelBoxDefault = 1000.0;
// Housing alphas from this up to kHousingAlphaOpaque set the opacity; at
// or above kHousingAlphaOpaque, or below kHousingAlphaMin, it stays.
constexpr double kHousingAlphaMin = 1e-6;
constexpr double kHousingAlphaOpaque = 0.999999;

// NaN fails both comparisons and is turned away like any value out of range.
bool WithinUnit(double value) { return value >= 0.0 && value <= 1.0; }

// Red, green and blue, each stored only when within 0..1.
void SetColourComponents(double red, double green, double blue, double* colour) {
  const double rgb[3] = {red, green, blue};
  for (int k = 0; k < 3; ++k) {
    // Components are judged one by one: (0.5, 2, 0.1) changes red and blue and leaves green as it
    // was.
    if (WithinUnit(rgb[k])) colour[k] = rgb[k];
  }
}

// Zero would flatten a mesh for good and a negative factor would mirror it, so both are refused
// along with NaN and infinity.
bool ScaleFactorValid(double factor) { return std::isfinite(factor) && factor > 0.0; }

// A length multiplied by a unit factor; a product that overflows keeps the
// value as it was.
void ScaleLength(double factor, double* value) {
  const double scaled = *value * factor;
  if (std::isfinite(scaled)) *value = scaled;
}

void SetIfFinite(double value, double* member) {
  if (std::isfinite(value)) *member = value;
}

// Visits the meshes of a closed ring once, stopping on return to the first node; an empty ring has
// no first node and calls nothing. Nodes that hold a null mesh are passed over.
template <typename F>
void ForEachGeometryMesh(Geom_t* geom, F f) {
  const RingNode_t* first = RingFirstNode(geom->meshes);
  for (const RingNode_t* node = first; node != nullptr;) {
    Mesh_t* mesh = *static_cast<Mesh_t* const*>(node->payload);
    if (mesh != nullptr) f(mesh);
    node = RingNodeNext(node);
    if (node == first) break;
  }
}

bool IsRotary(const CMachineToolAxis& axis) { return axis.GetType() == MACHINETOOL_AXIS_ROTARY; }

// Chain 0 is searched first and therefore wins when both chains contain an axis with the flag.
const MachineToolChain* ChainWithFlag(const MachineToolChain& chain0, const MachineToolChain& chain1,
                                      bool (CMachineToolAxis::*flag)() const) {
  for (const MachineToolChain* chain : {&chain0, &chain1}) {
    for (const auto& axis : *chain) {
      if (((*axis).*flag)()) return chain;
    }
  }
  return nullptr;
}

// The pointer returned is still owned by the chain and must not be deleted.
CMachineToolAxis* FirstFixedAxis(const MachineToolChain* chain) {
  if (chain == nullptr) return nullptr;
  for (const auto& axis : *chain) {
    if (axis->GetType() == MACHINETOOL_AXIS_FIXED) return axis.get();
  }
  return nullptr;
}

// The rotary axes counted in front of the mounts, as the rotary selection
// and the configuration read them: chain 0 up to its first mount, then every
// mount of chain 1 adding the rotary axes walked so far in that chain. A
// count of two at a mount ends the walk and says which mount it was.
struct MountRotaryCounts {
  int32_t tool = 0;
  int32_t workpiece = 0;
  bool twoAtTool = false;
  bool twoAtWorkpiece = false;
};

// With a rotary axis and then the tool mount in chain 0, and a rotary axis and then the workpiece
// mount in chain 1, the result is tool 1 and workpiece 1.
MountRotaryCounts CountRotariesAtMounts(const MachineToolChain& chain0, const MachineToolChain& chain1) {
  MountRotaryCounts out;
  for (int side = 0; side < 2; ++side) {
    int32_t count = 0;
    for (const auto& axis : side == 0 ? chain0 : chain1) {
      // Counted before the flags are read, so a rotary axis that is itself a mount is included in
      // its own count.
      if (IsRotary(*axis)) ++count;
      // An axis carrying both flags is treated as the tool mount.
      const bool tool = axis->GetToolFlag();
      if (!tool && !axis->GetWorkpieceFlag()) continue;
      if (count == 2) {
        (tool ? out.twoAtTool : out.twoAtWorkpiece) = true;
        return out;
      }
      (tool ? out.tool : out.workpiece) += count;
      // Only chain 0 stops at its first mount. In chain 1 one rotary axis followed by two
      // workpiece mounts adds 1 twice and gives workpiece 2, without setting twoAtWorkpiece.
      if (side == 0) break;
    }
  }
  return out;
}

bool IsHeadAndTable(const MountRotaryCounts& counts) {
  return !counts.twoAtTool && !counts.twoAtWorkpiece && counts.tool == 1 && counts.workpiece == 1;
}

}  // namespace

// ---- Component geometry -----------------------------------------------------------

struct CMachineComponentGeometry::LoadedMesh {
  // Positions and normals have the same indices as the mesh's vertex and triangle arrays, which
  // lets them be written back in place.
  std::vector<Vec3_t> vertices;
  std::vector<Vec3_t> normals;
  Box_t box;
};

struct CMachineComponentGeometry::LoadedCopy {
  // Kept in the order of the geometry's ring; RestoreLoadedMesh pairs them with the meshes by
  // position alone.
  std::vector<LoadedMesh> meshes;
  Box_t box;
};

CMachineComponentGeometry::CMachineComponentGeometry() = default;

// The imported geometry belongs to this object and is freed with it.
CMachineComponentGeometry::~CMachineComponentGeometry() { GeomFree(&geom_); }

void CMachineComponentGeometry::SetColor(double red, double green, double blue) {
  SetColourComponents(red, green, blue, color_);
}

void CMachineComponentGeometry::GetColor(double* red, double* green, double* blue) const {
  *red = color_[0];
  *green = color_[1];
  *blue = color_[2];
}

void CMachineComponentGeometry::SetSecondColor(double red, double green, double blue) {
  SetColourComponents(red, green, blue, secondColor_);
}

void CMachineComponentGeometry::GetSecondColor(double* red, double* green, double* blue) const {
  *red = secondColor_[0];
  *green = secondColor_[1];
  *blue = secondColor_[2];
}

void CMachineComponentGeometry::SetOpacity(double opacity) {
  if (WithinUnit(opacity)) opacity_ = opacity;
}

// Reads the mesh anew and brings it to the current scale. An empty path returns early and keeps
// the mesh there is; after that point the old mesh is dropped first, so a failed import leaves
// none.
bool CMachineComponentGeometry::LoadMesh() {
  // The two parts are joined without a separator, so the folder has to end with one.
  const std::string path = folder_ + file_;
  if (path.empty()) return false;
  GeomFree(&geom_);
  loaded_.reset();
  if (path.size() > kMachineMeshPathMaxBytes) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return false;
  }
  // Carried byte for byte, so that any name the file system holds opens;
  // the import reads a backslash as a folder separator.
  const std::u16string wide = UStrFromSystemPath(path.c_str());
  Geom_t* geom = nullptr;
  const ErrorKind rc = StlImportBinary(wide.c_str(), &geom);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return false;
  }
  geom_ = geom;
  // A scale set earlier outlives a reload. The copy must be taken before GeomScale, because it
  // stands for the coordinates at factor 1.
  if (scale_ != 1.0) {
    KeepLoadedMesh();
    GeomScale(geom_, scale_);
  }
  return true;
}

// Grows the caller's box instead of replacing it, so one box can be passed through many
// geometries. The caller has to initialise it first.
void CMachineComponentGeometry::GetBox(Box_t* box) const {
  if (geom_ == nullptr || box == nullptr) return;
  Box_t own;
  BoxInitEmpty(&own);
  GeomGetBox(geom_, &own);
  BoxUnion(box, &own, box);
}

// Multiplies the factors and applies the product to the loaded coordinates, so rounding does not
// build up in the mesh. Factors 2 and then 3 restore the mesh and scale it once by 6.
void CMachineComponentGeometry::Scale(double factor) {
  if (!ScaleFactorValid(factor) || factor == 1.0) return;
  // Without a kept copy the mesh is as loaded (the factor is 1).
  if (geom_ != nullptr && loaded_ == nullptr) KeepLoadedMesh();
  scale_ *= factor;
  // Scaling there and back, as by 25.4 and then 1/25.4, may miss 1 by a rounding error. Snapping
  // brings back the exact loaded coordinates.
  if (std::fabs(scale_ - 1.0) <= kMachineScaleSnap) scale_ = 1.0;
  // Without a mesh the factor is only remembered; LoadMesh applies it later.
  if (geom_ == nullptr) return;
  RestoreLoadedMesh();
  if (scale_ == 1.0) {
    // At factor 1 the mesh is its own original, so the copy can go; the next scaling takes a new
    // one.
    loaded_.reset();
  } else {
    GeomScale(geom_, scale_);
  }
}

// Must run while the mesh is still at factor 1, since RestoreLoadedMesh treats this copy as the
// unscaled state.
void CMachineComponentGeometry::KeepLoadedMesh() {
  auto copy = std::make_unique<LoadedCopy>();
  copy->box = geom_->box;
  ForEachGeometryMesh(geom_, [&](const Mesh_t* mesh) {
    LoadedMesh kept;
    kept.vertices.reserve(static_cast<size_t>(mesh->vertexCount));
    for (int32_t i = 0; i < mesh->vertexCount; ++i) {
      const MeshVertex_t& v = mesh->vertices[i];
      kept.vertices.push_back(Vec3_t{v.x, v.y, v.z});
    }
    kept.normals.reserve(static_cast<size_t>(mesh->triangleCount));
    for (int32_t i = 0; i < mesh->triangleCount; ++i) kept.normals.push_back(mesh->triangles[i].normal);
    kept.box = mesh->box;
    copy->meshes.push_back(std::move(kept));
  });
  loaded_ = std::move(copy);
}

void CMachineComponentGeometry::RestoreLoadedMesh() {
  if (geom_ == nullptr || loaded_ == nullptr) return;
  size_t index = 0;
  ForEachGeometryMesh(geom_, [&](Mesh_t* mesh) {
    if (index >= loaded_->meshes.size()) return;
    // The index moves on before the sizes are compared, so a mesh that is skipped does not shift
    // the pairing of those after it.
    const LoadedMesh& kept = loaded_->meshes[index++];
    // Only this geometry changes its meshes, and never their element
    // counts; a mismatch would mean another owner, so nothing is written.
    if (kept.vertices.size() != static_cast<size_t>(mesh->vertexCount) ||
        kept.normals.size() != static_cast<size_t>(mesh->triangleCount)) {
      return;
    }
    for (int32_t i = 0; i < mesh->vertexCount; ++i) {
      MeshVertex_t& v = mesh->vertices[i];
      const Vec3_t& p = kept.vertices[static_cast<size_t>(i)];
      v.x = p.x, v.y = p.y, v.z = p.z;
    }
    for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].normal = kept.normals[static_cast<size_t>(i)];
    mesh->box = kept.box;
    // The coordinates were changed in place, so a fresh stamp is what tells this state from the
    // one before.
    mesh->stamp = MopNextId();
  });
  geom_->box = loaded_->box;
  geom_->changeStamp = MopNextId();
}

// ---- Axis ---------------------------------------------------------------------------

CMachineToolAxis::CMachineToolAxis() { XformSetIdentity(&fixed_); }

CMachineToolAxis::~CMachineToolAxis() = default;

void CMachineToolAxis::SetPivotX(double x) { SetIfFinite(x, &pivot_[0]); }
void CMachineToolAxis::SetPivotY(double y) { SetIfFinite(y, &pivot_[1]); }
void CMachineToolAxis::SetPivotZ(double z) { SetIfFinite(z, &pivot_[2]); }
// Limits are stored without being compared with each other, and SetCurrentValue does not clamp to
// them.
void CMachineToolAxis::SetMaximum(double value) { SetIfFinite(value, &maximum_); }
void CMachineToolAxis::SetMinimum(double value) { SetIfFinite(value, &minimum_); }
void CMachineToolAxis::SetCurrentValue(double value) { SetIfFinite(value, &current_); }
void CMachineToolAxis::SetHomeValue(double value) { SetIfFinite(value, &home_); }

void CMachineToolAxis::GetColor(double* red, double* green, double* blue, double* alpha) const {
  *red = color_[0];
  *green = color_[1];
  *blue = color_[2];
  *alpha = alpha_;
}

// Stores the direction and picks the matching link object. Each call makes a new link, so a value
// given earlier through SetLinkValue does not carry over.
void CMachineToolAxis::SetDirectionAndType(int32_t x, int32_t y, int32_t z, uint32_t type) {
  direction_[0] = x;
  direction_[1] = y;
  direction_[2] = z;
  // An unknown type leaves the previous one in force, and the link below is then chosen for that
  // type with the new direction.
  if (type <= MACHINETOOL_AXIS_ROTARY) type_ = static_cast<int32_t>(type);
  // Only a single component of 1 or -1 counts as a main axis: (0, 0, -1) gets the Z link, while
  // (0, 0, 2) and (1, 1, 0) get the general one.
  auto unit = [](int32_t v) { return v == 1 || v == -1; };
  if (type_ == MACHINETOOL_AXIS_LINEAR) {
    link_ = std::make_unique<RoboticMath::CPrismaticLink>();
  } else if (type_ == MACHINETOOL_AXIS_ROTARY) {
    if (unit(x) && y == 0 && z == 0) {
      link_ = std::make_unique<RoboticMath::CXRotaryLink>();
    } else if (x == 0 && unit(y) && z == 0) {
      link_ = std::make_unique<RoboticMath::CYRotaryLink>();
    } else if (x == 0 && y == 0 && unit(z)) {
      link_ = std::make_unique<RoboticMath::CZRotaryLink>();
    } else {
      link_ = std::make_unique<RoboticMath::CRotaryLink>();
    }
  } else {
    // A fixed axis has no link, which makes SetLinkValue do nothing.
    link_.reset();
  }
}

// Storing a matrix also turns the axis into a fixed one, whatever its type was before.
void CMachineToolAxis::SetFixedMatrix(const Xform_t& matrix) {
  fixed_ = matrix;
  type_ = MACHINETOOL_AXIS_FIXED;
}

void CMachineToolAxis::GetMatrix(Xform_t* out) const {
  switch (type_) {
    case MACHINETOOL_AXIS_LINEAR: {
      Vec3_t d{static_cast<double>(direction_[0]), static_cast<double>(direction_[1]),
               static_cast<double>(direction_[2])};
      // A zero direction stays zero and moves by nothing.
      (void)VecNormalize(&d);
      // Travel is measured from home. Direction (0, 3, 4) becomes (0, 0.6, 0.8), so going from
      // home 10 to 20 moves by (0, 6, 8).
      const double t = current_ - home_;
      XformTranslation(d.x * t, d.y * t, d.z * t, out);
      return;
    }
    // Moves the pivot to the origin, turns, and moves it back, so that points on the axis through
    // the pivot stay in place. The current value is used as it is, without subtracting home.
    case MACHINETOOL_AXIS_ROTARY: {
      Xform_t toPivot, turn, fromPivot;
      XformTranslation(pivot_[0], pivot_[1], pivot_[2], &toPivot);
      XformRotation(direction_[0], direction_[1], direction_[2], current_, &turn);
      XformTranslation(-pivot_[0], -pivot_[1], -pivot_[2], &fromPivot);
      XformMultiply(&toPivot, &turn, out);
      XformMultiply(out, &fromPivot, out);
      return;
    }
    case MACHINETOOL_AXIS_FIXED:
      if (workpieceFlag_) {
        XformSetIdentity(out);
      } else {
        *out = fixed_;
      }
      return;
    default:
      return;
  }
}

void CMachineToolAxis::Accumulate(Xform_t* M) const {
  // GetMatrix writes nothing for an unknown type, so such an axis must be turned away before its
  // matrix is multiplied in.
  if (type_ != MACHINETOOL_AXIS_LINEAR && type_ != MACHINETOOL_AXIS_ROTARY && type_ != MACHINETOOL_AXIS_FIXED) return;
  // The workpiece mount contributes the identity.
  if (type_ == MACHINETOOL_AXIS_FIXED && workpieceFlag_) return;
  Xform_t own;
  GetMatrix(&own);
  // Multiplying on the right composes the axes in chain order: after three calls M has become M *
  // A1 * A2 * A3. Swapping axes in a chain therefore changes the result.
  XformMultiply(M, &own, M);
}

void CMachineToolAxis::SetColor(double red, double green, double blue, double alpha) {
  SetColourComponents(red, green, blue, color_);
  // An alpha out of range stops here, after the colour has been taken, and leaves the geometries'
  // opacity alone.
  if (!WithinUnit(alpha)) return;
  alpha_ = alpha;
  for (const auto& geometry : geometries_) geometry->SetOpacity(alpha);
}

void CMachineToolAxis::SetColorOverride(bool on) {
  colorOverride_ = on;
  for (const auto& geometry : geometries_) geometry->SetUseParentColor(on);
}

// The geometry does not take over the axis's folder, opacity or colour override; the setters reach
// only geometries already in the list. Add geometries before calling those.
void CMachineToolAxis::AddGeometry(std::shared_ptr<CMachineComponentGeometry> geometry) {
  if (geometry != nullptr) geometries_.push_back(std::move(geometry));
}

void CMachineToolAxis::SetFolder(const std::string& folder) {
  folder_ = folder;
  for (const auto& geometry : geometries_) geometry->SetFolder(folder);
}

void CMachineToolAxis::ReloadMeshes() {
  // The result is dropped on purpose of the loop: one mesh that fails to load does not keep the
  // others from being tried.
  for (const auto& geometry : geometries_) (void)geometry->LoadMesh();
}

void CMachineToolAxis::GetBox(Box_t* box) const {
  for (const auto& geometry : geometries_) geometry->GetBox(box);
}

void CMachineToolAxis::Scale(double factor) {
  if (!ScaleFactorValid(factor)) return;
  for (const auto& geometry : geometries_) geometry->Scale(factor);
  // Only lengths take the factor. The limits and values of a linear axis are lengths, while those
  // of a rotary axis are angles and stay, so there the pivot is scaled instead.
  if (type_ == MACHINETOOL_AXIS_LINEAR) {
    for (double* value : {&maximum_, &minimum_, &current_, &home_}) ScaleLength(factor, value);
  } else {
    for (double& p : pivot_) ScaleLength(factor, &p);
  }
  // Elements 12 to 14 are the translation of the matrix; the rotation part has no unit and must
  // not be scaled.
  for (int k = 12; k < 15; ++k) ScaleLength(factor, &fixed_.m[k]);
}

void CMachineToolAxis::SetLinkValue(double value) {
  if (link_ != nullptr) link_->SetValue(value);
}

int32_t CMachineToolAxis::IsStoredMatrixIdentity() const {
  for (int k = 0; k < 16; ++k) {
    // Every fifth element, 0, 5, 10 and 15, lies on the diagonal of a 4 by 4 matrix.
    const double identity = k % 5 == 0 ? 1.0 : 0.0;
    // The negated comparison makes a NaN element count as a difference.
    if (!(std::fabs(fixed_.m[k] - identity) <= kTolZero)) return 0;
  }
  return 1;
}

// ---- Model --------------------------------------------------------------------------

CMachineToolModel::CMachineToolModel() { XformSetIdentity(&machineTransform_); }

CMachineToolModel::CMachineToolModel(const CMachineToolModel& other) { CopySharedContents(other); }

CMachineToolModel& CMachineToolModel::operator=(const CMachineToolModel& other) {
  if (this != &other) CopySharedContents(other);
  return *this;
}

// Copies the lists but not what they point to. An axis added to one model later is missing from
// the other, while moving or scaling a shared axis affects both.
void CMachineToolModel::CopySharedContents(const CMachineToolModel& other) {
  chain1_ = other.chain1_;
  chain0_ = other.chain0_;
  housing_ = other.housing_;
  folder_ = other.folder_;
  housingDisplay_ = other.housingDisplay_;
  machineTransform_ = other.machineTransform_;
}

CMachineToolModel::~CMachineToolModel() = default;

const MachineToolChain* CMachineToolModel::GetChain(int side) const {
  if (side == 0) return &chain0_;
  if (side == 1) return &chain1_;
  return nullptr;
}

// A side other than 0 or 1 drops the axis without a message.
void CMachineToolModel::AddAxis(std::shared_ptr<CMachineToolAxis> axis, int side) {
  if (axis == nullptr) return;
  if (side == 1) {
    chain1_.push_back(std::move(axis));
  } else if (side == 0) {
    chain0_.push_back(std::move(axis));
  }
}

void CMachineToolModel::AddHousingGeometry(std::shared_ptr<CMachineComponentGeometry> geometry) {
  if (geometry != nullptr) housing_.push_back(std::move(geometry));
}

// The geometry goes to the axis added last on that side, so an axis's geometries have to be added
// before the next axis follows.
void CMachineToolModel::AddAxisGeometry(std::shared_ptr<CMachineComponentGeometry> geometry, int side) {
  const MachineToolChain* chain = GetChain(side);
  if (chain == nullptr || chain->empty()) return;
  chain->back()->AddGeometry(std::move(geometry));
}

// Only passes the name on; the meshes change with the next ReloadMeshes.
void CMachineToolModel::SetFolder(const std::string& folder) {
  folder_ = folder;
  for (const auto& geometry : housing_) geometry->SetFolder(folder);
  for (const auto& axis : chain0_) axis->SetFolder(folder);
  for (const auto& axis : chain1_) axis->SetFolder(folder);
}

void CMachineToolModel::ReloadMeshes() {
  for (const auto& geometry : housing_) (void)geometry->LoadMesh();
  for (const auto& axis : chain0_) axis->ReloadMeshes();
  for (const auto& axis : chain1_) axis->ReloadMeshes();
}

// Because copied models share their axes and geometries, scaling each copy in turn would apply the
// factor more than once.
void CMachineToolModel::Scale(double factor) {
  if (!ScaleFactorValid(factor)) return;
  for (const auto& geometry : housing_) geometry->Scale(factor);
  for (const auto& axis : chain0_) axis->Scale(factor);
  for (const auto& axis : chain1_) axis->Scale(factor);
}

void CMachineToolModel::SetHousingColor(double red, double green, double blue, double alpha) {
  // An alpha of 0.5 sets the opacity, while 0 and 1 change the colours only.
  const bool setsOpacity = alpha >= kHousingAlphaMin && alpha < kHousingAlphaOpaque;
  for (const auto& geometry : housing_) {
    geometry->SetColor(red, green, blue);
    if (setsOpacity) geometry->SetOpacity(alpha);
  }
}

void CMachineToolModel::GetBox(Box_t* box) const {
  if (box == nullptr) return;
  for (const auto& geometry : housing_) geometry->GetBox(box);
  for (const auto& axis : chain0_) axis->GetBox(box);
  for (const auto& axis : chain1_) axis->GetBox(box);
}

// With one rotary axis before each mount, number 1 is the first rotary on the workpiece's chain
// and number 2 the first on the tool's, whichever chain is which. In other arrangements the
// numbers run through chain 0 and then chain 1.
CMachineToolAxis* CMachineToolModel::GetRotaryAxis(int n) const {
  if (n != 1 && n != 2) return nullptr;
  if (IsHeadAndTable(CountRotariesAtMounts(chain0_, chain1_))) {
    const MachineToolChain* chain = n == 1 ? FindWorkpieceChain() : FindToolChain();
    if (chain == nullptr) return nullptr;
    for (const auto& axis : *chain) {
      if (IsRotary(*axis)) return axis.get();
    }
    return nullptr;
  }
  int count = 0;
  for (const MachineToolChain* chain : {&chain0_, &chain1_}) {
    for (const auto& axis : *chain) {
      if (IsRotary(*axis) && ++count == n) return axis.get();
    }
  }
  return nullptr;
}

// Two rotary axes before the tool mount give 0, two before the workpiece mount give 1, and one
// before each gives 2. A machine without rotary axes ends at the test for tool != 1 and gives 0.
int32_t CMachineToolModel::GetConfiguration() const {
  const MountRotaryCounts counts = CountRotariesAtMounts(chain0_, chain1_);
  if (counts.twoAtTool) return 0;
  if (counts.twoAtWorkpiece) return 1;
  if (counts.tool != 1) return 0;
  if (counts.workpiece == 1) return 2;
  if (counts.workpiece == 0) return 1;
  return 0;
}

int32_t CMachineToolModel::CountMovingAxes() const {
  int32_t count = 0;
  for (const MachineToolChain* chain : {&chain0_, &chain1_}) {
    for (const auto& axis : *chain) {
      if (axis->GetType() == MACHINETOOL_AXIS_LINEAR || axis->GetType() == MACHINETOOL_AXIS_ROTARY) ++count;
    }
  }
  return count;
}

bool CMachineToolModel::GetTravelBox(Box_t* box) const {
  if (box == nullptr) return true;
  const char letters[3] = {'X', 'Y', 'Z'};
  for (int k = 0; k < 3; ++k) {
    // The default goes in first and is replaced only when the letter is found, so a machine with
    // just X and Y axes still gets -1000 to 1000 for Z.
    box->min[k] = -kTravelBoxDefault;
    box->max[k] = kTravelBoxDefault;
    if (const CMachineToolAxis* axis = FindAxisByLetter(letters[k])) {
      box->min[k] = axis->GetMinimum();
      box->max[k] = axis->GetMaximum();
    }
  }
  return true;
}

void CMachineToolModel::GetWorkpieceFrame(CvFrame_t* frame) const {
  if (frame == nullptr) return;
  Xform_t M;
  // Starting from the identity means that a machine without a workpiece mount yields the identity
  // frame.
  XformSetIdentity(&M);
  if (const MachineToolChain* chain = FindWorkpieceChain()) {
    for (const auto& axis : *chain) axis->Accumulate(&M);
  }
  XformToFrame(&M, frame->axes.m, &frame->origin);
}

void CMachineToolModel::GetToolHolderMatrix(Xform_t* out) const {
  // Takes the first fixed axis of the chain. Without one *out is not touched, so the caller should
  // fill it with a default beforehand.
  const CMachineToolAxis* axis = FirstFixedAxis(FindToolChain());
  if (axis != nullptr && out != nullptr) *out = axis->GetFixedMatrix();
}

void CMachineToolModel::GetWorkpieceMatrix(Xform_t* out) const {
  const CMachineToolAxis* axis = FirstFixedAxis(FindWorkpieceChain());
  if (axis != nullptr && out != nullptr) *out = axis->GetFixedMatrix();
}

void CMachineToolModel::GetWorkpieceDirection(Vec3_t* out) const {
  if (out == nullptr) return;
  *out = Vec3_t{0, 0, 1};
  const MachineToolChain* chain = FindWorkpieceChain();
  if (chain == nullptr || chain->empty()) return;
  const CMachineToolAxis& last = *chain->back();
  if (last.GetType() != MACHINETOOL_AXIS_FIXED) return;
  // Read from the stored matrix, although the workpiece mount adds the
  // identity to its chain.
  const double* m = last.GetFixedMatrix().m;
  *out = Vec3_t{m[8], m[9], m[10]};
}

int32_t CMachineToolModel::HasWorkpieceAxis(char letter) const {
  const MachineToolChain* chain = FindWorkpieceChain();
  if (chain == nullptr) return 0;
  for (const auto& axis : *chain) {
    // Compares the letter exactly, so 'x' does not find an axis named 'X', unlike the lookup in
    // CMachineAxisTable.
    if (axis->GetLetter() == letter) return 1;
  }
  return 0;
}

const MachineToolChain* CMachineToolModel::FindToolChain() const {
  return ChainWithFlag(chain0_, chain1_, &CMachineToolAxis::GetToolFlag);
}

const MachineToolChain* CMachineToolModel::FindWorkpieceChain() const {
  return ChainWithFlag(chain0_, chain1_, &CMachineToolAxis::GetWorkpieceFlag);
}

// Searches from the end of the chain. The position of the tool mount plays no part, so a rotary
// axis behind it would be found first.
CMachineToolAxis* CMachineToolModel::FindLastToolRotary() const {
  const MachineToolChain* chain = FindToolChain();
  if (chain == nullptr) return nullptr;
  for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
    if (IsRotary(**it)) return it->get();
  }
  return nullptr;
}

// Numbers start at 1 and run on from chain 0 into chain 1. With three axes in chain 0, n = 4 gives
// index 3 and so the first axis of chain 1.
CMachineToolAxis* CMachineToolModel::GetAxisByIndex(int n) const {
  if (n < 1) return nullptr;
  const size_t index = static_cast<size_t>(n) - 1;
  if (index < chain0_.size()) return chain0_[index].get();
  // The subtraction cannot wrap, because the line above has already returned for indices inside
  // chain 0.
  if (index - chain0_.size() < chain1_.size()) return chain1_[index - chain0_.size()].get();
  return nullptr;
}

CMachineToolAxis* CMachineToolModel::FindAxisByLetter(char letter) const {
  CMachineToolAxis* found = nullptr;
  for (const MachineToolChain* chain : {&chain0_, &chain1_}) {
    for (const auto& axis : *chain) {
      // The search goes on after a match, so of several axes with the same letter the last wins,
      // and chain 1 takes precedence over chain 0.
      if (axis->GetLetter() == letter) found = axis.get();
    }
  }
  return found;
}

// ---- Letter table -------------------------------------------------------------------

namespace {

// Slot of a letter in the table, -1 for characters that select no axis.
int AxisTableSlot(char letter) {
  switch (letter) {
    case 'X': case 'x': return 0;
    case 'Y': case 'y': return 1;
    case 'Z': case 'z': return 2;
    case 'A': case 'a': return 3;
    case 'B': case 'b': return 4;
    case 'C': case 'c': return 5;
    default: return -1;
  }
}

}  // namespace

// The copy refers to the same axes, so a highlight set through one table shows through the other.
CMachineAxisTable::CMachineAxisTable(const CMachineAxisTable& other) {
  for (int k = 0; k < 6; ++k) axes_[k] = other.axes_[k];
}

CMachineAxisTable& CMachineAxisTable::operator=(const CMachineAxisTable& other) {
  if (this == &other) return *this;
  for (int k = 0; k < 6; ++k) axes_[k] = other.axes_[k];
  return *this;
}

CMachineToolAxis* CMachineAxisTable::Get(char letter) const {
  const int slot = AxisTableSlot(letter);
  // An unknown letter gives slot -1, which must not reach the array.
  return slot < 0 ? nullptr : axes_[slot].get();
}

// Setting a null axis empties the slot, and an unknown letter changes nothing.
void CMachineAxisTable::Set(char letter, std::shared_ptr<CMachineToolAxis> axis) {
  const int slot = AxisTableSlot(letter);
  if (slot >= 0) axes_[slot] = std::move(axis);
}

void CMachineAxisTable::Highlight(char letter) {
  // All slots are cleared first, so a previous highlight does not remain. A letter without an axis
  // therefore leaves none of the table's axes highlighted.
  for (const auto& axis : axes_) {
    if (axis != nullptr) axis->SetColorOverride(false);
  }
  if (CMachineToolAxis* axis = Get(letter)) axis->SetColorOverride(true);
}

// Touches the axis of this letter only; a highlight on another one stays.
void CMachineAxisTable::ClearHighlight(char letter) {
  if (CMachineToolAxis* axis = Get(letter)) axis->SetColorOverride(false);
}
