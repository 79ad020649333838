// The set-up of a height buffer over a part: the layers made ready, then the
// part's triangles rasterised into the heights. Above the buffer record
// (GBUFF.cpp) and the rasteriser (GbuffScan.cpp).
#include "base/mopid.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffScan.h"
#include "buffers/internal/GbuffSetup.h"

namespace {

const char kSrc[] = "src/GbuffSetup";

}  // namespace

ErrorKind GbuffSetup(uint32_t layers, const Geom_t* part, const GbuffRange_t* rect, double floorValue, double step,
                     double tolerance, Gbuff_t* gb) {
  bool ready = true;
  ErrorKind rc = GbuffPrepareLayers(layers, part, rect, floorValue, step, tolerance, gb, &ready);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ready) return ERR_OK;
  // The rasteriser writes heights; without that layer there is nothing to
  // fill.
  if (gb->heights != nullptr) {
    rc = GbuffScanMeshes(layers, part, gb);
    if (rc != ERR_OK) return ErrorFail(GbuffFailSetup(rc, gb), kSrc);
  }
  gb->stamp = MopNextId();
  return ERR_OK;
}
