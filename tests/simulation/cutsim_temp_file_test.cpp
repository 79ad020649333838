// The cut-simulation session at work on the Z-map: creation and its
// refusals, the temp-file cycle of a job (save per operation, restore,
// stale records), failed saves and restores that change nothing, the tool
// changes' own grid file, export, the mesh stock made from the simulation,
// and the calls that only other back ends answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/mopid.h"
#include "buffers/GBUFF.h"
#include "mesh/mesh.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "simulation/StockGrid.h"
#include "surface/Geom.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tools/mtool.h"

namespace {

using cutsimjob::BoxStock;
using cutsimjob::Heights;

const Box_t kCtBox{{0, 0, 0}, {40, 30, 10}};
constexpr double kCtCell = 0.5;

std::u16string CtPath(const std::string& p) { return UStrFromSystemPath(p.c_str()); }

struct CtTempDeleter {
  void operator()(StockTempFile_t* f) const { StockTempFileFree(&f); }
};
using CtTempPtr = std::unique_ptr<StockTempFile_t, CtTempDeleter>;
CtTempPtr CtTemp() {
  StockTempFile_t* f = nullptr;
  EXPECT_EQ(StockTempFileCreate(&f), ERR_OK);
  return CtTempPtr(f);
}

// Operation A: a flat tool along y = 5 at z 8; operation B: a ball along
// y = 20 at z 6 and back along y = 24.
const char kCtOpA[] = "GOTO/5,5,20\nGOTO/5,5,8\nGOTO/35,5,8\nGOTO/35,5,20\n";
const char kCtOpB[] = "GOTO/5,20,20\nGOTO/5,20,6\nGOTO/35,20,6\nGOTO/35,24,6\nGOTO/5,24,6\nGOTO/5,24,20\n";

TEST(CutSimTempFiles, SaveEachOperationAndRestoreTheFirst) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kCtBox, kCtCell, CtPath(dir.file("stock.tmp")).c_str());
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  // The initial state is in the stock's own temp file, with the session's stamp.
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
  EXPECT_EQ(StockTempFileIsStale(stock->tempFile), 0);
  const std::vector<float> initial = Heights(z);

  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto ball = cutsimjob::Mill(TOOL_BALL, 2, 2);
  cutsimjob::Job jobA, jobB;
  jobA.AddText(kCtOpA, flat.get());
  jobB.AddText(kCtOpB, ball.get());
  auto a = CtTemp(), b = CtTemp();

  ASSERT_EQ(cutsimjob::Simulate(stock.get(), jobA.ring()), ERR_OK);
  const std::vector<float> afterA = Heights(z);
  ASSERT_NE(afterA, initial);
  EXPECT_EQ(StockTempFileIsStale(stock->tempFile), 1);  // the cut renewed the session's stamp
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(dir.file("a.tmp")).c_str(), a.get()), ERR_OK);
  EXPECT_EQ(a->owner, stock.get());
  EXPECT_EQ(a->stamp, stock->session->stamp);
  EXPECT_EQ(stock->currentTempFile, a.get());
  EXPECT_EQ(StockTempFileIsStale(a.get()), 0);

  ASSERT_EQ(cutsimjob::Simulate(stock.get(), jobB.ring()), ERR_OK);
  const std::vector<float> afterB = Heights(z);
  ASSERT_NE(afterB, afterA);
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(dir.file("b.tmp")).c_str(), b.get()), ERR_OK);

  ASSERT_EQ(CutSimRestoreTempFile(a.get(), stock.get()), ERR_OK);
  EXPECT_EQ(Heights(z), afterA);
  EXPECT_EQ(StockTempFileIsStale(b.get()), 1);
  EXPECT_EQ(StockTempFileIsStale(a.get()), 0);
  EXPECT_EQ(stock->currentTempFile, a.get());

  // The second restore does nothing: no stamp is taken, the file is not
  // even read (it is gone).
  const int32_t stamp = stock->session->stamp;
  std::filesystem::remove(dir.file("a.tmp"));
  EXPECT_EQ(CutSimRestoreTempFile(a.get(), stock.get()), ERR_OK);
  EXPECT_EQ(stock->session->stamp, stamp);
  EXPECT_EQ(a->stamp, stamp);

  // A deleted temp file: -1, the state, the current record and the stamp kept.
  ASSERT_EQ(CutSimRestoreTempFile(b.get(), stock.get()), ERR_OK);
  EXPECT_EQ(Heights(z), afterB);
  const int32_t stampB = stock->session->stamp;
  EXPECT_EQ(CutSimRestoreTempFile(a.get(), stock.get()), ERR_FAILED);
  EXPECT_EQ(Heights(z), afterB);
  EXPECT_EQ(stock->currentTempFile, b.get());
  EXPECT_EQ(stock->session->stamp, stampB);

  // Back to the stock as it was before any cut.
  ASSERT_EQ(CutSimRestoreStockTempFile(stock.get()), ERR_OK);
  EXPECT_EQ(Heights(z), initial);
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
  EXPECT_EQ(StockTempFileIsStale(b.get()), 1);
}

