#include "cls/ClsToolData.h"

#include <cmath>
#include <string>

#include "base/UStr.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsMultiAxis.h"
#include "cls/ClsTextOut.h"
#include "cls/ClsTextWrite.h"
#include "tools/DTool.h"
#include "tools/OtherTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

const char kSrc[] = "src/CLS";

// Decimals of the CUTTER values and the LOADTL length.
constexpr int32_t kToolTextDecimals = 5;
// Register mode of the TLDATA statement of a specific tool.
constexpr int32_t kSpecificRegisterMode = 1;

void StoreText(const std::string& text, char16_t* out) {
  int n = 0;
  for (; n < kClsMinorCapacity - 1 && n < static_cast<int>(text.size()); ++n)
    out[n] = static_cast<unsigned char>(text[n]);
  out[n] = 0;
}

bool IsCommand(const CLSToolOp_t* r, const char16_t* major) {
  return r->type == CLS_REC_COMMAND && UStrCompare(static_cast<const ClsCommand_t*>(r->payload)->major, major) == 0;
}

// The first COMMAND of the word, from the head; null without one.
CLSToolOp_t* FirstCommand(ClsDocument_t* doc, const char16_t* major) {
  CLSToolOp_t* r = doc->records;
  if (r == nullptr) return nullptr;
  do {
    if (IsCommand(r, major)) return r;
    r = ClsNext(r);
  } while (r != doc->records);
  return nullptr;
}

// The values a milling and a hole-making record give alike.
template <typename Cutter>
void CutterValues(const Cutter& t, ClsToolValues_t* out) {
  out->name = t.name;
  out->cutter[5] = t.taperAngle;
  out->length = t.totalLength;
  out->toolNumber = t.toolNumber;
  out->loadLength = 1;
  out->registerMode = t.spareInt;
  out->adjustRegister = t.adjustRegister;
  out->cutcomRegister = t.cutcomRegister;
  out->zOffset = t.zOffset;
  out->comment = t.comment;
}

}  // namespace

