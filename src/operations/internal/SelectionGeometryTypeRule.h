// Selection rule 1: the kinds of geometry that are selected. Settings
// record: seven bytes (points, lines, rectangles, polylines, arcs, circles,
// curves).
#pragma once

#include "operations/SelectionRules.h"

// Keeps seven independent switches, one for each kind of geometry, behind plain getters and
// setters. No setter touches another switch, so several kinds can be on together, or none at all.
// GetType gives the fixed rule number that tells this rule from the others when it is held as a
// CSelectionRuleBase.
class CSelectionGeometryTypeRule : public CSelectionRuleBase {
 public:
  SelectionRuleType GetType() const override { return SELECTION_RULE_GEOMETRY_TYPE; }
  ErrorKind Write(FILE* file) const override;
  ErrorKind Read(int32_t version, FILE* file) override;
  ErrorKind CopyFrom(const CSelectionRuleBase* source) override;

  bool GetPoints() const { return points_; }
  void SetPoints(bool v) { points_ = v; }
  bool GetLines() const { return lines_; }
  void SetLines(bool v) { lines_ = v; }
  bool GetRectangles() const { return rectangles_; }
  void SetRectangles(bool v) { rectangles_ = v; }
  bool GetPolylines() const { return polylines_; }
  void SetPolylines(bool v) { polylines_ = v; }
  bool GetArcs() const { return arcs_; }
  void SetArcs(bool v) { arcs_ = v; }
  bool GetCircles() const { return circles_; }
  void SetCircles(bool v) { circles_ = v; }
  bool GetCurves() const { return curves_; }
  void SetCurves(bool v) { curves_ = v; }

 private:
  // All seven start off, so a new rule names no kind until a switch is turned on.
  bool points_ = false;
  bool lines_ = false;
  bool rectangles_ = false;
  bool polylines_ = false;
  bool arcs_ = false;
  bool circles_ = false;
  bool curves_ = false;
};
