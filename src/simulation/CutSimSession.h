// The cut-simulation session at work: creating a stock's session, cutting
// the motion state's moves, tool changes, export of the cut stock, and the
// save and restore of the session state in temporary files (one per
// machining operation, one for the stock itself).
//
// Back ends: the Z-map (CUTSIM_ZMAP), the MachineWorks kernel
// (CUTSIM_MACHINEWORKS, simulation/MWInterface.h; the kernel must be
// started, SimKernelStart) and the ModuleWorks simulator object
// (CUTSIM_MODULEWORKS, simulation/ModWorksSimObject.h). For the kernel
// back ends the session passes every call to the back end and returns its
// failures: a state file, export or move the back end refused is not
// reported as done.
//
// Ownership: the stock owns its session (a new one replaces and frees the
// old); the session owns its Z-map, its cutter and the grid file its tool
// changes write (made for the session beside the temp files, else in the
// system's temporary folder, and deleted with it; never the stock's name,
// which is user text). Temp-file records are the caller's (the stock's own
// or an operation's); the stock only points at the one whose state the
// session holds (currentTempFile).
//
// Stamps: saving or restoring takes a new stamp into the record and the
// session, and only on success; a record whose stamp differs from the
// session's no longer describes it (StockTempFileIsStale). Files are written
// beside their target and renamed over it, so a failed save leaves the
// target as it was.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"

struct Geom_t;
struct SimMotion_t;
class CSimulatorInterface;

// Creates the session of the stock: kind CUTSIM_ZMAP builds the stock's
// Z-map (StockBuildZmap; for the offset stock the stock sees the session's
// Z-map, ownsZmap 0) and the session's cutter. The frame (null: identity)
// maps stock coordinates to world. A session the stock held is freed once
// the new one is made; a failure leaves the stock as it was. With a
// non-empty tempPath the initial state is saved into the stock's own temp
// file as CutSimSaveTempFile does; a failure of that save is returned with
// the session attached. ERR_BAD_ARG for a null stock or another kind.
// Kind CUTSIM_MACHINEWORKS runs the milling set-up (axis modes 0 and 1) or
// the lathe set-up (2); an offset stock keeps the Z-map the set-up built
// (ownsZmap 1). When the stock's session before was read from an archive
// with a kernel environment block, the block is restored into the new
// kernel session; a failed set-up or restore attaches nothing.
// Kind CUTSIM_MODULEWORKS wraps the caller's simulator (which stays the
// caller's and must outlive the session) with the axis mode, the part
// geometry and the quality; ERR_BAD_ARG without a simulator, ERR_NO_MEMORY
// when the wrapper cannot be made (nothing is attached then).
ErrorKind CutSimCreate(const CvFrame_t* frame, int32_t kind, int32_t axisMode,
                       CSimulatorInterface* moduleWorksSimulator, bool fixedResolution, int32_t quality,
                       double resolution, double extractionTolerance,
                       const char16_t* tempPath, Geom_t* partGeometry, Stock_t* stock);

// Cuts the motion state's last move (previous to current tool tip) into the
// session. 0 with nothing done when the session has no motion state, the
// motion state no current operation or the move is shorter than 1e-14;
// ERR_BAD_ARG for an end that is not finite. Failures are traced and
// returned.
ErrorKind CutSimCutStep(CutSim_t* session);
// The Z-map cut of the motion state's last move with the session's own
// cutter: the current operation's tool and move kind; both tips taken from
// the CL document's frame into the session frame when the two differ. 0 for
// a cut or nothing to cut (a missing operation, tool, session, Z-map or
// document); ERR_NO_MEMORY when the cutter's cache cannot be had; the
// cutter's other failures (ends not finite) passed up.
ErrorKind ZmapCutStep(SimMotion_t* motion);

