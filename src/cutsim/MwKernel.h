// The simulation-kernel interface: the Li* and Mw* calls of the MachineWorks
// back end, served by this library's own engine (CsStock, CsTool, CsCut,
// CsLathe, CsClash, CsParts, CsSlice, CsGrid, CsExtract, CsEnvironment). It
// keeps handles, settings and session bookkeeping and turns each call into
// engine work; callers outside the back end use the engine directly.
//
// Handles. Every object is reached through an opaque handle that encodes a
// slot of one table and the slot's generation; each slot holds a kind tag. A
// null, freed, foreign or wrong-kind handle is refused (the failure result,
// never a dereference) and a freed slot's next tenant gets a new generation,
// so an old handle never reaches it. MwKernelLiveHandles counts the live
// handles of a kind (a tear-down can show it leaves none).
//
// Results. Setters and cuts return kMwFailed (the bit of value 2) on
// failure; queries, file calls, LiRvToolAttachHolder, LiComparisonDestroy and
// the thread calls return 0 on success and kMwFailed otherwise; creation
// calls return the new handle or null. Nothing throws across the interface:
// an engine failure, exception or exhausted memory is the call's failure and
// leaves the state as it was. One mutex guards every call, so a second
// thread waits instead of corrupting the tables.
//
// Settings and properties pass as MwValue_t; a value whose tag does not
// match what a setting takes fails. Every id is stored and reads back; the
// ids with an effect: 0x590013 cells along the longer side of a grid
// session's stock, 0x570002 quality (an exact session's stock: 50 x quality
// cells), 0x58000B tolerance (the stock's clash tolerance, the floor of a
// facet tolerance), 0x59000C extraction tolerance (mesh adaptivity of
// extraction and STL), 0x56000B read per session primitive (5 for a
// non-cutting one, else 0).
//
// Sessions: type 2 grid (LiRv* cuts and grid reads), 1 exact (LiVi* cuts,
// the lathe, parts, slices), 7 scratch (LiSO* repair). A call of another
// family fails. A primitive is the uncut master; adding it to a session
// makes a session primitive that holds the session's own working copy of a
// solid, voxelised by the session's rule; solids of kind 1 (stock) are cut,
// those of kind 3 (design) and 9 (tool solids) never are.
//
// Points, directions and boxes are arrays of doubles (x, y, z); boxes in the
// kernel's order xmin, xmax, ymin, ymax, zmin, zmax. Profiles are 2D: (r, z)
// for tools, holders and rotated solids (r from the axis, z along it), (a, r)
// in the insert's plane for turning tools. A tool's frame is (u, w): w its
// axis (an insert's radial direction), u the direction its x (an insert's
// axial) runs along.
#pragma once

#include <cstddef>
#include <cstdint>

struct MwObject_t;
using MwHandle_t = MwObject_t*;
using MwSession_t = MwObject_t*;
using MwPrimitive_t = MwObject_t*;
using MwSessionPrim_t = MwObject_t*;
using MwProfile_t = MwObject_t*;
using MwMaterial_t = MwObject_t*;
using MwSolidStyle_t = MwObject_t*;
using MwLineStyle_t = MwObject_t*;
using MwComparison_t = MwObject_t*;
using MwClashList_t = MwObject_t*;
using MwClash_t = MwObject_t*;
using MwLathe_t = MwObject_t*;
using MwFile_t = MwObject_t*;
using MwSnapshot_t = MwObject_t*;
using MwPrimRefList_t = MwObject_t*;
using MwBody_t = MwObject_t*;
using MwFace_t = MwObject_t*;
using MwLoop_t = MwObject_t*;
using MwEdge_t = MwObject_t*;
using MwVertex_t = MwObject_t*;

enum MwKind : int32_t {
  MW_KIND_SESSION = 1,
  MW_KIND_PRIMITIVE,
  MW_KIND_SESSION_PRIM,
  MW_KIND_PROFILE,
  MW_KIND_MATERIAL,
  MW_KIND_SOLID_STYLE,
  MW_KIND_LINE_STYLE,
  MW_KIND_COMPARISON,
  MW_KIND_CLASH_LIST,
  MW_KIND_CLASH,
  MW_KIND_LATHE,
  MW_KIND_FILE,
  MW_KIND_SNAPSHOT,
  MW_KIND_PRIM_REF_LIST,
  MW_KIND_BODY,
  MW_KIND_FACE,
  MW_KIND_LOOP,
  MW_KIND_EDGE,
  MW_KIND_VERTEX,
  MW_KIND_COUNT
};

