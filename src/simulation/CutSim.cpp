#include "simulation/CutSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "cls/MopRecord.h"

#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "simulation/Stock.h"
#include "simulation/ZmapCut.h"

namespace {

constexpr const char* kSrc = "src/CutSim";

// Operation types that make a session four-axis (the first) or five-axis
// (the range).
constexpr int32_t kMopTypeFourAxis = 101;
constexpr int32_t kMopTypeFiveAxisFirst = 102;
constexpr int32_t kMopTypeFiveAxisLast = 122;

}  // namespace

ErrorKind CutSimInit(CutSim_t* session) {
  if (session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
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
  if (s->zmap != nullptr) {
    GbuffTriFree(s->zmap);
    GbuffFree(&s->zmap);
  }
  ZmapCutterFree(&s->cutter);
  std::free(s->scratch.heights);
  std::free(s->scratch.flags);
  std::free(s->scratch.top);
  std::free(s->scratch.floor);
  if (s->gridFile != nullptr) {
    std::remove(s->gridFile);
    std::free(s->gridFile);
  }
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
  return ERR_OK;
}

ErrorKind CutSimTranslate(const void* /*context*/, Stock_t* stock, const Vec3_t* v) {
  if (stock == nullptr || v == nullptr || stock->session == nullptr) return ERR_OK;
  CutSim_t* s = stock->session;
  if (s->kind == CUTSIM_ZMAP && s->zmap != nullptr) {
    const ErrorKind rc = GbuffTranslate(s->zmap, v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CutSimResetStamp(CutSim_t* session) {
  if (session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  session->stamp = MopNextId();
  if (session->zmap != nullptr) {
    GbuffClearVisits(session->zmap);
    session->zmap->stamp = session->stamp;
  }
  return ERR_OK;
}

int32_t CutSimZmapChanged(const CutSim_t* session) {
  return session != nullptr && session->zmap != nullptr && session->zmap->stamp > session->stamp ? 1 : 0;
}

void CutSimClearVisits(CutSim_t* session) {
  if (session != nullptr && session->kind == CUTSIM_ZMAP && session->zmap != nullptr) {
    GbuffClearVisits(session->zmap);
  }
}

ErrorKind CutSimAxisModeFromOperations(const Ring_t* operations, CutSim_t* session) {
  if (session == nullptr) return ERR_OK;
  session->axisMode = 0;
  const RingNode_t* first = RingFirstNode(operations);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  do {
    const Mop_t* op = nullptr;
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
