// The MachineWorks back end's appearance (colours, materials, edges,
// transparency, display mode), the save and restore of the kernel
// environment (archives, state files, memory) and the small hooks a host
// uses around the kernel (declared in MWInterface.h).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/UStr.h"
#include "base/ring.h"
#include "base/stream.h"
#include "cls/MopRecord.h"
#include "cls/MopVisual.h"
#include "platform/platform.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/Stock.h"
#include "simulation/StockGrid.h"

namespace {

constexpr const char* kSrc = "src/MWInterface";

// Material property 6: the material record.
constexpr int32_t kMaterialRecord = 6;
// Session primitive visual properties: the material, the solid style, the
// transparency.
constexpr int32_t kVisualMaterial = 5;
constexpr int32_t kVisualStyle = 11;
constexpr int32_t kVisualTransparency = 15;
// A tool session primitive's material property; the holder's.
constexpr int32_t kPropToolMaterial = 0x560004;
constexpr int32_t kPropHolderMaterial = 0x560003;
// Solid style properties: the edge switch, the integer style value, the
// real value; line style properties: colour, switch, enumeration, integer.
constexpr int32_t kStyleEdges = 9;
constexpr int32_t kStyleInt = 12;
constexpr int32_t kStyleReal = 3;
constexpr int32_t kStyleEdgeLines1 = 11;
constexpr int32_t kStyleEdgeLines2 = 5;
constexpr int32_t kLineColour = 1;
constexpr int32_t kLineSwitch = 5;
constexpr int32_t kLineEnum = 3;
constexpr int32_t kLineInt = 4;
constexpr int32_t kEdgeEnum = 5;
constexpr int32_t kEdgeInt = 1;
constexpr double kTransparencyStep = 6.25;
// Upper bound for the band index in SimSetComparisonColour, which uses it directly on the state's
// compareMaterials, so it must not exceed the number of entries there.
constexpr int32_t kComparisonMaterials = 5;
// The prefix of the files an environment passes through.
constexpr const char* kEnvFilePrefix = "qlw-env-";

// The clash pair and the stored value, process-wide.
struct ClashPair {
  // 1 once a clash event has been recorded. It is kept apart from the handles so that an event can
  // be told from the cleared state even if its handles are null.
  int32_t seen;
  MwPrimitive_t first, second;
};
ClashPair gClashPair = {0, nullptr, nullptr};
int32_t gKernelValue = 0;

// Null passes because a null colour means "leave the colour as it is"; a caller that needs a
// colour has to check for null itself.
bool ColourSound(const float* c) {
  if (c == nullptr) return true;
  for (int k = 0; k < 3; ++k) {
    // The range test is negated as a whole so that a NaN component, for which both comparisons are
    // false, is refused too.
    if (!(c[k] >= 0.0f && c[k] <= 1.0f)) return false;
  }
  return true;
}

// The material (made when missing) coloured when a colour is given, with
// the record as property 6, set on the primitive and as the session
// primitive's material. Kernel results are not the caller's concern here:
// a primitive or session primitive that is not there takes nothing.
void ApplyMaterial(MwMaterial_t* material, const float* colour, MwHandle_t record, MwPrimitive_t prim,
                   MwSessionPrim_t sessionPrim) {
  // The new material is stored through the caller's pointer, a field of the state, so a later call
  // recolours the same material instead of making another.
  if (*material == nullptr) *material = MwMaterialCreate(1, 0);
  if (*material == nullptr) return;
  if (colour != nullptr) MwMaterialSetColour(*material, colour[0], colour[1], colour[2]);
  const MwValue_t r = MwValueHandle(record);
  // Set even when the record is null, which replaces the record an earlier call may have left on
  // the material.
  MwMaterialSetProperty(*material, kMaterialRecord, &r);
  if (prim != nullptr) MwPrimitiveSetMaterial(prim, *material);
  if (sessionPrim != nullptr) {
    const MwValue_t m = MwValueHandle(*material);
    LiSessionPrimSetVisualProperty(sessionPrim, kVisualMaterial, &m);
  }
}

// The stock session primitive's solid style: the one it holds, else the
// state's (made when missing). Null when it cannot be read.
MwSolidStyle_t StockStyle(MwState_t* s) {
  // This early return also covers SetStockStyle, which uses the stock session primitive without a
  // check: its callers get their style from here first and stop on null.
  if (s->stockSessionPrim == nullptr) return nullptr;
  MwValue_t v;
  // A property never set reads as a failure: the primitive holds none.
  if (LiSessionPrimGetVisualProperty(s->stockSessionPrim, kVisualStyle, &v) == 0 && v.handle != nullptr) {
    return v.handle;
  }
  // The state's style is only made and returned here. It takes effect on the stock when the caller
  // passes it to SetStockStyle.
  if (s->solidStyle == nullptr) s->solidStyle = MwSolidStyleCreate();
  return s->solidStyle;
}

bool SetStockStyle(MwState_t* s, MwSolidStyle_t style) {
  const MwValue_t v = MwValueHandle(style);
  return LiSessionPrimSetVisualProperty(s->stockSessionPrim, kVisualStyle, &v) == 0;
}

// A fresh file in the system's temporary folder for an environment to pass
// through; empty when none can be made.
std::string EnvFile() {
  std::string path;
  // The path is cleared on failure because callers test only for an empty string. On success the
  // file belongs to the caller, which removes it.
  if (!PlatformTempFile(nullptr, kEnvFilePrefix, &path)) path.clear();
  return path;
}

// Reads the whole file into a malloc block.
ErrorKind SlurpFile(const std::string& path, uint8_t** bytes, uint64_t* count) {
  // The outputs are written only on success, and the block is then the caller's to free. On any
  // error they keep what the caller put in them.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return ERR_READ;
  std::string data;
  // Reads go in pieces of 65536 bytes: a file of 150000 bytes arrives as 65536, 65536 and 18928,
  // and the next read returns 0 and ends the loop.
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  // A read of 0 bytes means either end of file or an error, and only the stream can tell which, so
  // it is asked before it is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return ERR_READ;
  // An empty file still asks for one byte, since malloc(0) may return null and would then be taken
  // for a lack of memory.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(data.size() > 0 ? data.size() : 1));
  if (block == nullptr) return ERR_NO_MEMORY;
  std::memcpy(block, data.data(), data.size());
  *bytes = block;
  *count = data.size();
  return ERR_OK;
}

// The environment in the file into the session's stock; -300 when the
// kernel refuses it (the stock is then as it was).
ErrorKind RestoreFromFile(MwSession_t session, const char* path, ErrorKind missing) {
  // The caller chooses the code for a file that cannot be opened: SimEnvironmentFromBytes passes
  // ERR_READ, SimRestoreState ERR_NO_VARIABLE.
  const MwFile_t file = MwFileOpen(path, 1);
  if (file == nullptr) return missing;
  const int32_t rc = LiMWEnvironmentRestoreFromFile(session, file);
  MwFileClose(file);
  return rc == 0 ? ERR_OK : ERR_SIM_KERNEL;
}

}  // namespace