TEST(CutSimTempFiles, SavingIntoARecordWithAPathIgnoresTheArgument) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kCtBox, kCtCell);
  ASSERT_NE(stock, nullptr);
  auto rec = CtTemp();
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(dir.file("own.tmp")).c_str(), rec.get()), ERR_OK);
  const auto before = std::filesystem::last_write_time(dir.file("own.tmp"));
  stock->session->zmap->heights[100] = 1.25f;
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(dir.file("other.tmp")).c_str(), rec.get()), ERR_OK);
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.tmp")));
  EXPECT_EQ(UStrToUtf8(rec->path), dir.file("own.tmp"));
  EXPECT_GE(std::filesystem::last_write_time(dir.file("own.tmp")), before);
  // The record's file holds the new state.
  stock->session->zmap->heights[100] = 9;
  stock->currentTempFile = nullptr;
  ASSERT_EQ(CutSimRestoreTempFile(rec.get(), stock.get()), ERR_OK);
  EXPECT_EQ(stock->session->zmap->heights[100], 1.25f);
  EXPECT_EQ(dir.names().size(), 1u);
}

TEST(CutSimTempFiles, FailedSavesAndRestoresChangeNothing) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kCtBox, kCtCell, CtPath(dir.file("stock.tmp")).c_str());
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  const int32_t stamp = stock->session->stamp;
  StockTempFile_t* current = stock->currentTempFile;
  std::ofstream(dir.file("plain")) << "x";
  struct Row {
    std::string path;
    ErrorKind want;
  };
  const Row rows[] = {
      {dir.file("missing/a.tmp"), ERR_WRITE},   // no such folder
      {dir.file("plain") + "/a.tmp", ERR_WRITE}, // a file where the folder should be
      {dir.path(), ERR_WRITE},                   // a folder under the name
      {dir.path() + "/" + std::string(1100, 'p'), ERR_BAD_ARG},
      {"", ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    auto rec = CtTemp();
    EXPECT_EQ(CutSimSaveTempFile(stock.get(), CtPath(r.path).c_str(), rec.get()), r.want) << r.path.substr(0, 60);
    EXPECT_EQ(rec->path[0], u'\0');
    EXPECT_EQ(rec->owner, nullptr);
    EXPECT_EQ(rec->stamp, 0);
    EXPECT_EQ(stock->session->stamp, stamp);
    EXPECT_EQ(stock->currentTempFile, current);
  }
  auto rec = CtTemp();
  EXPECT_EQ(CutSimSaveTempFile(stock.get(), nullptr, rec.get()), ERR_BAD_ARG);
  EXPECT_EQ(CutSimSaveTempFile(nullptr, nullptr, rec.get()), ERR_OK);
  EXPECT_EQ(CutSimSaveTempFile(stock.get(), nullptr, nullptr), ERR_OK);

  // A temp file spoiled on disk: the restore fails, the grid, the current
  // record and the stamps stay.
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(dir.file("r.tmp")).c_str(), rec.get()), ERR_OK);
  ASSERT_EQ(CutSimRestoreStockTempFile(stock.get()), ERR_OK);
  z->heights[7] = -3;
  const std::vector<float> live = Heights(z);
  const int32_t liveStamp = stock->session->stamp, recStamp = rec->stamp;
  std::filesystem::resize_file(dir.file("r.tmp"), 1000);
  EXPECT_EQ(CutSimRestoreTempFile(rec.get(), stock.get()), ERR_READ);
  EXPECT_EQ(Heights(z), live);
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
  EXPECT_EQ(stock->session->stamp, liveStamp);
  EXPECT_EQ(rec->stamp, recStamp);

  // Records that were never saved, stocks without session.
  auto never = CtTemp();
  EXPECT_EQ(CutSimRestoreTempFile(never.get(), stock.get()), ERR_FAILED);
  EXPECT_EQ(CutSimRestoreTempFile(nullptr, stock.get()), ERR_FAILED);
  Stock_t bare{};
  EXPECT_EQ(CutSimRestoreTempFile(rec.get(), &bare), ERR_EMPTY);
  EXPECT_EQ(CutSimRestoreTempFile(rec.get(), nullptr), ERR_EMPTY);
  EXPECT_EQ(CutSimRestoreStockTempFile(nullptr), ERR_EMPTY);
  EXPECT_EQ(StockForgetTempFile(&bare), ERR_EMPTY);
  EXPECT_EQ(StockForgetTempFile(stock.get()), ERR_OK);
  EXPECT_EQ(stock->currentTempFile, nullptr);
}

