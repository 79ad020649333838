// The cut-simulation session: the state of a stock while the toolpaths of
// the operations are played against it. The session dispatches to one back
// end: the stock's own Z-map (kind CUTSIM_ZMAP), the MachineWorks kernel or a
// ModuleWorks simulator object. It belongs to one stock (Stock_t::session),
// which frees it, and is driven by one motion state, which it does not own.
//
// Coordinates: the session frame maps stock coordinates (the frame's local
// coordinates) to world; it is the identity unless a frame was given at
// creation. Only the Z-map back end is built so far; its Z-map, its cutter
// and the grid file its tool changes write are owned.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/box.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"

struct Gbuff_t;
struct MwState_t;
struct SimMotion_t;
struct ZmapCutter_t;
struct Stock_t;
class CModWorksSimObject;

// Values of CutSim_t::kind.
enum CutSimBackEnd : int32_t {
  CUTSIM_ZMAP = 0,
  CUTSIM_MACHINEWORKS = 1,
  CUTSIM_MODULEWORKS = 2,
};

// Arrays a stock grid file is read into before they take the place of the
// Z-map's own (which become the next read's): kept with the session so that
// a restore does not fault in fresh memory every time. Sizes are those of
// the Z-map and the texture record they were made for.
struct CutSimScratch_t {
  float* heights;
  int32_t* flags;
  int64_t nodes;  // capacity of heights and flags
  float* top;
  float* floor;
  int64_t texFloats;  // floats of top and floor
};

struct CutSim_t {
  int32_t kind;           // CutSimBackEnd
  int32_t axisMode;       // 0 three-axis, 1 four-axis, 2 five-axis moves
  int32_t builtAxisMode;  // the axis mode the MachineWorks session was built for
  int32_t stamp;          // MopNextId of the state held; that of the temp file last written or read
  Gbuff_t* zmap;          // back end 0; owned
  MwState_t* mwState;     // back end 1; owned
  Ring_t* toolEntries;    // back end 1; owned
  Ring_t* spareToolEntries;  // back end 1; owned
  CvFrame_t frame;        // stock coordinates are this frame's local coordinates
  SimMotion_t* motion;    // the motion state driving the session; not owned
  CModWorksSimObject* mwObject;  // back end 2; owned
  ZmapCutter_t* cutter;   // back end 0: the session's own cutter; owned
  char* gridFile;         // back end 0: UTF-8 path of the file the tool changes write; owned, deleted with the session
  CutSimScratch_t scratch;  // back end 0: the grid-file reader's arrays; owned
  // Back end 1 read from an archive: the kernel environment block as stored
  // (magic, format version and length included), kept until a live kernel
  // session restores it; owned, not a field of the session record.
  uint8_t* envBytes;
  uint64_t envByteCount;
};

// Clears zmap, mwState, both entry rings, mwObject and motion (nothing is
// freed). ERR_EMPTY for null.
ErrorKind CutSimInit(CutSim_t* session);
// Frees the Z-map with its display triangulation, the cutter, the tool
// changes' grid file (deleted), the reader's arrays, the MachineWorks state
// and then both of its tool lists, the ModuleWorks wrapper and the record,
// and nulls the handle. Null handle or record: nothing.
ErrorKind CutSimFree(CutSim_t** session);
// The box of the cut stock: the Z-map's box for a session with a Z-map, the
// kernel stock's for a MachineWorks session; out untouched when the back end
// has no state. ERR_EMPTY for a null session.
ErrorKind CutSimGetBox(const CutSim_t* session, Box_t* out);
// Moves the cut stock of the stock's session by v, given in session
// coordinates. Nothing when there is no session or no back-end state.
ErrorKind CutSimTranslate(const void* context, Stock_t* stock, const Vec3_t* v);

// ---- Session record -------------------------------------------------------------
// int16 kind, int16 axisMode (low 16 bits; read back sign-extended), int32
// builtAxisMode, int32 stamp, then by back end: 0 the float Z-map record
// (simulation/ZmapArchive.h; nothing without a Z-map), 1 the kernel
// environment block, 2 nothing. The environment block frames itself: the 8
// bytes of kCutSimEnvMagic, an int32 format version and a uint64 length of
// the whole block, header included.
inline constexpr char kCutSimEnvMagic[9] = "QLWCSENV";
inline constexpr uint64_t kCutSimEnvHeaderBytes = 20;

// Writes the record; a back-end-1 session writes its kernel environment
// (SimSaveToArchive), or without a kernel state the block it was read with
// (nothing when it has none). ERR_WRITE on a short write; the kernel's
// failures passed on.
ErrorKind CutSimWrite(const CutSim_t* session, FILE* stream);
// Reads a record into a new zero-filled session. ERR_READ for a short
// record, an environment block whose magic is wrong or whose length is below
// its header or beyond the bytes the file holds; the block's bytes are kept
// in envBytes. On failure everything read is freed and *out stays untouched.
ErrorKind CutSimRead(FILE* stream, CutSim_t** out);
// Reads one environment block whole (header included) into a malloc block.
// ERR_READ for a wrong magic, a length below its header or beyond the bytes
// the stream holds (read in pieces, never allocated up front);
// ERR_NO_MEMORY. Nothing is handed out on failure.
ErrorKind CutSimReadEnvironment(FILE* stream, uint8_t** out, uint64_t* count);

// A new stamp; a Z-map has its visit bits cleared and takes the same stamp.
// ERR_EMPTY for null.
ErrorKind CutSimResetStamp(CutSim_t* session);
// 1 when the session's Z-map has a stamp above the session's; 0 otherwise
// (also for null).
int32_t CutSimZmapChanged(const CutSim_t* session);
// The Z-map back end's visit bits cleared.
void CutSimClearVisits(CutSim_t* session);
// axisMode from the first operation of the ring (Mop_t pointers) whose type
// is 101 (1) or 102-122 (2); 0 when none is. Nothing for a null session.
ErrorKind CutSimAxisModeFromOperations(const Ring_t* operations, CutSim_t* session);
// 301 sets axisMode 0, 302 sets 1, 303 sets 2; other codes leave it.
void CutSimAxisModeFromCode(int32_t code, CutSim_t* session);
