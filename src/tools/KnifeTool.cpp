/*
 * Holds a knife's seven blade values on top of the base tool and derives bevel widths, shank
 * length and bounding box from them on demand. Reading and copying fill the base part first, then
 * the knife values, and end by building the profile, since that outline is never stored. Setters
 * and Reset only change values, so after them the caller has to rebuild the profile, and refresh
 * the blade width if it should follow the bevels.
 */
#include "tools/KnifeTool.h"

#include <cmath>

#include "base/tol.h"
#include "base/record.h"
#include "base/stream.h"

namespace {

const char kSrc[] = "src/KnifeTool";

constexpr double kDegToRad = M_PI / 180.0;
// The blade box's extent across the blade, whatever the units.
constexpr double kBladeHalfThickness = 0.5;

struct KnifeDefaults {
  double bladeWidth, bladeLength, bevelHeight, bevelAngle;
};
// The metric set is 25 times the inch set, not 25.4: a 2.5 blade becomes 62.5. The angle stays the
// same.
constexpr KnifeDefaults kInchDefaults{1.0, 2.5, 0.5, 30.0};
constexpr KnifeDefaults kMetricDefaults{25.0, 62.5, 12.5, 30.0};

// Equals height * tan(angle): height 0.5 at 30 degrees gives 0.5 / tan(60) = 0.289. The width
// grows without bound as the angle nears 90.
double BevelWidth(double height, double angleDeg) { return height / std::tan((90.0 - angleDeg) * kDegToRad); }

// The knife record after the base record: its version, then these values.
using K = KnifeToolFields_t;
// Table order is file order, so reordering entries breaks stored knives. Seven doubles and the
// 4-byte version make the 60 bytes of kKnifeToolPartSize.
constexpr RecordField_t kKnifeFields[] = {
    RECORD_F64(K, bladeWidth),  RECORD_F64(K, bladeLength), RECORD_F64(K, bevelHeight1), RECORD_F64(K, bevelHeight2),
    RECORD_F64(K, bevelAngle1), RECORD_F64(K, bevelAngle2), RECORD_F64(K, edgeOffset),
};
constexpr RecordDesc_t kKnifeDesc = {"KnifeToolFields_t", kKnifeFields, sizeof(kKnifeFields) / sizeof(kKnifeFields[0]),
                                     sizeof(K)};
static_assert(RecordDescValid(kKnifeDesc));
// The record has one layout.
constexpr double kKnifeLayout = 0.0;

}  // namespace

CKnifeTool::CKnifeTool() { Reset(0); }

CKnifeTool::CKnifeTool(const CKnifeTool& other) : CSpecificTool(other) { CopyFrom(other); }

void CKnifeTool::Reset(int32_t metric) {
  CSpecificTool::Reset();
  const KnifeDefaults& d = metric != 0 ? kMetricDefaults : kInchDefaults;
  bladeWidth = d.bladeWidth;
  bladeLength = d.bladeLength;
  bevelHeight1 = d.bevelHeight;
  bevelHeight2 = d.bevelHeight;
  bevelAngle1 = d.bevelAngle;
  bevelAngle2 = d.bevelAngle;
  edgeOffset = 0.0;
}

void CKnifeTool::CopyFrom(const CKnifeTool& other) {
  // Copying a knife onto itself skips the assignments but still rebuilds the profile.
  if (&other != this) {
    CopyFields(other);
    bladeWidth = other.bladeWidth;
    bladeLength = other.bladeLength;
    bevelHeight1 = other.bevelHeight1;
    bevelHeight2 = other.bevelHeight2;
    bevelAngle1 = other.bevelAngle1;
    bevelAngle2 = other.bevelAngle2;
    edgeOffset = other.edgeOffset;
  }
  // A copy without its outline is still a usable knife: the caller can
  // build it again.
  (void)BuildProfile();
}

double CKnifeTool::GetShankLength() const { return std::fmax(length - bladeLength, 0.0); }

double CKnifeTool::GetBevelAngle1(int32_t degrees) const {
  return degrees != 0 ? bevelAngle1 : bevelAngle1 * kDegToRad;
}

double CKnifeTool::GetBevelAngle2(int32_t degrees) const {
  return degrees != 0 ? bevelAngle2 : bevelAngle2 * kDegToRad;
}

double CKnifeTool::GetBevelWidth1() const { return BevelWidth(bevelHeight1, bevelAngle1); }
double CKnifeTool::GetBevelWidth2() const { return BevelWidth(bevelHeight2, bevelAngle2); }

// The inch defaults would give 0.289 + 0.289 = 0.577 here, not the 1.0 that Reset stores.
void CKnifeTool::UpdateBladeWidth() { bladeWidth = GetBevelWidth2() + GetBevelWidth1(); }

void CKnifeTool::GetBox(Box_t* box) const {
  if (box == nullptr) return;
  Box_t shank;
  CSpecificTool::GetBox(&shank);
  // The x extent comes from the bevel widths, not bladeWidth, and a positive edgeOffset shifts it
  // towards negative x.
  const Box_t blade{{-edgeOffset - GetBevelWidth1(), -kBladeHalfThickness, 0.0},
                    {GetBevelWidth2() - edgeOffset, kBladeHalfThickness, bladeLength}};
  BoxUnion(&shank, &blade, box);
}

bool CKnifeTool::IsEqual(const CSpecificTool* other) const {
  // The cast also yields null for a null argument, so that compares as unequal. Base fields are
  // not compared.
  const CKnifeTool* k = dynamic_cast<const CKnifeTool*>(other);
  if (k == nullptr) return false;
  return MathEqualTol(bladeWidth, k->bladeWidth, kTolPoint) && MathEqualTol(bladeLength, k->bladeLength, kTolPoint) &&
         MathEqualTol(bevelHeight1, k->bevelHeight1, kTolPoint) &&
         MathEqualTol(bevelHeight2, k->bevelHeight2, kTolPoint) &&
         MathEqualTol(bevelAngle1, k->bevelAngle1, kTolPoint) &&
         MathEqualTol(bevelAngle2, k->bevelAngle2, kTolPoint) && MathEqualTol(edgeOffset, k->edgeOffset, kTolPoint);
}

ErrorKind CKnifeTool::Write(FILE* file) const {
  ErrorKind rc = CSpecificTool::Write(file);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!StreamPutI32(file, kKnifeToolRecordVersion)) return ErrorFail(ERR_WRITE, kSrc);
  // Table offsets count from KnifeToolFields_t, so the pointer must be cast to that base rather
  // than passed as this.
  rc = RecordWrite(&kKnifeDesc, kKnifeLayout, file, static_cast<const KnifeToolFields_t*>(this));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CKnifeTool::Read(FILE* file) {
  ErrorKind rc = CSpecificTool::Read(file);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t version = 0;
  // Newer versions are accepted too and read with the same seven-value layout, so that layout must
  // stay valid for them.
  if (!StreamGetI32(file, &version) || version <= 0) return ErrorFail(ERR_READ, kSrc);
  rc = RecordRead(&kKnifeDesc, kKnifeLayout, RECORD_FORM_WIDE, file, static_cast<KnifeToolFields_t*>(this));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  (void)BuildProfile();
  return ERR_OK;
}
