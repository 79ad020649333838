// The kinematic model of a machine tool: the fixed housing and two chains of
// axes, each axis carrying the component geometries it moves. The model
// answers which rotary axes the machine has and how they are arranged
// (GetRotaryAxis, GetConfiguration), where the tool holder and the workpiece
// sit, how far the linear axes travel, and converts itself between inch and
// millimetre. A machine definition fills it through its holder, CMachineTool,
// which also keeps the letter table (CMachineAxisTable).
//
// Chains. Within a chain each axis is mounted on the one before it: an axis's
// matrix applies to its own geometries and to everything after it. Every
// query searches chain 0 first, then chain 1. The tool chain is the first of
// them holding an axis with the tool flag (the fixed axis of the tool-holder
// mount), the workpiece chain likewise with the workpiece flag.
//
// Ownership. Axes and component geometries are shared (std::shared_ptr): a
// copy of a model holds the same axes and geometries as its source, the
// holder's letter table holds the same axes, and an object lives while any
// of them refers to it. An axis owns its kinematic link; a geometry owns its
// part geometry (Geom_t). The model never owns its holder or its renderer.
//
// Units. Lengths are in the model's units (the definition's, converted by
// Scale); rotary values, limits and the link angles are degrees. A geometry
// remembers its mesh as loaded and the factor from the file's units to the
// model's, so converting back and forth never drifts.
//
// Bad values. Colour components and alphas outside 0..1 (NaN included) are
// ignored one by one; pivots, limits and axis values that are not finite are
// ignored; a scale factor that is not finite and positive changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/vec.h"
#include "base/xform.h"
#include "simulation/KinematicLinks.h"

struct Geom_t;
class CMachineTool;
class CMachineToolRenderer;

// MachineToolAxisType.
enum : int32_t {
  MACHINETOOL_AXIS_NONE = -1,   // not set: neither counted nor transformed
  MACHINETOOL_AXIS_LINEAR = 0,  // moves along its direction by (current - home)
  MACHINETOOL_AXIS_ROTARY = 1,  // turns about its direction through its pivot, degrees
  MACHINETOOL_AXIS_FIXED = 2,   // carries a stored matrix (a mount or a fixed transform)
};

// Mesh paths longer than this many bytes are refused.
constexpr size_t kMachineMeshPathMaxBytes = 4096;

// ---- Component geometry -----------------------------------------------------------

// One visible part of the machine (a column, a table, a head): its name, the
// binary STL file of its mesh relative to the machine's folder, its colour
// and opacity. Colours are (-1, -1, -1) until set.
class CMachineComponentGeometry {
 public:
  CMachineComponentGeometry();
  ~CMachineComponentGeometry();
  CMachineComponentGeometry(const CMachineComponentGeometry&) = delete;
  CMachineComponentGeometry& operator=(const CMachineComponentGeometry&) = delete;

  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetName() const { return name_; }
  void SetFile(const std::string& file) { file_ = file; }
  const std::string& GetFile() const { return file_; }
  // The machine's folder with its final separator; the mesh path is the
  // folder followed directly by the file.
  void SetFolder(const std::string& folder) { folder_ = folder; }
  const std::string& GetFolder() const { return folder_; }

  // Each component is stored only when within 0..1.
  void SetColor(double red, double green, double blue);
  void GetColor(double* red, double* green, double* blue) const;
  // The definition's holder colour, kept with the geometry.
  void SetSecondColor(double red, double green, double blue);
  void GetSecondColor(double* red, double* green, double* blue) const;
  // 1 opaque, 0 fully transparent; stored only when within 0..1.
  void SetOpacity(double opacity);
  double GetOpacity() const { return opacity_; }
  // Drawn in its axis's colour instead of its own.
  void SetUseParentColor(bool use) { useParentColor_ = use; }
  bool GetUseParentColor() const { return useParentColor_; }