// The tool change at the motion state's current operation. ERR_EMPTY for a
// null stock or session; 0 when there is no motion state or current
// operation. Z-map: the grid file of the state before the new tool is
// written to the session's own file; ERR_WRITE when it cannot be, nothing
// else changed. MachineWorks: the turning tool change for an operation of
// the turning class, else the milling one with quality and tolerance.
// ModuleWorks: the simulator takes the operation's tool (ERR_BAD_ARG for an
// operation without one).
ErrorKind CutSimToolChange(int32_t quality, double tolerance, Stock_t* stock, CutSim_t* session);
// Rebuilds the kernel session of a MachineWorks back end (SimResetSession):
// ERR_EMPTY for a null session and for a session without kernel state
// (every Z-map session).
// A ModuleWorks session has none to rebuild: its simulator takes `exact` as
// its mode.
ErrorKind CutSimResetSession(int32_t exact, CutSim_t* session);

// The tolerance the export uses for `value`: metric 0.06 for value <= 0.1
// else 0.01; inch 0.006 for value <= 0.01 else 0.001.
double CutSimExportTolerance(int32_t metric, double value);
// Writes the cut stock as STL to path: the Z-map as an ASCII STL solid over
// the whole grid; a MachineWorks session the kernel's cut stock as binary
// STL (SimSaveStl); a ModuleWorks session's simulator writes its stock
// (binary STL from CEngineSimulator). ERR_EMPTY without session or back-end state;
// ERR_WRITE when the file cannot be opened or written.
ErrorKind CutSimExport(double value, Stock_t* stock, const char16_t* path);

// Saves the session state into the record: its own path when it has one
// (the argument is then ignored), else `path`, copied in (ERR_BAD_ARG when
// missing, empty or longer than 1023 units). Nothing (0) for a null stock or
// record. The record's owner becomes the stock; after a successful write a
// new stamp goes into the record and the session, and the record becomes
// the stock's currentTempFile. A failed write is returned and changes none
// of these.
ErrorKind CutSimSaveTempFile(Stock_t* stock, const char16_t* path, StockTempFile_t* file);
// Restores the session from the record. ERR_EMPTY without stock or session;
// nothing (0) when the record is the current one with the session's stamp;
// ERR_FAILED, untraced, when the record has no file. A failed read is
// returned and leaves the state, currentTempFile and the stamps as they were.
ErrorKind CutSimRestoreTempFile(StockTempFile_t* file, Stock_t* stock);
// The same for the stock's own temp file; ERR_EMPTY for a null stock.
ErrorKind CutSimRestoreStockTempFile(Stock_t* stock);
// Forgets which temp file the session holds; ERR_EMPTY without session.
ErrorKind StockForgetTempFile(Stock_t* stock);

// A new stock of type 5 over the cut stock as the record holds it: the
// record is restored, the stock exported to path and read back by its kind
// (ASCII or binary STL), the temp file current before is restored again.
// ERR_BAD_ARG unless the stock, its own temp file, the record and out are
// given. The new stock takes the old one's unit and name.
ErrorKind StockFromSimulation(double value, const char16_t* path, Stock_t* stock, StockTempFile_t* file,
                              Stock_t** out);
// The planar section of the cut stock as the record holds it, between the
// two plane points; the temp file current before is restored afterwards,
// also after a failure. ERR_BAD_ARG without stock, its own temp file or the
// record; ERR_EMPTY without session.
ErrorKind StockSliceSimulation(const Vec3_t* planeA, const Vec3_t* planeB, Stock_t* stock, StockTempFile_t* file,
                               TraceListNode_t** out);
// The section loops of the cut stock by the plane through planeA square to
// planeB (MachineWorks: SimSliceStock, each loop closed); the other back
// ends have none (0, *out null). ERR_EMPTY for a null session.
ErrorKind CutSimSlice(const Vec3_t* planeA, const Vec3_t* planeB, CutSim_t* session, TraceListNode_t** out);

// A thread announcing itself to (and withdrawing from) the simulation
// kernel of kind 1: 0 when the kernel takes it, else ERR_SIM_KERNEL. For
// any other kind register answers 0 and unregister 1.
ErrorKind CutSimThreadRegister(int32_t kind, int32_t a, int32_t b, int32_t c);
int32_t CutSimThreadUnregister(int32_t kind, int32_t a, int32_t b, int32_t c);
// The kernel's display mode (SimSetDisplayMode: 1, 2, 3, anything else 0),
// on the session too when it has a kernel state. ERR_SIM_KERNEL.
ErrorKind CutSimSetDisplayMode(int32_t mode, CutSim_t* session);
