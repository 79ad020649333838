// What the editor's samples wait for on every keystroke: the mode-5 refresh
// of the sheet's variable table and the expansion of a page's templates
// (goal: both together well under 0.5 ms). Registration, done once per table,
// and the expansion of one 20-variable template are measured beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "post/PostDefinition.h"
#include "post/PostExpand.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"
#include "post/qlw.h"

namespace {

// The sheet's state: a defaulted definition and its registered table.
struct Sheet {
  PostDefinition_t* def = nullptr;
  Tab_t* tab = nullptr;
  TabSlots_t slots{};
  Sheet() {
    QlwCreateDefinition(&def);
    QlwSetDefaults(def);
    TabCreate(&tab);
    QlwTabUtilRegisterVariables(def, &tab, slots);
  }
  ~Sheet() {
    TabDestroy(&tab);
    QlwDestroyDefinition(&def);
  }
};

const char16_t kTwentyVariables[] =
    u"[SEQ_PRECHAR][SEQNUM][DELIMITER][G_CODE][NEXT_X][NEXT_Y][NEXT_Z][FEEDRATE_BLK][SPINDLE_CODE]"
    u"[SPINDLE_SPD][SPINDLE_ARC][NEXT_I][NEXT_J][NEXT_K][NEXT_R][CIR_PLANE][TOOL_NUM][TOOL_ADJST_REG]"
    u"[OUTPUT_UNITS_CODE][EOB]";

// The templates one page shows in its sample (the motion and circle pages
// show about this many lines).
const char16_t* const kPageTemplates[] = {
    u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [EOB]",
    u"[SEQ_PRECHAR][SEQNUM] [RAPID] [NEXT_X] [NEXT_Y] [NEXT_Z] [EOB]",
    u"[SEQ_PRECHAR][SEQNUM] [CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_I] [NEXT_J] [FEEDRATE_BLK]",
    u"[SEQ_PRECHAR][SEQNUM] [CIR_PLANE] [G_CODE] [NEXT_X] [NEXT_Z] [NEXT_I] [NEXT_K]",
    u"[SEQ_PRECHAR][SEQNUM] [CIR_PLANE] [G_CODE] [NEXT_Y] [NEXT_Z] [NEXT_J] [NEXT_K] [NEXT_R]",
    u"[SPINDLE_CODE][SPINDLE_SPD][SPINDLE_ARC]",
    u"[FEEDRATE_CODE][FEEDRATE] [FEEDRATE_UNITS_CODE]",
    u"[SEQ_PRECHAR][SEQNUM] [OUTPUT_UNITS_CODE] [OUTPUT_MODE_CODE] [EOB]",
    u"[SEQ_PRECHAR][SEQNUM] T[TOOL_NUM] M06 [COMMENT]",
    u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [SPINDLE_BLK]",
};

void ExpandLine(const char16_t* line, Tab_t* tab) {
  char16_t buffer[POST_EXPAND_SIZE];
  std::u16string text(line);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  char16_t* p = buffer;
  PostExpandVariables(&p, tab);
  benchmark::DoNotOptimize(buffer);
}

void BM_RegisterAndRefresh(benchmark::State& state) {
  PostDefinition_t* def = nullptr;
  QlwCreateDefinition(&def);
  QlwSetDefaults(def);
  for (auto _ : state) {
    Tab_t* tab = nullptr;
    TabSlots_t slots{};
    TabCreate(&tab);
    QlwTabUtilRegisterVariables(def, &tab, slots);
    QlwTabUtilUpdateVariables(def, QLW_UPDATE_EDITOR, &tab);
    benchmark::DoNotOptimize(slots);
    TabDestroy(&tab);
  }
  QlwDestroyDefinition(&def);
}
BENCHMARK(BM_RegisterAndRefresh)->Unit(benchmark::kMicrosecond);

void BM_PostingRegistration(benchmark::State& state) {
  PostDefinition_t* def = nullptr;
  QlwCreateDefinition(&def);
  QlwSetDefaults(def);
  for (auto _ : state) {
    Tab_t* tab = nullptr;
    TabSlots_t slots{};
    TabCreate(&tab);
    QlwTabUtilRegisterVariables(def, &tab, slots);
    QlwTabUtilRegisterRuntimeVariables(def, &tab, slots);
    QlwTabUtilUpdateVariables(def, QLW_UPDATE_POST_START, &tab);
    QlwTabUtilUpdateVariables(def, QLW_UPDATE_POST_BLOCKS, &tab);
    TabDestroy(&tab);
  }
  QlwDestroyDefinition(&def);
}
BENCHMARK(BM_PostingRegistration)->Unit(benchmark::kMicrosecond);

void BM_ExpandTwentyVariables(benchmark::State& state) {
  Sheet sheet;
  QlwTabUtilUpdateVariables(sheet.def, QLW_UPDATE_EDITOR, &sheet.tab);
  for (auto _ : state) ExpandLine(kTwentyVariables, sheet.tab);
}
BENCHMARK(BM_ExpandTwentyVariables)->Unit(benchmark::kMicrosecond);

// The editor's sample per keystroke: refresh, then the page's templates,
// for pages of a growing number of lines.
void BM_EditorSample(benchmark::State& state) {
  Sheet sheet;
  const int lines = static_cast<int>(state.range(0));
  const int count = static_cast<int>(sizeof kPageTemplates / sizeof kPageTemplates[0]);
  for (auto _ : state) {
    QlwTabUtilUpdateVariables(sheet.def, QLW_UPDATE_EDITOR, &sheet.tab);
    for (int i = 0; i < lines; ++i) ExpandLine(kPageTemplates[i % count], sheet.tab);
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_EditorSample)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
