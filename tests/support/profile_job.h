// The blocks of a profile operation as a user leaves them, for the tests of
// the 2-axis profile drivers: a flat mill, tolerance 0.01, passes right of
// the contours' direction (outside a counter-clockwise outline), region by
// region, step-down 2 over a rough depth of 6, horizontal line leads, the
// clearance plane at 20; the contours or regions the driver reads, and a
// document holding its MOTION/START command. Everything is freed with the
// job.
#pragma once

#include <gtest/gtest.h>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "tests/support/tool_fixtures.h"
#include "trace/trace.h"

struct ProfileJobBlocks {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  TraceListNode_t* contours = nullptr;
  ClsDocument_t* doc = nullptr;
  ProjSetup_t* setup = nullptr;
  explicit ProfileJobBlocks(const MillSize& size) {
    tool = MakeMill(size);
    global.intol = 0.01;
    global.outol = 0.01;
    global.cutDirection = 0;
    global.orderingSwitch = 1;
    global.stepDownDist = 2.0;
    global.roughDepth = 6.0;
    global.finishDepth = 0.0;
    engage.engageType = 4;
    engage.retractType = 4;
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~ProfileJobBlocks() {
    TraceFreeList(&contours);
    ClsDestroy(&doc);
    ProjSetupFree(&setup);
  }
  ProfileJobBlocks(const ProfileJobBlocks&) = delete;
  ProfileJobBlocks& operator=(const ProfileJobBlocks&) = delete;
  // The trace appended to the contours; its list node.
  TraceListNode_t* Add(Trace_t* t) {
    EXPECT_EQ(TraceListAppend(t, &contours), ERR_OK);
    return static_cast<TraceListNode_t*>(contours->prev);
  }
};