ErrorKind ClsAddHomeMove(const Machine_t* machine, ClsDocument_t* doc) {
  if (machine == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& home = machine->toolChangePoint;
  if (std::fabs(home.x) <= kTolZero && std::fabs(home.y) <= kTolZero && std::fabs(home.z) <= kTolZero) return ERR_OK;
  CLSToolOp_t* rapid = nullptr;
  ErrorKind rc = ClsNewRecord(CLS_REC_RAPID, doc, &rapid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAppendRecord(doc, rapid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAddGoto(&home, nullptr, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsNameInstances(const ClsDocument_t* base, ArrayPtr_t* instances) {
  if (base == nullptr || instances == nullptr) return ERR_OK;
  for (int i = 0; i < ArrayPtrCount(instances); ++i) {
    ClsDocument_t* d = static_cast<ClsDocument_t*>(ArrayPtrAt(instances, i));
    if (d == nullptr) continue;
    std::u16string name;
    for (int n = 0; n < kClsNameCapacity && base->name[n] != 0; ++n) name += base->name[n];
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    UStrCopyBounded(d->name, kClsNameCapacity, name.c_str());
    d->id = base->id;
    d->stamp = base->stamp;
    d->origin = {0, 0, 0};
    d->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Vec3_t origin;
    Mat3_t axes;
    if (ClsMsysFrame(d, &origin, &axes) != 0) {
      d->origin = origin;
      d->axes = axes;
    }
  }
  return ERR_OK;
}

int32_t ClsSetupTypeFromFrame(const ClsDocument_t* doc) {
  if (doc == nullptr) return CLS_SETUP_TYPE_TILTED;
  const double* z = &doc->axes.m[6];
  const bool up = std::fabs(z[0]) <= kTolZero && std::fabs(z[1]) <= kTolZero && std::fabs(z[2] - 1.0) <= kTolZero;
  return up ? CLS_SETUP_TYPE_VERTICAL : CLS_SETUP_TYPE_TILTED;
}

ErrorKind ClsGetToolValues(const Tool_t* tool, ClsToolValues_t* out) {
  if (tool == nullptr || out == nullptr || tool->record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = ClsToolValues_t{};
  out->family = tool->family;
  double r = 0, rc = 0;
  switch (tool->family) {
    case TOOL_FAMILY_MILL: {
      const MTool_t* t = ToolMillRecord(tool);
      r = t->radius;
      rc = t->cornerRadius;
      CutterValues(*t, out);
      out->cutter[3] = rc;
      break;
    }
    case TOOL_FAMILY_DRILL: {
      const DTool_t* t = ToolDrillRecord(tool);
      r = t->radius;
      rc = t->cornerRadius;
      CutterValues(*t, out);
      out->cutter[4] = (180.0 - t->tipAngle) / 2.0;
      break;
    }
    case TOOL_FAMILY_TURN: {
      const TTool_t* t = ToolTurnRecord(tool);
      r = t->noseRadius;
      out->name = t->name;
      out->toolNumber = t->toolNumber;
      out->adjustRegister = t->adjustRegister;
      out->cutcomRegister = t->cutComRegister;
      out->zOffset = t->zOffset;
      out->comment = t->comment;
      break;
    }
    case TOOL_FAMILY_SPECIFIC: {
      const CSpecificTool* t = ToolSpecificRecord(tool);
      out->name = t->GetName();
      out->length = t->GetLength();
      out->toolNumber = t->GetToolNumber();
      out->registerMode = kSpecificRegisterMode;
      out->adjustRegister = t->GetAdjustRegister();
      out->cutcomRegister = t->GetCutComRegister();
      out->zOffset = t->GetZOffset();
      out->cutter[6] = t->GetLength();
      return ERR_OK;
    }
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  out->cutter[0] = 2.0 * r;
  out->cutter[1] = rc;
  out->cutter[2] = r - rc;
  if (tool->family != TOOL_FAMILY_TURN) out->cutter[6] = out->length;
  return ERR_OK;
}

void ClsCutterText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]) {
  ClsTextOut text(nullptr);
  for (int i = 0; i < 7; ++i) {
    if (i > 0) text.Char(',');
    text.Num(MathRoundDecimals(v->cutter[i], kToolTextDecimals));
  }
  StoreText(text.Buffer(), out);
}

void ClsLoadToolText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]) {
  ClsTextOut text(nullptr);
  text.Int(v->toolNumber);
  if (v->loadLength != 0) text.Text(",LENGTH,").Num(MathRoundDecimals(v->length, kToolTextDecimals));
  StoreText(text.Buffer(), out);
}

void ClsToolDataText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]) {
  ClsTextOut text(nullptr);
  text.Int(v->toolNumber).Char(',').Int(v->registerMode).Char(',').Int(v->adjustRegister).Char(',');
  text.Int(v->cutcomRegister).Char(',').Num(v->zOffset);
  StoreText(text.Buffer(), out);
}

void ClsSetCutterSlots(const ClsToolValues_t* v, ClsDocument_t* doc) {
  doc->cutter[CLS_CUTTER_RADIUS] = v->cutter[0] / 2.0;
  doc->cutter[CLS_CUTTER_CORNER_RADIUS] = v->cutter[1];
  doc->cutter[CLS_CUTTER_BOTTOM_ANGLE] = v->cutter[4];
  doc->cutter[CLS_CUTTER_SIDE_ANGLE] = v->cutter[5];
  doc->cutter[CLS_CUTTER_HEIGHT] = v->cutter[6];
}

ErrorKind ClsSetTool(const char16_t* name, const Tool_t* tool, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind failure = ERR_OK;
  auto set = [&](CLSToolOp_t* r, const char16_t* minor) {
    if (r == nullptr) return;
    auto* c = static_cast<ClsCommand_t*>(r->payload);
    const ErrorKind rc = ClsSetCommandTexts(c, c->major, minor);
    if (rc != ERR_OK && failure == ERR_OK) failure = rc;
  };
  if (tool != nullptr) {
    ClsToolValues_t v;
    const ErrorKind rc = ClsGetToolValues(tool, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    UStrCopyBounded(doc->toolName, kClsToolNameCapacity, v.name != nullptr ? v.name : u"");
    ClsSetCutterSlots(&v, doc);
    char16_t text[kClsMinorCapacity];
    ClsCutterText(&v, text);
    set(FirstCommand(doc, u"CUTTER"), text);
    ClsLoadToolText(&v, text);
    set(FirstCommand(doc, u"LOADTL"), text);
    ClsToolDataText(&v, text);
    set(FirstCommand(doc, u"TLDATA"), text);
  }
  if (name != nullptr) {
    CLSToolOp_t* r = doc->records;
    if (r != nullptr) do {
        if (IsCommand(r, u"PPRINT") &&
            UStrFindText(static_cast<const ClsCommand_t*>(r->payload)->minor, u"OPERATION") != nullptr) {
          std::u16string text = u"OPERATION: ";
          text += name;
          set(r, text.c_str());
          break;
        }
        r = ClsNext(r);
      } while (r != doc->records);
  }
  if (failure != ERR_OK) return ErrorFail(failure, kSrc);
  return ERR_OK;
}

namespace {

ErrorKind AppendSetup(Machine_t* machine, const MopGroup_t* setup, int32_t homeMove, ClsDocument_t* doc) {
  ErrorKind rc = ClsAddCommand(u"SETUP", setup->name, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsTextOut msys(nullptr);
  msys.Num(setup->frameOrigin.x).Char(',').Num(setup->frameOrigin.y).Char(',').Num(setup->frameOrigin.z);
  for (double v : setup->axes.m) msys.Char(',').Num(v);
  char16_t text[kClsMinorCapacity];
  StoreText(msys.Buffer(), text);
  rc = ClsAddCommand(u"MSYS", text, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CvFrame_t frame = {setup->frameOrigin, setup->axes};
  if (setup->setupType == 0) {
    rc = ClsAddCommand(u"SETUPTYPE", u"0", doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (machine != nullptr && machine->kind == MACHINE_5AXIS) {
      double a1 = 0, a2 = 0;
      rc = ClsAddRotAxisFromFrame5(machine, &frame, &a1, &a2, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      MachineSetLastAngles(machine, a1, a2);
    } else if (machine != nullptr && machine->kind == MACHINE_4AXIS) {
      double a = 0;
      rc = ClsAddRotAxisFromFrame4(machine, &frame, &a, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      MachineSetLastAngles(machine, a, 0.0);
    }
  } else if (setup->setupType == 1) {
    rc = ClsAddCommand(u"SETUPTYPE", u"1", doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (homeMove != 0 && machine != nullptr) {
      rc = ClsAddHomeMove(machine, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (machine != nullptr && machine->kind == MACHINE_4AXIS) {
      double computed = 0;
      // An angle out of range is kept as the record's status.
      const ErrorKind status = ClsMachineAngles(machine, &frame, &computed);
      MachineSetLastAngles(machine, computed, 0.0);
      const double degrees = setup->autoAngle != 0 ? AngleRadToDeg(computed) : setup->angle;
      rc = ClsAddRotAxis(0, nullptr, degrees, setup->rotaryDirection == 1 ? 1 : 0, nullptr, 0, 0, status, doc,
                         nullptr);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind ClsCreateSetup(Machine_t* machine, const MopGroup_t* setup, int32_t homeMove, ClsDocument_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (setup == nullptr) return ERR_OK;
  ClsDocument_t* doc = nullptr;
  ErrorKind rc = ClsCreate(&doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  doc->id = 0;
  rc = AppendSetup(machine, setup, homeMove, doc);
  if (rc != ERR_OK) {
    ClsDestroy(&doc);
    return ErrorFail(rc, kSrc);
  }
  *out = doc;
  return ERR_OK;
}
