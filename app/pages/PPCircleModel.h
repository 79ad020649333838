// The settings CPPCircle holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
// Beside the settings the model knows which plane's template is shown, the
// page's enabling rules, its default templates and how its sample shows
// every arc code and plane code the settings allow.
#pragma once

#include <string>

#include "app/pages/PageModelLimits.h"

struct Tab_t;

enum : int {
  CIRCLE_PLANE_XY = 0,
  CIRCLE_PLANE_ZX = 1,
  CIRCLE_PLANE_YZ = 2,
};

struct PPCircleModel {
  // The most characters of a code on the page.
  static constexpr int kMaxCodeChars = kPageCodeMaxChars;

  std::u16string ClockwiseArcCode;  // CIRCLE_ClockwiseArcCode
  std::u16string CClockwiseArcCode;  // CIRCLE_CClockwiseArcCode
  std::u16string XYPlaneCode;  // CIRCLE_XYPlaneCode
  std::u16string YZPlaneCode;  // CIRCLE_YZPlaneCode
  std::u16string ZXPlaneCode;  // CIRCLE_ZXPlaneCode
  int ArcCenterCoordinate = -1;  // CIRCLE_ArcCenterCoordinate; -1: no button chosen
  int Format = -1;  // CIRCLE_Format; -1: no button chosen
  int Modal = 0;  // CIRCLE_Modal
  int SignedRadius = 0;  // CIRCLE_SignedRadius
  int SwitchPlanes = 0;  // CIRCLE_SwitchPlanes: the plane row last selected
  int LimitArcs = 0;  // CIRCLE_LimitArcs
  double LimitAngle = 0.0;  // CIRCLE_LimitAngle
  std::u16string BlockXY;  // CIRCLE_BlockXY
  std::u16string BlockZX;  // CIRCLE_BlockZX
  std::u16string BlockYZ;  // CIRCLE_BlockYZ

  std::u16string Sample;

  // The template of a plane row (CIRCLE_PLANE_*); null for any other row.
  std::u16string* Template(int plane);
  const std::u16string* Template(int plane) const;
  // The template of the selected row; null when no row is selected.
  std::u16string* SelectedTemplate() { return Template(SwitchPlanes); }
  // True when the sample has a template to expand (the page then copies the
  // sheet into the record first).
  bool HasSampleTemplate() const {
    const std::u16string* t = Template(SwitchPlanes);
    return t && !t->empty();
  }

  // The arc-centre buttons only matter when centre coordinates are output.
  bool CenterEnabled() const { return Format == 0 || Format == 1; }
  bool LimitAngleEnabled() const { return LimitArcs == 1; }

  // "Standard" (and every change of the output format): all three templates
  // from the record's coordinate order and output format.
  void SetDefaultTemplates(int motionOrder, int format);

  // The selected plane's template expanded line by line, with "[G_CODE]"
  // and "[CIR_PLANE]" showing all their alternatives. The table must have
  // been refreshed from the sheet's settings first; an empty template gives
  // an empty sample without touching the table.
  void BuildSample(Tab_t* tab);
};

// The default template of one plane: "[CIR_PLANE]", a line break, "[G_CODE]",
// the coordinates in `coordinates`, the plane's centre variables when the
// format outputs them (0, 1) and "[NEXT_R]" when it outputs the radius (0, 2).
std::u16string CircleDefaultTemplate(int plane, int format, const std::u16string& coordinates);

// The arc codes "[G_CODE]" stands for in a sample: the counter-clockwise code
// when there is no clockwise one, one code when both are equal, else both as
// "{CW/CCW}".
std::u16string ArcCodeAlternatives(const std::u16string& clockwise, const std::u16string& counterClockwise);

// The plane codes "[CIR_PLANE]" stands for: the distinct non-empty codes of XY,
// ZX and YZ in this order, separated by "/", in braces when there are two or
// three of them.
std::u16string PlaneAlternatives(const std::u16string& xy, const std::u16string& zx, const std::u16string& yz);
