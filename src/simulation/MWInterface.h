// The MachineWorks back end of the cut-simulation session (kind
// CUTSIM_MACHINEWORKS): the stock, the current tool and its holder kept as
// solids of the simulation kernel (cutsim/MwKernel.h) so that 4- and 5-axis
// moves, holders and turning can be simulated where the Z-map cannot.
//
// This header holds the state record a session owns (MwState_t) with its
// start, styles and tear-down; the stock and design solids with their
// repair; and the tool cache that turns tool records into kernel tool and
// holder primitives. Failures are traced as "src/MWInterface"; a failed
// kernel call is ERR_SIM_KERNEL unless a function says otherwise.
//
// Ownership. The state owns its styles, materials, tool colours, the stock
// and design primitives and the kernel session (with the session primitives
// and the lathe in it). The tool and holder primitives belong to the entries
// of the session's tool lists (CutSim_t::toolEntries and spareToolEntries,
// rings of SimToolEntry_t pointers), which live until the session ends:
// SimStateFree first, then SimToolListFree of both lists.
//
// The sampled stock solid pulls its heights from a Z-map through kernel
// callbacks: the sample source is process-wide, one sampled solid at a time,
// and is cleared when that Z-map is freed through SimStockZmapFree.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cutsim/MwKernel.h"
#include "trace/trace.h"

struct Box_t;
struct CutSim_t;
struct Gbuff_t;
struct Geom_t;
struct Mesh_t;
struct Mop_t;
struct SimMotion_t;
struct Stock_t;
struct Tool_t;
struct TTool_t;
class CKnifeTool;

// One per session (CutSim_t::mwState).
struct MwState_t {
  int32_t snapshotHeld;  // 1 while an in-memory environment snapshot is held
  MwPrimitive_t stockPrim;
  MwPrimitive_t toolPrim;     // current tool; owned by a tool-list entry
  MwPrimitive_t comparePrim;  // design solid for comparison, or null
  MwPrimitive_t holderPrim;   // current holder, or null; owned by a tool-list entry
  MwSessionPrim_t stockSessionPrim;
  MwSessionPrim_t toolSessionPrim;
  MwSessionPrim_t compareSessionPrim;
  MwSessionPrim_t holderSessionPrim;
  MwMaterial_t stockMaterial;
  MwMaterial_t toolMaterial;
  MwMaterial_t holderMaterial;
  Ring_t* toolColours;  // SimToolColour_t pointers, one per tool change
  MwMaterial_t compareMaterials[5];
  MwLathe_t lathe;  // turning sessions only
  MwMaterial_t latheMaterial;  // the lathe session's red material (session setting 0x5A0008)
  MwSession_t session;
  MwSnapshot_t snapshot;
  MwLineStyle_t lineStyle;
  MwLineStyle_t edgeLineStyle;  // the second edge line style, made by SimSetStockEdges when needed
  MwSolidStyle_t solidStyle;
};

// An entry of a tool list: the primitives built for a tool at its change
// stamp. From malloc, zeroed.
struct SimToolEntry_t {
  int32_t stamp;  // the owner's change stamp when built; MopNextId for an entry without owner
  MwPrimitive_t toolPrim;
  MwPrimitive_t holderPrim;  // null when none was built with it
  Tool_t* owner;             // borrowed; null for the set-ups' dummy and turning entries
};

// The colour of one tool change.
struct SimToolColour_t {
  Mop_t* owner;  // the operation of the tool change; borrowed
  float red, green, blue;  // 0.5 each at creation
  MwMaterial_t material;
  MwSessionPrim_t toolSessionPrim;
};

// The session property every new kernel session gets (switch 1).
constexpr int32_t kSimPropNewSession = 0x560003;
// Kinds of the kernel's triangle and rotated solids.
enum : int32_t { SIM_SOLID_STOCK = 1, SIM_SOLID_DESIGN = 3, SIM_SOLID_TOOL = 9 };
// The vertex flag of a tool outline from which a grid session widens the
// tool to its widest flagged radius (the top of the cutting part).
constexpr int32_t kSimOutlineWiden = 0x800;

// ---- State, kernel and tear-down ---------------------------------------------

