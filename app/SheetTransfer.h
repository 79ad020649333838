// Transfer of the definition settings between the record and the models of
// the property sheet's pages, without any toolkit.
//
// SheetFromRecord copies every setting a page holds into that page's model
// (block members are appended to, so it runs once on fresh models);
// SheetToRecord empties the record's block lists, sets the version to 12.0
// and copies every page setting back, each block as one list element with its
// line ends inside. Settings that no page holds are never touched. The
// variable refresh that follows a transfer to the record is the sheet's.
#pragma once

#include <string>

#include "base/error.h"
#include "post/PostDefinition.h"

struct PPGeneralModel;
struct PPMotionModel;
struct PPCircleModel;
struct PPSpindleModel;
struct PPFeedRateModel;
struct PPToolChangeModel;
struct PPStartEndModel;
struct PPMiscellaneousModel;
struct PPCyclesModel;
struct PP4AxisMotionModel;
struct PPHelixSpiralModel;
struct PPSetupModel;
struct QLWCutterCompModel;
struct QLWCutMotionStartEndModel;

// The page models of one sheet (not owned).
struct SheetModels {
  PPGeneralModel* general;
  PPMotionModel* motion;
  PPCircleModel* circle;
  PPSpindleModel* spindle;
  PPFeedRateModel* feedRate;
  PPToolChangeModel* toolChange;
  PPStartEndModel* startEnd;
  PPMiscellaneousModel* misc;
  PPCyclesModel* cycles;
  PP4AxisMotionModel* axisMotion;
  PPHelixSpiralModel* helixSpiral;
  PPSetupModel* setup;
  QLWCutterCompModel* cutterComp;
  QLWCutMotionStartEndModel* cutMotion;
};

void SheetFromRecord(const PostDefinition_t* def, const SheetModels& m);

// 0, ERR_BAD_ARG for a null record, or the failure of a block's copy
// (ERR_NO_MEMORY when it cannot be allocated; the blocks after it then stay
// empty in the record).
ErrorKind SheetToRecord(PostDefinition_t* def, const SheetModels& m);

// The page model member that holds a field of the record (an address inside
// *def), or null when no page holds that setting.
void* SheetModelMember(PostDefinition_t* def, const SheetModels& m, const void* recordField);

// The field conversions, also used by the pages' own code.
std::u16string SheetTextFromField(const char16_t* field, int size);
// Copies at most size-1 units and the terminator.
void SheetTextToField(const std::u16string& text, char16_t* field, int size);

// String id of the name of cycle `index` (0 to 40) in the page tree, from
// the cycle table (cls/ClsCycles.h); 0 for an index outside that range.
int SheetCycleNameId(int index);
