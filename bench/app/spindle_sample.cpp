// What the Spindle page does on every keystroke before its sample shows:
// the whole sheet copied into the definition record, the mode-5 refresh of
// the variable table, and the expansion of the spindle block (goal: under
// 1 ms, so that typing never lags). Measured twice: on the page models alone,
// and through the real page, with a keystroke typed into its "Spindelkode"
// edit (offscreen), which adds what the toolkit spends around it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/SheetTransfer.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"
#include "post/qlw.h"
#include "tests/support/page_models.h"

namespace {

// The sheet's state without its windows: a defaulted definition, its
// registered variable table and the fourteen page models filled from it.
struct ModelSheet {
  PostDefinition_t* def = nullptr;
  Tab_t* tab = nullptr;
  TabSlots_t variableSlots{};
  testsupport::PageModels pages;

  ModelSheet() {
    QlwCreateDefinition(&def);
    QlwSetDefaults(def);
    TabCreate(&tab);
    QlwTabUtilRegisterVariables(def, &tab, variableSlots);
    SheetFromRecord(def, Models());
  }
  ~ModelSheet() {
    TabDestroy(&tab);
    QlwDestroyDefinition(&def);
  }
  SheetModels Models() { return pages.View(); }
};

void BM_SpindleSampleRefresh(benchmark::State& state) {
  ModelSheet sheet;
  sheet.pages.spindle.Block = sheet.pages.spindle.StandardTemplate();
  const SheetModels models = sheet.Models();
  for (auto _ : state) {
    SheetToRecord(sheet.def, models);
    QlwTabUtilUpdateVariables(sheet.def, QLW_UPDATE_EDITOR, &sheet.tab);
    benchmark::DoNotOptimize(sheet.pages.spindle.BuildSample(sheet.tab).data());
  }
  state.SetLabel(std::string(sheet.pages.spindle.Sample.begin(), sheet.pages.spindle.Sample.end()));
}
BENCHMARK(BM_SpindleSampleRefresh)->Unit(benchmark::kMicrosecond);

void BM_SpindleKeystroke(benchmark::State& state) {
  auto sheet = std::make_unique<CQLWPropertySheet>(QStringLiteral("bench"), nullptr, 0);
  sheet->SetNavigator(new CQLWTreeNavigator());
  sheet->AddPages();
  QlwSetDefaults(sheet->m_pDefinition);
  sheet->FromRecord();
  sheet->show();
  sheet->SetActivePage(sheet->GetPageIndex(&sheet->m_Spindle));
  auto* code = sheet->m_Spindle.ControlAs<QLineEdit>(1070);
  if (!code) {
    state.SkipWithError("the Spindle page has no code edit");
    return;
  }
  // Typing and erasing one character: two refreshes per iteration.
  for (auto _ : state) {
    QTest::keyClick(code, Qt::Key_X);
    QTest::keyClick(code, Qt::Key_Backspace);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.SetLabel(sheet->m_Spindle.ControlAs<QLineEdit>(1103)->text().toStdString());
  sheet->done(0);
}
BENCHMARK(BM_SpindleKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

// The pages need the toolkit for the whole run, set up before and taken down
// after the benchmarks.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
