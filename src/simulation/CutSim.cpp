/*
 * Stores, reads back, moves, measures and frees one cut-simulation session, choosing by its kind
 * which back end does the work. A stored session is a fixed head followed by what the back end
 * needs; CutSimRead takes the head first and lets its kind decide how the bytes after it are read.
 * Ownership ends in CutSimFree, which also cleans up a read that fails half-way and so relies on
 * records that start zero-filled. Stamps tie a session to its Z-map: CutSimResetStamp makes the
 * two equal, and CutSimZmapChanged compares them later.
 */
#include "simulation/CutSim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "base/record.h"
#include "base/stream.h"
#include "cls/MopRecord.h"

#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "simulation/MWInterface.h"
#include "simulation/ModWorksSimObject.h"
#include "simulation/Stock.h"
#include "simulation/ZmapArchive.h"
#include "simulation/ZmapCut.h"

namespace {

constexpr const char* kSrc = "src/CutSim";

// Operation types that make a session four-axis (the first) or five-axis
// (the range).
constexpr int32_t kMopTypeFourAxis = 101;
constexpr int32_t kMopTypeFiveAxisFirst = 102;
constexpr int32_t kMopTypeFiveAxisLast = 122;

// The session record's head: kind and axis mode in their 16-bit stored form.
struct SessionHead {
  int16_t kind;
  int16_t axisMode;
  int32_t builtAxisMode;
  int32_t stamp;
};
constexpr double kHeadLayout = 1.0;
constexpr RecordField_t kSessionHeadFields[] = {
    RECORD_INT(SessionHead, kind, 2),
    RECORD_INT(SessionHead, axisMode, 2),
    RECORD_I32(SessionHead, builtAxisMode),
    RECORD_I32(SessionHead, stamp),
};
// The 4 counts the entries of the field table above, so a new field means changing both; the
// static_assert checks the description while compiling.
constexpr RecordDesc_t kSessionHeadDesc = {"session record head", kSessionHeadFields, 4, sizeof(SessionHead)};
static_assert(RecordDescValid(kSessionHeadDesc));

// The environment block's header after its magic.
struct EnvHead {
  // The struct is not the stored layout: alignment usually puts 4 bytes of padding between the two
  // fields, while the stored form takes 4 + 8 bytes straight after the 8 of the magic, 20 in all.
  int32_t format;
  int64_t length;
};
constexpr RecordField_t kEnvHeadFields[] = {RECORD_I32(EnvHead, format), RECORD_INT(EnvHead, length, 8)};
constexpr RecordDesc_t kEnvHeadDesc = {"environment block head", kEnvHeadFields, 2, sizeof(EnvHead)};
static_assert(RecordDescValid(kEnvHeadDesc));
// The block is read in pieces of at most this size, so that a stored length
// beyond the file's end fails at the end of the file without allocating
// what the length claims.
constexpr uint64_t kEnvReadPiece = uint64_t{1} << 20;

}  // namespace