constexpr int32_t kMwFailed = 2;
inline bool MwFailed(int32_t rc) { return (rc & kMwFailed) != 0; }

enum : int32_t {
  MW_TAG_INT = 2,
  MW_TAG_REAL = 4,
  MW_TAG_ENUM = 5,
  MW_TAG_SWITCH = 6,
  MW_TAG_COLOUR = 7,
  MW_TAG_HANDLE = 11,
  MW_TAG_MASK = 39
};

struct MwValue_t {
  int32_t tag = 0;
  int32_t i = 0;              // int, enumeration, switch, mask
  double r = 0;               // real
  float colour[3] = {0, 0, 0};  // 0..1
  MwHandle_t handle = nullptr;
};
MwValue_t MwValueInt(int32_t v);
MwValue_t MwValueReal(double v);
MwValue_t MwValueEnum(int32_t v);
MwValue_t MwValueSwitch(int32_t v);
MwValue_t MwValueColour(float r, float g, float b);
MwValue_t MwValueHandle(MwHandle_t h);
MwValue_t MwValueMask(int32_t v);

// Setting ids (group x 65536 + index) the engine acts on.
enum : int32_t {
  MW_SET_GRID_CELLS = 0x590013,
  MW_SET_QUALITY = 0x570002,
  MW_SET_TOLERANCE = 0x58000B,
  MW_SET_EXTRACT_TOLERANCE = 0x59000C,
  MW_SET_EXTRACT_LEVEL = 0x59000D,
  MW_SET_DISPLAY_MODE = 0x5A000A,
  MW_PROP_BOX = 0x560002,
  MW_PROP_INTERACTION = 0x56000B,
  MW_PROP_CLOSED = 0x10001,
  MW_CALLBACK_FILL = 0x590001,
  MW_CALLBACK_BUFFER = 0x590006,
  MW_CALLBACK_RELEASE = 0x590002
};
// Session primitive interaction types.
enum : int32_t { MW_INTERACT_CUT = 1, MW_INTERACT_NONCUTTING = 4 };
// Session types.
enum : int32_t { MW_SESSION_EXACT = 1, MW_SESSION_GRID = 2, MW_SESSION_SCRATCH = 7 };

// Test hooks: the live handles of a kind (MW_KIND_COUNT: of every kind), and
// the registered threads.
int32_t MwKernelLiveHandles(int32_t kind);
int32_t MwKernelThreadCount();

// --- Kernel, threads, memory, callbacks, settings --------------------------
// Starts the kernel (the two start arguments are kept); a second start
// without a terminate fails. Terminate frees every object still live and
// clears the settings.
int32_t MwSystemStart(int32_t first, int32_t second);
int32_t MwSystemTerminate();
int32_t MwThreadRegister(int32_t kind, intptr_t a, intptr_t b, intptr_t c);
int32_t MwThreadUnregister(int32_t kind, intptr_t a, intptr_t b, intptr_t c);
// Blocks the kernel knows, so that a buffer handed back is checked for size.
void* MwAllocate(size_t bytes);
int32_t MwDeallocate(void* block);

// The sampled solid's callbacks. Fill is asked for `columns` x `rows`
// heights from cell (firstColumn, firstRow) of cell size (cellX, cellY); the
// buffer callback then hands over a MwAllocate block holding them row by row
// (row i, column j at i * columns + j; y rows, x columns); release follows.
// A non-zero result is a failure.
using MwSampleFill_t = int32_t (*)(MwPrimitive_t solid, int32_t firstColumn, int32_t firstRow, int32_t columns,
                                   double cellX, double cellY, int32_t rows);
