// The settings CPPHelixSpiral holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
// Beside the settings the model holds what the page shows: the codes and
// template of the chosen interpolation type and plane, and their sample.
#pragma once

#include <string>

struct Tab_t;

enum : int {
  HELIX_TYPE_HELIX = 0,
  HELIX_TYPE_SPIRAL = 1,
};

struct PPHelixSpiralModel {
  std::u16string ClockwiseArcCodeHelix;  // HELIXSPIRAL_ClockwiseArcCodeHelix
  std::u16string CClockwiseArcCodeHelix;  // HELIXSPIRAL_CClockwiseArcCodeHelix
  std::u16string ClockwiseArcCodeSpiral;  // HELIXSPIRAL_ClockwiseArcCodeSpiral
  std::u16string CClockwiseArcCodeSpiral;  // HELIXSPIRAL_CClockwiseArcCodeSpiral
  std::u16string BlockXYHelix;  // HELIXSPIRAL_BlockXYHelix
  std::u16string BlockZXHelix;  // HELIXSPIRAL_BlockZXHelix
  std::u16string BlockYZHelix;  // HELIXSPIRAL_BlockYZHelix
  std::u16string BlockXYSpiral;  // HELIXSPIRAL_BlockXYSpiral
  std::u16string BlockZXSpiral;  // HELIXSPIRAL_BlockZXSpiral
  std::u16string BlockYZSpiral;  // HELIXSPIRAL_BlockYZSpiral

  // What the page shows.
  int SelectedType = HELIX_TYPE_HELIX;  // HELIX_TYPE_*
  int SelectedPlane = 0;  // CIRCLE_PLANE_* (0 XY, 1 ZX, 2 YZ)
  std::u16string ShownClockwise;
  std::u16string ShownCClockwise;
  std::u16string ShownTemplate;
  std::u16string Sample;

  // The codes and templates of a type and plane; null outside the ranges.
  std::u16string* ClockwiseCode(int type);
  std::u16string* CClockwiseCode(int type);
  std::u16string* Template(int type, int plane);

  // The shown codes and template become those of the selected combination
  // (they keep what they held for a type or plane out of range).
  void ShowSelection();
  // The shown codes and template go back into the selected combination.
  void StoreShown();

  // "Standard": all six templates from the output format; a helix ends with
  // "K[HELIX_LEAD]", a spiral with "Q[SPIRAL_LEAD]". Then the selection is
  // shown again.
  void SetDefaultTemplates(int circleFormat);

  // The shown template expanded line by line; "[G_CODE]" stands for the arc
  // codes of the selected type as the record holds them, "[CIR_PLANE]" for
  // the circle plane codes. The table must have been refreshed first.
  void BuildSample(Tab_t* tab, const std::u16string& recordClockwise, const std::u16string& recordCClockwise,
                   const std::u16string& planeXY, const std::u16string& planeZX, const std::u16string& planeYZ);
};

// The default template of one plane and type.
std::u16string HelixDefaultTemplate(int type, int plane, int circleFormat);
