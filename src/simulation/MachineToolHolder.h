// The machine-tool holder, CMachineTool: how the rest of the system holds a
// machine tool. It is attached to one machine record (Machine_t), owns the
// kinematic model with its letter table and its file reader, remembers the
// folder and name the machine was loaded from, and offers the operations by
// axis letter with which callers move and recolour the machine.
//
// Letters. 'X', 'Y', 'Z', 'A', 'B', 'C' in either case select an axis
// through the letter table; the lower-case 'm' selects the housing in the
// operations that say so; any other character selects nothing, and then
// the operation changes nothing and answers null, false or 0.
//
// Ownership. A holder exists only attached to a machine record
// (MachineToolLoad and MachineToolReadArchive, MachineToolDefinition.h, are
// the only ways one comes to be); the record frees it through the hooks of
// tools/Machine.h, and its destructor clears the record's pointer. A copy
// of a holder shares the model's axes and geometries; holders are not
// assigned.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"

struct Machine_t;
class CMachineTool;

// The reader of the machine's definition: its operations are the
// MachineToolRead* functions of MachineToolFileReader.h; the object only
// knows the holder it fills. Copying a reader copies that pointer.
class CMachineToolFileReader {
 public:
  explicit CMachineToolFileReader(CMachineTool* holder = nullptr) : holder_(holder) {}
  CMachineTool* GetHolder() const { return holder_; }
  void SetHolder(CMachineTool* holder) { holder_ = holder; }

 private:
  CMachineTool* holder_;
};

// Folder and name strings of the archive reference are at most this many
// UTF-16 units; a longer stored length is refused (ERR_READ).
constexpr int32_t kMachineArchiveTextMaxUnits = 2058;

class CMachineTool {
 public:
  CMachineTool();
  // A new model sharing the source's axes and geometries, with this holder
  // as owner; a letter table sharing the axes; a reader of this holder;
  // folder, name, colours, housing display, unit mode and owner copied.
  CMachineTool(const CMachineTool& other);
  CMachineTool& operator=(const CMachineTool&) = delete;
  // Clears the owner's pointer to this holder when it is this one.
  ~CMachineTool();

  // ---- Files and attachment ----
  // The archive reference: folder and name as UTF-16 with 64-bit lengths.
  // ERR_WRITE for a null file or a short write.
  ErrorKind WriteArchive(FILE* file) const;
  // Attaches to the record and derives its kind, rotary axes, limits,
  // configuration and pivot length from the model by the number of moving
  // axes (3: 3-axis; 4: 4-axis; 5: 5-axis; any other: 3-axis with the
  // rotary fields untouched).
  void AttachToMachine(Machine_t* machine);
  // Stores both; the model's folder becomes folder + name as UTF-8.
  void SetPaths(const std::u16string& folder, const std::u16string& name);
  const std::u16string& GetFolder() const { return folder_; }
  // The name without its last character when that is a separator.
  std::u16string GetName() const;
  // 0 inch, 1 metric; a different mode 0 or 1 scales the model; other
  // values do nothing.
  void SetUnits(int32_t mode);
  int32_t GetUnits() const { return units_; }
  // Sets the unit mode without scaling (the definition's own units).
  void SetFileUnits(int32_t mode) { units_ = mode; }
  void ReloadMeshes();
  Machine_t* GetOwner() const { return owner_; }
  void SetOwner(Machine_t* owner) { owner_ = owner; }

  // ---- Building the model ----
  void AddHousingGeometry(std::shared_ptr<CMachineComponentGeometry> geometry);
  void AddAxisGeometry(std::shared_ptr<CMachineComponentGeometry> geometry, int side);
  // To the chain and to the letter table under its letter.
  void AddAxis(std::shared_ptr<CMachineToolAxis> axis, int side);
  // To the chain only.
  void AddChainAxis(std::shared_ptr<CMachineToolAxis> axis, int side);
  // The last axis of the side's chain gets the tool (workpiece) flag;
  // nothing when the chain is empty.
  void MarkToolMount(int side);
  void MarkWorkpieceMount(int side);
  void SetMachineTransform(const Xform_t& transform);
  CMachineToolModel* GetModel() const { return model_.get(); }
  CMachineAxisTable* GetAxisTable() const { return table_.get(); }
  CMachineToolFileReader* GetFileReader() const { return reader_.get(); }
  void SetModel(std::unique_ptr<CMachineToolModel> model) { model_ = std::move(model); }
  void SetAxisTable(std::unique_ptr<CMachineAxisTable> table) { table_ = std::move(table); }
  void SetFileReader(std::unique_ptr<CMachineToolFileReader> reader) { reader_ = std::move(reader); }

