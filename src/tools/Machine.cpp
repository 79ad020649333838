#include "tools/Machine.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/stream.h"

namespace {

const char kSrc[] = "src/Machine";

constexpr int32_t kReservedInts = 5;
constexpr int32_t kOldReservedInts = 10;
constexpr int32_t kOldReservedDoubles = 10;

// Axis choice of the older record.
enum : int32_t {
  OLD_AXIS_X = 0,
  OLD_AXIS_Y = 1,
};

bool PutVec(FILE* f, const Vec3_t& v) { return StreamPutF64(f, v.x) && StreamPutF64(f, v.y) && StreamPutF64(f, v.z); }

bool GetVec(FILE* f, Vec3_t* v) { return StreamGetF64(f, &v->x) && StreamGetF64(f, &v->y) && StreamGetF64(f, &v->z); }

// Archived kinds outside the known ones (compared unsigned, so negative ones
// too) are read as a 3-axis machine.
int32_t ArchivedKind(int32_t kind) { return static_cast<uint32_t>(kind) > MACHINE_KIND_3 ? MACHINE_3AXIS : kind; }

// The range types are archived as doubles and truncated toward zero. A value
// that does not fit an int32 (NaN, infinities, absurd magnitudes) would make
// the conversion undefined; it is read as the default range, which is how
// every unknown type behaves anyway.
int32_t ArchivedRangeType(double d) {
  if (!(d > -2147483648.0 && d < 2147483648.0)) return MACHINE_RANGE_DEFAULT;
  return static_cast<int32_t>(d);
}

bool WriteRecord(FILE* f, const Machine_t* m) {
  if (!StreamPutI32(f, m->kind) || !PutVec(f, m->toolChangePoint) || !PutVec(f, m->axis1Centre) ||
      !PutVec(f, m->axis1Direction) || !PutVec(f, m->axis2Centre) || !PutVec(f, m->axis2Direction) ||
      !StreamPutI32(f, m->configuration) || !StreamPutI32(f, m->outputInMachineFrame) || !StreamPutI32(f, m->hostOption) ||
      !StreamPutI32(f, m->hostValueA) || !StreamPutI32(f, m->hostValueB)) {
    return false;
  }
  for (int32_t i = 0; i < kReservedInts; ++i) {
    if (!StreamPutI32(f, 0)) return false;
  }
  return StreamPutF64(f, m->gaugeLength) && StreamPutF64(f, m->axis1MinDeg) && StreamPutF64(f, m->axis1MaxDeg) &&
         StreamPutF64(f, m->axis2MinDeg) && StreamPutF64(f, m->axis2MaxDeg) &&
         StreamPutF64(f, static_cast<double>(m->axis1RangeType)) && StreamPutF64(f, static_cast<double>(m->axis2RangeType)) &&
         StreamPutF64(f, m->nutationAngle) && StreamPutF64(f, m->nutationAngle) && StreamPutF64(f, m->nutationAngle);
}

// Everything after the kind.
bool ReadRecordBody(FILE* f, Machine_t* m) {
  if (!GetVec(f, &m->toolChangePoint) || !GetVec(f, &m->axis1Centre) || !GetVec(f, &m->axis1Direction) ||
      !GetVec(f, &m->axis2Centre) || !GetVec(f, &m->axis2Direction) || !StreamGetI32(f, &m->configuration) ||
      !StreamGetI32(f, &m->outputInMachineFrame) || !StreamGetI32(f, &m->hostOption) || !StreamGetI32(f, &m->hostValueA) ||
      !StreamGetI32(f, &m->hostValueB)) {
    return false;
  }
  int32_t reserved;
  for (int32_t i = 0; i < kReservedInts; ++i) {
    if (!StreamGetI32(f, &reserved)) return false;
  }
  double type1, type2, spare;
  if (!StreamGetF64(f, &m->gaugeLength) || !StreamGetF64(f, &m->axis1MinDeg) || !StreamGetF64(f, &m->axis1MaxDeg) ||
      !StreamGetF64(f, &m->axis2MinDeg) || !StreamGetF64(f, &m->axis2MaxDeg) || !StreamGetF64(f, &type1) || !StreamGetF64(f, &type2) ||
      !StreamGetF64(f, &m->nutationAngle) || !StreamGetF64(f, &spare) || !StreamGetF64(f, &spare)) {
    return false;
  }
  m->axis1RangeType = ArchivedRangeType(type1);
  m->axis2RangeType = ArchivedRangeType(type2);
  return true;
}

bool ReadRecordOldBody(FILE* f, Machine_t* m) {
  int32_t choice;
  if (!StreamGetI32(f, &choice) || !GetVec(f, &m->axis1Centre)) return false;
  int32_t reservedInt;
  for (int32_t i = 0; i < kOldReservedInts; ++i) {
    if (!StreamGetI32(f, &reservedInt)) return false;
  }
  double reservedDouble;
  for (int32_t i = 0; i < kOldReservedDoubles; ++i) {
    if (!StreamGetF64(f, &reservedDouble)) return false;
  }
  if (choice == OLD_AXIS_X) {
    m->axis1Direction = Vec3_t{1.0, 0.0, 0.0};
  } else if (choice == OLD_AXIS_Y) {
    m->axis1Direction = Vec3_t{0.0, 1.0, 0.0};
  }
  return true;
}

// One axis's part of the last-angle bookkeeping.
void StoreLastAngle(Machine_t* m, double* slot, double angle, bool tested, int32_t type, double minDeg,
                    double maxDeg) {
  *slot = angle;
  if (angle == -DBL_MAX) {
    m->rangeViolations = 0;
  } else if (tested && !MachineAngleInRange(type, minDeg, maxDeg, angle)) {
    ++m->rangeViolations;
  }
}

bool IsRotary(int32_t kind) { return kind == MACHINE_4AXIS || kind == MACHINE_5AXIS; }

}  // namespace

