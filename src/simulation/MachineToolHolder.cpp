/*
 * Implements the holder as a thin layer over a kinematic model and a table of axes by letter, and
 * ties both to a machine record. Calls naming a letter go through the table, while calls about
 * rotary axes, chains, boxes and matrices go to the model; the same axis objects sit in both, so a
 * value set by letter is what the model sees. Axes and geometries are added first, then attaching
 * derives the record's kind and rotary data from them. The last part stores only folder and name
 * in an archive, and supplies the hooks with which a record copies and frees its holder.
 */
#include "simulation/MachineToolHolder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/error.h"
#include "base/record.h"
#include "base/stream.h"
#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "tools/Machine.h"

namespace {

constexpr const char* kSrc = "src/MachineToolHolder";
constexpr double kInch = 25.4;

// Both ends are included. NaN fails both comparisons, so it counts as out of range and is dropped
// by the setters that test here.
bool InUnit(double v) { return v >= 0.0 && v <= 1.0; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

// The reader only stores the pointer it is given, so passing this before construction has finished
// does no harm. The table and model learn their owner in the body, once all three parts exist.
CMachineTool::CMachineTool()
    : table_(std::make_unique<CMachineAxisTable>()),
      model_(std::make_unique<CMachineToolModel>()),
      reader_(std::make_unique<CMachineToolFileReader>(this)) {
  table_->SetOwner(this);
  model_->SetOwner(this);
}

// The containers are new but the axes and geometries in them are shared, so moving or recolouring
// an axis through the copy also shows in the source. The reader is built anew rather than copied,
// because a copied reader would go on filling the source holder. The open group counts keep their
// initial zero.
CMachineTool::CMachineTool(const CMachineTool& other)
    : reader_(std::make_unique<CMachineToolFileReader>(this)),
      folder_(other.folder_),
      name_(other.name_),
      housingDisplay_(other.housingDisplay_),
      units_(other.units_),
      owner_(other.owner_) {
  // The source may have had its model or table replaced by null through the setters; the copy then
  // has none either. Each new container must be given this holder as owner, since it was copied
  // from one that belongs to the source.
  if (other.model_ != nullptr) {
    model_ = std::make_unique<CMachineToolModel>(*other.model_);
    model_->SetOwner(this);
  }
  if (other.table_ != nullptr) {
    table_ = std::make_unique<CMachineAxisTable>(*other.table_);
    table_->SetOwner(this);
  }
  for (int i = 0; i < 4; ++i) holderColor_[i] = other.holderColor_[i];
}

CMachineTool::~CMachineTool() {
  // A copy carries the source's owner until it is attached elsewhere. Without the comparison,
  // destroying such a copy would clear the record's pointer to a holder that is still alive.
  if (owner_ != nullptr && owner_->machineTool == this) owner_->machineTool = nullptr;
}

// ---- Files and attachment ------------------------------------------------------------

void CMachineTool::AttachToMachine(Machine_t* machine) {
  if (machine == nullptr) return;
  // The record's earlier pointer is overwritten, not freed.
  machine->machineTool = this;
  owner_ = machine;
  // Set before the count is tested, so that the early return leaves a definite kind. A model with
  // 6 moving axes, or no model at all (count 0), ends here as 3-axis. Past that return the count
  // is 4 or 5, which also proves that model_ is not null for the direct calls below.
  machine->kind = MACHINE_3AXIS;
  const int32_t n = CountMovingAxes();
  if (n != 4 && n != 5) return;
  machine->kind = n == 4 ? MACHINE_4AXIS : MACHINE_5AXIS;
  // The number of rotary axes is taken as the moving axes less three linear ones: 4 gives k = 1
  // only, 5 gives k = 1 and 2. The first fills the axis1 fields, the second the axis2 fields.
  for (int k = 1; k <= n - 3; ++k) {
    const CMachineToolAxis* axis = model_->GetRotaryAxis(k);
    // The model may have fewer rotary axes than the count suggests, for instance with four linear
    // ones; the record's fields for the absent axis then keep their values.
    if (axis == nullptr) continue;
    Vec3_t& centre = k == 1 ? machine->axis1Centre : machine->axis2Centre;
    Vec3_t& direction = k == 1 ? machine->axis1Direction : machine->axis2Direction;
    centre = Vec3_t{axis->GetPivotX(), axis->GetPivotY(), axis->GetPivotZ()};
    direction = Vec3_t{static_cast<double>(axis->GetDirectionX()), static_cast<double>(axis->GetDirectionY()),
                       static_cast<double>(axis->GetDirectionZ())};
    (k == 1 ? machine->axis1MinDeg : machine->axis2MinDeg) = axis->GetMinimum();
    (k == 1 ? machine->axis1MaxDeg : machine->axis2MaxDeg) = axis->GetMaximum();
  }
  machine->configuration = GetConfiguration();
  // The gauge length is the Z of the pivot of the last rotary axis on the tool side. Without such
  // an axis the record keeps the length it had.
  if (const CMachineToolAxis* last = model_->FindLastToolRotary()) machine->gaugeLength = last->GetPivotZ();
}

// The strings are joined as they stand, with no separator added: "/m/" and "Mill5/" give
// "/m/Mill5/". The name is therefore stored with its trailing separator, and GetName drops it for
// display.
void CMachineTool::SetPaths(const std::u16string& folder, const std::u16string& name) {
  folder_ = folder;
  name_ = name;
  if (model_ != nullptr) model_->SetFolder(UStrToUtf8((folder + name).c_str()));
}

std::u16string CMachineTool::GetName() const {
  // One separator at most is removed: "Mill5/" gives "Mill5", but "Mill5//" gives "Mill5/".
  if (!name_.empty() && IsSeparator(name_.back())) return name_.substr(0, name_.size() - 1);
  return name_;
}

void CMachineTool::SetUnits(int32_t mode) {
  // Leaving on an unchanged mode is what prevents scaling twice. From inch to metric a length of 2
  // becomes 50.8, and going back multiplies by 1/25.4.
  if (mode == units_ || (mode != 0 && mode != 1)) return;
  if (model_ != nullptr) model_->Scale(mode == 1 ? kInch : 1.0 / kInch);
  units_ = mode;
}

void CMachineTool::ReloadMeshes() {
  if (model_ != nullptr) model_->ReloadMeshes();
}

// ---- Building the model --------------------------------------------------------------

void CMachineTool::AddHousingGeometry(std::shared_ptr<CMachineComponentGeometry> geometry) {
  if (model_ != nullptr) model_->AddHousingGeometry(std::move(geometry));
}

void CMachineTool::AddAxisGeometry(std::shared_ptr<CMachineComponentGeometry> geometry, int side) {
  if (model_ != nullptr) model_->AddAxisGeometry(std::move(geometry), side);
}

void CMachineTool::AddAxis(std::shared_ptr<CMachineToolAxis> axis, int side) {
  if (axis == nullptr || model_ == nullptr) return;
  // The table must take its reference before the next line moves the pointer away; after the move,
  // axis is null and its letter could no longer be read.
  if (table_ != nullptr) table_->Set(axis->GetLetter(), axis);
  model_->AddAxis(std::move(axis), side);
}

void CMachineTool::AddChainAxis(std::shared_ptr<CMachineToolAxis> axis, int side) {
  if (model_ != nullptr) model_->AddAxis(std::move(axis), side);
}

void CMachineTool::MarkToolMount(int side) {
  const MachineToolChain* chain = model_ != nullptr ? model_->GetChain(side) : nullptr;
  // The flag goes to whichever axis is last at this moment, so the mount has to be added to the
  // side before this call and nothing else added in between.
  if (chain != nullptr && !chain->empty()) chain->back()->SetToolFlag(true);
}

void CMachineTool::MarkWorkpieceMount(int side) {
  const MachineToolChain* chain = model_ != nullptr ? model_->GetChain(side) : nullptr;
  if (chain != nullptr && !chain->empty()) chain->back()->SetWorkpieceFlag(true);
}

void CMachineTool::SetMachineTransform(const Xform_t& transform) {
  if (model_ != nullptr) model_->SetMachineTransform(transform);
}

// ---- Kinematic queries ---------------------------------------------------------------

bool CMachineTool::GetRotaryDirection(int n, double out[3]) const {
  // On failure out is left untouched, unlike GetRotaryPivot, which zeroes it first. Callers must
  // check the result before using the direction.
  const CMachineToolAxis* axis = model_ != nullptr ? model_->GetRotaryAxis(n) : nullptr;
  if (axis == nullptr) return false;
  out[0] = axis->GetDirectionX();
  out[1] = axis->GetDirectionY();
  out[2] = axis->GetDirectionZ();
  return true;
}

bool CMachineTool::GetRotaryPivot(int n, double out[3]) const {
  out[0] = out[1] = out[2] = 0.0;
  const CMachineToolAxis* axis = model_ != nullptr ? model_->GetRotaryAxis(n) : nullptr;
  if (axis == nullptr) return false;
  out[0] = axis->GetPivotX();
  out[1] = axis->GetPivotY();
  out[2] = axis->GetPivotZ();
  return true;
}

bool CMachineTool::GetRotaryLimits(int n, double* minimum, double* maximum) const {
  const CMachineToolAxis* axis = model_ != nullptr ? model_->GetRotaryAxis(n) : nullptr;
  if (axis == nullptr) return false;
  *minimum = axis->GetMinimum();
  *maximum = axis->GetMaximum();
  return true;
}

int32_t CMachineTool::GetConfiguration() const { return model_ != nullptr ? model_->GetConfiguration() : 0; }

int32_t CMachineTool::CountMovingAxes() const { return model_ != nullptr ? model_->CountMovingAxes() : 0; }

bool CMachineTool::GetTravelBox(Box_t* box) const { return model_ != nullptr && model_->GetTravelBox(box); }

void CMachineTool::GetBox(Box_t* box) const {
  if (model_ != nullptr) model_->GetBox(box);
}

void CMachineTool::GetWorkpieceFrame(CvFrame_t* frame) const {
  if (model_ != nullptr) model_->GetWorkpieceFrame(frame);
}

void CMachineTool::GetToolHolderMatrix(Xform_t* out) const {
  if (model_ != nullptr) model_->GetToolHolderMatrix(out);
}

void CMachineTool::GetWorkpieceMatrix(Xform_t* out) const {
  if (model_ != nullptr) model_->GetWorkpieceMatrix(out);
}

void CMachineTool::GetWorkpieceDirection(double out[3]) const {
  if (model_ == nullptr) return;
  // Starts as +Z, so that is the answer if the model leaves the vector alone. Without a model, out
  // is not written at all.
  Vec3_t d{0, 0, 1};
  model_->GetWorkpieceDirection(&d);
  out[0] = d.x;
  out[1] = d.y;
  out[2] = d.z;
}

int32_t CMachineTool::HasWorkpieceAxis(char letter) const {
  return model_ != nullptr ? model_->HasWorkpieceAxis(letter) : 0;
}

const MachineGeometryList* CMachineTool::GetHousingGeometries() const {
  return model_ != nullptr ? &model_->GetHousing() : nullptr;
}

// ---- Moving the machine --------------------------------------------------------------

CMachineToolAxis* CMachineTool::GetAxis(char letter) const {
  return table_ != nullptr ? table_->Get(letter) : nullptr;
}

CMachineToolAxis* CMachineTool::SetAxisValue(char letter, double value) {
  CMachineToolAxis* axis = GetAxis(letter);
  if (axis != nullptr) axis->SetCurrentValue(value);
  return axis;
}

bool CMachineTool::GetAxisValue(char letter, double* value) const {
  const CMachineToolAxis* axis = GetAxis(letter);
  if (axis == nullptr) return false;
  *value = axis->GetCurrentValue();
  return true;
}

CMachineToolAxis* CMachineTool::SetAxisLimits(char letter, double maximum, double minimum) {
  CMachineToolAxis* axis = GetAxis(letter);
  if (axis == nullptr) return nullptr;
  axis->SetMaximum(maximum);
  axis->SetMinimum(minimum);
  return axis;
}

bool CMachineTool::GetAxisLimits(char letter, double* maximum, double* minimum) const {
  const CMachineToolAxis* axis = GetAxis(letter);
  if (axis == nullptr) return false;
  *maximum = axis->GetMaximum();
  *minimum = axis->GetMinimum();
  return true;
}

void CMachineTool::MoveLinearAxes(double x, double y, double z) {
  const char letters[3] = {'x', 'y', 'z'};
  const double values[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    // Coordinates are relative to home: x = 10 with a home value of 5 sets the axis to 15. A
    // letter without an axis is skipped and the others still move.
    if (CMachineToolAxis* axis = GetAxis(letters[i])) axis->SetCurrentValue(values[i] + axis->GetHomeValue());
  }
}

void CMachineTool::ResetAxes() {
  if (model_ == nullptr) return;
  for (int side = 0; side <= 1; ++side) {
    // Walks the chains rather than the letter table, so axes added by AddChainAxis are reset too.
    // The chain pointer is used unchecked, which relies on the model having a chain for both 0 and
    // 1.
    for (const auto& axis : *model_->GetChain(side)) axis->SetCurrentValue(axis->GetHomeValue());
  }
}

CMachineToolAxis* CMachineTool::SetRotaryValue(int n, double value) {
  CMachineToolAxis* axis = model_ != nullptr ? model_->GetRotaryAxis(n) : nullptr;
  if (axis != nullptr) axis->SetCurrentValue(value);
  return axis;
}

CMachineToolAxis* CMachineTool::SetFirstRotaryValue(double value) { return SetRotaryValue(1, value); }

CMachineToolAxis* CMachineTool::SetSecondRotaryValue(double value) { return SetRotaryValue(2, value); }

CMachineToolAxis* CMachineTool::SetRotaryValues(double first, double second) {
  // The first result is dropped, so a null return tells only that the second rotary axis is
  // absent; the first may have moved all the same.
  SetRotaryValue(1, first);
  return SetRotaryValue(2, second);
}

// ---- Colours and visibility ----------------------------------------------------------

void CMachineTool::SetDisplay(char letter, bool display) {
  if (letter == 'm') {
    // The flag is kept here as well as in the model, so GetDisplay can answer for the housing even
    // without a model.
    housingDisplay_ = display;
    if (model_ != nullptr) model_->SetHousingDisplay(display);
    return;
  }
  if (CMachineToolAxis* axis = GetAxis(letter)) axis->SetDisplay(display);
}

bool CMachineTool::GetDisplay(char letter, bool* display) const {
  if (letter == 'm') {
    *display = housingDisplay_;
    return true;
  }
  const CMachineToolAxis* axis = GetAxis(letter);
  if (axis == nullptr) return false;
  *display = axis->GetDisplay();
  return true;
}

void CMachineTool::SetAxisColor(char letter, double red, double green, double blue, double alpha) {
  if (CMachineToolAxis* axis = GetAxis(letter)) axis->SetColor(red, green, blue, alpha);
}

bool CMachineTool::GetAxisColor(char letter, double* red, double* green, double* blue, double* alpha) const {
  const CMachineToolAxis* axis = GetAxis(letter);
  if (axis == nullptr) return false;
  axis->GetColor(red, green, blue, alpha);
  return true;
}

bool CMachineTool::GetAxisAlpha(char letter, double* alpha) const {
  double r = 0, g = 0, b = 0;
  return GetAxisColor(letter, &r, &g, &b, alpha);
}

void CMachineTool::SetGeometryColor(char letter, int index, double red, double green, double blue) {
  const MachineGeometryList* list = nullptr;
  if (letter == 'm') {
    list = GetHousingGeometries();
  } else if (const CMachineToolAxis* axis = GetAxis(letter)) {
    list = &axis->GetGeometries();
  }
  // The sign is tested before the cast, because a negative index would turn into a huge unsigned
  // number. This also covers an empty list, where index 0 is already too large.
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) return;
  (*list)[static_cast<size_t>(index)]->SetColor(red, green, blue);
}

bool CMachineTool::GetGeometryColor(char letter, int index, double* red, double* green, double* blue) const {
  // There is no housing case here: 'm' is looked up as an axis letter, selects nothing and gives
  // false, although SetGeometryColor accepts it.
  const CMachineToolAxis* axis = GetAxis(letter);
  if (axis == nullptr || index < 0 || static_cast<size_t>(index) >= axis->GetGeometries().size()) return false;
  axis->GetGeometries()[static_cast<size_t>(index)]->GetColor(red, green, blue);
  return true;
}

void CMachineTool::SetGeometryAlpha(char letter, double alpha) {
  if (letter == 'm') {
    if (model_ == nullptr || !InUnit(alpha)) return;
    // The housing has no colour of its own in this class, so the opacity is set on each of its
    // geometries. For an axis the alpha is part of the axis colour instead.
    for (const auto& geometry : model_->GetHousing()) geometry->SetOpacity(alpha);
    return;
  }
  CMachineToolAxis* axis = GetAxis(letter);
  if (axis == nullptr) return;
  double r = 0, g = 0, b = 0, a = 0;
  // SetColor takes all four components, so the present red, green and blue are read first and
  // passed back unchanged with the new alpha.
  axis->GetColor(&r, &g, &b, &a);
  axis->SetColor(r, g, b, alpha);
}

void CMachineTool::HighlightAxis(char letter) {
  if (table_ != nullptr) table_->Highlight(letter);
}

void CMachineTool::ClearAxisHighlight(char letter) {
  if (table_ != nullptr) table_->ClearHighlight(letter);
}

void CMachineTool::SetHolderColor(double red, double green, double blue, double alpha) {
  const double values[4] = {red, green, blue, alpha};
  for (int i = 0; i < 4; ++i) {
    // Each component is judged alone: (2.0, 0.5, 0.5, 1.0) keeps the old red and takes the other
    // three.
    if (InUnit(values[i])) holderColor_[i] = values[i];
  }
}

void CMachineTool::GetHolderColor(double* red, double* green, double* blue, double* alpha) const {
  *red = holderColor_[0];
  *green = holderColor_[1];
  *blue = holderColor_[2];
  *alpha = holderColor_[3];
}

// ---- Archive reference ---------------------------------------------------------------

namespace {

// One UTF-16 unit of a stored text.
struct ArchiveUnit {
  int16_t unit;
};

// The folder and the name, each a 64-bit count of units and the units.
struct ArchiveReference {
  int64_t folderLength;
  ArchiveUnit* folder;
  int64_t nameLength;
  ArchiveUnit* name;
};

constexpr RecordField_t kUnitFields[] = {RECORD_INT(ArchiveUnit, unit, 2)};
constexpr RecordDesc_t kUnitDesc{"MachineArchiveUnit", kUnitFields, 1, sizeof(ArchiveUnit)};
static_assert(RecordDescValid(kUnitDesc));

// The order of the fields is the order in the archive, so changing it would make existing archives
// unreadable. The 0 and 2 given to the arrays are the positions in this table of their length
// fields, and must be adjusted if a field is inserted before them.
constexpr RecordField_t kReferenceFields[] = {
    RECORD_INT(ArchiveReference, folderLength, 8),
    RecordArray("folder", offsetof(ArchiveReference, folder), sizeof(ArchiveReference::folder), &kUnitDesc, 0,
                kMachineArchiveTextMaxUnits),
    RECORD_INT(ArchiveReference, nameLength, 8),
    RecordArray("name", offsetof(ArchiveReference, name), sizeof(ArchiveReference::name), &kUnitDesc, 2,
                kMachineArchiveTextMaxUnits),
};
constexpr RecordDesc_t kReferenceDesc{"MachineArchiveReference", kReferenceFields, 4, sizeof(ArchiveReference)};
static_assert(RecordDescValid(kReferenceDesc));

std::vector<ArchiveUnit> ToUnits(const std::u16string& text) {
  std::vector<ArchiveUnit> units(text.size());
  // The cast only reinterprets the 16 bits, and FromUnits reverses it: the surrogate 0xD83D is
  // stored as -10179 and comes back as 0xD83D.
  for (size_t i = 0; i < text.size(); ++i) units[i].unit = static_cast<int16_t>(text[i]);
  return units;
}

std::u16string FromUnits(const ArchiveUnit* units, int64_t count) {
  // The count must already be known to be non-negative and within the limit, as it is after a
  // successful RecordRead. With a count of 0 the units pointer is never followed.
  std::u16string text(static_cast<size_t>(count), u'\0');
  for (int64_t i = 0; i < count; ++i) text[static_cast<size_t>(i)] = static_cast<char16_t>(units[i].unit);
  return text;
}

// A null file is acceptable while a stream override is set, since the records then do not need the
// file.
bool StreamUsable(FILE* file) { return file != nullptr || StreamGetOverride() != nullptr; }

}  // namespace

ErrorKind CMachineTool::WriteArchive(FILE* file) const {
  if (!StreamUsable(file)) return ErrorFail(ERR_WRITE, kSrc);
  // Refused on writing because the reader rejects longer texts; the archive could be written but
  // not loaded again.
  if (folder_.size() > static_cast<size_t>(kMachineArchiveTextMaxUnits) ||
      name_.size() > static_cast<size_t>(kMachineArchiveTextMaxUnits)) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  // The reference only borrows the data of these two vectors, so they must live until RecordWrite
  // has returned.
  std::vector<ArchiveUnit> folder = ToUnits(folder_);
  std::vector<ArchiveUnit> name = ToUnits(name_);
  const ArchiveReference ref{static_cast<int64_t>(folder.size()), folder.data(), static_cast<int64_t>(name.size()),
                             name.data()};
  if (RecordWrite(&kReferenceDesc, 0, file, &ref) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind MachineToolReadReference(FILE* file, std::u16string* folder, std::u16string* name) {
  if (!StreamUsable(file) || folder == nullptr || name == nullptr) return ErrorFail(ERR_READ, kSrc);
  ArchiveReference ref{};
  // A short read or a stored length past the limit (a negative one too)
  // fails before anything is allocated for it.
  if (RecordRead(&kReferenceDesc, 0, RECORD_FORM_WIDE, file, &ref) != ERR_OK) return ERR_READ;
  *folder = FromUnits(ref.folder, ref.folderLength);
  *name = FromUnits(ref.name, ref.nameLength);
  // The strings hold their own copies by now, so the arrays allocated by the read can be released.
  RecordFree(&kReferenceDesc, &ref);
  return ERR_OK;
}

// ---- Record hooks --------------------------------------------------------------------

namespace {

ErrorKind CopyHolder(const CMachineTool* holder, Machine_t* target) {
  if (holder == nullptr || target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CMachineTool* copy = new (std::nothrow) CMachineTool(*holder);
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Attaching replaces the owner copied from the source with the target and makes the target
  // responsible for freeing the copy. It also derives the target's kind and rotary fields again
  // from the model.
  copy->AttachToMachine(target);
  return ERR_OK;
}

void DestroyHolder(CMachineTool* holder) { delete holder; }

// Has static storage, so the address handed over in MachineToolInstallHooks stays valid for the
// whole run.
constexpr MachineToolHooks_t kHooks{CopyHolder, DestroyHolder};

}  // namespace

void MachineToolInstallHooks() { MachineSetToolHooks(&kHooks); }