  // ---- Kinematic queries ----
  bool GetFirstRotaryDirection(double out[3]) const { return GetRotaryDirection(1, out); }
  bool GetSecondRotaryDirection(double out[3]) const { return GetRotaryDirection(2, out); }
  bool GetFirstRotaryPivot(double out[3]) const { return GetRotaryPivot(1, out); }
  bool GetSecondRotaryPivot(double out[3]) const { return GetRotaryPivot(2, out); }
  bool GetFirstRotaryLimits(double* minimum, double* maximum) const { return GetRotaryLimits(1, minimum, maximum); }
  bool GetSecondRotaryLimits(double* minimum, double* maximum) const { return GetRotaryLimits(2, minimum, maximum); }
  int32_t GetConfiguration() const;
  int32_t CountMovingAxes() const;
  bool GetTravelBox(Box_t* box) const;
  void GetBox(Box_t* box) const;
  void GetWorkpieceFrame(CvFrame_t* frame) const;
  void GetToolHolderMatrix(Xform_t* out) const;
  void GetWorkpieceMatrix(Xform_t* out) const;
  void GetWorkpieceDirection(double out[3]) const;
  int32_t HasWorkpieceAxis(char letter) const;
  const MachineGeometryList* GetHousingGeometries() const;

  // ---- Moving the machine ----
  CMachineToolAxis* SetAxisValue(char letter, double value);
  bool GetAxisValue(char letter, double* value) const;
  CMachineToolAxis* SetAxisLimits(char letter, double maximum, double minimum);
  bool GetAxisLimits(char letter, double* maximum, double* minimum) const;
  // X, Y and Z each go to the coordinate plus their home value.
  void MoveLinearAxes(double x, double y, double z);
  // Every axis of chain 0, then chain 1, back to its home value.
  void ResetAxes();
  CMachineToolAxis* SetFirstRotaryValue(double value);
  CMachineToolAxis* SetSecondRotaryValue(double value);
  // Both; the second rotary axis or null.
  CMachineToolAxis* SetRotaryValues(double first, double second);
  CMachineToolAxis* GetAxis(char letter) const;

  // ---- Colours and visibility ----
  void SetDisplay(char letter, bool display);
  bool GetDisplay(char letter, bool* display) const;
  void SetAxisColor(char letter, double red, double green, double blue, double alpha);
  bool GetAxisColor(char letter, double* red, double* green, double* blue, double* alpha) const;
  bool GetAxisAlpha(char letter, double* alpha) const;
  // The index-th geometry of the housing ('m') or of the axis; each
  // component only when within 0..1.
  void SetGeometryColor(char letter, int index, double red, double green, double blue);
  // Of an axis's geometry only.
  bool GetGeometryColor(char letter, int index, double* red, double* green, double* blue) const;
  void SetGeometryAlpha(char letter, double alpha);
  void HighlightAxis(char letter);
  void ClearAxisHighlight(char letter);
  void SetHolderColor(double red, double green, double blue, double alpha);
  void GetHolderColor(double* red, double* green, double* blue, double* alpha) const;

  // ---- Drawing through the host's renderer (MachineToolDraw.h) ----
  // A non-null renderer goes to the model (nothing without a model); the
  // holder never owns it.
  void SetRenderer(CMachineToolRenderer* renderer);
  CMachineToolRenderer* GetRenderer() const;
  // The whole machine at its current axis values; the part frame may be
  // null.
  void Draw(const CvFrame_t* partFrame) const;
  // Open a group in the frame of the tool holder (of the workpiece, about
  // the point c, null for the origin); the matching pop closes it. A pop
  // with no group of its kind open sends nothing.
  void PushToolTransform(const CvFrame_t* partFrame);
  void PopToolTransform();
  void PushWorkpieceTransform(const CvFrame_t* partFrame, const double c[3]);
  void PopWorkpieceTransform();

 private:
  bool GetRotaryDirection(int n, double out[3]) const;
  bool GetRotaryPivot(int n, double out[3]) const;
  bool GetRotaryLimits(int n, double* minimum, double* maximum) const;
  CMachineToolAxis* SetRotaryValue(int n, double value);

  std::unique_ptr<CMachineAxisTable> table_;
  std::unique_ptr<CMachineToolModel> model_;
  std::unique_ptr<CMachineToolFileReader> reader_;
  std::u16string folder_;
  std::u16string name_;
  double holderColor_[4] = {1.0, 0.0, 0.0, 1.0};
  bool housingDisplay_ = true;
  int32_t units_ = 0;
  Machine_t* owner_ = nullptr;
  // Groups opened by the pushes and not yet closed, so that a stray pop
  // cannot underflow the renderer's stack. Copies start with none open.
  int32_t toolGroups_ = 0;
  int32_t workpieceGroups_ = 0;
};

// Reads an archive reference written by CMachineTool::WriteArchive.
// ERR_READ, with nothing changed, for a null file, a short read or a
// length past kMachineArchiveTextMaxUnits.
ErrorKind MachineToolReadReference(FILE* file, std::u16string* folder, std::u16string* name);

// Installs the record's hooks (tools/Machine.h) that copy and free holders.
void MachineToolInstallHooks();