using MwSampleBuffer_t = int32_t (*)(MwPrimitive_t solid, float** buffer, int32_t* second);
using MwSampleRelease_t = int32_t (*)(MwPrimitive_t solid);
// Each overload takes its own id only.
int32_t MwCallBackSet(int32_t id, MwSampleFill_t fill);
int32_t MwCallBackSet(int32_t id, MwSampleBuffer_t buffer);
int32_t MwCallBackSet(int32_t id, MwSampleRelease_t release);

int32_t MwControlSet(int32_t id, const MwValue_t* value);
int32_t MwControlGet(int32_t id, MwValue_t* out);

// --- Sessions --------------------------------------------------------------
MwSession_t LiSessionCreate(int32_t type);
// Frees the session, its session primitives, snapshots and lathes; the
// primitives stay.
int32_t LiSessionDestroy(MwSession_t session);
// Ends the session as LiSessionDestroy does.
int32_t LiSessionSleep(MwSession_t session, int32_t a, int32_t b);
int32_t LiSessionGetType(MwSession_t session, int32_t* type);
int32_t LiSessionSetProperty(MwSession_t session, int32_t id, const MwValue_t* value);
int32_t LiSessionGetProperty(MwSession_t session, int32_t id, MwValue_t* out);
// Places the primitive (a solid is pulled and voxelised now); null on
// failure or when it is already in the session.
MwSessionPrim_t LiSessionAddPrim(MwSession_t session, MwPrimitive_t primitive);
// A part of a split solid is removed from its stock's material.
int32_t LiSessionRemovePrim(MwSession_t session, MwSessionPrim_t sessionPrim);
// The primitives of the session, in the order added.
MwPrimRefList_t LiSessionGetPrims(MwSession_t session);
int32_t MwPrimitiveReferenceCount(MwPrimRefList_t list, int32_t* count);
int32_t MwPrimitiveReferenceGet(MwPrimRefList_t list, int32_t index, MwPrimitive_t* out);
int32_t MwPrimitiveReferenceDestroy(MwPrimRefList_t list);
MwSessionPrim_t LiPrimitiveGetSessionPrim(MwPrimitive_t primitive, MwSession_t session);
int32_t LiSessionPrimSetInteractType(MwSessionPrim_t sessionPrim, int32_t a, int32_t type);
int32_t LiSessionPrimGetProperty(MwSessionPrim_t sessionPrim, int32_t id, MwValue_t* out);
// MW_PROP_BOX: the material's box in kernel order.
int32_t LiSessionPrimGetProperty(MwSessionPrim_t sessionPrim, int32_t id, double box[6]);
int32_t LiSessionPrimSetProperty(MwSessionPrim_t sessionPrim, int32_t id, const MwValue_t* value);
int32_t LiSessionPrimSetVisualProperty(MwSessionPrim_t sessionPrim, int32_t id, const MwValue_t* value);
int32_t LiSessionPrimGetVisualProperty(MwSessionPrim_t sessionPrim, int32_t id, MwValue_t* out);

// --- Solids ----------------------------------------------------------------
// box: xmin, xmax, ymin, ymax, zmin, zmax. The heights are pulled through the
// callbacks the first time the geometry is needed, on a grid of
// MW_SET_GRID_CELLS cells along the longer side (nodes spanning the box).
MwPrimitive_t LiPrimitiveCreateSampledSolid(const float box[6], int32_t a, int32_t b);
// kind: 1 stock, 3 design, 9 tool solid.
MwPrimitive_t LiPrimitiveCreateTriangleSolid(int32_t kind);
int32_t LiTriangleSolidAddFace(MwPrimitive_t solid, const double corners[9]);
int32_t LiTriangleSolidEnd(MwPrimitive_t solid, double tolerance, int32_t flag);
MwPrimitive_t LiPrimitiveCreateBoxSolid(const double box[6], int32_t kind);
MwProfile_t LiProfileCreate(double a, double b);
int32_t LiProfileAddLine(MwProfile_t profile, double a, double b);
// An arc about the centre by sweep degrees (counter-clockwise positive).
int32_t LiProfileAddArc(MwProfile_t profile, const double centre[2], double sweep, int32_t flag);
int32_t LiProfileDestroy(MwProfile_t profile);
// The (r, z) profile revolved about the line through origin along axis.
MwPrimitive_t LiPrimitiveCreateRotatedSolid(MwProfile_t profile, const double origin[3], const double axis[3],
                                            double tolerance, int32_t kind);