// A saved state with one byte changed: a height's top byte (10 read as a
// pit of a few hundredths), a flag word, the stamp. The restore refuses each
// (ERR_READ) and leaves the live Z-map, the current record and the stamps as
// they were.
TEST(CutSimTempFiles, ChangedBytesOfASavedStateAreRefused) {
  testsupport::ScratchDir dir;
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto stock = BoxStock(kCtBox, kCtCell, CtPath(dir.file("stock.tmp")).c_str());
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  auto saved = CtTemp();
  const std::string path = dir.file("op.tmp");
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(path).c_str(), saved.get()), ERR_OK);
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t cells = static_cast<size_t>(z->nx) * z->ny;
  ASSERT_GT(bytes.size(), 8 * cells);
  // The live state moves on: an operation cut, the stock's own file current.
  cutsimjob::Job job;
  job.AddText(kCtOpA, flat.get());
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  ASSERT_EQ(CutSimRestoreStockTempFile(stock.get()), ERR_OK);
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  const std::vector<float> live = Heights(z);
  const std::vector<int32_t> liveFlags = cutsimjob::Flags(z);
  StockTempFile_t* current = stock->currentTempFile;
  const int32_t sessionStamp = stock->session->stamp, savedStamp = saved->stamp;
  const size_t height = 4 + 4 * (cells / 2) + 3, flag = 4 + 4 * cells + 4 * 17, stampByte = 1;
  for (size_t at : {height, flag, stampByte}) {
    std::vector<char> b = bytes;
    b[at] = static_cast<char>(b[at] ^ 0x10);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
    EXPECT_EQ(CutSimRestoreTempFile(saved.get(), stock.get()), ERR_READ) << "byte " << at;
    EXPECT_EQ(Heights(z), live);
    EXPECT_EQ(cutsimjob::Flags(z), liveFlags);
    EXPECT_EQ(stock->currentTempFile, current);
    EXPECT_EQ(stock->session->stamp, sessionStamp);
    EXPECT_EQ(saved->stamp, savedStamp);
  }
  // Whole again, it restores.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(CutSimRestoreTempFile(saved.get(), stock.get()), ERR_OK);
  EXPECT_EQ(stock->currentTempFile, saved.get());
}

