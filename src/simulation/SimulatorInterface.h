// The simulator object of the ModuleWorks back end: what the caller of a
// kind-2 session supplies and keeps owning, reached only through these
// operations, one per use the back end makes of it. Every operation may
// throw misc::mwException (simulation/MwKit.h); the back end catches.
//
// References: meshes and tools are handed over as shared references
// (mwRef); the simulator keeps what it needs of them. An empty mesh
// reference drops the stock (SetStock) or the target (SetTarget). GetStock
// hands out the simulator's current stock as a shared reference, which the
// back end may Destroy: the simulator then holds no stock.
//
// Move records: the tool tip's position, then the tool's orientation as a
// unit quaternion (w first) that turns +Z into the tool axis.
#pragma once

#include <cstdint>

#include "simulation/MwKit.h"

// A colour as fractions of full intensity.
struct SimRgb {
  float r, g, b;
};

struct CSimulatorMove {
  float x, y, z;
  float qw, qx, qy, qz;
};

// A stock the simulator hands out: its box (min x, y, z, max x, y, z).
class CSimulatorStock {
 public:
  virtual ~CSimulatorStock() = default;
  virtual void GetBox(float box[6]) const = 0;
};

// What a query of the simulator answers.
class CSimulatorQuery {
 public:
  virtual ~CSimulatorQuery() = default;
  virtual int32_t Value(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
  virtual const void* Result() = 0;
};

class CSimulatorInterface {
 public:
  virtual ~CSimulatorInterface() = default;

  // 1 for 3-axis, 3 for multi-axis cutting.
  virtual void SetMode(int32_t code) = 0;
  virtual void SetTolerance(float tolerance) = 0;
  virtual float GetTolerance() = 0;
  // The stock from a mesh; an empty reference drops it. offset and the two
  // records are handed as zeros.
  virtual void SetStock(const mwRef<cadcam::mwTMesh<float>>& mesh, double offset,
                        const cadcam::mwTPoint3d<float>& a, const cadcam::mwTPoint3d<float>& b) = 0;
  // The current stock into out (empty without one); with a file name the
  // stock is also written to that file as binary STL.
  virtual void GetStock(mwRef<CSimulatorStock>* out, const misc::mwString* file, double offset, bool flag) = 0;
  virtual void SetTool(const mwRef<cadcam::mwTool>& tool, bool flag) = 0;
  // The four colours of the comparison bands.
  virtual void SetResultColours(const SimRgb colours[4], float alpha) = 0;
  virtual void SetToolColour(float r, float g, float b, float alpha) = 0;
  virtual void Refresh(int32_t what) = 0;
  // The design part; 0 when accepted. An empty reference drops it.
  virtual int32_t SetTarget(const mwRef<cadcam::mwTMesh<float>>& mesh, bool flag) = 0;
  virtual void Forward65(int32_t a, int32_t b, int32_t c) = 0;
  virtual void ShowComparison(int32_t on) = 0;
  // Cuts the move from start to end; true when it was cut.
  virtual bool CutMove(const CSimulatorMove& start, const CSimulatorMove& end) = 0;
  // Before a move: whether it is a transfer, and three switches.
  virtual void SetMoveSwitches(bool transfer, int32_t a, int32_t b, int32_t c) = 0;
  // After a tool change.
  virtual void SetToolChangeSwitches(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
  // Before a move: whether it is a transfer.
  virtual void SetTransfer(bool transfer) = 0;
  virtual void Initialise() = 0;
  virtual void Forward189(int32_t a, int32_t b, int32_t c) = 0;
  virtual void SetComparison(int32_t on, int32_t a, int32_t b) = 0;
  virtual void SetStockColour(float r, float g, float b, float opacity) = 0;
  // A query object the simulator keeps owning.
  virtual CSimulatorQuery* Query(int32_t kind, int32_t a, int32_t b) = 0;
  // The simulator's state read from and written to a file.
  virtual void LoadState(const misc::mwString& file, int32_t flags) = 0;
  virtual void SaveState(const misc::mwString& file, int32_t flags) = 0;
};