// The solid's outline spun about the axis: one loop of points (r, z, 0), r
// the largest distance from the axis at each station z along it, closed
// along the axis; walked with the LiBr loop, edge and vertex calls.
MwProfile_t LiPrimitiveCreateSpunProfile(MwPrimitive_t solid, const double axisDirection[3],
                                         const double axisPoint[3], double tolerance);
MwLoop_t LiBrProfileGetFirstLoop(MwProfile_t profile);
// A new primitive holding a copy of the session primitive's current solid.
MwPrimitive_t LiPrimitiveSolidExtract(MwSessionPrim_t sessionPrim);
// 1 when every edge of a triangle solid has two faces (any other solid: 1;
// a sampled solid pulls its heights for it).
int32_t LiPrimitiveGetSolidClosure(MwPrimitive_t primitive, int32_t* closed);
// Fails while the primitive is placed in a session.
int32_t MwPrimitiveDestroy(MwPrimitive_t primitive);
int32_t LiViSolidTranslate(MwSessionPrim_t sessionPrim, const double offset[3]);

// --- Repair in a scratch session ---------------------------------------------
int32_t LiSOSolidMakeConsistent(MwSessionPrim_t solid);
int32_t LiSOEntityGetProperty(MwSessionPrim_t solid, int32_t id, MwValue_t* out);
int32_t LiSOSolidGetSelfIntersections(MwSessionPrim_t solid, int32_t* count);
int32_t LiSOSolidFixSelfIntersections(MwSessionPrim_t solid);
int32_t LiSOSolidClose(MwSessionPrim_t solid, int32_t flag);
int32_t LiSOSolidRemoveNoise(MwSessionPrim_t solid);
// The repaired voxel solid becomes the primitive's solid.
int32_t LiSOSolidStore(MwSessionPrim_t solid);

// --- Tools ---------------------------------------------------------------------
MwPrimitive_t LiPrimitiveCreateFlatEndTool(double length, double radius);
MwPrimitive_t LiPrimitiveCreateBallEndTool(double length, double radius);
MwPrimitive_t LiPrimitiveCreateBullNoseTool(double length, double radius, double cornerRadius);
// An (r, z) outline from the axis at the bottom to the axis at the top; the
// axis closes it.
MwPrimitive_t LiPrimitiveCreateTool(MwProfile_t profile, int32_t a, int32_t b, int32_t c);
MwPrimitive_t LiPrimitiveCreateToolHolder(MwProfile_t profile, int32_t a, int32_t b, int32_t c);
MwPrimitive_t LiPrimitiveCreatePolygonTool(MwPrimitive_t triangleSolid, int32_t a, int32_t b, int32_t c);
// The insert polygon (a, r) extruded over [low, high].
MwPrimitive_t LiPrimitiveCreateTurningTool(MwProfile_t profile, int32_t a, double low, double high, int32_t b,
                                           int32_t c, int32_t d);
MwPrimitive_t LiPrimitiveCreateTurningHolder(MwProfile_t profile, int32_t a, double low, double high, int32_t b,
                                             int32_t c, int32_t d);

// --- Grid cuts (type 2) -------------------------------------------------------
struct MwGridDefinition_t {
  double x0, y0;   // the first sample
  double cx, cy;   // the cell sizes
  int32_t nx, ny;  // columns, samples per column
};
int32_t LiRvToolSelect(MwSessionPrim_t tool, int32_t flag);
int32_t LiRvToolAttachHolder(MwSessionPrim_t tool, MwSessionPrim_t holder, int32_t a, int32_t b);
int32_t LiRvToolSetPosition(MwSessionPrim_t tool, const double point[3]);
int32_t LiRvToolDoLinearCut(MwSessionPrim_t tool, const double point[3]);
// range: xmin, xmax, ymin, ymax of the stock box; the grid lies over the
// material's box with MW_SET_GRID_CELLS cells along the longer side.
int32_t LiRvGridGetDefinition(MwSessionPrim_t stock, const double range[4], MwGridDefinition_t* out);
// One column: the one whose centre lies in xRange. heights and flags are
// MwAllocate blocks of at least ny floats and ny bytes.
int32_t LiRvGridQuery(MwSessionPrim_t stock, const double xRange[2], int32_t a, float* heights, int32_t b,
                      uint8_t* flags);

