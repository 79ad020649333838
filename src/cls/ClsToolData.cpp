/*
 * Turns a tool record into the values and texts of the CUTTER, LOADTL and TLDATA commands, and
 * puts them into an existing document. ClsGetToolValues flattens a milling, hole-making, turning
 * or specific tool into one ClsToolValues_t; the text functions and ClsSetCutterSlots work from
 * that alone. ClsSetTool runs the whole chain and rewrites commands the document already holds,
 * adding no records. Minor texts are built as narrow strings and widened into fixed buffers of
 * kClsMinorCapacity.
 */
#include "cls/ClsToolData.h"

#include <cmath>
#include <string>

#include "base/UStr.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsTextOut.h"
#include "cls/internal/ClsMinorText.h"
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

// The type test must come first: the payload is a ClsCommand_t only in a COMMAND record.
bool IsCommand(const CLSToolOp_t* r, const char16_t* major) {
  return r->type == CLS_REC_COMMAND && UStrCompare(static_cast<const ClsCommand_t*>(r->payload)->major, major) == 0;
}

// The first COMMAND of the word, from the head; null without one.
CLSToolOp_t* FirstCommand(ClsDocument_t* doc, const char16_t* major) {
  CLSToolOp_t* r = doc->records;
  if (r == nullptr) return nullptr;
  // The records form a ring, so the walk ends on returning to the head; testing at the top would
  // stop before the first record.
  do {
    if (IsCommand(r, major)) return r;
    r = ClsNext(r);
  } while (r != doc->records);
  return nullptr;
}

// The values a milling and a hole-making record give alike.
template <typename Cutter>
void CutterValues(const Cutter& t, ClsToolValues_t* out) {
  // Only the pointer is taken, so the tool must outlive the values.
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

void ClsStoreMinorText(const std::string& text, char16_t out[kClsMinorCapacity]) {
  int n = 0;
  // Text that does not fit is cut silently, leaving one place for the terminator. The unsigned
  // cast keeps bytes above 0x7F from being sign-extended into wrong UTF-16 units.
  for (; n < kClsMinorCapacity - 1 && n < static_cast<int>(text.size()); ++n)
    out[n] = static_cast<unsigned char>(text[n]);
  out[n] = 0;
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
      // Converts the full point angle into the angle between cutting edge and the plane across the
      // axis: 118 gives 31, a flat 180 gives 0.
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
      // Returns before the radius arithmetic below, since this family supplies no radii; only the
      // length slot of the cutter values is filled.
      return ERR_OK;
    }
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Diameter, corner radius and the flat radius inside the corner: r = 5 and rc = 1 give 10, 1 and
  // 4. For a turning tool rc is still 0, so the third value equals the nose radius.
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
  ClsStoreMinorText(text.Buffer(), out);
}

void ClsLoadToolText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]) {
  ClsTextOut text(nullptr);
  text.Int(v->toolNumber);
  // Only milling and hole-making tools set loadLength; for the others the text is the bare tool
  // number.
  if (v->loadLength != 0) text.Text(",LENGTH,").Num(MathRoundDecimals(v->length, kToolTextDecimals));
  ClsStoreMinorText(text.Buffer(), out);
}

void ClsToolDataText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]) {
  ClsTextOut text(nullptr);
  text.Int(v->toolNumber).Char(',').Int(v->registerMode).Char(',').Int(v->adjustRegister).Char(',');
  text.Int(v->cutcomRegister).Char(',').Num(v->zOffset);
  ClsStoreMinorText(text.Buffer(), out);
}

void ClsSetCutterSlots(const ClsToolValues_t* v, ClsDocument_t* doc) {
  // Halves the diameter back to a radius. Values 2 and 3 are not carried over, as they follow from
  // the radii.
  doc->cutter[CLS_CUTTER_RADIUS] = v->cutter[0] / 2.0;
  doc->cutter[CLS_CUTTER_CORNER_RADIUS] = v->cutter[1];
  doc->cutter[CLS_CUTTER_BOTTOM_ANGLE] = v->cutter[4];
  doc->cutter[CLS_CUTTER_SIDE_ANGLE] = v->cutter[5];
  doc->cutter[CLS_CUTTER_HEIGHT] = v->cutter[6];
}

ErrorKind ClsSetTool(const char16_t* name, const Tool_t* tool, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind failure = ERR_OK;
  // Replaces the minor text and keeps the major word. A missing record is skipped without error,
  // and the first failure is remembered while later updates still run.
  auto set = [&](CLSToolOp_t* r, const char16_t* minor) {
    if (r == nullptr) return;
    auto* c = static_cast<ClsCommand_t*>(r->payload);
    const ErrorKind rc = ClsSetCommandTexts(c, c->major, minor);
    if (rc != ERR_OK && failure == ERR_OK) failure = rc;
  };
  if (tool != nullptr) {
    ClsToolValues_t v;
    const ErrorKind rc = ClsGetToolValues(tool, &v);
    // Leaves before the document has been touched, so an unsupported tool changes nothing.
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
    // Rewrites only the first PPRINT whose text contains OPERATION, replacing the whole minor
    // text: the name ROUGH gives "OPERATION: ROUGH".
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
  // Reported only at the end; updates that succeeded stay in the document.
  if (failure != ERR_OK) return ErrorFail(failure, kSrc);
  return ERR_OK;
}