// ---- Appearance ---------------------------------------------------------------------------

ErrorKind SimApplyColours(CutSim_t* session, int32_t style, const float* holder, const float* stock,
                          const float* tool, MwHandle_t record) {
  MwState_t* s = session != nullptr ? session->mwState : nullptr;
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Without a record, the stock and tool colours are both required. The holder colour may be null
  // in either case, and the holder then keeps the colour it has.
  if (record == nullptr && (stock == nullptr || tool == nullptr)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // All three colours are checked before anything is changed, so a refused call leaves every
  // material as it was.
  if (!ColourSound(holder) || !ColourSound(stock) || !ColourSound(tool)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ApplyMaterial(&s->stockMaterial, stock, record, s->stockPrim, s->stockSessionPrim);
  // The tool colours form a ring, so the walk remembers its first node and stops on coming back to
  // it; a test for null alone would not end it.
  const RingNode_t* first = RingFirstNode(s->toolColours);
  for (const RingNode_t* n = first; n != nullptr;) {
    SimToolColour_t* c = nullptr;
    // The payload holds a pointer to the tool colour, not the colour itself. Copying its bytes out
    // avoids assuming anything about the payload's alignment.
    std::memcpy(&c, n->payload, sizeof c);
    // Both functions return null for a null colour or one without a material, so the entry needs
    // no check before the call, only before its session primitive is used.
    const MwMaterial_t m = record != nullptr ? SimToolColourApplyRecord(c, record) : SimToolColourApply(c);
    if (c != nullptr && c->toolSessionPrim != nullptr && m != nullptr) {
      const MwValue_t v = MwValueHandle(m);
      LiSessionPrimSetProperty(c->toolSessionPrim, kPropToolMaterial, &v);
    }
    n = RingNodeNext(n);
    if (n == first) break;
  }
  // The style is the one step whose failure is reported. By then the stock and the listed tools
  // have their materials, while the current tool and the holder have not been reached.
  const MwSolidStyle_t solidStyle = StockStyle(s);
  const MwValue_t value = MwValueInt(style);
  if (solidStyle == nullptr || MwFailed(MwSolidStyleSetProperty(solidStyle, kStyleInt, &value)) ||
      !SetStockStyle(s, solidStyle)) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  ApplyMaterial(&s->toolMaterial, tool, record, s->toolPrim, s->toolSessionPrim);
  // The holder does not go through ApplyMaterial: it never gets the record, and its material is
  // set as a property of the primitive and of the session primitive.
  if (s->holderMaterial == nullptr) s->holderMaterial = MwMaterialCreate(1, 0);
  if (s->holderMaterial != nullptr) {
    if (holder != nullptr) MwMaterialSetColour(s->holderMaterial, holder[0], holder[1], holder[2]);
    const MwValue_t m = MwValueHandle(s->holderMaterial);
    if (s->holderPrim != nullptr) LiPrimitiveSetSolidProperty(s->holderPrim, kPropHolderMaterial, &m);
    if (s->holderSessionPrim != nullptr) LiSessionPrimSetProperty(s->holderSessionPrim, kPropHolderMaterial, &m);
  }
  return ERR_OK;
}

// The colours come here as stock, tool, holder, but SimApplyColours takes holder, stock, tool. All
// are plain float pointers, so the compiler would not notice a swap. With no record passed on, a
// null stock or tool colour is refused with ERR_BAD_ARG.
ErrorKind SimSetColours(const void* /*any*/, int32_t style, const float* stock, const float* tool, const float* holder,
                        CutSim_t* session) {
  const ErrorKind rc = SimApplyColours(session, style, holder, stock, tool, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Stock and tool get no colour of their own, so the record must not be null: SimApplyColours would
// refuse the call with ERR_BAD_ARG.
ErrorKind SimSetMaterialRecord(MwHandle_t record, int32_t style, const float* holder, CutSim_t* session) {
  const ErrorKind rc = SimApplyColours(session, style, holder, nullptr, nullptr, record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Changes the line style held in the given slot of the solid style, or makes one if the slot is
// empty. Unlike in SimApplyColours, the colour is required.
ErrorKind SimSetLineStyle(MwSolidStyle_t style, int32_t property, const float* colour, int32_t on,
                          int32_t enumeration, int32_t integer) {
  if (colour == nullptr || !ColourSound(colour)) return ErrorFail(ERR_FAILED, kSrc);
  if (style == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  MwValue_t held;
  // A property never set reads as a failure: the style holds no line style.
  MwLineStyle_t line = MwSolidStyleGetProperty(style, property, &held) == 0 ? held.handle : nullptr;
  if (line == nullptr) line = MwLineStyleCreate();
  const MwValue_t c = MwValueColour(colour[0], colour[1], colour[2]), sw = MwValueSwitch(on),
                  e = MwValueEnum(enumeration), i = MwValueInt(integer), h = MwValueHandle(line);
  // The tests stop at the first failure and the slot is set last, so a newly made line style is
  // attached only once all four of its properties have been accepted.
  if (line == nullptr || MwFailed(MwLineStyleSetProperty(line, kLineColour, &c)) ||
      MwFailed(MwLineStyleSetProperty(line, kLineSwitch, &sw)) ||
      MwFailed(MwLineStyleSetProperty(line, kLineEnum, &e)) || MwFailed(MwLineStyleSetProperty(line, kLineInt, &i)) ||
      MwFailed(MwSolidStyleSetProperty(style, property, &h))) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

ErrorKind SimSetStockEdges(MwState_t* state, int32_t switch1, int32_t switch2, const float* colour1,
                           const float* colour2, double value) {
  if (state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const MwSolidStyle_t style = StockStyle(state);
  if (style == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // The two edge line styles are the state's, so that they end with it.
  MwLineStyle_t* own[2] = {&state->lineStyle, &state->edgeLineStyle};
  // In the same order as the pointers in own: index k pairs a slot of the solid style with the
  // state's line style that fills it.
  const int32_t slots[2] = {kStyleEdgeLines1, kStyleEdgeLines2};
  // Fills empty slots before SimSetLineStyle runs. That function would otherwise make line styles
  // of its own, which the state would not hold.
  for (int k = 0; k < 2; ++k) {
    MwValue_t held;
    // A line style already in the slot is kept and only changed further down.
    if (MwSolidStyleGetProperty(style, slots[k], &held) == 0 && held.handle != nullptr) continue;
    MwLineStyle_t* line = own[k];
    if (*line == nullptr) *line = MwLineStyleCreate();
    const MwValue_t h = MwValueHandle(*line);
    if (*line == nullptr || MwFailed(MwSolidStyleSetProperty(style, slots[k], &h))) return ErrorFail(ERR_FAILED, kSrc);
  }
  // Edges are switched on for the solid when either kind is wanted: switches 0 and 1 give 1, and
  // the line style of the first kind then carries its own 0.
  const MwValue_t edges = MwValueSwitch(switch1 != 0 || switch2 != 0 ? 1 : 0), real = MwValueReal(value);
  // The solid style goes back to the stock last, after its edge switch, both line styles and the
  // real value have been set.
  if (MwFailed(MwSolidStyleSetProperty(style, kStyleEdges, &edges)) ||
      SimSetLineStyle(style, kStyleEdgeLines1, colour1, switch1, kEdgeEnum, kEdgeInt) != ERR_OK ||
      SimSetLineStyle(style, kStyleEdgeLines2, colour2, switch2, kEdgeEnum, kEdgeInt) != ERR_OK ||
      MwFailed(MwSolidStyleSetProperty(style, kStyleReal, &real)) || !SetStockStyle(state, style)) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

// The product is cut to a whole number before the subtraction, so fractions round the result up:
// level 4 gives 100 - 25 = 75, and level 3 gives 18.75, cut to 18, hence 82.
int32_t SimTransparencyValue(int32_t level) { return 100 - static_cast<int32_t>(level * kTransparencyStep); }

ErrorKind SimSetTransparency(int32_t level, MwState_t* state) {
  if (state == nullptr || state->stockSessionPrim == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Both ends are allowed; level 0 gives the value 100.
  if (level < 0 || level > kSimTransparencyLevels) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MwValue_t v = MwValueInt(SimTransparencyValue(level));
  if (LiSessionPrimSetVisualProperty(state->stockSessionPrim, kVisualTransparency, &v) != 0) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

ErrorKind SimSetComparisonColour(int32_t band, float red, float green, float blue, CutSim_t* session) {
  MwState_t* s = session != nullptr ? session->mwState : nullptr;
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const float c[3] = {red, green, blue};
  // The band is checked before it is used as an index, so 0 to 4 are accepted. The colour test
  // also refuses NaN.
  if (band < 0 || band >= kComparisonMaterials || !ColourSound(c)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (MwFailed(MwMaterialSetColour(s->compareMaterials[band], red, green, blue))) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

ErrorKind SimSetDisplayMode(int32_t mode, CutSim_t* session) {
  // Modes 1 to 3 go through unchanged; any other number, such as -1 or 7, becomes mode 0 instead
  // of an error.
  const MwValue_t v = MwValueEnum(mode >= 1 && mode <= 3 ? mode : 0);
  // The global setting comes first and needs no session, so the mode can be chosen before a set-up
  // has run. An open kernel session is then given the same value.
  if (MwFailed(MwControlSet(MW_SET_DISPLAY_MODE, &v))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const MwState_t* s = session != nullptr ? session->mwState : nullptr;
  if (s != nullptr && s->session != nullptr && MwFailed(LiSessionSetProperty(s->session, MW_SET_DISPLAY_MODE, &v))) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

MwMaterial_t SimToolColourApply(SimToolColour_t* colour) {
  if (colour == nullptr || colour->material == nullptr) return nullptr;
  MwMaterialSetColour(colour->material, colour->red, colour->green, colour->blue);
  // A null handle takes off the record that SimToolColourApplyRecord may have set, so that going
  // back to plain colours leaves no record behind.
  const MwValue_t none = MwValueHandle(nullptr);
  MwMaterialSetProperty(colour->material, kMaterialRecord, &none);
  return colour->material;
}

// The counterpart of SimToolColourApply: it sets the record and leaves the material's colour
// alone. The stored red, green and blue stay in the entry for a later return to plain colours.
MwMaterial_t SimToolColourApplyRecord(SimToolColour_t* colour, MwHandle_t record) {
  if (colour == nullptr || colour->material == nullptr) return nullptr;
  const MwValue_t r = MwValueHandle(record);
  MwMaterialSetProperty(colour->material, kMaterialRecord, &r);
  return colour->material;
}

int32_t SimOperationColour(const Mop_t* const* operation) {
  if (operation == nullptr || *operation == nullptr || (*operation)->visual == nullptr) return 0;
  const MopVisualSettings_t* v = (*operation)->visual;
  // Red is in the lowest byte, then green, then blue: 255, 128, 0 gives 255 + 32768 + 0 = 33023.
  // Black gives 0, the same as an operation without visual settings.
  return v->red + v->green * 256 + v->blue * 65536;
}

int32_t SimOperationType(const Mop_t* const* operation) {
  return operation != nullptr && *operation != nullptr ? (*operation)->type : 0;
}

// ---- Persistence ---------------------------------------------------------------------------

ErrorKind SimEnvironmentToBytes(CutSim_t* session, uint8_t** bytes, uint64_t* count) {
  MwState_t* s = session != nullptr ? session->mwState : nullptr;
  if (s == nullptr || bytes == nullptr || count == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The kernel writes to a file, so the bytes take a detour through a temporary one. On success
  // the caller owns the block and releases it with free.
  const std::string path = EnvFile();
  if (path.empty()) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = ERR_OK;
  const MwFile_t file = MwFileOpen(path.c_str(), 2);
  if (file == nullptr) {
    rc = ERR_WRITE;
  } else {
    if (LiMWEnvironmentSaveToFile(s->session, file) != 0) rc = ERR_SIM_KERNEL;
    // The file is closed even after a failed save. A close error counts only if the save went
    // well, so that the kernel's failure is not overwritten.
    if (MwFileClose(file) != 0 && rc == ERR_OK) rc = ERR_WRITE;
  }
  // Read back only after the close, when everything written has reached the file.
  if (rc == ERR_OK) rc = SlurpFile(path, bytes, count);
  // Runs on success and failure alike, so no temporary file stays behind; the error is returned
  // only afterwards.
  std::remove(path.c_str());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimEnvironmentFromBytes(CutSim_t* session, const uint8_t* bytes, uint64_t count) {
  MwState_t* s = session != nullptr ? session->mwState : nullptr;
  if (s == nullptr || bytes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const std::string path = EnvFile();
  if (path.empty()) return ErrorFail(ERR_WRITE, kSrc);
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes, 1, static_cast<size_t>(count), f) == count;
  // Buffered data may be written only at the close, so a failure here means the file is
  // incomplete. The close must also come before the kernel opens the file by its path.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  // The kernel sees the file only if it was written in full; otherwise the session is not touched.
  ErrorKind rc = ok ? RestoreFromFile(s->session, path.c_str(), ERR_READ) : ERR_WRITE;
  std::remove(path.c_str());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimSaveToArchive(CutSim_t* session, FILE* stream) {
  uint8_t* bytes = nullptr;
  uint64_t count = 0;
  ErrorKind rc = SimEnvironmentToBytes(session, &bytes, &count);
  // The element size is 1, so the returned count is in bytes and can be compared with count
  // directly.
  if (rc == ERR_OK && StreamWrite(bytes, 1, static_cast<size_t>(count), stream) != count) rc = ERR_WRITE;
  // The pointer starts as null and is set only on success, so this is valid on every path.
  std::free(bytes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimRestoreFromArchive(CutSim_t* session, FILE* stream) {
  // Checked before reading, so a call without a kernel state does not consume anything from the
  // stream.
  if (session == nullptr || session->mwState == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  uint8_t* bytes = nullptr;
  uint64_t count = 0;
  ErrorKind rc = CutSimReadEnvironment(stream, &bytes, &count);
  if (rc == ERR_OK) rc = SimEnvironmentFromBytes(session, bytes, count);
  std::free(bytes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Returns ERR_OK even when the kernel yields no snapshot; snapshotHeld is what tells whether there
// is one to go back to.
ErrorKind SimSaveSnapshot(MwState_t* state) {
  if (state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  state->snapshot = LiMWEnvironmentSave(state->session);
  state->snapshotHeld = state->snapshot != nullptr ? 1 : 0;
  return ERR_OK;
}

ErrorKind SimRestoreSnapshot(MwState_t* state) {
  if (state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // With no snapshot held this does nothing and reports success. That is also the case after a
  // session rebuild, which clears the snapshot along with the old session.
  if (state->snapshotHeld != 0 && LiMWEnvironmentRestore(state->snapshot) != 0) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

ErrorKind SimSaveState(const char16_t* path, Stock_t* stock) {
  if (stock == nullptr || stock->session == nullptr || stock->session->mwState == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (path == nullptr || path[0] == u'\0') return ErrorFail(ERR_BAD_ARG, kSrc);
  const MwState_t* s = stock->session->mwState;
  const std::string target = UStrToSystemPath(path);
  const size_t slash = target.rfind('/');
  // The temporary name is built from the target's own: "/data/part.sim" gives the prefix
  // ".part.sim.". A path without a slash is used whole.
  const std::string prefix = "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  std::string sibling;
  // The environment is written to a file beside the target and not in the system's temporary
  // folder, because a rename works only within one file system.
  if (!PlatformTempFile(StockGridFolder(target).c_str(), prefix.c_str(), &sibling)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = ERR_OK;
  const MwFile_t file = MwFileOpen(sibling.c_str(), 2);
  if (file == nullptr) {
    rc = ERR_WRITE;
  } else {
    if (LiMWEnvironmentSaveToFile(s->session, file) != 0) rc = ERR_SIM_KERNEL;
    if (MwFileClose(file) != 0 && rc == ERR_OK) rc = ERR_WRITE;
  }
  // The target is replaced only after a complete save and close. Until then an existing file under
  // that name keeps its content, and a failed save leaves it as it was.
  if (rc == ERR_OK && std::rename(sibling.c_str(), target.c_str()) != 0) rc = ERR_WRITE;
  if (rc != ERR_OK) {
    std::remove(sibling.c_str());
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind SimRestoreState(const char16_t* path, Stock_t* stock) {
  if (stock == nullptr || stock->session == nullptr || stock->session->mwState == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (path == nullptr || path[0] == u'\0') return ErrorFail(ERR_BAD_ARG, kSrc);
  const MwState_t* s = stock->session->mwState;
  const ErrorKind rc = RestoreFromFile(s->session, UStrToSystemPath(path).c_str(), ERR_NO_VARIABLE);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The values are not used. Being able to read the stock's box after the restore is the test that
  // the session still has a stock that answers.
  double box[6];
  if (s->stockPrim == nullptr || s->stockSessionPrim == nullptr ||
      LiSessionPrimGetProperty(s->stockSessionPrim, MW_PROP_BOX, box) != 0) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

// ---- Host hooks -----------------------------------------------------------------------------

void SimClashEvent(int32_t event, MwPrimitive_t first, MwPrimitive_t second) {
  // Other events leave the recorded pair alone.
  if (event != kSimClashEvent) return;
  // A later clash replaces an earlier one, so the pair is that of the latest clash since the last
  // reset.
  gClashPair = ClashPair{1, first, second};
}

// Has to be called before a new check, since SimClashPairSeen otherwise still reports the earlier
// clash.
void SimClashPairReset() { gClashPair = ClashPair{0, nullptr, nullptr}; }

int32_t SimClashPairSeen() { return gClashPair.seen; }

int32_t SimClashPairMatch(MwPrimitive_t p, MwPrimitive_t q) {
  // The null test matters: after a reset both stored handles are null, and a null argument would
  // match them. If both arguments are in the pair, p wins and the result is 1.
  if (p != nullptr && (p == gClashPair.first || p == gClashPair.second)) return 1;
  if (q != nullptr && (q == gClashPair.first || q == gClashPair.second)) return 2;
  return 0;
}

int32_t SimKernelValue() { return gKernelValue; }

void SimSetKernelValue(int32_t value) { gKernelValue = value; }