// --- Exact cuts (type 1) --------------------------------------------------------
int32_t LiViSolidSetVisualTolerance(MwSessionPrim_t sessionPrim, double tolerance);
int32_t LiViSolidSetFacetTolerance(MwSessionPrim_t sessionPrim, double tolerance);
int32_t LiViSolidGetFacetTolerance(MwSessionPrim_t sessionPrim, double* tolerance);
int32_t LiViToolSelect(MwSessionPrim_t tool, int32_t flag);
int32_t LiViToolAttachHolder(MwSessionPrim_t tool, MwSessionPrim_t holder, int32_t a, int32_t b);
int32_t LiViToolSetPosition(MwSessionPrim_t tool, const double point[3]);
int32_t LiViToolGetPosition(MwSessionPrim_t tool, double point[3]);
int32_t LiViToolSetAxis(MwSessionPrim_t tool, const double axis[3]);
int32_t LiViSolidGetAxes(MwSessionPrim_t tool, double u[3], double w[3]);
int32_t LiViSolidSetAxes(MwSessionPrim_t tool, const double u[3], const double w[3]);
// Turns the tool (position and frame) about the line by degrees.
int32_t LiViSolidRotate(MwSessionPrim_t tool, const double point[3], const double direction[3], double degrees);
int32_t LiViToolDoLinearCut(MwSessionPrim_t tool, const double point[3]);
int32_t LiViToolDo5AxisLinearCut(MwSessionPrim_t tool, const double point[3], const double axis[3]);

// --- Lathe (exact sessions) -------------------------------------------------------
MwLathe_t LiViLatheCreate(MwSession_t session);
int32_t LiViLatheDestroy(MwLathe_t lathe);
int32_t LiViLatheAddSolid(MwLathe_t lathe, MwSessionPrim_t solid);
int32_t LiViLatheSetAxes(MwLathe_t lathe, const double origin[3], const double axial[3], const double radial[3]);
int32_t LiViLatheStart(MwLathe_t lathe);
int32_t LiViLatheStop(MwLathe_t lathe);
int32_t LiViLatheGetStarted(MwLathe_t lathe, int32_t* started);
int32_t LiViLatheSetOrientation(MwLathe_t lathe, int32_t orientation);
int32_t LiViTurningToolSelect(MwSessionPrim_t tool, MwLathe_t lathe, int32_t a, int32_t b);
// Cuts need a started lathe.
int32_t LiViTurningToolDoLinearCut(MwSessionPrim_t tool, const double point[3], double spindleDegrees);
int32_t LiViTurningToolDoSmoothLinearCut(MwSessionPrim_t tool, const double point[3]);

// --- Clashes --------------------------------------------------------------------
// The clashes since the last call (possibly none).
MwClashList_t LiClashListGet(MwSession_t session);
MwClash_t LiClashListGetFirstClash(MwClashList_t list);
MwClash_t LiClashGetNextClash(MwClash_t clash);
// id 1: the body's session primitive; 2: the stock's (MW_TAG_HANDLE).
int32_t LiClashGetProperty(MwClash_t clash, int32_t id, MwValue_t* out);
int32_t LiClashListDestroy(MwClashList_t list, int32_t flag);

