// The fourteen page models of one property sheet, without any toolkit, as
// the sheet's transfer sees them.
#pragma once

#include "app/SheetTransfer.h"
#include "app/pages/PP4AxisMotionModel.h"
#include "app/pages/PPCircleModel.h"
#include "app/pages/PPCyclesModel.h"
#include "app/pages/PPFeedRateModel.h"
#include "app/pages/PPGeneralModel.h"
#include "app/pages/PPHelixSpiralModel.h"
#include "app/pages/PPMiscellaneousModel.h"
#include "app/pages/PPMotionModel.h"
#include "app/pages/PPSetupModel.h"
#include "app/pages/PPSpindleModel.h"
#include "app/pages/PPStartEndModel.h"
#include "app/pages/PPToolChangeModel.h"
#include "app/pages/QLWCutMotionStartEndModel.h"
#include "app/pages/QLWCutterCompModel.h"

namespace testsupport {

// Holds the page models by value and hands their addresses out as one SheetModels, so a test can
// fill or read a page directly and pass the same objects to code that takes the sheet's view.
struct PageModels {
  PPGeneralModel general;
  PPMotionModel motion;
  PPCircleModel circle;
  PPSpindleModel spindle;
  PPFeedRateModel feedRate;
  PPToolChangeModel toolChange;
  PPStartEndModel startEnd;
  PPMiscellaneousModel misc;
  PPCyclesModel cycles;
  PP4AxisMotionModel axisMotion;
  PPHelixSpiralModel helixSpiral;
  PPSetupModel setup;
  QLWCutterCompModel cutterComp;
  QLWCutMotionStartEndModel cutMotion;

  // The addresses are those of this object's own members: it must outlive the use of them, and a
  // copy of it needs a View of its own.
  SheetModels View() {
    // Matched by position, not by name, so the order here has to follow what SheetModels expects.
    return {&general, &motion, &circle,     &spindle,     &feedRate, &toolChange, &startEnd,
            &misc,    &cycles, &axisMotion, &helixSpiral, &setup,    &cutterComp, &cutMotion};
  }
};

}  // namespace testsupport
