// The settings CPPCircle holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPCircleModel {
  std::u16string ClockwiseArcCode;  // CIRCLE_ClockwiseArcCode
  std::u16string CClockwiseArcCode;  // CIRCLE_CClockwiseArcCode
  std::u16string XYPlaneCode;  // CIRCLE_XYPlaneCode
  std::u16string YZPlaneCode;  // CIRCLE_YZPlaneCode
  std::u16string ZXPlaneCode;  // CIRCLE_ZXPlaneCode
  int ArcCenterCoordinate = 0;  // CIRCLE_ArcCenterCoordinate
  int Format = 0;  // CIRCLE_Format
  int Modal = 0;  // CIRCLE_Modal
  int SignedRadius = 0;  // CIRCLE_SignedRadius
  int SwitchPlanes = 0;  // CIRCLE_SwitchPlanes
  int LimitArcs = 0;  // CIRCLE_LimitArcs
  double LimitAngle = 0.0;  // CIRCLE_LimitAngle
  std::u16string BlockXY;  // CIRCLE_BlockXY
  std::u16string BlockZX;  // CIRCLE_BlockZX
  std::u16string BlockYZ;  // CIRCLE_BlockYZ
};