TEST(CutSimCreation, OtherBackEndsAreRefusedAndANewSessionReplacesTheOld) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kCtBox, kCtCell, CtPath(dir.file("s.tmp")).c_str());
  ASSERT_NE(stock, nullptr);
  CutSim_t* first = stock->session;
  for (int32_t kind : {int32_t{CUTSIM_MODULEWORKS}, int32_t{7}, int32_t{-1}}) {
    EXPECT_EQ(CutSimCreate(nullptr, kind, 0, nullptr, true, 3, kCtCell, 0.01, nullptr, nullptr, stock.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(stock->session, first);
  }
  // The MachineWorks set-up without a started kernel fails in the kernel
  // and attaches nothing.
  EXPECT_EQ(CutSimCreate(nullptr, CUTSIM_MACHINEWORKS, 0, nullptr, true, 3, kCtCell, 0.01, nullptr, nullptr,
                         stock.get()),
            ERR_SIM_KERNEL);
  EXPECT_EQ(stock->session, first);
  EXPECT_EQ(CutSimCreate(nullptr, CUTSIM_ZMAP, 0, nullptr, true, 3, kCtCell, 0.01, nullptr, nullptr, nullptr),
            ERR_BAD_ARG);
  // A failed build keeps the old session and the stock's settings.
  const double resolution = stock->resolution;
  EXPECT_EQ(CutSimCreate(nullptr, CUTSIM_ZMAP, 0, nullptr, true, 3, -1, 0.01, nullptr, nullptr, stock.get()),
            ERR_BAD_ARG);
  EXPECT_EQ(stock->session, first);
  EXPECT_EQ(stock->resolution, resolution);
  // A new session: the old one is freed (the sanitizers see a leak
  // otherwise), the state the temp files held is forgotten.
  const CvFrame_t frame{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  ASSERT_EQ(CutSimCreate(&frame, CUTSIM_ZMAP, 1, nullptr, true, 3, 1.0, 0.01, nullptr, nullptr, stock.get()),
            ERR_OK);
  ASSERT_NE(stock->session, nullptr);
  EXPECT_EQ(stock->session->axisMode, 1);
  EXPECT_EQ(stock->session->frame.origin.y, 2);
  EXPECT_EQ(stock->currentTempFile, nullptr);
  EXPECT_EQ(StockTempFileIsStale(stock->tempFile), 1);
  EXPECT_EQ(stock->session->zmap->dx, 1.0);
}

TEST(CutSimToolChanges, GridFileOfTheSessionNeverTheStockName) {
  testsupport::ScratchDir dir, tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto ball = cutsimjob::Mill(TOOL_BALL, 2, 2);
  std::string gridFile;
  {
    // With temp files: beside them.
    auto stock = BoxStock(kCtBox, kCtCell, CtPath(dir.file("stock.tmp")).c_str());
    ASSERT_NE(stock, nullptr);
    cutsimjob::Job job;
    job.AddText(kCtOpA, flat.get());
    job.AddText(kCtOpB, ball.get());
    ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
    ASSERT_NE(stock->session->gridFile, nullptr);
    gridFile = stock->session->gridFile;
    EXPECT_EQ(std::filesystem::path(gridFile).parent_path(), std::filesystem::path(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Block")));  // the stock's name
    // The last tool change wrote the state after operation A.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(gridFile)),
              StockGridFileBytes(int64_t{stock->session->zmap->nx} * stock->session->zmap->ny, false));
  }
  EXPECT_FALSE(std::filesystem::exists(gridFile));  // gone with the session
  {
    // Without: in the system's temporary folder.
    auto stock = BoxStock(kCtBox, kCtCell);
    ASSERT_NE(stock, nullptr);
    cutsimjob::Job job;
    job.AddText(kCtOpA, flat.get());
    ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
    ASSERT_NE(stock->session->gridFile, nullptr);
    gridFile = stock->session->gridFile;
    EXPECT_EQ(std::filesystem::path(gridFile).parent_path(), std::filesystem::path(tmp.path()));
  }
  EXPECT_TRUE(tmp.names().empty());
  {
    // A grid file that cannot be written: -17 before anything is cut.
    auto stock = BoxStock(kCtBox, kCtCell);
    ASSERT_NE(stock, nullptr);
    const std::string bad = dir.file("gone/grid");
    stock->session->gridFile = static_cast<char*>(std::malloc(bad.size() + 1));
    std::memcpy(stock->session->gridFile, bad.c_str(), bad.size() + 1);
    const std::vector<float> before = Heights(stock->session->zmap);
    cutsimjob::Job job;
    job.AddText(kCtOpA, flat.get());
    EXPECT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_WRITE);
    EXPECT_EQ(Heights(stock->session->zmap), before);
  }
  std::filesystem::current_path(cwd);
  // The temp file and the grid file went with their stocks.
  EXPECT_TRUE(dir.names().empty());
}

TEST(CutSimToolChanges, WithoutMotionOrStockNothingOrEmpty) {
  auto stock = BoxStock(kCtBox, kCtCell);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(CutSimToolChange(3, 0.01, nullptr, stock->session), ERR_EMPTY);
  EXPECT_EQ(CutSimToolChange(3, 0.01, stock.get(), nullptr), ERR_EMPTY);
  EXPECT_EQ(CutSimToolChange(3, 0.01, stock.get(), stock->session), ERR_OK);
  EXPECT_EQ(stock->session->gridFile, nullptr);
  EXPECT_EQ(CutSimCutStep(stock->session), ERR_OK);
  EXPECT_EQ(CutSimCutStep(nullptr), ERR_EMPTY);
}

TEST(CutSimOtherBackEnds, CallsAZmapSessionAnswers) {
  auto stock = BoxStock(kCtBox, kCtCell);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(CutSimResetSession(1, stock->session), ERR_EMPTY);
  EXPECT_EQ(CutSimResetSession(0, nullptr), ERR_EMPTY);
  EXPECT_EQ(CutSimThreadRegister(CUTSIM_ZMAP, 1, 2, 3), ERR_OK);
  EXPECT_EQ(CutSimThreadUnregister(CUTSIM_ZMAP, 1, 2, 3), 1);
  EXPECT_EQ(CutSimThreadRegister(CUTSIM_MODULEWORKS, 0, 0, 0), ERR_OK);
  EXPECT_EQ(CutSimThreadUnregister(CUTSIM_MODULEWORKS, 0, 0, 0), 1);
  EXPECT_EQ(CutSimThreadRegister(CUTSIM_MACHINEWORKS, 0, 0, 0), ERR_SIM_KERNEL);
  TraceListNode_t* loops = reinterpret_cast<TraceListNode_t*>(stock.get());
  const Vec3_t a{0, 0, 5}, b{0, 0, 6};
  EXPECT_EQ(CutSimSlice(&a, &b, stock->session, &loops), ERR_OK);
  EXPECT_EQ(loops, nullptr);
  EXPECT_EQ(CutSimSlice(&a, &b, nullptr, &loops), ERR_EMPTY);
}

TEST(CutSimExport, ToleranceTableAndFiles) {
  struct Row {
    int32_t metric;
    double value, want;
  } const rows[] = {
      {1, 0.05, 0.06}, {1, 0.1, 0.06}, {1, 0.2, 0.01}, {0, 0.005, 0.006}, {0, 0.01, 0.006}, {0, 0.02, 0.001},
  };
  for (const Row& r : rows) EXPECT_EQ(CutSimExportTolerance(r.metric, r.value), r.want) << r.metric << " " << r.value;

  testsupport::ScratchDir dir;
  auto stock = BoxStock(Box_t{{0, 0, 0}, {4, 3, 2}}, 0.5);
  ASSERT_NE(stock, nullptr);
  ASSERT_EQ(CutSimExport(0.05, stock.get(), CtPath(dir.file("s.stl")).c_str()), ERR_OK);
  std::ifstream in(dir.file("s.stl"));
  std::string word;
  in >> word;
  EXPECT_EQ(word, "SOLID");
  EXPECT_EQ(CutSimExport(0.05, stock.get(), CtPath(dir.file("no/s.stl")).c_str()), ERR_WRITE);
  EXPECT_EQ(CutSimExport(0.05, stock.get(), CtPath(dir.path()).c_str()), ERR_WRITE);
  Stock_t bare{};
  EXPECT_EQ(CutSimExport(0.05, &bare, CtPath(dir.file("t.stl")).c_str()), ERR_EMPTY);
  EXPECT_EQ(CutSimExport(0.05, nullptr, CtPath(dir.file("t.stl")).c_str()), ERR_EMPTY);
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.stl")));
}

// The volume between z = 0 and a height-field surface: each triangle's
// projected area (signed by its winding) times its mean height.
double CtVolumeOverFloor(const Geom_t* g) {
  double sum = 0;
  const RingNode_t* first = RingFirstNode(g->meshes);
  const RingNode_t* node = first;
  do {
    const Mesh_t* m = nullptr;
    std::memcpy(&m, node->payload, sizeof m);
    for (int32_t i = 0; i < m->triangleCount; ++i) {
      MeshVertex_t* v[3];
      EXPECT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
      const Vec3_t a = MeshVertexPoint(v[0]), b = MeshVertexPoint(v[1]), c = MeshVertexPoint(v[2]);
      const double area = ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
      sum += area * (a.z + b.z + c.z) / 3;
    }
    node = RingNodeNext(node);
  } while (node != first);
  return std::fabs(sum);
}

TEST(CutSimResults, MeshStockFromACutBlockKeepsTheVolume) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kCtBox, kCtCell, CtPath(dir.file("stock.tmp")).c_str());
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto ball = cutsimjob::Mill(TOOL_BALL, 2, 2);
  cutsimjob::Job job;
  job.AddText(kCtOpA, flat.get());
  job.AddText(kCtOpB, ball.get());
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  auto cut = CtTemp();
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(dir.file("cut.tmp")).c_str(), cut.get()), ERR_OK);
  // The Z-map's volume above its floor, cell by cell.
  double zmapVolume = 0;
  for (float h : Heights(z)) zmapVolume += h * kCtCell * kCtCell;
  ASSERT_EQ(CutSimRestoreStockTempFile(stock.get()), ERR_OK);  // the session holds the uncut block

  Stock_t* mesh = nullptr;
  const std::string stl = dir.file("cut.stl");
  ASSERT_EQ(StockFromSimulation(0.05, CtPath(stl).c_str(), stock.get(), cut.get(), &mesh), ERR_OK);
  cutsimjob::StockPtr owned(mesh);
  ASSERT_NE(mesh->geometry, nullptr);
  EXPECT_EQ(mesh->type, 5);
  EXPECT_EQ(mesh->metric, stock->metric);
  EXPECT_EQ(std::u16string(mesh->name), u"Block");
  // The session is back on the uncut block.
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
  EXPECT_EQ(Heights(z)[40 * z->ny + 10], 10.0f);
  const double w = kCtBox.max[0] - kCtBox.min[0], d = kCtBox.max[1] - kCtBox.min[1], h = kCtBox.max[2];
  const double bound = CutSimExportTolerance(1, 0.05) * w * d + kCtCell / 2 * 2 * (w + d) * h;
  EXPECT_NEAR(CtVolumeOverFloor(mesh->geometry), zmapVolume, bound);
  // The cut took material: the mesh holds less than the block by more than the bound.
  EXPECT_LT(CtVolumeOverFloor(mesh->geometry), w * d * h - bound);

  // Refusals.
  Stock_t* none = nullptr;
  EXPECT_EQ(StockFromSimulation(0.05, CtPath(stl).c_str(), stock.get(), nullptr, &none), ERR_BAD_ARG);
  EXPECT_EQ(StockFromSimulation(0.05, CtPath(stl).c_str(), nullptr, cut.get(), &none), ERR_BAD_ARG);
  EXPECT_EQ(StockFromSimulation(0.05, CtPath(dir.file("no/x.stl")).c_str(), stock.get(), cut.get(), &none),
            ERR_WRITE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
}

