#include "tools/OtherTool.h"

#include <cstring>

#include "base/UStr.h"
#include "base/tol.h"
#include "tools/Tool.h"
#include "tools/ToolFields.h"

namespace {

const char kSrc[] = "src/OtherTool";

bool SameText(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

}  // namespace

CSpecificTool::CSpecificTool() : profile(nullptr) { CSpecificTool::Reset(); }

CSpecificTool::CSpecificTool(const CSpecificTool& other) : profile(nullptr) {
  CSpecificTool::Reset();
  CopyFields(other);
}

CSpecificTool::~CSpecificTool() {
  CSpecificTool::Reset();
  RingDestroy(&profile);
}

void CSpecificTool::Reset() {
  changeStamp = 0;
  ToolTextCopy(name, TOOL_NAME_UNITS, nullptr);
  toolNumber = -1;
  length = 0.0;
  diameter = 0.0;
  auxInt1 = 0;
  auxInt2 = 0;
  ToolTextCopy(material, TOOL_MATERIAL_UNITS, nullptr);
  zOffset = 0.0;
  adjustRegister = 0;
  cutComRegister = 0;
  coolant = COOLANT_NONE;
  ToolTextCopy(comment, TOOL_TEXT_UNITS, nullptr);
}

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
  ToolFieldWriter w{file};
  w.I32(kSpecificToolRecordVersion);
  w.I32(changeStamp);
  w.Text(name, TOOL_NAME_UNITS);
  w.I32(toolNumber);
  w.F64(length);
  w.F64(diameter);
  w.I32(auxInt1);
  w.I32(auxInt2);
  w.Text(material, TOOL_MATERIAL_UNITS);
  w.F64(zOffset);
  w.I32(adjustRegister);
  w.I32(cutComRegister);
  w.I32(coolant);
  w.Text(comment, TOOL_TEXT_UNITS);
  if (!w.ok) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind CSpecificTool::Read(FILE* file) {
  ToolFieldReader r{file};
  int32_t version = 0;
  r.I32(&version);
  if (r.ok && version <= 0) return ErrorFail(ERR_READ, kSrc);
  r.I32(&changeStamp);
  r.Text(name, TOOL_NAME_UNITS);
  r.I32(&toolNumber);
  r.F64(&length);
  r.F64(&diameter);
  r.I32(&auxInt1);
  r.I32(&auxInt2);
  r.Text(material, TOOL_MATERIAL_UNITS);
  r.F64(&zOffset);
  r.I32(&adjustRegister);
  r.I32(&cutComRegister);
  r.I32(&coolant);
  r.Text(comment, TOOL_TEXT_UNITS);
  if (!r.ok) return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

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

bool CSpecificTool::IsNotEqual(const CSpecificTool* other) const { return !IsEqual(other); }

ErrorKind CSpecificTool::BuildProfile() {
  RingDestroy(&profile);
  const double r = diameter / 2.0;
  // The left half of the shank, from length - shank length up to length.
  const ErrorKind rc = ToolHalfRectOutline(length - GetShankLength(), length, r, &profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