// Zeroes every member but the three materials and creates toolColours.
// ERR_EMPTY for a null state; a ring failure is passed on.
ErrorKind SimStateInit(MwState_t* state);
// Stock, tool and holder material, the five comparison materials, the edge
// line style and the stock solid style. ERR_EMPTY for a null state;
// ERR_SIM_KERNEL when the kernel makes one of them not (those made stay in
// the state for SimStateFree).
ErrorKind SimCreateStyles(MwState_t* state);
// Starts the kernel and sets its start-up settings (second non-zero: two
// more). ERR_SIM_KERNEL when the start or a setting fails.
ErrorKind SimKernelStart(int32_t first, int32_t second);
// Ends the kernel (its result), then closes the two process-wide kernel
// files when set (the second after setting the file mask 0x10006 to 0).
int32_t SimKernelTerminate();
// The slot (0 or 1) of a process-wide kernel file that SimKernelTerminate
// closes; null for another index.
MwFile_t* SimKernelFileSlot(int32_t which);
// True when the kernel took the thread (withdrew it).
bool SimThreadRegister(int32_t kind, intptr_t a, intptr_t b, intptr_t c);
bool SimThreadUnregister(int32_t kind, intptr_t a, intptr_t b, intptr_t c);
// The session's tear-down of the state: styles, materials (the comparison
// ones too), tool colours, the stock primitive, the lathe, the kernel
// session (ended with its session primitives), the design primitive, then
// the record; the handle is nulled. Null handle or state: nothing.
void SimStateFree(MwState_t** state);
// Destroys each entry's tool and holder primitives (they must be out of
// every session: free the state first), frees the entries and the ring and
// nulls the handle.
void SimToolListFree(Ring_t** list);
// Removes the four session primitives, destroys the four primitives and the
// lathe, frees the record (styles, materials and session are left).
void SimStateRelease(MwState_t** state);
// Destroys and nulls three materials.
void SimMaterialsFree(MwMaterial_t materials[3]);
// Destroys each colour's material, frees the colours and the ring; nulls
// the handle.
void SimToolColourListFree(Ring_t** ring);
// The kernel session, or null for a null state.
MwSession_t SimStateSession(const MwState_t* state);

// ---- Stock and design solids ----------------------------------------------------

// The stock's solid into stockPrim: for the offset stock or mesh switch 0
// the Z-map of the stock (StockBuildZmap; *zmap receives it, the caller
// frees it with SimStockZmapFree once the solid is in a session), sampled;
// otherwise the triangle solid of the stock's own geometry (in the frame).
// ERR_EMPTY for a null stock or state; codes of the builds passed on.
ErrorKind SimStockSolid(const CvFrame_t* frame, int32_t meshSwitch, int32_t fixedResolution, int32_t quality,
                        double resolution, Geom_t* partGeometry, Stock_t* stock, Gbuff_t** zmap, MwState_t* state);
// A sampled solid over the Z-map's ranges into stockPrim, its heights pulled
// later through the three callbacks from the sample source; sets
// MW_SET_GRID_CELLS to the larger node count. ERR_EMPTY for a null stock,
// Z-map or state.
ErrorKind SimSampledStockSolid(const void* any, Stock_t* stock, Gbuff_t* zmap, MwState_t* state);
// The Z-map becomes the sample source. ERR_EMPTY when either is null.
ErrorKind SimSetSampleSource(Stock_t* stock, Gbuff_t* zmap);
// Frees a Z-map built for a stock solid and clears the sample source when it
// is that Z-map: a later fill fails instead of reading freed heights.
void SimStockZmapFree(Gbuff_t** zmap);
// The sampled solid's callbacks (cutsim/MwKernel.h). Fill supplies the
// whole grid from node (0, 0), `rows` rows of `columns` heights, row i
// column j the height of node (x index j, y index i); indices beyond the
// Z-map take its last node, heights below its floor (or not numbers) the
// floor. Non-zero without a source, for empty counts or when the buffer
// cannot be had.
int32_t SimSampleFill(MwPrimitive_t solid, int32_t firstColumn, int32_t firstRow, int32_t columns, double cellX,
                      double cellY, int32_t rows);
