/*
 * Holds the data common to specific tools and moves it to and from an archive. One field table
 * drives the defaults, the writing and the reading. The shank outline is kept apart from that
 * record: copying and reading leave it alone, and BuildProfile derives it from the current sizes.
 * After a change of length, diameter or shank length BuildProfile has to run again, or the outline
 * still shows the old sizes.
 */
#include "tools/OtherTool.h"

#include <cstring>

#include "base/UStr.h"
#include "base/record.h"
#include "base/stream.h"
#include "base/tol.h"
#include "tools/Tool.h"

namespace {

const char kSrc[] = "src/OtherTool";

bool SameText(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

// The base record: its version, then these fields.
using S = SpecificToolFields_t;
// CopyFields lists the same fields by hand, so a new one has to go into both places. It also
// changes kSpecificToolRecordSize: 4 bytes of version and 2874 of fields, 2822 of them in the
// three texts, make 2878.
constexpr RecordField_t kSpecificFields[] = {
    RECORD_I32(S, changeStamp),
    RECORD_TEXT16(S, name, TOOL_NAME_UNITS),
    RECORD_I32(S, toolNumber).Default(-1),
    RECORD_F64(S, length),
    RECORD_F64(S, diameter),
    RECORD_I32(S, auxInt1),
    RECORD_I32(S, auxInt2),
    RECORD_TEXT16(S, material, TOOL_MATERIAL_UNITS),
    RECORD_F64(S, zOffset),
    RECORD_I32(S, adjustRegister),
    RECORD_I32(S, cutComRegister),
    RECORD_I32(S, coolant).Default(COOLANT_NONE),
    RECORD_TEXT16(S, comment, TOOL_TEXT_UNITS),
};
constexpr RecordDesc_t kSpecificDesc = {"SpecificToolFields_t", kSpecificFields,
                                        sizeof(kSpecificFields) / sizeof(kSpecificFields[0]), sizeof(S)};
static_assert(RecordDescValid(kSpecificDesc));
// The record has one layout.
constexpr double kSpecificLayout = 0.0;

}  // namespace

CSpecificTool::CSpecificTool() : profile(nullptr) { CSpecificTool::Reset(); }

// The profile starts as null instead of being shared, since both destructors would otherwise
// release the same ring.
CSpecificTool::CSpecificTool(const CSpecificTool& other) : profile(nullptr) {
  CSpecificTool::Reset();
  CopyFields(other);
}

CSpecificTool::~CSpecificTool() {
  CSpecificTool::Reset();
  RingDestroy(&profile);
}

// The table's offsets count from SpecificToolFields_t, which need not begin where the polymorphic
// object does; hence the cast here, in Write and in Read.
void CSpecificTool::Reset() { RecordSetDefaults(&kSpecificDesc, static_cast<SpecificToolFields_t*>(this)); }

void CSpecificTool::CopyFields(const CSpecificTool& other) {
  if (&other == this) return;
  changeStamp = other.changeStamp;
  std::memcpy(name, other.name, sizeof name);
  toolNumber = other.toolNumber;
  length = other.length;
  diameter = other.diameter;
  auxInt1 = other.auxInt1;
  auxInt2 = other.auxInt2;
  std::memcpy(material, other.material, sizeof material);
  zOffset = other.zOffset;
  adjustRegister = other.adjustRegister;
  cutComRegister = other.cutComRegister;
  coolant = other.coolant;
  std::memcpy(comment, other.comment, sizeof comment);
}

void CSpecificTool::SetName(const char16_t* text) { ToolTextCopy(name, TOOL_NAME_UNITS, text); }
void CSpecificTool::SetMaterial(const char16_t* text) { ToolTextCopy(material, TOOL_MATERIAL_UNITS, text); }
void CSpecificTool::SetComment(const char16_t* text) { ToolTextCopy(comment, TOOL_TEXT_UNITS, text); }

ErrorKind CSpecificTool::Write(FILE* file) const {
  if (!StreamPutI32(file, kSpecificToolRecordVersion)) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc =
      RecordWrite(&kSpecificDesc, kSpecificLayout, file, static_cast<const SpecificToolFields_t*>(this));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CSpecificTool::Read(FILE* file) {
  int32_t version = 0;
  // The version is only checked for being positive; it does not select a layout.
  if (!StreamGetI32(file, &version) || version <= 0) return ErrorFail(ERR_READ, kSrc);
  const ErrorKind rc = RecordRead(&kSpecificDesc, kSpecificLayout, RECORD_FORM_WIDE, file,
                                  static_cast<SpecificToolFields_t*>(this));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A diameter of 10 and a length of 50 give (-5, -5, 0) to (5, 5, 50).
void CSpecificTool::GetBox(Box_t* box) const {
  if (box == nullptr) return;
  const double r = diameter / 2.0;
  *box = Box_t{{-r, -r, 0.0}, {r, r, length}};
}

bool CSpecificTool::IsEqual(const CSpecificTool* other) const {
  if (other == nullptr) return false;
  return SameText(name, other->name) && SameText(material, other->material) && toolNumber == other->toolNumber &&
         auxInt1 == other->auxInt1 && auxInt2 == other->auxInt2 && adjustRegister == other->adjustRegister &&
         cutComRegister == other->cutComRegister && coolant == other->coolant &&
         MathEqualTol(length, other->length, kTolPoint) && MathEqualTol(diameter, other->diameter, kTolPoint) &&
         MathEqualTol(GetShankLength(), other->GetShankLength(), kTolPoint) &&
         MathEqualTol(zOffset, other->zOffset, kTolPoint);
}

// Goes through the virtual IsEqual, so an override there counts here too; a null tool is not
// equal.
bool CSpecificTool::IsNotEqual(const CSpecificTool* other) const { return !IsEqual(other); }

// The old outline goes first, so a failed build does not bring it back. With length 80 and shank
// length 50 the outline runs from z 30 to 80.
ErrorKind CSpecificTool::BuildProfile() {
  RingDestroy(&profile);
  const double r = diameter / 2.0;
  // The left half of the shank, from length - shank length up to length.
  const ErrorKind rc = ToolHalfRectOutline(length - GetShankLength(), length, r, &profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