// --- Results ---------------------------------------------------------------------
// mode 1 read, 2 write; path UTF-8 of any length.
MwFile_t MwFileOpen(const char* path, int32_t mode);
int32_t MwFileClose(MwFile_t file);
// Binary STL of the solid (its surface at the extraction tolerance), the
// name in the header.
int32_t LiMWUSolidSaveToSTLFile(MwFile_t file, int32_t a, MwPrimitive_t solid, const char* name);
int32_t LiViSolidGetNumParts(MwSessionPrim_t stock, int32_t* count);
// Part session primitives into parts (capacity entries; count the parts).
int32_t LiViSolidSplit(MwSessionPrim_t stock, MwSessionPrim_t* parts, int32_t capacity, int32_t* count);
int32_t LiViSolidGetVolume(MwSessionPrim_t solid, double* volume);
int32_t LiViSolidUnsplit(MwSessionPrim_t stock);
// A plane through point square to normal cutting the stock: a slice session
// primitive whose body has one face per outer loop with its holes.
MwSessionPrim_t LiViSolidCreateSlice(MwSessionPrim_t stock, const double point[3], const double normal[3]);
// The body of a slice or a part; freed with LiBrBodyQueryDestroy. A part's
// faces: one per axis direction along which it keeps an uncut face (cut
// number 0, plane normal that direction), then one for the rest (cut
// number 1).
MwBody_t LiBrBodyQueryCreate(MwSessionPrim_t sessionPrim);
int32_t LiBrBodyQueryDestroy(MwBody_t body);
MwFace_t LiBrBodyGetFirstFace(MwBody_t body);
MwFace_t LiBrFaceGetNextFace(MwFace_t face);
MwLoop_t LiBrFaceGetFirstLoop(MwFace_t face);
MwLoop_t LiBrLoopGetNextLoop(MwLoop_t loop);
MwEdge_t LiBrLoopGetFirstEdge(MwLoop_t loop);
// Null after the loop's last edge.
MwEdge_t LiBrLoopEdgeGetNext(MwEdge_t edge);
MwVertex_t LiBrLoopEdgeGetStartVertex(MwEdge_t edge);
MwVertex_t LiBrLoopEdgeGetFinishVertex(MwEdge_t edge);
int32_t LiBrVertexGetPosition(MwVertex_t vertex, double point[3]);
int32_t LiViFaceGetCutNumber(MwFace_t face, int32_t* cut);
// a, b, c, d of ax + by + cz = d; (a, b, c) unit.
int32_t LiBrFaceGetPlaneEquation(MwFace_t face, double plane[4]);
MwComparison_t LiComparisonCreate(int32_t count, const double limits[4], const MwMaterial_t materials[5]);
int32_t LiComparisonDestroy(MwComparison_t comparison);

// --- Persistence -------------------------------------------------------------------
// The session's stock (its first stock solid) as one environment block at the
// file's position; a restore takes the block into that stock.
int32_t LiMWEnvironmentSaveToFile(MwSession_t session, MwFile_t file);
int32_t LiMWEnvironmentRestoreFromFile(MwSession_t session, MwFile_t file);
// A memory snapshot of the session's stock, owned by the session.
MwSnapshot_t LiMWEnvironmentSave(MwSession_t session);
int32_t LiMWEnvironmentRestore(MwSnapshot_t snapshot);

// --- Appearance (stored, nothing drawn) -----------------------------------------------
MwMaterial_t MwMaterialCreate(int32_t a, int32_t b);
int32_t MwMaterialDestroy(MwMaterial_t material);
int32_t MwMaterialSetColour(MwMaterial_t material, float r, float g, float b);
int32_t MwMaterialGetColour(MwMaterial_t material, float rgb[3]);
int32_t MwMaterialSetProperty(MwMaterial_t material, int32_t id, const MwValue_t* value);
int32_t MwMaterialGetProperty(MwMaterial_t material, int32_t id, MwValue_t* out);
int32_t MwPrimitiveSetMaterial(MwPrimitive_t primitive, MwMaterial_t material);
int32_t LiPrimitiveSetSolidProperty(MwPrimitive_t primitive, int32_t id, const MwValue_t* value);
int32_t LiPrimitiveGetSolidProperty(MwPrimitive_t primitive, int32_t id, MwValue_t* out);
MwSolidStyle_t MwSolidStyleCreate();
int32_t MwSolidStyleDestroy(MwSolidStyle_t style);
int32_t MwSolidStyleSetProperty(MwSolidStyle_t style, int32_t id, const MwValue_t* value);
int32_t MwSolidStyleGetProperty(MwSolidStyle_t style, int32_t id, MwValue_t* out);
MwLineStyle_t MwLineStyleCreate();
int32_t MwLineStyleDestroy(MwLineStyle_t style);
int32_t MwLineStyleSetProperty(MwLineStyle_t style, int32_t id, const MwValue_t* value);
int32_t MwLineStyleGetProperty(MwLineStyle_t style, int32_t id, MwValue_t* out);