int32_t SimSampleBuffer(MwPrimitive_t solid, float** buffer, int32_t* second);
int32_t SimSampleRelease(MwPrimitive_t solid);
// The triangle solid of the merged meshes of the geometry (moved from world
// into the frame when one is given) into stockPrim for kind
// SIM_SOLID_STOCK, into comparePrim otherwise. ERR_EMPTY for a null state,
// geometry, or one without visible triangles.
ErrorKind SimMeshSolid(const CvFrame_t* frame, int32_t kind, const Geom_t* geometry, MwState_t* state);
// A triangle solid of the mesh's visible triangles in winding order, closed
// at the chord tolerance. ERR_EMPTY for a null mesh or out.
ErrorKind SimTriangleSolid(const Mesh_t* mesh, int32_t kind, MwPrimitive_t* out);
// A box solid of the stock's current box into stockPrim. ERR_EMPTY for a
// null stock or state, ERR_BAD_ARG for an unset box.
ErrorKind SimBoxStockSolid(const void* any, Stock_t* stock, MwState_t* state);
// Makes the solid consistent in a scratch session, closes it when open (or
// fixes its self-intersections when closed), removes noise and stores it:
// 1 when stored, else 0.
int32_t SimRepairSolid(MwPrimitive_t primitive);
// The solid of revolution of a planar turning profile (x along the axis, y
// the radius) about Z into comparePrim. ERR_EMPTY for a null trace or
// state; ERR_TOL_TOO_SMALL for a chord tolerance below kTolPoint;
// ERR_NOT_ORTHOGONAL for a profile that is not planar; -41 when the kernel
// makes no solid. Full circles of the profile are left out.
constexpr ErrorKind kSimErrRotatedSolid = -41;
ErrorKind SimRotatedSolid(const void* any, int32_t kind, const Trace_t* profile, MwState_t* state);
// The part's outline spun about the axis as a trace (x along the axis, y the
// radius). ERR_EMPTY for a null geometry or out, or one without meshes;
// ERR_FAILED when the kernel makes no solid or profile.
ErrorKind SimSpunProfileFromGeometry(const Vec3_t* axisPoint, const Vec3_t* axisDirection, const Geom_t* geometry,
                                     double tolerance, Trace_t** out);
// The first loop of a kernel profile appended to *out (a new trace when
// null): each point (a, b, c) becomes the vertex (b, a, c). ERR_EMPTY for a
// null profile or out; ERR_FAILED for a vertex without a position.
ErrorKind SimProfileToTrace(MwProfile_t profile, Trace_t** out);
// The stock's move by offset: an exact session translates the stock solid;
// a grid session is rebuilt with the stock solid built again from the stock
// record (which the caller has moved). Nothing without a session, state or
// stock primitive.
ErrorKind SimMoveStock(const void* any, Stock_t* stock, const Vec3_t* offset);

// ---- Tool and holder primitives ---------------------------------------------------

// Makes the tool's primitives current (toolPrim, holderPrim and their
// session primitives), reusing those of an entry of the tool list built at
// the tool's change stamp, and records what it built. ERR_EMPTY for a null
// session, tool or state; ERR_SIM_KERNEL for a tool the kernel cannot build
// (turning tools, specific tools other than knives); ERR_NO_MEMORY.
ErrorKind SimToolSolid(CutSim_t* session, Tool_t* tool, MwState_t* state);
// A tool of revolution from an (x, z) outline walked from its last vertex up
// to the vertex at the overall length; in a grid session (type 2) never
// narrower above the first flagged vertex than the widest flagged one. Null
// when it cannot be built.
MwPrimitive_t SimProfileToolPrim(int32_t sessionType, const Trace_t* outline, double overallLength);
// Holders: the shank of diameter A from B up to C, then the holder of
// diameter hd from C up by L; or the holder alone. Null for sizes below
// kTolZero (or not numbers).
MwPrimitive_t SimShankHolderPrim(double holderDiameter, double overallLength, double holderLength,
                                 double shankDiameter, double shankStart);
