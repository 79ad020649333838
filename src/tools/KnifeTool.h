// The knife: a specific tool for cutting sheet material, a blade of a given
// width and length whose two sides are bevelled. Its record is the base
// record of CSpecificTool followed by the knife's own part (version and
// seven values); the profile is not stored and is built when a knife is
// read or copied.
#pragma once

#include "tools/OtherTool.h"

// Version of the knife part as written; a reader takes any value above 0.
constexpr int32_t kKnifeToolRecordVersion = 1;
// Bytes of the knife part after the base record.
constexpr int32_t kKnifeToolPartSize = 60;

// The knife's own stored values, in a plain record for the archive's field
// table.
struct KnifeToolFields_t {
  double bladeWidth;    // at the edge
  double bladeLength;   // extent in z from the tip
  double bevelHeight1;  // first side
  double bevelHeight2;  // second side
  double bevelAngle1;   // degrees
  double bevelAngle2;   // degrees
  double edgeOffset;    // of the cutting edge from the axis
};

class CKnifeTool : public CSpecificTool, private KnifeToolFields_t {
 public:
  // Base defaults, then the knife defaults in inches.
  CKnifeTool();
  // The base fields and the knife values, then BuildProfile.
  CKnifeTool(const CKnifeTool& other);

  // max(length - bladeLength, 0).
  double GetShankLength() const override;
  ErrorKind Write(FILE* file) const override;
  // Base record, knife part, then BuildProfile (whose status is not
  // passed on).
  ErrorKind Read(FILE* file) override;
  // The shank box joined with the blade box.
  void GetBox(Box_t* box) const override;
  // Base defaults, then the knife defaults in inches.
  void Reset() override { Reset(0); }
  // Base defaults, then the knife defaults: millimetres for a non-zero flag.
  void Reset(int32_t metric);
  int32_t GetKind() const override { return TOOL_KNIFE; }
  // The seven knife values within kTolPoint; false for another class.
  bool IsEqual(const CSpecificTool* other) const override;

  // The fields and the knife values of the other knife, then BuildProfile
  // (whose status is not passed on).
  void CopyFrom(const CKnifeTool& other);

  double GetBladeWidth() const { return bladeWidth; }
  void SetBladeWidth(double v) { bladeWidth = v; }
  double GetBladeLength() const { return bladeLength; }
  void SetBladeLength(double v) { bladeLength = v; }
  double GetBevelHeight1() const { return bevelHeight1; }
  void SetBevelHeight1(double v) { bevelHeight1 = v; }
  double GetBevelHeight2() const { return bevelHeight2; }
  void SetBevelHeight2(double v) { bevelHeight2 = v; }
  // Degrees for a non-zero flag, radians for 0.
  double GetBevelAngle1(int32_t degrees) const;
  double GetBevelAngle2(int32_t degrees) const;
  void SetBevelAngle1(double degrees) { bevelAngle1 = degrees; }
  void SetBevelAngle2(double degrees) { bevelAngle2 = degrees; }
  double GetOffset() const { return edgeOffset; }
  void SetOffset(double v) { edgeOffset = v; }

  // Horizontal widths of the bevels: height / tan(90 degrees - angle).
  double GetBevelWidth1() const;
  double GetBevelWidth2() const;
  // The blade width as the two bevel widths make it.
  void UpdateBladeWidth();
};