  // Reads the binary STL file at folder + file into a new part geometry,
  // freeing the one before, and brings it to the model's units. A backslash
  // is read as a folder separator. False for an empty path (nothing changes),
  // a path longer than kMachineMeshPathMaxBytes or a file that does not
  // import; the geometry then has no part geometry until a later load works.
  bool LoadMesh();
  // Null until a mesh has loaded.
  Geom_t* GetPartGeometry() { return geom_; }
  const Geom_t* GetPartGeometry() const { return geom_; }
  // Grows the box by the part geometry's box, untransformed; nothing
  // without one.
  void GetBox(Box_t* box) const;
  // Its triangles with OpenGL, in the current context, through the table
  // of MachineToolDraw.h; nothing while no table is installed.
  void DrawGL() const;
  // Multiplies the factor from the file's units into the geometry's and
  // rescales the mesh from its loaded coordinates; a mesh loaded later is
  // scaled by the same factor. Factors that multiply back to 1 within
  // kMachineScaleSnap restore the mesh exactly as loaded.
  void Scale(double factor);
  // The factor from the file's units to the model's.
  double GetScale() const { return scale_; }

 private:
  struct LoadedMesh;
  struct LoadedCopy;
  void KeepLoadedMesh();
  void RestoreLoadedMesh();

  std::string name_;
  std::string file_;
  std::string folder_;
  double color_[3] = {-1, -1, -1};
  double secondColor_[3] = {-1, -1, -1};
  double opacity_ = 1.0;
  bool useParentColor_ = false;
  Geom_t* geom_ = nullptr;
  double scale_ = 1.0;
  // The vertices, normals and boxes as loaded, kept while scale_ is not 1.
  std::unique_ptr<LoadedCopy> loaded_;
};

// A product of scale factors within this of 1 counts as 1 (25.4 times
// 1/25.4 is 1 only up to rounding).
constexpr double kMachineScaleSnap = 1e-12;

using MachineGeometryList = std::vector<std::shared_ptr<CMachineComponentGeometry>>;

// ---- Axis ---------------------------------------------------------------------------

class CMachineToolAxis {
 public:
  CMachineToolAxis();
  ~CMachineToolAxis();
  CMachineToolAxis(const CMachineToolAxis&) = delete;
  CMachineToolAxis& operator=(const CMachineToolAxis&) = delete;

  // 'X', 'Y', 'Z', 'A', 'B', 'C' for axes of a definition, '0' for mounts.
  void SetLetter(char letter) { letter_ = letter; }
  char GetLetter() const { return letter_; }
  void SetDirectionX(int32_t x) { direction_[0] = x; }
  void SetDirectionY(int32_t y) { direction_[1] = y; }
  void SetDirectionZ(int32_t z) { direction_[2] = z; }
  int32_t GetDirectionX() const { return direction_[0]; }
  int32_t GetDirectionY() const { return direction_[1]; }
  int32_t GetDirectionZ() const { return direction_[2]; }
  void SetPivotX(double x);
  void SetPivotY(double y);
  void SetPivotZ(double z);
  double GetPivotX() const { return pivot_[0]; }
  double GetPivotY() const { return pivot_[1]; }
  double GetPivotZ() const { return pivot_[2]; }
  void SetType(int32_t type) { type_ = type; }
  int32_t GetType() const { return type_; }
  void SetMaximum(double value);
  void SetMinimum(double value);
  void SetCurrentValue(double value);
  void SetHomeValue(double value);
  double GetMaximum() const { return maximum_; }
  double GetMinimum() const { return minimum_; }
  double GetCurrentValue() const { return current_; }
  double GetHomeValue() const { return home_; }
  void SetDisplay(bool display) { display_ = display; }
  bool GetDisplay() const { return display_; }
  void SetLink(std::unique_ptr<RoboticMath::CDHMatrix> link) { link_ = std::move(link); }
  RoboticMath::CDHMatrix* GetLink() const { return link_.get(); }
  // The tool-holder and workpiece mounts.
  void SetToolFlag(bool on) { toolFlag_ = on; }
  bool GetToolFlag() const { return toolFlag_; }
  void SetWorkpieceFlag(bool on) { workpieceFlag_ = on; }
  bool GetWorkpieceFlag() const { return workpieceFlag_; }
  void GetColor(double* red, double* green, double* blue, double* alpha) const;
  bool GetColorOverride() const { return colorOverride_; }
  const std::string& GetFolder() const { return folder_; }
  const Xform_t& GetFixedMatrix() const { return fixed_; }
  const MachineGeometryList& GetGeometries() const { return geometries_; }