MwPrimitive_t SimHolderPrim(double holderDiameter, double overallLength, double holderLength);
// The knife's blade as a polygon tool: the triangle solid of its mesh,
// repaired. Null for a null knife or values the kernel cannot build.
MwPrimitive_t SimKnifeToolPrim(const CKnifeTool* knife);
// The blade's mesh "Stock Mesh": fourteen triangles from the tip O up the
// two bevels (widths w = bevel height x tan(bevel angle)) to the blade
// length, the blade (w1 + w2) / 10 thick at the bevels' top, x shifted
// back by the knife's offset. ERR_EMPTY for a null knife or out.
constexpr int32_t kSimKnifeTriangles = 14;
ErrorKind SimKnifeMesh(const CKnifeTool* knife, Mesh_t** out);
// The insert outline (arcs as chords) shifted by the nose centre, extruded
// over the insert's thickness about its plane.
MwPrimitive_t SimTurningToolPrim(const void* any, const TTool_t* tool, const Trace_t* insertProfile);
// The holder outline for the side code, shifted likewise, over the depth
// range the insert orientation gives.
MwPrimitive_t SimTurningHolderPrim(int32_t side, const TTool_t* tool, const Trace_t* insertProfile);
// The turning tool and holder of an operation into the session and the tool
// list (an entry without owner), made current. ERR_EMPTY for a missing
// argument or a tool that is no turning tool; ERR_SIM_KERNEL outside an exact
// session or when no tool primitive is made; ERR_NO_MEMORY.
ErrorKind SimTurningToolEntry(CutSim_t* session, const Mop_t* operation, Tool_t* tool, MwState_t* state);
// Appends an entry for the two primitives to the tool list (created on first
// use); the entry keeps them until the session ends. ERR_EMPTY for a null
// list handle; ERR_NO_MEMORY.
ErrorKind SimToolEntryAdd(Ring_t** list, int32_t stamp, MwPrimitive_t toolPrim, MwPrimitive_t holderPrim,
                          Tool_t* owner);

// ---- Session set-up and rebuilds ----------------------------------------------------

// Session settings and their values.
constexpr int32_t kSimPropExactSession = 0x580034;  // switch 1 on every exact session
constexpr int32_t kSimSetCutLimit = 0x570001;       // 5000 on a multi-axis milling set-up
constexpr int32_t kSimSetLatheA = 0x5A000B;         // 36 on a lathe set-up
constexpr int32_t kSimSetLatheB = 0x5A0002;         // the largest double on a lathe set-up
constexpr int32_t kSimPropLatheMaterial = 0x5A0008;
constexpr int32_t kSimSetRebuildKeep = 0x560006;    // switch 1 on rebuilds
constexpr int32_t kSimSetRebuildB = 0x560004;       // switch 0 on rebuilds
constexpr int32_t kSimSetRebuildC = 0x560005;       // switch 0 on the switch to an exact session
// The extraction tolerance of a rebuild on request of the session.
constexpr double kSimResetExtractTolerance = 0.01;
constexpr int32_t kSimExtractLevel = 3;

// The value of MW_SET_QUALITY for a quality: trunc(15 - (10 - quality) x 0.5).
int32_t SimQualitySetting(int32_t quality);

// The milling set-up of a new session (session->axisMode 0: a grid session
// over the Z-map of the stock; 1 or 2: an exact session over the stock's
// mesh, or for an offset stock a grid session switched to an exact one):
// the state with a dummy tool and holder current, attached as
// session->mwState with builtAxisMode = axisMode. An offset stock's Z-map
// becomes session->zmap. ERR_EMPTY for a null stock or session; ERR_BAD_ARG
// for a session that holds a state already; ERR_NO_MEMORY; ERR_SIM_KERNEL
// for a kernel failure; codes of the solid builds passed on. A failed set-up
// attaches nothing and leaves nothing behind.
ErrorKind SimMillSetup(const CvFrame_t* frame, int32_t metric, int32_t fixedResolution, int32_t quality,
                       double resolution, double extractTolerance, Geom_t* partGeometry, Stock_t* stock,
                       CutSim_t* session);
// The turning set-up: an exact session with a lathe over the stock (a mesh
// solid unless the stock is an offset stock) and a dummy turning tool and
// holder current. As SimMillSetup; ERR_SIM_KERNEL for axisMode 0.
ErrorKind SimLatheSetup(const CvFrame_t* frame, int32_t metric, int32_t fixedResolution, int32_t quality,
                        double resolution, Geom_t* partGeometry, Stock_t* stock, CutSim_t* session);