TEST(CutSimResults, SliceRestoresTheTempFileItFound) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kCtBox, kCtCell, CtPath(dir.file("stock.tmp")).c_str());
  ASSERT_NE(stock, nullptr);
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  cutsimjob::Job job;
  job.AddText(kCtOpA, flat.get());
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  auto a = CtTemp();
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), CtPath(dir.file("a.tmp")).c_str(), a.get()), ERR_OK);
  const std::vector<float> afterA = Heights(stock->session->zmap);
  const Vec3_t p{0, 0, 5}, q{0, 0, 6};
  TraceListNode_t* loops = nullptr;
  ASSERT_EQ(StockSliceSimulation(&p, &q, stock.get(), stock->tempFile, &loops), ERR_OK);
  EXPECT_EQ(loops, nullptr);
  EXPECT_EQ(stock->currentTempFile, a.get());
  EXPECT_EQ(Heights(stock->session->zmap), afterA);
  EXPECT_EQ(StockSliceSimulation(&p, &q, stock.get(), nullptr, &loops), ERR_BAD_ARG);
  Stock_t bare{};
  StockTempFile_t own{};
  bare.tempFile = &own;
  EXPECT_EQ(StockSliceSimulation(&p, &q, &bare, a.get(), &loops), ERR_EMPTY);
}

