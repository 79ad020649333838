// Loading a machine definition of 6 axes whose meshes total 1,000,000
// triangles (MachineToolLoad: the XML read, the binary STL meshes, the
// attachment to the machine record). Beside it, in the same run, the same
// STL files read with StlImportBinary alone, every mesh kept until all are
// read as a loaded machine keeps them (an import that frees its mesh before
// the next runs about five times as fast: the importer's vertex merging
// slows as the heap fills), and the definition's text read
// into a holder without its meshes (the XML part). Counters, by this
// thread's CPU time: "ratio", the load over the sum of the plain imports
// (the goal is at most 1.3), and "xml_share", the XML part over the load
// (the goal is at most 0.05). Two shapes: 40 geometries of 25,000
// triangles, and 400 of 2,500 (ten times the XML for the same triangles).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/UStr.h"
#include "base/error.h"
#include "simulation/MachineToolFileReader.h"
#include "simulation/MachineToolHolder.h"
#include "simulation/MachineToolLoad.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"
#include "tests/support/stl_fixture.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/Machine.h"

namespace {

// A machine folder under the temporary folder, removed at the end.
struct BenchFolder {
  std::string path;
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlw-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// The definition: X, Y, Z, B on the tool side, A and C on the table side,
// the geometries spread over the housing and the six axes.
std::string Definition(int geometries) {
  auto geometry = [](int i) {
    return "<geometry name=\"g" + std::to_string(i) + "\" geo=\"g" + std::to_string(i) +
           ".stl\" clrr=\"0.4\" clrg=\"0.4\" clrb=\"0.5\" alpha=\"0.1\"/>\n";
  };
  const char* const axes[6][2] = {
      {"A", "type=\"rotation\" x=\"1\" rzy=\"20\" rzz=\"100\" minvalue=\"-120\" maxvalue=\"120\""},
      {"C", "type=\"rotation\" z=\"1\" minvalue=\"-360\" maxvalue=\"360\""},
      {"X", "type=\"translation\" x=\"1\" minvalue=\"-500\" maxvalue=\"500\""},
      {"Y", "type=\"translation\" y=\"1\" minvalue=\"-400\" maxvalue=\"400\""},
      {"Z", "type=\"translation\" z=\"1\" minvalue=\"-300\" maxvalue=\"300\""},
      {"B", "type=\"rotation\" y=\"1\" rzz=\"150\" minvalue=\"-90\" maxvalue=\"90\""},
  };
  std::string text = "<?xml version=\"1.0\"?>\n<machine_definition>\n<machine_data units=\"metric\"/>\n";
  const int perPart = geometries / 7;
  int next = 0;
  for (; next < geometries - 6 * perPart; ++next) text += geometry(next);
  std::string closing;
  for (int a = 0; a < 6; ++a) {
    text += std::string("<axis id=\"") + axes[a][0] + "\" " + axes[a][1] + ">\n";
    for (int k = 0; k < perPart; ++k) text += geometry(next++);
    if (a == 1) text += "<transform id=\"workpiece_transform\"/>\n</axis>\n</axis>\n";
    if (a == 5) text += "<transform id=\"holder_transform\" initialvalue=\"1,0,0,0,0,1,0,0,0,0,1,200,0,0,0,1\"/>\n";
  }
  return text + "</axis>\n</axis>\n</axis>\n</axis>\n</machine_definition>\n";
}

void BM_LoadMachineDefinition(benchmark::State& state) {
  const int geometries = static_cast<int>(state.range(0));
  const int rings = static_cast<int>(state.range(1));
  const int sectors = static_cast<int>(state.range(2));
  BenchFolder dir;
  const std::string folder = dir.path + "/Bench/";
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  const std::string text = Definition(geometries);
  const std::string mesh = testsupport::StlBinaryBytes(testsupport::StlSphere(rings, sectors, 50));
  std::vector<std::u16string> files;
  bool written = testsupport::WriteFileBytes(folder + "Bench.xml", text);
  for (int i = 0; i < geometries && written; ++i) {
    const std::string file = folder + "g" + std::to_string(i) + ".stl";
    written = testsupport::WriteFileBytes(file, mesh);
    files.push_back(UStrFromUtf8(file.c_str()));
  }
  if (!written) {
    state.SkipWithError("cannot write the machine's files");
    return;
  }
  const std::u16string base = UStrFromUtf8((dir.path + "/").c_str());
  double loadSeconds = 0, stlSeconds = 0, xmlSeconds = 0;
  for (auto _ : state) {
    Machine_t* machine = nullptr;
    MachineCreate(1, MACHINE_3AXIS, &machine);
    double start = testsupport::ThreadCpuSeconds();
    const ErrorKind rc = MachineToolLoad(machine, base, u"Bench/", -1);
    loadSeconds += testsupport::ThreadCpuSeconds() - start;
    const bool fiveAxisPlus = rc == ERR_OK && machine->machineTool->CountMovingAxes() == 6;
    MachineFree(&machine);
    if (!fiveAxisPlus) {
      state.SkipWithError("the definition did not load as six axes");
      return;
    }

    start = testsupport::ThreadCpuSeconds();
    int imported = 0;
    std::vector<Geom_t*> kept;
    for (const std::u16string& file : files) {
      Geom_t* geom = nullptr;
      if (StlImportBinary(file.c_str(), &geom) == ERR_OK) ++imported;
      kept.push_back(geom);
    }
    stlSeconds += testsupport::ThreadCpuSeconds() - start;
    for (Geom_t*& g : kept) GeomFree(&g);
    if (imported != geometries) {
      state.SkipWithError("a mesh did not import");
      return;
    }

    start = testsupport::ThreadCpuSeconds();
    {
      CMachineTool holder;
      MachineToolReadDefinitionText(holder.GetFileReader(), text.data(), text.size());
      benchmark::DoNotOptimize(holder.CountMovingAxes());
    }
    xmlSeconds += testsupport::ThreadCpuSeconds() - start;
  }
  state.counters["triangles"] = static_cast<double>(geometries) * sectors * (2 * rings - 2);
  state.counters["ratio"] = stlSeconds > 0 ? loadSeconds / stlSeconds : 0;
  state.counters["xml_share"] = loadSeconds > 0 ? xmlSeconds / loadSeconds : 0;
}

// 40 x 25,000 and 400 x 2,500 triangles.
BENCHMARK(BM_LoadMachineDefinition)->Args({40, 101, 125})->Args({400, 26, 50})->Unit(benchmark::kMillisecond);

}  // namespace
