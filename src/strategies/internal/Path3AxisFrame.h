// The frame every 3-axis and Z-level driver is written in: the banners, the
// tolerance check, the machining regions made boundary traces, the finished
// document and the single exit. A driver is its own steps between these
// calls:
//
//   Path3AxisWriteBanner(driver, PATH3AXIS_STARTING);
//   ... pointer checks (-2), Path3AxisStartMonitor(monitor) ...
//   rc = Path3AxisCheckTolerance(...); regions, clearance plane, stepover,
//   passes, Path3AxisFinishDocument(...)
//   return Path3AxisExit(driver, monitor, pollsProgress, rc, cl);
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "trace/trace.h"

struct ProjSetup_t;
struct Stock_t;

// Every driver of the frame, one row each of the banner table.
enum Path3AxisDriver : int32_t {
  PATH3AXIS_POCKET_MACHINE,
  PATH3AXIS_BETWEEN_CURVES,
  PATH3AXIS_CLEAR_FLATS,
  PATH3AXIS_CURVE_FINISH,
  PATH3AXIS_CONTOUR_FINISH_FLAT,
  PATH3AXIS_CONTOUR_HILL,
  PATH3AXIS_CONTOUR_FINISH,
  PATH3AXIS_RADIAL_FINISH,
  PATH3AXIS_SPIRAL_FINISH,
  PATH3AXIS_TABLE_ROTATE,
  PATH3AXIS_CONTACT_BOUNDARIES,
  PATH3AXIS_HORIZONTAL_FINISH,
  PATH3AXIS_HORIZONTAL_FINISH_HILL,
  PATH3AXIS_HORIZONTAL_ROUGHING,
  PATH3AXIS_PENCIL_TRACE,
  PATH3AXIS_PLUNGE_ROUGHING,
  PATH3AXIS_OFFSETS_POCKET_MACHINE,
  PATH3AXIS_PROFILE_OFFSETS_MACHINE,
  PATH3AXIS_TOOLPATH_PROJECT,
  PATH3AXIS_VALLEY_REMACHINE,
  PATH3AXIS_DRIVER_COUNT
};

enum Path3AxisBannerKind : int32_t {
  PATH3AXIS_STARTING = 0,
  PATH3AXIS_ENDING = 1,
};

// The banner line of a driver: "Starting " or "Ending ", its name, its run
// of blanks and 35 asterisks. Empty for a driver outside the table.
std::u16string Path3AxisBannerText(Path3AxisDriver driver, Path3AxisBannerKind kind);
// Writes that line to the diagnostic log.
void Path3AxisWriteBanner(Path3AxisDriver driver, Path3AxisBannerKind kind);

// The monitor's start, once, after the pointer checks (nothing without one).
void Path3AxisStartMonitor(CProgressMonitor* monitor);

// The two tolerance rules of the frame: most drivers fail when both the
// global parameters' intol and outol are below 1e-6; the Z-level drivers
// and engines when the mean of the setup's inside and outside tolerance is.
enum Path3AxisToleranceRule : int32_t {
  PATH3AXIS_TOL_GLOBAL = 0,
  PATH3AXIS_TOL_SETUP_MEAN = 1,
};
// -33 (traced) when the rule's tolerances are too small or not numbers, -2
// when the rule's record is missing.
ErrorKind Path3AxisCheckTolerance(Path3AxisToleranceRule rule, const MopGlobalParams_t* global,
                                  const ProjSetup_t* setup);

// The region mode of the contour drivers; the pattern drivers pass 0 and
// pocketing 13.
constexpr int32_t kPath3AxisRegionModeDefault = 2;
// The machining regions as boundary traces at the working tolerance: avoid
// regions split off the caller's list (which keeps the rest), no region left
// -79; the regions made boundary traces with the mode, arcs replaced by
// polylines, trimmed by the avoid regions (no offset) and those freed; an
// empty result -79. *out receives the traces (null on failure).
ErrorKind Path3AxisPrepareRegions(TraceListNode_t** regions, double tolerance, int32_t mode, TraceListNode_t** out);

// Links, entry and exit of the finished document (the toolpath output's
// last step), then repeated moves removed.
ErrorKind Path3AxisFinishDocument(const Stock_t* stock, ProjSetup_t* setup, const MopEngageRetract_t* engageRetract,
                                  const MopClearance_t* clearance, double clearanceZ, ClsDocument_t* cl);

// The single exit: -20 when the monitor asks to cancel, whatever the result
// was; the document cleared on failure; the progress reset when the driver
// polls progress; the "Ending" banner last. Returns the driver's result.
ErrorKind Path3AxisExit(Path3AxisDriver driver, CProgressMonitor* monitor, int32_t pollsProgress, ErrorKind rc,
                        ClsDocument_t* cl);