TEST(CutSimCutSteps, MovesOfAnotherFrameAreCutWhereTheyLie) {
  // The same moves given in a document frame moved by (10, 4, -1) and
  // turned a quarter about Z, and written out in the session's frame: the
  // same cut.
  auto ball = cutsimjob::Mill(TOOL_BALL, 2, 2);
  auto local = BoxStock(kCtBox, kCtCell);
  auto world = BoxStock(kCtBox, kCtCell);
  ASSERT_NE(local, nullptr);
  ASSERT_NE(world, nullptr);
  cutsimjob::Job inFrame, asWorld;
  // Local (x, y, z) is world (10 - y, 4 + x, z - 1).
  inFrame.AddText("MSYS/10,4,-1,0,1,0,-1,0,0,0,0,1\nGOTO/2,5,21\nGOTO/2,5,8\nGOTO/20,-15,7\nGOTO/20,-15,21\n", ball.get());
  asWorld.AddText("GOTO/5,6,20\nGOTO/5,6,7\nGOTO/25,24,6\nGOTO/25,24,20\n", ball.get());
  ASSERT_EQ(cutsimjob::Simulate(local.get(), inFrame.ring()), ERR_OK);
  ASSERT_EQ(cutsimjob::Simulate(world.get(), asWorld.ring()), ERR_OK);
  const std::vector<float> a = Heights(local->session->zmap), b = Heights(world->session->zmap);
  ASSERT_EQ(a.size(), b.size());
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
  EXPECT_LT(worst, 1e-4);
  EXPECT_LT(b[static_cast<size_t>(10 / kCtCell) * world->session->zmap->ny + static_cast<size_t>(12 / kCtCell)],
            9.0f);  // the move went through the block
}