// Rebuilds the kernel session of the session's state around a copy of the
// cut stock (and of the design solid): exact (type 1) with the switch set,
// else grid (type 2). The tool stays current; the holder is not placed (and
// not current) until the next tool change; the lathe and any snapshot end
// with the old session. ERR_EMPTY for a null session or state;
// ERR_SIM_KERNEL for a kernel failure.
ErrorKind SimResetSession(int32_t exact, CutSim_t* session);
// The same as an exact rebuild at the extraction tolerance.
ErrorKind SimSwitchToExactSession(MwState_t* state, double extractTolerance);

// ---- Tool changes, moves and clashes ------------------------------------------------

// The clash code of a session primitive (MW_PROP_INTERACTION) that marks a
// reportable clash.
constexpr int32_t kSimClashReportable = 5;
// The MopType of the turning pass cut with a spindle angle.
constexpr int32_t kSimTurnSpindlePass = 408;

// The milling tool change: the operation's tool made current at the pose
// before the step (a 3-axis session meeting a 4- or 5-axis operation is
// first rebuilt as an exact one). 0 without action for a motion state
// without operation, tool, session, document or state; codes of the tool
// build; ERR_SIM_KERNEL for a kernel failure; ERR_NO_MEMORY.
ErrorKind SimMillToolChange(int32_t quality, double tolerance, SimMotion_t* motion);
// The turning tool change (lathe sessions only: builtAxisMode 2): a turning
// operation's insert and holder, or a milling or hole-making operation's
// tool, selected on the started lathe with its axes by kind and side. As
// SimMillToolChange; ERR_BAD_ARG for a turning operation without turning
// block; ERR_SIM_KERNEL outside an exact session or for a turning tool
// without an insert the kernel can build.
ErrorKind SimLatheToolChange(const void* any, SimMotion_t* motion);
// The milling move from the previous to the current pose (3, 4 or 5 axes by
// axisMode), then the clash check. 0, or 0 without action as above;
// ERR_SIM_KERNEL, without clash check, when the kernel fails the cut.
ErrorKind SimCutMove(SimMotion_t* motion);
// The turning move: MopType 408 normal moves turn the spindle by the
// travel over the advance per revolution, others cut smoothly; then the
// clash check. As SimCutMove; ERR_BAD_ARG for a turning operation without
// turning block, or a MopType 408 move whose operation has no feeds block
// or no finite positive advance per revolution.
ErrorKind SimLatheMove(SimMotion_t* motion);
// Marks the current CL record as clashing and renews the document's id when
// a clash since the last check involves a non-cutting body. Nothing for a
// missing argument or a failed clash query.
void SimClashCheck(SimMotion_t* motion, MwState_t* state);

// The colour record of a tool change: no owner and no session primitive,
// 0.5 each, a material made with the two creation values. ERR_EMPTY for a
// null record; ERR_SIM_KERNEL when the material is not made.
ErrorKind SimToolColourInit(SimToolColour_t* colour, int32_t first, int32_t second);
// Destroys its material (the record stays with the caller).
void SimToolColourFree(SimToolColour_t* colour);
MwSessionPrim_t SimToolColourPrim(const SimToolColour_t* colour);
void SimToolColourSetPrim(SimToolColour_t* colour, MwSessionPrim_t prim);
Mop_t* SimToolColourOwner(const SimToolColour_t* colour);
void SimToolColourSetOwner(SimToolColour_t* colour, Mop_t* owner);
void SimToolColourSetRgb(SimToolColour_t* colour, float red, float green, float blue);

// ---- Results and comparison ---------------------------------------------------------

