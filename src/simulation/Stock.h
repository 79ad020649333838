// The stock record and the temporary-file record of a simulation state.
//
// The stock is the raw material the operations cut: its kind, box, triangle
// geometry and simulation settings; the drivers ask it for its box, its
// extent about a line and its Z-map. It owns its geometry, session, turning
// profile, own temp-file record and (when ownsZmap) its Z-map. Its name is
// user text: the stock never opens, empties or deletes a file of that name.
//
// Z-map cell sizes: the automatic rule (StockZmapResolution) puts between 250
// and 750 cells along the longer XY side; the environment variable
// ORVAK_VOXEL_RESOLUTION caps the size for stocks other than the offset
// stock. A build that would need more than kZmapMaxCells nodes fails with
// ERR_NO_MEMORY before anything is allocated. The
// temporary-file record names a file that holds a saved cutting-simulation
// state of a stock; every machining operation owns one (stockTemp of Mop_t),
// and it names no file until the simulation saves one.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

struct Stock_t;

constexpr int kStockTempPathCapacity = 1024;

struct StockTempFile_t {
  Stock_t* owner;  // not owned; null until a state is saved
  int32_t stamp;   // session stamp when the file was written or read
  char16_t path[kStockTempPathCapacity];
};

// A zero-filled record: no owner, no path.
ErrorKind StockTempFileCreate(StockTempFile_t** out);
// Deletes the named file when there is a path, frees the record and nulls
// the handle.
void StockTempFileFree(StockTempFile_t** file);
// 1 when the record has an owner and a path and the file can be read.
int32_t StockTempFileExists(const StockTempFile_t* file);
// Deletes the file when it exists; owner and stamp become null and 0, the
// path stays.
void StockTempFileClear(StockTempFile_t* file);

struct Geom_t;
struct CutSim_t;
struct Gbuff_t;

// Stock types: 1 box (box kept, margins stored), 2 and 3 box grown by the
// margins, 4 offset around the part, 5, 7 and 8 a given geometry, 6 an
// extrusion of closed curves, 9-12 turning (revolved profile).
constexpr int32_t kStockTypeBox = 1;
constexpr int32_t kStockTypeOffset = 4;
constexpr int32_t kStockTypeExtrusion = 6;
constexpr int kStockNameCapacity = 1024;
// A turning stock given more than one profile.
constexpr ErrorKind kStockErrManyProfiles = -63;
// The most Z-map nodes a build allocates (heights and flag words: 512 MiB).
constexpr int64_t kZmapMaxCells = int64_t{64} << 20;
// The environment variable that caps the Z-map cell size.
constexpr const char* kStockResolutionVariable = "ORVAK_VOXEL_RESOLUTION";

// The stock the operations cut: its kind, box, triangle geometry and
// settings.
struct Stock_t {
  int32_t type;
  int32_t metric;
  int32_t quality;
  int32_t fixedResolution;
  double resolution;
  Box_t box;
  Vec3_t margins;   // type 1
  double offset;    // type 4: distance around the part
  Geom_t* geometry;  // owned
  double extrusionZ[2];  // type 6
  CutSim_t* session;     // owned
  int32_t stamp;
  int32_t valid;  // 1 once built
  char16_t name[kStockNameCapacity];
  Trace_t* profile;  // types 9-12; owned
  Gbuff_t* zmap;
  int32_t ownsZmap;
  StockTempFile_t* tempFile;         // owned
  StockTempFile_t* currentTempFile;  // not owned
};

// The box of the stock's geometry in the frame (null: as stored); -2 for a
// stock other than the offset stock without geometry. The offset stock
// takes the part box when given, else its geometry's box (nothing without
// either), grown by its offset on all six sides.
ErrorKind StockGetBox(const CvFrame_t* frame, const Box_t* partBox, const Stock_t* stock, Box_t* out);
// valid; 0 for null.
int32_t StockIsValid(const Stock_t* stock);
// 1 for the turning types 9-12.
int32_t StockTypeIsTurning(int32_t type);

// ---- Life cycle ---------------------------------------------------------------

// Builds a stock of the type from the arguments it uses (the others may be
// null): box and margins for types 1-3, box and offset for 4, the geometry
// (taken over on success) for 5, 7 and 8, curves and zPair for 6, curves
// (one turning profile; ERR_EMPTY without) for 9-12, built by
// StockBuildTurningGeometry. The name is copied bounded to
// kStockNameCapacity - 1 units. The own temp-file record is created, valid
// set, a new stamp taken. On failure nothing is handed out and the caller's
// geometry stays the caller's.
ErrorKind StockCreate(int32_t metric, int32_t type, const Box_t* box, const Vec3_t* margins, const double* offset,
                      Geom_t* geometry, TraceListNode_t* curves, const double zPair[2], const char16_t* name,
                      Stock_t** out);