ErrorKind CutSimReadEnvironment(FILE* stream, uint8_t** out, uint64_t* count) {
  if (out == nullptr || count == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  char magic[8];
  EnvHead head{};
  // The tests run left to right and stop at the first failure, so the length is looked at once it
  // has been read. A negative length must be refused before the cast, which would turn -1 into a
  // huge unsigned value. A length of 19 is refused; 20 is a header with nothing after it.
  if (StreamRead(magic, 1, sizeof(magic), stream) != sizeof(magic) ||
      std::memcmp(magic, kCutSimEnvMagic, sizeof(magic)) != 0 ||
      RecordRead(&kEnvHeadDesc, kHeadLayout, RECORD_FORM_WIDE, stream, &head) != ERR_OK || head.length < 0 ||
      static_cast<uint64_t>(head.length) < kCutSimEnvHeaderBytes) {
    return ErrorFail(ERR_READ, kSrc);
  }
  const uint64_t total = static_cast<uint64_t>(head.length);
  // The stream is already past the header, so it is put together again in memory: magic at 0,
  // format at 8, length at 12.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(kCutSimEnvHeaderBytes));
  if (bytes == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::memcpy(bytes, magic, sizeof(magic));
  std::memcpy(bytes + 8, &head.format, 4);
  std::memcpy(bytes + 12, &head.length, 8);
  uint64_t have = kCutSimEnvHeaderBytes;
  // A total of 2,500,000 starts with have = 20 and reads pieces of 1,048,576, 1,048,576 and
  // 402,828 bytes. A total of 20 skips the loop.
  while (have < total) {
    const uint64_t piece = std::min(kEnvReadPiece, total - have);
    // The result goes into its own pointer because a failed realloc leaves the old block
    // allocated, and that block must still be freed.
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(bytes, static_cast<size_t>(have + piece)));
    if (grown == nullptr) {
      std::free(bytes);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    bytes = grown;
    if (StreamRead(bytes + have, 1, static_cast<size_t>(piece), stream) != piece) {
      std::free(bytes);
      return ErrorFail(ERR_READ, kSrc);
    }
    have += piece;
  }
  *out = bytes;
  *count = total;
  return ERR_OK;
}

ErrorKind CutSimWrite(const CutSim_t* session, FILE* stream) {
  if (session == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SessionHead head{};
  // The stored form is 16 bits wide; the back-end kinds and axis modes 0 to 2 fit without loss.
  head.kind = static_cast<int16_t>(session->kind);
  head.axisMode = static_cast<int16_t>(session->axisMode);
  head.builtAxisMode = session->builtAxisMode;
  head.stamp = session->stamp;
  if (RecordWrite(&kSessionHeadDesc, kHeadLayout, stream, &head) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = ERR_OK;
  // A live kernel state is tried before the stored block: the block is the stock as an archive
  // held it, without the moves cut since. A session that fits no branch is written as its head
  // alone.
  if (session->kind == CUTSIM_ZMAP) {
    rc = StockArchiveWriteGbuffFloat(stream, session->zmap);
  } else if (session->kind == CUTSIM_MACHINEWORKS && session->mwState != nullptr) {
    // The live kernel session's stock as it is now.
    rc = SimSaveToArchive(const_cast<CutSim_t*>(session), stream);
  } else if (session->kind == CUTSIM_MACHINEWORKS && session->envBytes != nullptr) {
    const size_t n = static_cast<size_t>(session->envByteCount);
    if (StreamWrite(session->envBytes, 1, n, stream) != n) rc = ERR_WRITE;
  } else if (session->kind == CUTSIM_MODULEWORKS && session->mwObject != nullptr) {
    // The simulator keeps nothing in the archive: the record ends at its head.
    (void)session->mwObject->WriteArchive(stream);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Fills a session of its own and hands it over at the end. Reading starts no kernel session: the
// block stays as bytes in envBytes, and mwState stays null until a session created on the same
// stock takes the block over.
ErrorKind CutSimRead(FILE* stream, CutSim_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SessionHead head{};
  if (RecordRead(&kSessionHeadDesc, kHeadLayout, RECORD_FORM_WIDE, stream, &head) != ERR_OK) {
    return ErrorFail(ERR_READ, kSrc);
  }
  // Zero-filled so that every pointer is null: CutSimFree can then run on a session whose payload
  // was read in part or not at all.
  CutSim_t* s = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  s->kind = head.kind;
  s->axisMode = head.axisMode;
  s->builtAxisMode = head.builtAxisMode;
  s->stamp = head.stamp;
  // The frame is not part of the record. These are the diagonal entries of the 3x3 axes; the rest
  // of the frame stays zero from calloc.
  s->frame.axes.m[0] = s->frame.axes.m[4] = s->frame.axes.m[8] = 1;  // the identity frame
  ErrorKind rc = ERR_OK;
  if (s->kind == CUTSIM_ZMAP) {
    rc = StockArchiveReadGbuffFloat(stream, &s->zmap);
  } else if (s->kind == CUTSIM_MACHINEWORKS) {
    rc = CutSimReadEnvironment(stream, &s->envBytes, &s->envByteCount);
  } else if (s->kind != CUTSIM_MODULEWORKS) {
    // A ModuleWorks record ends at its head (its session has no simulator
    // until one is created); no other kind is written.
    rc = ERR_READ;
  }
  if (rc != ERR_OK) {
    CutSimFree(&s);
    return ErrorFail(rc, kSrc);
  }
  *out = s;
  return ERR_OK;
}

ErrorKind CutSimInit(CutSim_t* session) {
  if (session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The pointers are overwritten, not released, so whatever they own must have been freed or
  // handed on before this call.
  session->zmap = nullptr;
  session->mwState = nullptr;
  session->toolEntries = nullptr;
  session->spareToolEntries = nullptr;
  session->mwObject = nullptr;
  session->motion = nullptr;
  return ERR_OK;
}

ErrorKind CutSimFree(CutSim_t** session) {
  if (session == nullptr || *session == nullptr) return ERR_OK;
  CutSim_t* s = *session;
  // The display triangulation is reached through the Z-map, so it has to go before the Z-map does.
  if (s->zmap != nullptr) {
    GbuffTriFree(s->zmap);
    GbuffFree(&s->zmap);
  }
  ZmapCutterFree(&s->cutter);
  std::free(s->scratch.heights);
  std::free(s->scratch.flags);
  std::free(s->scratch.top);
  std::free(s->scratch.floor);
  // The file is deleted while its path still exists; freeing the string first would leave nothing
  // to name it by.
  if (s->gridFile != nullptr) {
    std::remove(s->gridFile);
    std::free(s->gridFile);
  }
  std::free(s->envBytes);
  // The kernel state first: the tool lists' primitives must be out of its
  // session before they go.
  SimStateFree(&s->mwState);
  SimToolListFree(&s->toolEntries);
  SimToolListFree(&s->spareToolEntries);
  delete s->mwObject;
  std::free(s);
  *session = nullptr;
  return ERR_OK;
}

ErrorKind CutSimGetBox(const CutSim_t* session, Box_t* out) {
  if (session == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (session->kind == CUTSIM_ZMAP && session->zmap != nullptr) {
    const GbuffRange_t r = GbuffRanges(session->zmap);
    GbuffGetBox(&r, out);
  }
  if (session->kind == CUTSIM_MACHINEWORKS && session->mwState != nullptr) {
    const ErrorKind rc = SimStockBox(session, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (session->kind == CUTSIM_MODULEWORKS && session->mwObject != nullptr) {
    // GetBox fills three minima and then three maxima: box[0] to box[2] go to min, box[3] to
    // box[5] to max.
    double box[6];
    const ErrorKind rc = session->mwObject->GetBox(box);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (int k = 0; k < 3; ++k) out->min[k] = box[k], out->max[k] = box[k + 3];
  }
  return ERR_OK;
}

ErrorKind CutSimTranslate(const void* context, Stock_t* stock, const Vec3_t* v) {
  // A stock without a session has no cut state to move, which counts as success.
  if (stock == nullptr || v == nullptr || stock->session == nullptr) return ERR_OK;
  CutSim_t* s = stock->session;
  if (s->kind == CUTSIM_ZMAP && s->zmap != nullptr) {
    const ErrorKind rc = GbuffTranslate(s->zmap, v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s->kind == CUTSIM_MACHINEWORKS && s->mwState != nullptr) {
    const ErrorKind rc = SimMoveStock(context, stock, v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The simulator's stock is rebuilt from the stock record, which the
  // caller has moved.
  if (s->kind == CUTSIM_MODULEWORKS && s->mwObject != nullptr) s->mwObject->ResetStock(stock);
  return ERR_OK;
}

ErrorKind CutSimResetStamp(CutSim_t* session) {
  if (session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Session and Z-map must take the same number: with a lower one on the session,
  // CutSimZmapChanged would report a change at once.
  session->stamp = MopNextId();
  if (session->zmap != nullptr) {
    GbuffClearVisits(session->zmap);
    session->zmap->stamp = session->stamp;
  }
  return ERR_OK;
}

int32_t CutSimZmapChanged(const CutSim_t* session) {
  // The test is strictly greater: stamps 40 and 40 give 0, a Z-map at 41 against a session at 40
  // gives 1.
  return session != nullptr && session->zmap != nullptr && session->zmap->stamp > session->stamp ? 1 : 0;
}

void CutSimClearVisits(CutSim_t* session) {
  if (session != nullptr && session->kind == CUTSIM_ZMAP && session->zmap != nullptr) {
    GbuffClearVisits(session->zmap);
  }
}

ErrorKind CutSimAxisModeFromOperations(const Ring_t* operations, CutSim_t* session) {
  if (session == nullptr) return ERR_OK;
  // Set before the ring is looked at, so that an empty ring gives three-axis and not the mode left
  // from an earlier call.
  session->axisMode = 0;
  const RingNode_t* first = RingFirstNode(operations);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  // The ring is circular, so the walk ends when it is back at the first node. The first match
  // decides, not the highest mode: types 101 and then 102 give 1, and 102 and then 101 give 2.
  do {
    const Mop_t* op = nullptr;
    // The payload holds a pointer to the operation, not the operation itself; memcpy takes the
    // pointer out of the raw bytes without an aliasing cast. It may be null, and such a node is
    // passed over.
    std::memcpy(&op, node->payload, sizeof op);
    if (op != nullptr && op->type == kMopTypeFourAxis) {
      session->axisMode = 1;
      break;
    }
    if (op != nullptr && op->type >= kMopTypeFiveAxisFirst && op->type <= kMopTypeFiveAxisLast) {
      session->axisMode = 2;
      break;
    }
    node = RingNodeNext(node);
  } while (node != first);
  return ERR_OK;
}

void CutSimAxisModeFromCode(int32_t code, CutSim_t* session) {
  if (session == nullptr) return;
  if (code == 301) session->axisMode = 0;
  if (code == 302) session->axisMode = 1;
  if (code == 303) session->axisMode = 2;
}
