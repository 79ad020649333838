// Reading the resource library as a host does: every resource of a group of
// types by type and identifier through Qt's resource reader (the library
// loaded, US English the default locale), beside the same bytes taken from
// a plain map by name that holds the generated files already in memory. The
// groups differ in shape: many tiny binary records (string-table blocks,
// menus, toolbars, dialog data), texts that compress well (dialog templates,
// theme texts, manifest, version, style archive), and pictures. Reported:
// qt_ms and map_ms (this thread's CPU time per pass) and their ratio. No
// goal: nothing in the system loads the library at run time.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

#include "tests/support/resource_library.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

using resource_library::ResourceId;

const QStringList kGroups[] = {
    {"STRING", "MENU", "TOOLBAR", "DLGINIT", "AFX_DIALOG_LAYOUT", "GROUP_CURSOR", "GROUP_ICON"},
    {"DIALOG", "TEXTFILE", "MANIFEST", "VERSION", "STYLE"},
    {"BITMAP", "PNG", "CURSOR", "ICON"},
};
const char* const kGroupNames[] = {"records", "texts", "pictures"};

void BM_ReadResourcesByTypeAndId(benchmark::State& state) {
  const int group = static_cast<int>(state.range(0));
  resource_library::LoadedLibrary lib(QString::fromUtf8(QUENLOW_RESOURCE_LIBRARY));
  if (!lib.loaded()) {
    state.SkipWithError(lib.error().c_str());
    return;
  }
  resource_library::UsEnglishLocale locale;
  std::vector<ResourceId> ids;
  for (const ResourceId& r : resource_library::ListResources()) {
    if (kGroups[group].contains(r.type)) ids.push_back(r);
  }
  const std::map<QString, QByteArray> files =
      resource_library::GeneratedFiles(QString::fromUtf8(QUENLOW_RESOURCE_SOURCES));
  if (ids.empty() || files.empty()) {
    state.SkipWithError("no resources or no generated files");
    return;
  }

  testsupport::ThreadCpuLaps<2> laps;
  qint64 qtBytes = 0, mapBytes = 0;
  for (auto _ : state) {
    laps.last = testsupport::ThreadCpuSeconds();
    for (const ResourceId& r : ids) {
      const QByteArray b = resource_library::ReadResource(r.type, r.id);
      qtBytes += b.size();
      benchmark::DoNotOptimize(b.constData());
    }
    laps.Lap(0);
    for (const ResourceId& r : ids) {
      const auto it = files.find(r.type + QLatin1Char('/') + r.id);
      if (it == files.end()) continue;
      const QByteArray b(it->second.constData(), it->second.size());
      mapBytes += b.size();
      benchmark::DoNotOptimize(b.constData());
    }
    laps.Lap(1);
  }
  if (qtBytes != mapBytes) {
    state.SkipWithError("the library and the generated files differ");
    return;
  }
  state.SetLabel(kGroupNames[group]);
  state.counters["resources"] = static_cast<double>(ids.size());
  state.counters["qt_ms"] = benchmark::Counter(laps.spent[0] * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["map_ms"] = benchmark::Counter(laps.spent[1] * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = laps.spent[1] > 0 ? laps.spent[0] / laps.spent[1] : 0;
  state.SetBytesProcessed(qtBytes);
}
BENCHMARK(BM_ReadResourcesByTypeAndId)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