// Frees the geometry, the session, the Z-map when owned (the pointer cleared
// either way), the profile and the own temp-file record with its file, then
// the record; nulls the handle.
void StockFree(Stock_t** stock);
// Deletes the file at path when any is given and the path is not empty; the
// file is never opened. Always 0.
ErrorKind StockDeleteFile(const void* any, const char16_t* path);
// 0 only when the record has an owner and a path, the file exists, the owner
// has a session and the record's stamp equals the session's; 1 otherwise.
int32_t StockTempFileIsStale(const StockTempFile_t* file);

// ---- Z-map --------------------------------------------------------------------

// The automatic cell size for the box's XY extent (no result code).
void StockZmapResolution(int32_t metric, int32_t quality, const Box_t* box, double* out);
// The Z-map of the stock in the frame (null: as stored): for the offset stock
// the part geometry offset by the stock's offset, for the others the height
// grid of the stock geometry over its box. Stores quality, resolution and the
// flag. ERR_BAD_ARG for a missing geometry, an offset of 0 or NaN, or a cell
// size that is not finite or not above kGbuffMinStep; ERR_NO_MEMORY beyond
// kZmapMaxCells. The geometry is back in its frame on every path out; valid
// and stamp change only on success.
ErrorKind StockBuildZmap(const CvFrame_t* frame, int32_t metric, bool fixedResolution, int32_t quality,
                         double resolution, Geom_t* partGeometry, Stock_t* stock, Gbuff_t** out);

// ---- Queries and moves ------------------------------------------------------------

// The geometry's box when the stock is valid and has a geometry, else the
// session's box. Returns 0.
ErrorKind StockCurrentBox(const Stock_t* stock, Box_t* out);
// The largest distance of the stock from the line (partValue + offset for the
// offset stock); ERR_BAD_ARG without geometry. *out starts at 0.
ErrorKind StockMaxRadiusAboutLine(Stock_t* stock, const Vec3_t* point, const Vec3_t* direction, double partValue,
                                  double* out);
// Over every mesh: the largest distance from the line and the range of
// positions along it (parameter 1 at point + direction). Without geometry
// minAlong stays +DBL_MAX and maxAlong -DBL_MAX.
void StockExtentAlongLine(const Stock_t* stock, const Vec3_t* point, const Vec3_t* direction, double* maxDistance,
                          double* minAlong, double* maxAlong);
// Moves geometry, Z-map, profile and box by v; the stamp is kept.
void StockTranslate(Stock_t* stock, const Vec3_t* v);
// Moves geometry, profile and box by v, the session's cut stock by v in the
// session frame (origin subtracted, then projected on its axes), the Z-map by
// v when the stock owns it; new stamp.
ErrorKind StockTranslateWithSession(Stock_t* stock, const Vec3_t* v);
// Geometry and profile into the frame (toWorld 0) or out of it (1); the box
// becomes the geometry's new box.
void StockTransform(int32_t toWorld, Stock_t* stock, const CvFrame_t* frame);

// ---- Builders -------------------------------------------------------------------

// The turning build of types 9-12: the list's one trace (kStockErrManyProfiles
// for more, ERR_EMPTY for no list) is copied, must be planar at the chord
// tolerance (ERR_NOT_ORTHOGONAL), is clipped to one piece in the positive
// quadrant of the turning plane (TurnClipProfile), closed down the face
// (TurnCloseProfile 1, 0) and revolved a full turn about the X axis. Hands
// out the prepared profile and the solid; on failure nothing. The codes of
// the turning profile functions pass through.
ErrorKind StockBuildTurningGeometry(TraceListNode_t* profiles, Trace_t** profile, Geom_t** geometry);
// The closed extrusion of the planar closed curves (normal to Z) between
// zPair[0] and zPair[1], one region with its holes at a time. ERR_BAD_ARG
// without curves; ERR_FAILED for |z1 - z0| <= kTolZero or curves not normal
// to Z.
ErrorKind StockBuildExtrusion(const double zPair[2], TraceListNode_t* curves, Geom_t** out);
// The step outline from origin along u and v (steps s, t; lengths L, W).
ErrorKind StockBuildStepProfile(const Vec3_t* origin, const Vec3_t* u, const Vec3_t* v, double stepU, double stepV,
                                double lengthU, double lengthV, Trace_t** out);
