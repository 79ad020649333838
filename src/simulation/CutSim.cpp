#include "simulation/CutSim.h"

#include <cstdlib>

#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "simulation/Stock.h"

namespace {

constexpr const char* kSrc = "src/CutSim";

}  // namespace

ErrorKind CutSimFree(CutSim_t** session) {
  if (session == nullptr || *session == nullptr) return ERR_OK;
  CutSim_t* s = *session;
  if (s->zmap != nullptr) {
    GbuffTriFree(s->zmap);
    GbuffFree(&s->zmap);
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