// The cut stock as binary STL at the extraction tolerance (a grid session
// takes it as its extraction setting, level 3), written beside the path and
// renamed over it: a failed export leaves what the path held. ERR_EMPTY
// without session or state; ERR_BAD_ARG for a null or empty path;
// ERR_SIM_KERNEL when the stock cannot be extracted or written.
ErrorKind SimSaveStl(double tolerance, CutSim_t* session, const char16_t* path);
// The cut stock's box (the kernel's xmin, xmax, ymin, ymax, zmin, zmax as
// min and max corners). ERR_EMPTY without session or state; ERR_SIM_KERNEL.
ErrorKind SimStockBox(const CutSim_t* session, Box_t* out);
// The grid session's stock as a height grid: the box's XY range, the
// kernel's cell counts at the mean cell size, kernel-flagged cells with
// visit bit 0x40 alone; baseHeight f1 = zmin - 1e-5, floorValue f2 = zmin -
// 0.001; in every column from each end, then in every row from each end, the
// first cell above f1 lowered to f1. An exact session gives 0 and *out null.
// ERR_EMPTY without stock, session or state; ERR_NO_MEMORY; ERR_SIM_KERNEL.
ErrorKind SimGridToGbuff(Stock_t* stock, Gbuff_t** out);
constexpr double kSimGridFloor1 = 1e-5;
constexpr double kSimGridFloor2 = 0.001;
constexpr int32_t kSimGridKernelMark = 0x40;
// A grid session's stock drawn once through the drawing table's height-grid
// entry (simulation/MachineToolDraw.h); an exact session, or no table,
// draws nothing. ERR_EMPTY without stock, session or state.
ErrorKind SimDrawStock(Stock_t* stock);
// 0 when the stock's session has a state, else ERR_EMPTY (untraced).
ErrorKind SimStockReady(const Stock_t* stock);
// Removes the loose parts of the cut stock: parts keeping an uncut face
// square to the direction's normal plane (|n . d| < 1e-14) are marked;
// marked parts go unless all are marked, then all but the largest go.
// ERR_BAD_ARG without state, stock primitive or session, or for a direction
// that is not finite; ERR_FAILED when the split fails.
ErrorKind SimSplitVolume(CutSim_t* session, const Vec3_t* direction);
constexpr double kSimSplitSquare = 1e-14;
// The section of the cut stock by the plane through `point` square to
// `normal`: one closed trace per loop, appended to *out (emptied first).
// Nothing without a state. ERR_BAD_ARG for a missing, zero or non-finite
// vector; ERR_SIM_KERNEL (the list built so far freed); ERR_NO_MEMORY.
ErrorKind SimSliceStock(const Vec3_t* point, const Vec3_t* normal, CutSim_t* session, TraceListNode_t** out);
// The stock compared with the design solid (built once from the turning
// profile, or from the part geometry in the frame): comparison bands -t,
// -t/3, t/3, t of the tolerance t on the stock. ERR_EMPTY for a missing
// stock, profile or geometry, session or state; ERR_BAD_ARG for a tolerance
// that is not finite and above 0; ERR_SIM_KERNEL; the solid builds' codes.
ErrorKind SimCompareToProfile(const void* any, double tolerance, const Trace_t* profile, Stock_t* stock);
ErrorKind SimCompareToGeometry(const CvFrame_t* frame, double tolerance, const Geom_t* geometry, Stock_t* stock);
// The band limits of the last comparison (process-wide).
const double* SimComparisonLimits();
constexpr int32_t kSimSetCompareProfile = 0x590018;
constexpr int32_t kSimSetCompareGeometry = 0x590019;
// Removes and destroys the design solid. Nothing without a state.
void SimClearComparison(CutSim_t* session);
void SimClearComparisonSolid(CutSim_t* session);

// ---- Appearance ---------------------------------------------------------------------------

// Colours are three floats 0..1 (null: not given); the material record is a
// kernel handle stored as material property 6 (null: none).
// Stock, tool colours, tool and holder materials, and the stock's solid
// style integer. ERR_EMPTY without session or state; ERR_BAD_ARG without a
// record and a stock or tool colour, or for a colour outside 0..1 (nothing
// changed); ERR_FAILED when the style cannot be read or set.
ErrorKind SimApplyColours(CutSim_t* session, int32_t style, const float* holder, const float* stock,
                          const float* tool, MwHandle_t record);
ErrorKind SimSetColours(const void* any, int32_t style, const float* stock, const float* tool, const float* holder,
                        CutSim_t* session);