// A move with an end that is no point is refused, not taken for a move of
// length 0 with nothing to cut; the stock stays as it was.
TEST(CutSimCutSteps, EndsThatAreNoPointsAreRefused) {
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto stock = BoxStock(kCtBox, kCtCell);
  ASSERT_NE(stock, nullptr);
  cutsimjob::Job job;
  job.AddText(kCtOpA, flat.get());
  SimMotion_t* motion = nullptr;
  ASSERT_EQ(SimMotionCreate(job.ring(), stock.get(), nullptr, 1, &motion), ERR_OK);
  int32_t end = 0;
  ASSERT_EQ(ClSimStep(motion, &end), ERR_OK);
  const std::vector<float> before = Heights(stock->session->zmap);
  const double nan = std::nan(""), inf = HUGE_VAL;
  const Vec3_t inside{20, 15, 5};
  struct Row {
    Vec3_t from, to;
  };
  const Row rows[] = {{inside, {nan, 15, 5}}, {{20, inf, 5}, inside}, {inside, {20, 15, -inf}}, {{nan, nan, nan}, inside}};
  for (const Row& r : rows) {
    motion->previousPoint = r.from;
    motion->currentPoint = r.to;
    EXPECT_EQ(CutSimCutStep(stock->session), ERR_BAD_ARG);
    EXPECT_EQ(Heights(stock->session->zmap), before);
  }
  // A real move still cuts.
  motion->previousPoint = Vec3_t{5, 15, 20};
  motion->currentPoint = inside;
  EXPECT_EQ(CutSimCutStep(stock->session), ERR_OK);
  EXPECT_NE(Heights(stock->session->zmap), before);
  stock->session->motion = nullptr;
  SimMotionFree(&motion);
}

}  // namespace