  // Stores the direction, and the type when it is 0 or 1 (a larger value
  // keeps the stored type); then makes the link of the stored type: a
  // prismatic link without axis vector for a linear axis; for a rotary axis
  // the X, Y or Z link when the direction is a unit axis, else the general
  // rotary link; no link for other types.
  void SetDirectionAndType(int32_t x, int32_t y, int32_t z, uint32_t type);
  // Copies the matrix and makes the axis fixed.
  void SetFixedMatrix(const Xform_t& matrix);
  // Linear: translation by the normalised direction x (current - home).
  // Rotary: turn about the direction through the pivot by the current value.
  // Fixed: the identity for the workpiece mount, else the stored matrix.
  // Any other type leaves out unchanged.
  void GetMatrix(Xform_t* out) const;
  // M becomes M x (axis matrix); an axis of no type changes nothing.
  void Accumulate(Xform_t* M) const;
  // Red, green and blue each stored when within 0..1; an alpha within 0..1
  // is stored and becomes the opacity of every geometry of the axis.
  void SetColor(double red, double green, double blue, double alpha);
  // Also sets the use-parent-colour flag of every geometry.
  void SetColorOverride(bool on);
  // A null geometry is ignored.
  void AddGeometry(std::shared_ptr<CMachineComponentGeometry> geometry);
  // The axis folder and that of every geometry.
  void SetFolder(const std::string& folder);
  void ReloadMeshes();
  void GetBox(Box_t* box) const;
  // Geometries; a linear axis's limits and values, the pivot of any other
  // type; the stored matrix's translation. Rotary values stay degrees.
  void Scale(double factor);
  // Passes the value to the link.
  void SetLinkValue(double value);
  // With OpenGL, through the table of MachineToolDraw.h (nothing while none
  // is installed): DrawGL draws the axis (its matrix multiplied onto the
  // current one, which it does not save) and its geometries; ApplyGL only
  // multiplies by the axis matrix.
  void DrawGL() const;
  void ApplyGL() const;
  // 1 when every element of the stored matrix is the identity's within
  // kTolZero, else 0.
  int32_t IsStoredMatrixIdentity() const;

 private:
  char letter_ = '0';
  int32_t direction_[3] = {0, 0, 0};
  double pivot_[3] = {0, 0, 0};
  double color_[3] = {0.5, 0.5, 0.5};
  double alpha_ = 1.0;
  int32_t type_ = MACHINETOOL_AXIS_NONE;
  bool display_ = true;
  bool colorOverride_ = false;
  double maximum_ = 0.0;
  double minimum_ = 0.0;
  double current_ = 0.0;
  double home_ = 0.0;
  bool toolFlag_ = false;
  bool workpieceFlag_ = false;
  std::string folder_;
  MachineGeometryList geometries_;
  std::unique_ptr<RoboticMath::CDHMatrix> link_;
  Xform_t fixed_;
};

using MachineToolChain = std::vector<std::shared_ptr<CMachineToolAxis>>;

// ---- Model --------------------------------------------------------------------------

class CMachineToolModel {
 public:
  CMachineToolModel();
  // Folder, machine transform, housing display and the three lists (sharing
  // their axes and geometries); no owner, no renderer.
  CMachineToolModel(const CMachineToolModel& other);
  // The same in place of the target's; its owner and renderer stay.
  CMachineToolModel& operator=(const CMachineToolModel& other);
  ~CMachineToolModel();

  void SetOwner(CMachineTool* owner) { owner_ = owner; }
  CMachineTool* GetOwner() const { return owner_; }
  void SetRenderer(CMachineToolRenderer* renderer) { renderer_ = renderer; }
  CMachineToolRenderer* GetRenderer() const { return renderer_; }
  void SetMachineTransform(const Xform_t& transform) { machineTransform_ = transform; }
  const Xform_t& GetMachineTransform() const { return machineTransform_; }
  void SetHousingDisplay(bool display) { housingDisplay_ = display; }
  bool GetHousingDisplay() const { return housingDisplay_; }
  const std::string& GetFolder() const { return folder_; }
  const MachineGeometryList& GetHousing() const { return housing_; }
  // Chain 0 or 1; null for any other side.
  const MachineToolChain* GetChain(int side) const;