ErrorKind MachineCreate(int32_t metric, int32_t kind, Machine_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Machine_t* m = static_cast<Machine_t*>(std::calloc(1, sizeof(Machine_t)));
  *out = m;
  if (m == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  m->kind = kind;
  m->axis1Direction = Vec3_t{1.0, 0.0, 0.0};
  m->axis2Direction = Vec3_t{0.0, 1.0, 0.0};
  m->axis1MaxDeg = 360.0;
  m->axis2MaxDeg = 360.0;
  const double travel = metric != 0 ? 5000.0 : 200.0;
  m->travelMin = Vec3_t{-travel, -travel, -travel};
  m->travelMax = Vec3_t{travel, travel, travel};
  m->gaugeLength = 10.0;
  m->hostValueA = 25000;
  m->hostValueB = 1000;
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(m->frame.axes.m, identity, sizeof identity);
  if (kind == MACHINE_KIND_3) {
    // Machine Z along part X, machine X along part Y.
    const double turned[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    std::memcpy(m->frame.axes.m, turned, sizeof turned);
  }
  return ERR_OK;
}

ErrorKind MachineCopy(const Machine_t* source, Machine_t** target) {
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*target == source) return ERR_OK;
  if (*target == nullptr) {
    const ErrorKind rc = MachineCreate(0, MACHINE_3AXIS, target);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The whole-record copy takes the source's machine-tool pointer along; it
  // is cleared at once so that two records never own one model. A model is
  // attached only by the simulation's machine-tool model, which gives the
  // copy its own deep copy when it exists.
  **target = *source;
  (*target)->machineTool = nullptr;
  return ERR_OK;
}

void MachineFree(Machine_t** m) {
  if (m == nullptr || *m == nullptr) return;
  std::free(*m);
  *m = nullptr;
}

ErrorKind MachineWrite(FILE* stream, const Machine_t* m) {
  if (m == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!WriteRecord(stream, m)) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind MachineRead(FILE* stream, Machine_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  int32_t kind;
  if (!StreamGetI32(stream, &kind)) return ErrorFail(ERR_READ, kSrc);
  // Created with the kind read, so a machine of kind 3 gets its turned frame.
  Machine_t* m = nullptr;
  const ErrorKind rc = MachineCreate(0, ArchivedKind(kind), &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!ReadRecordBody(stream, m)) {
    MachineFree(&m);
    return ErrorFail(ERR_READ, kSrc);
  }
  *out = m;
  return ERR_OK;
}

ErrorKind MachineReadOld(FILE* stream, Machine_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  int32_t kind;
  if (!StreamGetI32(stream, &kind)) return ErrorFail(ERR_READ, kSrc);
  // The older record is created as a 3-axis machine and only then given its
  // kind, so a kind 3 read this way keeps the identity frame.
  Machine_t* m = nullptr;
  const ErrorKind rc = MachineCreate(0, MACHINE_3AXIS, &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  m->kind = ArchivedKind(kind);
  if (!ReadRecordOldBody(stream, m)) {
    MachineFree(&m);
    return ErrorFail(ERR_READ, kSrc);
  }
  *out = m;
  return ERR_OK;
}

int32_t MachineAngleInRange(int32_t type, double minDeg, double maxDeg, double angle) {
  double lo, hi;
  switch (type) {
    case MACHINE_RANGE_0_360:
      lo = 0.0;
      hi = kTwoPi;
      break;
    case MACHINE_RANGE_PM180:
      lo = -kPi;
      hi = kPi;
      break;
    case MACHINE_RANGE_PM270:
      lo = -1.5 * kPi;
      hi = 1.5 * kPi;
      break;
    case MACHINE_RANGE_PM360:
      lo = -kTwoPi;
      hi = kTwoPi;
      break;
    case MACHINE_RANGE_LIMITS:
      lo = minDeg * kPi / 180.0;
      hi = maxDeg * kPi / 180.0;
      break;
    default: return 1;
  }
  return lo - kMachineRangeTol <= angle && angle <= hi + kMachineRangeTol ? 1 : 0;
}

void MachineSetLastAngles(Machine_t* m, double angle1, double angle2) {
  MachineSetLastAngle1(m, angle1);
  MachineSetLastAngle2(m, angle2);
}

void MachineSetLastAngle1(Machine_t* m, double angle) {
  if (m == nullptr) return;
  StoreLastAngle(m, &m->lastAngle1, angle, IsRotary(m->kind), m->axis1RangeType, m->axis1MinDeg, m->axis1MaxDeg);
}

void MachineSetLastAngle2(Machine_t* m, double angle) {
  if (m == nullptr) return;
  StoreLastAngle(m, &m->lastAngle2, angle, m->kind == MACHINE_5AXIS, m->axis2RangeType, m->axis2MinDeg,
                 m->axis2MaxDeg);
}

ErrorKind MachineVerticalAxis(const Machine_t* m, int32_t* out) {
  if (m == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (std::fabs(std::fabs(m->axis1Direction.z) - 1.0) <= kMachineAxisTol) {
    *out = 0;
  } else if (std::fabs(std::fabs(m->axis2Direction.z) - 1.0) <= kMachineAxisTol) {
    *out = 1;
  } else {
    *out = -1;
  }
  return ERR_OK;
}

ErrorKind MachineRotaryAxisFrameAxis(const Machine_t* m, Vec3_t* out) {
  if (m == nullptr || out == nullptr || m->kind != MACHINE_4AXIS) return ERR_BAD_ARG;
  const int row = std::fabs(std::fabs(m->axis1Direction.y) - 1.0) <= kMachineAxisTol ? 1 : 0;
  *out = Vec3_t{m->frame.axes.m[3 * row], m->frame.axes.m[3 * row + 1], m->frame.axes.m[3 * row + 2]};
  return ERR_OK;
}
