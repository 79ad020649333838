/*
 * Creates a stock's simulation session, plays motion steps and tool changes into it, and saves,
 * restores, exports and slices the result. CutSimCreate builds a new session beside the stock's
 * old one, and CutSimAttach then swaps them, so a build that fails leaves the old session in
 * place. Cutting starts from the motion state: its current node gives the operation, its two
 * points the move, and the session's kind the back end. Temp files hold saved states of the stock;
 * equal stamps on file and session mean that the stock already shows that state.
 * StockFromSimulation and StockSliceSimulation use this to visit another saved state and go back.
 */
#include "simulation/CutSimSession.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/UStr.h"
#include "base/mopid.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "cls/ClsMeasure.h"
#include "cls/ClsOpType.h"
#include "cls/MopRecord.h"
#include "platform/platform.h"
#include "simulation/MWInterface.h"
#include "simulation/ModWorksSimObject.h"
#include "simulation/Sim.h"
#include "simulation/StockGrid.h"
#include "simulation/ZmapCut.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"

namespace {

constexpr const char* kSrc = "src/CutSim";
constexpr const char* kZmapSrc = "src/ZmapCut";

// A move no longer than this is no move.
constexpr double kMinStepLength = 1e-14;
// Frames closer than this are one.
constexpr double kFrameTol = 1e-6;
// The stock type of a stock made from the simulation's mesh.
constexpr int32_t kStockTypeMesh = 5;
// The name the tool changes' grid file starts with.
constexpr const char* kGridFilePrefix = "qlw-grid-";

// Export tolerances by unit: below-or-at the bound the coarse one.
constexpr double kExportBoundMetric = 0.1, kExportCoarseMetric = 0.06, kExportFineMetric = 0.01;
constexpr double kExportBoundInch = 0.01, kExportCoarseInch = 0.006, kExportFineInch = 0.001;

// Stands in for the frame when none is given, so that stock coordinates and world coordinates are
// the same.
CvFrame_t IdentityFrame() {
  CvFrame_t f{};
  f.axes.m[0] = f.axes.m[4] = f.axes.m[8] = 1;
  return f;
}

// The operation of the motion state's current node, or null.
const Mop_t* CurrentOperation(const SimMotion_t* m) {
  // Null stands for no motion, no current node or a node whose payload is a null pointer; the
  // callers below take all three as nothing to do.
  if (m == nullptr || m->node == nullptr) return nullptr;
  const Mop_t* op = nullptr;
  std::memcpy(&op, m->node->payload, sizeof op);
  return op;
}

// Counts the code units of a path but stops at kStockGridMaxPath + 1, so an overlong text is
// recognised by the caller's > test without being walked to its end.
size_t Units(const char16_t* text) {
  size_t n = 0;
  while (text[n] != u'\0' && n <= kStockGridMaxPath) ++n;
  return n;
}

// The grid file a Z-map session's tool changes write: made on first use
// beside the stock's temp file, else in the system's temporary folder.
ErrorKind EnsureGridFile(const Stock_t* stock, CutSim_t* session, bool* made) {
  *made = false;
  // A file from an earlier tool change is used again, and made stays false: the caller must not
  // delete it when its own write fails.
  if (session->gridFile != nullptr) return ERR_OK;
  std::string folder;
  if (stock->tempFile != nullptr && stock->tempFile->path[0] != u'\0') {
    folder = StockGridFolder(UStrToSystemPath(stock->tempFile->path));
  }
  std::string path;
  // The second attempt, with no folder named, is for a stock folder that was given but cannot take
  // the file. With an empty folder there is just the first attempt.
  if (!PlatformTempFile(folder.c_str(), kGridFilePrefix, &path) &&
      (folder.empty() || !PlatformTempFile(nullptr, kGridFilePrefix, &path))) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  // The path is kept as a malloc copy because the session is a plain calloc record that CutSimFree
  // releases with std::free, without running destructors.
  session->gridFile = static_cast<char*>(std::malloc(path.size() + 1));
  if (session->gridFile == nullptr) {
    // Without the stored path nothing could find this file later to delete it, so it goes now.
    std::remove(path.c_str());
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  std::memcpy(session->gridFile, path.c_str(), path.size() + 1);
  *made = true;
  return ERR_OK;
}

// Attaches the new session to the stock (frame, stamp, the stock's own temp
// file when tempPath is given).
ErrorKind CutSimAttach(const CvFrame_t* frame, const char16_t* tempPath, Stock_t* stock, CutSim_t* s);

// The MachineWorks session of the stock: a milling set-up for axis modes 0
// and 1, a lathe set-up for 2, nothing for another mode. An offset stock
// keeps the Z-map its set-up built. The environment block a session read
// from an archive kept (the stock's session before this one) is restored
// into the new kernel session, so that the stock shows as it was cut; a
// failed set-up frees the new record and leaves the stock as it was.
ErrorKind CreateKernelSession(const CvFrame_t* frame, bool fixedResolution, int32_t quality, double resolution,
                              double extractionTolerance, const char16_t* tempPath, Geom_t* partGeometry,
                              Stock_t* stock, CutSim_t* s) {
  ErrorKind rc = ERR_OK;
  // The axis mode picks the set-up, not the operation. With a mode outside 0 to 2 neither set-up
  // runs, rc stays ERR_OK and mwState stays null, which the test for restoring a block below
  // allows for.
  if (s->axisMode == 0 || s->axisMode == 1) {
    rc = SimMillSetup(frame, stock->metric, fixedResolution ? 1 : 0, quality, resolution, extractionTolerance,
                      partGeometry, stock, s);
  } else if (s->axisMode == 2) {
    rc = SimLatheSetup(frame, stock->metric, fixedResolution ? 1 : 0, quality, resolution, partGeometry, stock, s);
  }
  if (rc != ERR_OK) {
    SimStockZmapFree(&s->zmap);
    CutSimFree(&s);
    return ErrorFail(rc, kSrc);
  }
  // The old session is still attached to the stock here. Its block has to be read before
  // CutSimAttach, which frees that session and envBytes with it. An old session with a live kernel
  // state is not carried over.
  const CutSim_t* old = stock->session;
  if (old != nullptr && old->kind == CUTSIM_MACHINEWORKS && old->mwState == nullptr && old->envBytes != nullptr &&
      s->mwState != nullptr) {
    rc = SimEnvironmentFromBytes(s, old->envBytes, old->envByteCount);
    if (rc != ERR_OK) {
      SimStockZmapFree(&s->zmap);
      CutSimFree(&s);
      return ErrorFail(rc, kSrc);
    }
  }
  if (s->zmap != nullptr) {
    // The offset stock's Z-map goes to the stock, which owns it from now.
    if (stock->session != nullptr && stock->ownsZmap == 0 && stock->zmap == stock->session->zmap) {
      stock->zmap = nullptr;
    }
    if (stock->ownsZmap != 0) GbuffFree(&stock->zmap);
    stock->zmap = s->zmap;
    stock->ownsZmap = 1;
    // Cleared so that the Z-map has one owner: CutSimFree would otherwise free it with the
    // session, and CutSimAttach would mark the stock as borrowing it.
    s->zmap = nullptr;
  }
  rc = CutSimAttach(frame, tempPath, stock, s);
  // The session is not freed on this failure: CutSimAttach has already put it into the stock when
  // the temp file is written, and the stock owns it from then on.
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The operation's class is turning.
bool Turning(const Mop_t* op) { return MopTypeGetClass(op->type) == MOP_CLASS_TURNING; }

void ForgetGridFile(CutSim_t* session) {
  // The path is cleared as well as freed, since EnsureGridFile takes a path that is not null for a
  // file it can use again.
  std::remove(session->gridFile);
  std::free(session->gridFile);
  session->gridFile = nullptr;
}

}  // namespace

// ---- Creation ------------------------------------------------------------------

ErrorKind CutSimCreate(const CvFrame_t* frame, int32_t kind, int32_t axisMode,
                       CSimulatorInterface* moduleWorksSimulator, bool fixedResolution, int32_t quality,
                       double resolution, double extractionTolerance,
                       const char16_t* tempPath, Geom_t* partGeometry, Stock_t* stock) {
  if (stock == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A ModuleWorks session needs its simulator.
  if (kind != CUTSIM_ZMAP && kind != CUTSIM_MODULEWORKS && kind != CUTSIM_MACHINEWORKS) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (kind == CUTSIM_MODULEWORKS && moduleWorksSimulator == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Zero-filled, so that CutSimFree can take a session at whatever stage its build stops.
  CutSim_t* s = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  s->kind = kind;
  s->axisMode = axisMode;
  if (kind == CUTSIM_MODULEWORKS) {
    // A session whose wrapper cannot be made would cut nothing: refused.
    s->mwObject = new (std::nothrow)
        CModWorksSimObject(moduleWorksSimulator, axisMode, partGeometry, stock, stock->metric, quality);
    // The nothrow form of new gives null instead of an exception, so that running out of memory is
    // returned as an error code like the other failures here.
    if (s->mwObject == nullptr) {
      CutSimFree(&s);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    const ErrorKind rc = CutSimAttach(frame, tempPath, stock, s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (kind == CUTSIM_MACHINEWORKS) {
    const ErrorKind rc = CreateKernelSession(frame, fixedResolution, quality, resolution, extractionTolerance,
                                             tempPath, partGeometry, stock, s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // The Z-map build records its settings in the stock; a failure puts them
  // back, so that the stock stays as it was.
  const int32_t oldQuality = stock->quality, oldFixed = stock->fixedResolution;
  const double oldResolution = stock->resolution;
  // Each step runs if the one before it succeeded: the grid, its flags, then the cutter. The
  // stock's old session is untouched until CutSimAttach, so on failure there are just the new
  // record to free and three settings to put back.
  ErrorKind rc = StockBuildZmap(frame, stock->metric, fixedResolution, quality, resolution, partGeometry, stock,
                                &s->zmap);
  if (rc == ERR_OK) rc = GbuffAllocFlags(s->zmap);
  if (rc == ERR_OK) rc = ZmapCutterCreate(&s->cutter);
  if (rc != ERR_OK) {
    CutSimFree(&s);
    stock->quality = oldQuality;
    stock->fixedResolution = oldFixed;
    stock->resolution = oldResolution;
    return ErrorFail(rc, kSrc);
  }
  rc = CutSimAttach(frame, tempPath, stock, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// Swaps the stock's session for s. The old Z-map link is cut first, then the old session freed,
// then s linked in, and the temp file is written last because the save works on stock->session. A
// failed save leaves s attached.
ErrorKind CutSimAttach(const CvFrame_t* frame, const char16_t* tempPath, Stock_t* stock, CutSim_t* s) {
  s->frame = frame != nullptr ? *frame : IdentityFrame();
  // A new stamp even when no temp file is written, so that the session does not match a file saved
  // from an earlier state.
  s->stamp = MopNextId();
  // The stock owns its session: the one it held goes, and with it the
  // state its temp files described.
  if (stock->session != nullptr) {
    // With ownsZmap 0 the stock points at the old session's Z-map, which the next call frees;
    // clearing the pointer first keeps it from dangling.
    if (stock->ownsZmap == 0 && stock->zmap == stock->session->zmap) stock->zmap = nullptr;
    CutSimFree(&stock->session);
    // Otherwise CutSimRestoreTempFile could go on taking a file of the old session for the state
    // the stock shows.
    stock->currentTempFile = nullptr;
  }
  // An offset stock shows the session's own Z-map. ownsZmap 0 records that the session frees it,
  // so a Z-map the stock owned until now has to be freed before its pointer is replaced.
  if (stock->type == kStockTypeOffset && s->zmap != nullptr) {
    if (stock->ownsZmap != 0) GbuffFree(&stock->zmap);
    stock->zmap = s->zmap;
    stock->ownsZmap = 0;
  }
  stock->session = s;
  if (tempPath != nullptr && tempPath[0] != u'\0' && stock->tempFile != nullptr) {
    const ErrorKind rc = CutSimSaveTempFile(stock, tempPath, stock->tempFile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// ---- Cutting -------------------------------------------------------------------

ErrorKind ZmapCutStep(SimMotion_t* motion) {
  // Without an operation, tool, document or Z-map there is nothing to cut with or into, which
  // counts as success.
  const Mop_t* op = CurrentOperation(motion);
  if (op == nullptr || op->tool == nullptr || motion->document == nullptr) return ERR_OK;
  CutSim_t* session = motion->session;
  if (session == nullptr || session->zmap == nullptr) return ERR_OK;
  // CutSimCreate makes the cutter with the session, but CutSimRead leaves it null, so a session
  // from an archive gets its cutter at its first step.
  if (session->cutter == nullptr) {
    const ErrorKind rc = ZmapCutterCreate(&session->cutter);
    if (rc != ERR_OK) return ErrorFail(rc, kZmapSrc);
  }
  // Set at every step, since both the operation and the kind of move can change from one motion
  // node to the next.
  ErrorKind rc = ZmapCutterSetTool(session->cutter, op->tool, motion->moveKind);
  if (rc != ERR_OK) return ErrorFail(rc, kZmapSrc);
  Vec3_t from = motion->previousPoint, to = motion->currentPoint;
  const CvFrame_t docFrame = ClsWorldFrame(motion->document);
  // The motion's points are in the document's frame, the grid in the session's. If the two frames
  // differ by more than the tolerance, each point goes through world coordinates: with a document
  // frame shifted by 10 along x and an identity session frame, local x 5 becomes world 15 and
  // stays 15. Equal frames skip this, and the points keep their exact values.
  if (FrameEqualTol(kFrameTol, &docFrame, &session->frame) == 0) {
    Vec3_t world{};
    FrameToWorld(&motion->previousPoint, &docFrame, &world);
    FrameToLocal(&world, &session->frame, &from);
    FrameToWorld(&motion->currentPoint, &docFrame, &world);
    FrameToLocal(&world, &session->frame, &to);
  }
  rc = ZmapCutterMove(session->cutter, session->zmap, &from, &to);
  if (rc != ERR_OK) return ErrorFail(rc, kZmapSrc);
  return ERR_OK;
}

ErrorKind CutSimCutStep(CutSim_t* session) {
  if (session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  SimMotion_t* m = session->motion;
  // A session with no motion state or no current operation cuts nothing. This comes before the
  // points are read, because m may be null.
  if (CurrentOperation(m) == nullptr) return ERR_OK;
  const Vec3_t& a = m->previousPoint;
  const Vec3_t& b = m->currentPoint;
  // An end that is no point is no move of length 0 with nothing to cut.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(b.x) ||
      !std::isfinite(b.y) || !std::isfinite(b.z)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // From (0, 0, 0) to (3, 4, 0) d is 5 and the step goes on to the back end; two equal points give
  // 0 and end here with ERR_OK.
  const double d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  if (!(d > kMinStepLength)) return ERR_OK;
  if (session->kind == CUTSIM_MODULEWORKS && session->mwObject != nullptr) {
    const ErrorKind rc = session->mwObject->Move(m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // Turning or milling is decided by the class of the current operation at each step, not by the
  // session's axis mode.
  if (session->kind == CUTSIM_MACHINEWORKS) {
    const ErrorKind rc = Turning(CurrentOperation(m)) ? SimLatheMove(m) : SimCutMove(m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // A ModuleWorks session without its simulator object, as one read from an archive is, also ends
  // here and cuts nothing.
  if (session->kind != CUTSIM_ZMAP) return ERR_OK;
  const ErrorKind rc = ZmapCutStep(m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CutSimToolChange(int32_t quality, double tolerance, Stock_t* stock, CutSim_t* session) {
  if (stock == nullptr || session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Tool changes follow the motion state; without a current operation there is no tool to change
  // to.
  if (session->motion == nullptr || CurrentOperation(session->motion) == nullptr) return ERR_OK;
  if (session->kind == CUTSIM_MODULEWORKS && session->mwObject != nullptr) {
    const ErrorKind rc = session->mwObject->ToolChange(session->motion);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (session->kind == CUTSIM_MACHINEWORKS && session->mwState != nullptr) {
    SimMotion_t* m = session->motion;
    const ErrorKind rc = Turning(CurrentOperation(m)) ? SimLatheToolChange(nullptr, m)
                                                      : SimMillToolChange(quality, tolerance, m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // For a Z-map a tool change saves the grid as cut so far. The cutter is left alone, as
  // ZmapCutStep sets the tool itself.
  if (session->kind != CUTSIM_ZMAP || session->zmap == nullptr) return ERR_OK;
  // The grid file is written from the stock's session.
  if (stock->session != session) return ErrorFail(ERR_BAD_ARG, kSrc);
  bool made = false;
  ErrorKind rc = EnsureGridFile(stock, session, &made);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The session keeps the path in the system's narrow form, while the grid writer takes UTF-16.
  const std::u16string path = UStrFromSystemPath(session->gridFile);
  rc = StockGridWriteFile(stock, path.c_str());
  if (rc != ERR_OK) {
    // Just a file made by this call is dropped; one from an earlier tool change stays with the
    // session.
    if (made) ForgetGridFile(session);
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind CutSimResetSession(int32_t exact, CutSim_t* session) {
  if (session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // A ModuleWorks session has no kernel session to rebuild: its simulator
  // takes the mode.
  if (session->kind == CUTSIM_MODULEWORKS && session->mwObject != nullptr) {
    const ErrorKind rc = session->mwObject->SetMode(exact);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // Only a MachineWorks session has a kernel session to rebuild.
  if (session->mwState == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = SimResetSession(exact, session);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Export ------------------------------------------------------------------------

double CutSimExportTolerance(int32_t metric, double value) {
  // The bounds are inclusive. Metric 0.1 gives 0.06 and 0.2 gives 0.01; inch 0.01 gives 0.006 and
  // 0.02 gives 0.001. A larger value therefore gives the finer tolerance.
  if (metric != 0) return value <= kExportBoundMetric ? kExportCoarseMetric : kExportFineMetric;
  return value <= kExportBoundInch ? kExportCoarseInch : kExportFineInch;
}

ErrorKind CutSimExport(double value, Stock_t* stock, const char16_t* path) {
  if (stock == nullptr || stock->session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  CutSim_t* s = stock->session;
  // The Z-map's export follows its grid; the tolerance serves the kernels.
  const double tolerance = CutSimExportTolerance(stock->metric, value);
  if (s->kind == CUTSIM_MODULEWORKS && s->mwObject != nullptr) {
    const ErrorKind rc = s->mwObject->ExportStl(tolerance, path);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (s->kind == CUTSIM_MACHINEWORKS && s->mwState != nullptr) {
    const ErrorKind rc = SimSaveStl(tolerance, s, path);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // Sessions of the other two kinds whose back end holds no state fall through to here and get
  // ERR_EMPTY as well.
  if (s->kind != CUTSIM_ZMAP || s->zmap == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (path == nullptr || path[0] == u'\0') return ErrorFail(ERR_WRITE, kSrc);
  FILE* f = UStrOpenFile(path, u"wb");
  if (f == nullptr) return ErrorFail(ERR_WRITE, kSrc);
  // The last two pairs are first and last node indices, so the whole grid is written: nx = 100
  // gives 0 to 99.
  ErrorKind rc = GbuffTriWriteStlAscii(f, s->zmap, 0, s->zmap->nx - 1, 0, s->zmap->ny - 1);
  // Buffered data may reach the disk only at the close, so a failed close is a failed write.
  // fclose stands first in the condition so that the file is closed after an error too, and an
  // earlier error is kept.
  if (std::fclose(f) != 0 && rc == ERR_OK) rc = ERR_WRITE;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Temp files ----------------------------------------------------------------

ErrorKind CutSimSaveTempFile(Stock_t* stock, const char16_t* path, StockTempFile_t* file) {
  if (stock == nullptr || file == nullptr) return ERR_OK;
  // A record that already has a path is written there again, and the path argument is ignored. The
  // argument is needed, and its length checked, for a record without one.
  const bool ownPath = file->path[0] != u'\0';
  if (!ownPath && (path == nullptr || path[0] == u'\0' || Units(path) > kStockGridMaxPath)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const char16_t* target = ownPath ? file->path : path;
  CutSim_t* s = stock->session;
  if (s != nullptr && s->kind == CUTSIM_ZMAP) {
    const ErrorKind rc = StockGridWriteFile(stock, target);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s != nullptr && s->kind == CUTSIM_MODULEWORKS && s->mwObject != nullptr) {
    const ErrorKind rc = s->mwObject->SaveState(target);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s != nullptr && s->kind == CUTSIM_MACHINEWORKS) {
    const ErrorKind rc = SimSaveState(target, stock);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The path is recorded after the back end has written its state, so a failed first save leaves
  // the record without a path, as it was.
  if (!ownPath) UStrCopyBounded(file->path, kStockTempPathCapacity, path);
  file->owner = stock;
  // File and session take the same new number, and the stock remembers the record:
  // CutSimRestoreTempFile needs all of this to see that nothing has to be read.
  file->stamp = MopNextId();
  if (s != nullptr) s->stamp = file->stamp;
  stock->currentTempFile = file;
  return ERR_OK;
}

ErrorKind CutSimRestoreTempFile(StockTempFile_t* file, Stock_t* stock) {
  if (stock == nullptr || stock->session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  CutSim_t* s = stock->session;
  // The stock shows this file's state already if it is the current record and the stamps agree.
  // With both at 57 nothing is read; once CutSimResetStamp has given the session another number,
  // the file is read again.
  if (file != nullptr && file == stock->currentTempFile && file->stamp == s->stamp) return ERR_OK;
  // A record without a file is an answer, not a failure.
  if (StockTempFileExists(file) == 0) return ERR_FAILED;
  if (s->kind == CUTSIM_ZMAP) {
    const ErrorKind rc = StockGridReadFile(stock, file->path);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s->kind == CUTSIM_MODULEWORKS && s->mwObject != nullptr) {
    const ErrorKind rc = s->mwObject->LoadState(file->path);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s->kind == CUTSIM_MACHINEWORKS) {
    const ErrorKind rc = SimRestoreState(file->path, stock);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Loading ends as saving does, with one new stamp on both sides, so a second restore of the same
  // record returns at once.
  file->stamp = MopNextId();
  s->stamp = file->stamp;
  stock->currentTempFile = file;
  return ERR_OK;
}

ErrorKind CutSimRestoreStockTempFile(Stock_t* stock) {
  if (stock == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = CutSimRestoreTempFile(stock->tempFile, stock);
  // A missing file is passed on as it is, without ErrorFail, so that callers can tell it from a
  // restore that went wrong.
  if (rc == ERR_FAILED) return rc;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind StockForgetTempFile(Stock_t* stock) {
  if (stock == nullptr || stock->session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The file and its record stay; with no current record the next restore has to read its file
  // instead of returning early.
  stock->currentTempFile = nullptr;
  return ERR_OK;
}

// ---- Results ---------------------------------------------------------------------

ErrorKind StockFromSimulation(double value, const char16_t* path, Stock_t* stock, StockTempFile_t* file,
                              Stock_t** out) {
  if (stock == nullptr || stock->tempFile == nullptr || file == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Taken before the restore, which makes file the current record and so loses the state to go
  // back to.
  StockTempFile_t* remembered = stock->currentTempFile;
  ErrorKind rc = CutSimRestoreTempFile(file, stock);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = CutSimExport(value, stock, path);
  // The stock goes back before the export's result is looked at, so that a failed export does not
  // leave it on the visited state. The result in rc stays that of the export.
  if (remembered != nullptr) CutSimRestoreTempFile(remembered, stock);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The Z-map writes ASCII STL, the kernels binary: the file says which.
  int32_t kind = STL_KIND_NEITHER;
  rc = StlDetectKind(path, &kind);
  Geom_t* geometry = nullptr;
  if (rc == ERR_OK && kind == STL_KIND_ASCII) rc = StlImportAscii(path, &geometry);
  if (rc == ERR_OK && kind == STL_KIND_BINARY) rc = StlImportBinary(path, &geometry);
  // A file that is neither kind of STL runs no import and leaves the geometry null; this turns it
  // into a read error.
  if (rc == ERR_OK && geometry == nullptr) rc = ERR_READ;
  if (rc == ERR_OK) {
    // STL stores no unit, so the mesh takes that of the stock it was exported from.
    geometry->metric = stock->metric;
    rc = StockCreate(stock->metric, kStockTypeMesh, nullptr, nullptr, nullptr, geometry, nullptr, nullptr,
                     stock->name, out);
  }
  if (rc != ERR_OK) {
    // The mesh is freed here just on failure; after a successful StockCreate it is left to the new
    // stock.
    GeomFree(&geometry);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CutSimSlice(const Vec3_t* planeA, const Vec3_t* planeB, CutSim_t* session, TraceListNode_t** out) {
  // Cleared first, so that a back end which cannot slice gives a null list together with ERR_OK.
  if (out != nullptr) *out = nullptr;
  if (session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (session->kind == CUTSIM_MACHINEWORKS && session->mwState != nullptr) {
    const ErrorKind rc = SimSliceStock(planeA, planeB, session, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind StockSliceSimulation(const Vec3_t* planeA, const Vec3_t* planeB, Stock_t* stock, StockTempFile_t* file,
                               TraceListNode_t** out) {
  if (stock == nullptr || stock->tempFile == nullptr || file == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stock->session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The same visit as in StockFromSimulation: remember the current record, restore file, do the
  // work, go back. Here the way back is also taken when restoring file fails, and rc keeps the
  // first error.
  StockTempFile_t* remembered = stock->currentTempFile;
  ErrorKind rc = CutSimRestoreTempFile(file, stock);
  if (rc == ERR_OK) rc = CutSimSlice(planeA, planeB, stock->session, out);
  if (remembered != nullptr) CutSimRestoreTempFile(remembered, stock);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Threads ---------------------------------------------------------------------

ErrorKind CutSimThreadRegister(int32_t kind, int32_t a, int32_t b, int32_t c) {
  // The kernel is called just for MachineWorks; the other kinds need no registration and succeed
  // at once.
  if (kind == CUTSIM_MACHINEWORKS && !SimThreadRegister(kind, a, b, c)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  return ERR_OK;
}

int32_t CutSimThreadUnregister(int32_t kind, int32_t a, int32_t b, int32_t c) {
  if (kind != CUTSIM_MACHINEWORKS) return 1;
  if (!SimThreadUnregister(kind, a, b, c)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  return ERR_OK;
}

ErrorKind CutSimSetDisplayMode(int32_t mode, CutSim_t* session) {
  const ErrorKind rc = SimSetDisplayMode(mode, session);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