  // Side 1 appends to chain 1, side 0 to chain 0; other sides and a null
  // axis add nothing.
  void AddAxis(std::shared_ptr<CMachineToolAxis> axis, int side);
  void AddHousingGeometry(std::shared_ptr<CMachineComponentGeometry> geometry);
  // To the last axis of the side's chain; nothing when it is empty.
  void AddAxisGeometry(std::shared_ptr<CMachineComponentGeometry> geometry, int side);
  // The model's folder, every housing geometry's, every axis's and its
  // geometries' (chain 0, then chain 1).
  void SetFolder(const std::string& folder);
  // Housing, then chain 0, then chain 1; results are not collected.
  void ReloadMeshes();
  // Housing geometries, then every axis; the machine transform stays.
  void Scale(double factor);
  // Every housing geometry's colour (components within 0..1) and its opacity
  // when 1e-6 <= alpha < 0.999999.
  void SetHousingColor(double red, double green, double blue, double alpha);
  // Grows the box by every geometry's box, untransformed.
  void GetBox(Box_t* box) const;
  // The shown axes of chain `side` (0 or 1) with their matrices and
  // geometries, to the renderer, without opening or closing a group
  // (MachineToolDraw.h); nothing without a renderer or for another side.
  void DrawChain(int side) const;

  // The n-th rotary axis (n 1 or 2, else null). On a head-and-table
  // machine (one rotary axis in front of each mount) the first is the
  // table's and the second the head's, whatever the list order; otherwise
  // they are counted over chain 0, then chain 1.
  CMachineToolAxis* GetRotaryAxis(int n) const;
  // The machine record's configuration code (tools/Machine.h), counting
  // the rotary axes in front of each mount: two in front of the tool mount
  // 0, two in front of the workpiece mount 1, one in front of each 2; a
  // single one in front of the tool mount and none in front of the
  // workpiece mount 1 (a 4-axis head); anything else 0.
  int32_t GetConfiguration() const;
  // Axes of type linear or rotary in both chains.
  int32_t CountMovingAxes() const;
  // -1000..1000 in each coordinate, replaced by the limits of the last X, Y
  // and Z axes (exact upper case). Always true.
  bool GetTravelBox(Box_t* box) const;
  // The product of all the workpiece chain's axis matrices as a frame; the
  // identity's frame without a workpiece chain.
  void GetWorkpieceFrame(CvFrame_t* frame) const;
  // The stored matrix of the first fixed axis of the tool (workpiece)
  // chain; out untouched when there is none.
  void GetToolHolderMatrix(Xform_t* out) const;
  void GetWorkpieceMatrix(Xform_t* out) const;
  // The image of Z in the stored matrix of the workpiece chain's last axis
  // when that is fixed, else (0, 0, 1).
  void GetWorkpieceDirection(Vec3_t* out) const;
  // 1 when the workpiece chain holds an axis of exactly this letter.
  int32_t HasWorkpieceAxis(char letter) const;
  const MachineToolChain* FindToolChain() const;
  const MachineToolChain* FindWorkpieceChain() const;
  // The last rotary axis of the tool chain, or null.
  CMachineToolAxis* FindLastToolRotary() const;
  // Counting from 1 over chain 0, then chain 1; null outside.
  CMachineToolAxis* GetAxisByIndex(int n) const;
  // The last axis of exactly this letter over chain 0, then chain 1.
  CMachineToolAxis* FindAxisByLetter(char letter) const;

 private:
  void CopySharedContents(const CMachineToolModel& other);

  CMachineTool* owner_ = nullptr;
  MachineToolChain chain1_;
  MachineToolChain chain0_;
  MachineGeometryList housing_;
  std::string folder_;
  bool housingDisplay_ = true;
  Xform_t machineTransform_;
  CMachineToolRenderer* renderer_ = nullptr;
};

// ---- Letter table -------------------------------------------------------------------

// The holder's index of axes by letter: X, Y, Z, A, B, C in either case;
// every other character finds nothing. Copies share the axes.
class CMachineAxisTable {
 public:
  CMachineAxisTable() = default;
  // The six axes; the copy has no owner.
  CMachineAxisTable(const CMachineAxisTable& other);
  // The six axes; the target's owner stays.
  CMachineAxisTable& operator=(const CMachineAxisTable& other);

  CMachineToolAxis* Get(char letter) const;
  // Other letters (the '0' of mounts) are ignored.
  void Set(char letter, std::shared_ptr<CMachineToolAxis> axis);
  // Colour override off on all six axes, then on for the letter's axis.
  void Highlight(char letter);
  // Colour override off for the letter's axis.
  void ClearHighlight(char letter);
  void SetOwner(CMachineTool* owner) { owner_ = owner; }
  CMachineTool* GetOwner() const { return owner_; }

 private:
  std::shared_ptr<CMachineToolAxis> axes_[6];
  CMachineTool* owner_ = nullptr;
};