ErrorKind SimSetMaterialRecord(MwHandle_t record, int32_t style, const float* holder, CutSim_t* session);
// The stock's edge lines (two line styles and their switches) and the real
// value. ERR_FAILED on any failure; ERR_EMPTY for a null state.
ErrorKind SimSetStockEdges(MwState_t* state, int32_t switch1, int32_t switch2, const float* colour1,
                           const float* colour2, double value);
// The line style at the solid style's property (a new one, the caller's to
// destroy, when it holds none): colour, switch, enumeration, integer.
ErrorKind SimSetLineStyle(MwSolidStyle_t style, int32_t property, const float* colour, int32_t on,
                          int32_t enumeration, int32_t integer);
// The stock's visual property 15 = 100 - trunc(level x 6.25) for a level
// 0..16. ERR_EMPTY without state or stock; ERR_BAD_ARG for another level;
// ERR_SIM_KERNEL.
ErrorKind SimSetTransparency(int32_t level, MwState_t* state);
constexpr int32_t kSimTransparencyLevels = 16;
int32_t SimTransparencyValue(int32_t level);
// The colour of comparison band 0..4. ERR_EMPTY without state; ERR_BAD_ARG
// for another band or a colour outside 0..1; ERR_SIM_KERNEL.
ErrorKind SimSetComparisonColour(int32_t band, float red, float green, float blue, CutSim_t* session);
// The display mode (1, 2, 3; anything else 0) globally and on the session
// when it has a state. ERR_SIM_KERNEL.
ErrorKind SimSetDisplayMode(int32_t mode, CutSim_t* session);
// The colour record's material: its own colour and no record, or the
// record. Null for a null colour record.
MwMaterial_t SimToolColourApply(SimToolColour_t* colour);
MwMaterial_t SimToolColourApplyRecord(SimToolColour_t* colour, MwHandle_t record);
// The operation's display colour (its visual settings) packed as red +
// 256 green + 65536 blue; 0 for no operation or no colour.
int32_t SimOperationColour(const Mop_t* const* operation);
// The operation's MopType, 0 for none.
int32_t SimOperationType(const Mop_t* const* operation);

// ---- Persistence ---------------------------------------------------------------------------

// The kernel environment of the session's stock into the archive stream
// (through the archive stream wrappers) / read from it (the block is read
// whole and checked before the stock takes it). ERR_EMPTY without state;
// ERR_WRITE, ERR_READ; ERR_SIM_KERNEL when the kernel refuses the block.
ErrorKind SimSaveToArchive(CutSim_t* session, FILE* stream);
ErrorKind SimRestoreFromArchive(CutSim_t* session, FILE* stream);
// The same for an environment block held in memory.
ErrorKind SimEnvironmentToBytes(CutSim_t* session, uint8_t** bytes, uint64_t* count);
ErrorKind SimEnvironmentFromBytes(CutSim_t* session, const uint8_t* bytes, uint64_t count);
// An in-memory snapshot of the stock, and its restore when one is held.
ErrorKind SimSaveSnapshot(MwState_t* state);
ErrorKind SimRestoreSnapshot(MwState_t* state);
// The stock's state file: written beside the path and renamed over it (a
// failed save leaves the file the path held); read whole and checked before
// the stock takes it (a failed restore leaves the session as it was).
// ERR_EMPTY without stock, session or state; ERR_BAD_ARG for a null or empty
// path; ERR_WRITE when the file cannot be made; ERR_NO_VARIABLE for a file
// that is missing; ERR_SIM_KERNEL when the kernel fails or refuses it.
ErrorKind SimSaveState(const char16_t* path, Stock_t* stock);
ErrorKind SimRestoreState(const char16_t* path, Stock_t* stock);

// ---- Host hooks -----------------------------------------------------------------------------

// The kernel event of a clash between two primitives.
constexpr int32_t kSimClashEvent = 451;
// Event 451 records the pair (seen = 1); other events nothing.
void SimClashEvent(int32_t event, MwPrimitive_t first, MwPrimitive_t second);
void SimClashPairReset();
int32_t SimClashPairSeen();
// 1 when p is one of the pair, else 2 when q is, else 0.
int32_t SimClashPairMatch(MwPrimitive_t p, MwPrimitive_t q);
int32_t SimKernelValue();
void SimSetKernelValue(int32_t value);
