// Specific tools: tools that are neither milling, hole-making nor turning
// tools. CSpecificTool holds what every tool record has (stamp, name,
// numbers, sizes, registers, coolant, texts) and the outline of the shank;
// a derived class adds its own cutting geometry (CKnifeTool, KnifeTool.h).
// A Tool_t of family TOOL_FAMILY_SPECIFIC owns one such object and deletes it
// through the virtual destructor.
//
// Ownership: the object owns `profile`, which exists from the first
// BuildProfile until the next one or the destructor; copies build their own.
// Lengths are in the part's unit, angles in degrees.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/box.h"
#include "base/error.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// Version of the base record as written; a reader takes any value above 0.
constexpr int32_t kSpecificToolRecordVersion = 1;
// Bytes of the base record.
constexpr int32_t kSpecificToolRecordSize = 2878;

// The stored fields of every specific tool, in a plain record so that the
// archive's field table can describe them.
struct SpecificToolFields_t {
  int32_t changeStamp;
  char16_t name[TOOL_NAME_UNITS];
  int32_t toolNumber;
  double length;    // from the tip (z 0) to the top
  double diameter;  // of the shank
  int32_t auxInt1;
  int32_t auxInt2;
  char16_t material[TOOL_MATERIAL_UNITS];
  double zOffset;
  int32_t adjustRegister;
  int32_t cutComRegister;
  int32_t coolant;  // ToolCoolant
  char16_t comment[TOOL_TEXT_UNITS];
};

class CSpecificTool : protected SpecificToolFields_t {
 public:
  CSpecificTool();
  // Every data field of the source; the profile is not copied.
  CSpecificTool(const CSpecificTool& other);
  CSpecificTool& operator=(const CSpecificTool&) = delete;
  // Resets the fields and frees the profile.
  virtual ~CSpecificTool();

  // Length of the shank above the cutting part.
  virtual double GetShankLength() const = 0;
  // The base record; ERR_WRITE at the first failed write.
  virtual ErrorKind Write(FILE* file) const;
  // The base record; ERR_READ for a short read or a version of 0 or below.
  virtual ErrorKind Read(FILE* file);
  // The shank's box about the axis, from the tip (z 0) to the top.
  virtual void GetBox(Box_t* box) const;
  virtual void Reset();
  virtual int32_t GetKind() const = 0;
  // Names, material, numbers, registers and coolant equal; length,
  // diameter, shank length and Z offset within kTolPoint. The stamp and the
  // comment take no part.
  virtual bool IsEqual(const CSpecificTool* other) const;
  virtual bool IsNotEqual(const CSpecificTool* other) const;
  // Builds the shank outline into `profile` (see the source).
  virtual ErrorKind BuildProfile();

  // Fields 1-13 of another specific tool (the profile stays).
  void CopyFields(const CSpecificTool& other);

  int32_t GetChangeStamp() const { return changeStamp; }
  void SetChangeStamp(int32_t v) { changeStamp = v; }
  const char16_t* GetName() const { return name; }
  void SetName(const char16_t* text);
  int32_t GetToolNumber() const { return toolNumber; }
  void SetToolNumber(int32_t v) { toolNumber = v; }
  double GetLength() const { return length; }
  void SetLength(double v) { length = v; }
  double GetDiameter() const { return diameter; }
  void SetDiameter(double v) { diameter = v; }
  int32_t GetAuxInt1() const { return auxInt1; }
  void SetAuxInt1(int32_t v) { auxInt1 = v; }
  int32_t GetAuxInt2() const { return auxInt2; }
  void SetAuxInt2(int32_t v) { auxInt2 = v; }
  const char16_t* GetMaterial() const { return material; }
  void SetMaterial(const char16_t* text);
  double GetZOffset() const { return zOffset; }
  void SetZOffset(double v) { zOffset = v; }
  int32_t GetAdjustRegister() const { return adjustRegister; }
  void SetAdjustRegister(int32_t v) { adjustRegister = v; }
  int32_t GetCutComRegister() const { return cutComRegister; }
  void SetCutComRegister(int32_t v) { cutComRegister = v; }
  int32_t GetCoolant() const { return coolant; }
  void SetCoolant(int32_t v) { coolant = v; }
  const char16_t* GetComment() const { return comment; }
  void SetComment(const char16_t* text);
  const Trace_t* GetProfile() const { return profile; }

  // length - GetShankLength().
  double GetCuttingLength() const { return length - GetShankLength(); }

 protected:
  Trace_t* profile;  // owned
};
