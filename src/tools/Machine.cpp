#include "tools/Machine.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/record.h"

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

// The stored machine record. The range types are stored as doubles, and the
// nutation angle twice more in the record's last two doubles, which a
// reader ignores.
struct MachineStored {
  int32_t kind;
  Vec3_t toolChangePoint, axis1Centre, axis1Direction, axis2Centre, axis2Direction;
  int32_t configuration, outputInMachineFrame, hostOption, hostValueA, hostValueB;
  double gaugeLength, axis1MinDeg, axis1MaxDeg, axis2MinDeg, axis2MaxDeg;
  double axis1RangeType, axis2RangeType;
  double nutationAngle, nutationCopies[2];
};
using S = MachineStored;
constexpr RecordField_t VecField(const char* name, size_t offset) {
  return RecordF64(name, offset, sizeof(Vec3_t), 3);
}
// clang-format off
constexpr RecordField_t kMachineFields[] = {
    RECORD_I32(S, kind),
    VecField("toolChangePoint", offsetof(S, toolChangePoint)),
    VecField("axis1Centre", offsetof(S, axis1Centre)),
    VecField("axis1Direction", offsetof(S, axis1Direction)),
    VecField("axis2Centre", offsetof(S, axis2Centre)),
    VecField("axis2Direction", offsetof(S, axis2Direction)),
    RECORD_I32(S, configuration),
    RECORD_I32(S, outputInMachineFrame),
    RECORD_I32(S, hostOption),
    RECORD_I32(S, hostValueA),
    RECORD_I32(S, hostValueB),
    RecordReserved("reservedInts", kReservedInts * 4),
    RECORD_F64(S, gaugeLength),
    RECORD_F64(S, axis1MinDeg),
    RECORD_F64(S, axis1MaxDeg),
    RECORD_F64(S, axis2MinDeg),
    RECORD_F64(S, axis2MaxDeg),
    RECORD_F64(S, axis1RangeType),
    RECORD_F64(S, axis2RangeType),
    RECORD_F64(S, nutationAngle),
    RECORD_F64(S, nutationCopies),
};
// clang-format on
constexpr RecordDesc_t kMachineDesc = {"Machine_t", kMachineFields, sizeof(kMachineFields) / sizeof(kMachineFields[0]),
                                       sizeof(S)};
static_assert(RecordDescValid(kMachineDesc));

// The older record: the kind, the axis choice and the first axis's centre,
// then reserved numbers.
struct MachineStoredOld {
  int32_t kind;
  int32_t choice;
  Vec3_t axis1Centre;
};
constexpr RecordField_t kMachineOldFields[] = {
    RECORD_I32(MachineStoredOld, kind),
    RECORD_I32(MachineStoredOld, choice),
    RecordF64("axis1Centre", offsetof(MachineStoredOld, axis1Centre), sizeof(Vec3_t), 3),
    RecordReserved("reservedInts", kOldReservedInts * 4),
    RecordReserved("reservedDoubles", kOldReservedDoubles * 8),
};
constexpr RecordDesc_t kMachineOldDesc = {"Machine_t (older)", kMachineOldFields, 5, sizeof(MachineStoredOld)};
static_assert(RecordDescValid(kMachineOldDesc));

// Both records have one layout each.
constexpr double kMachineLayout = 0.0;

ErrorKind WriteRecord(FILE* f, const Machine_t* m) {
  const MachineStored s{m->kind,
                        m->toolChangePoint,
                        m->axis1Centre,
                        m->axis1Direction,
                        m->axis2Centre,
                        m->axis2Direction,
                        m->configuration,
                        m->outputInMachineFrame,
                        m->hostOption,
                        m->hostValueA,
                        m->hostValueB,
                        m->gaugeLength,
                        m->axis1MinDeg,
                        m->axis1MaxDeg,
                        m->axis2MinDeg,
                        m->axis2MaxDeg,
                        static_cast<double>(m->axis1RangeType),
                        static_cast<double>(m->axis2RangeType),
                        m->nutationAngle,
                        {m->nutationAngle, m->nutationAngle}};
  return RecordWrite(&kMachineDesc, kMachineLayout, f, &s);
}

// Reads the whole record into a machine created with the kind read, so that a
// machine of kind 3 gets its turned frame.
ErrorKind ReadRecord(FILE* f, Machine_t** out) {
  MachineStored s{};
  ErrorKind rc = RecordRead(&kMachineDesc, kMachineLayout, RECORD_FORM_WIDE, f, &s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Machine_t* m = nullptr;
  rc = MachineCreate(0, ArchivedKind(s.kind), &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  m->toolChangePoint = s.toolChangePoint;
  m->axis1Centre = s.axis1Centre;
  m->axis1Direction = s.axis1Direction;
  m->axis2Centre = s.axis2Centre;
  m->axis2Direction = s.axis2Direction;
  m->configuration = s.configuration;
  m->outputInMachineFrame = s.outputInMachineFrame;
  m->hostOption = s.hostOption;
  m->hostValueA = s.hostValueA;
  m->hostValueB = s.hostValueB;
  m->gaugeLength = s.gaugeLength;
  m->axis1MinDeg = s.axis1MinDeg;
  m->axis1MaxDeg = s.axis1MaxDeg;
  m->axis2MinDeg = s.axis2MinDeg;
  m->axis2MaxDeg = s.axis2MaxDeg;
  m->axis1RangeType = ArchivedRangeType(s.axis1RangeType);
  m->axis2RangeType = ArchivedRangeType(s.axis2RangeType);
  m->nutationAngle = s.nutationAngle;
  *out = m;
  return ERR_OK;
}

// The older record is created as a 3-axis machine and only then given its
// kind, so a kind 3 read this way keeps the identity frame.
ErrorKind ReadRecordOld(FILE* f, Machine_t** out) {
  MachineStoredOld s{};
  ErrorKind rc = RecordRead(&kMachineOldDesc, kMachineLayout, RECORD_FORM_WIDE, f, &s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Machine_t* m = nullptr;
  rc = MachineCreate(0, MACHINE_3AXIS, &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  m->kind = ArchivedKind(s.kind);
  m->axis1Centre = s.axis1Centre;
  if (s.choice == OLD_AXIS_X) {
    m->axis1Direction = Vec3_t{1.0, 0.0, 0.0};
  } else if (s.choice == OLD_AXIS_Y) {
    m->axis1Direction = Vec3_t{0.0, 1.0, 0.0};
  }
  *out = m;
  return ERR_OK;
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

namespace {
std::atomic<const MachineToolHooks_t*> g_toolHooks{nullptr};
}  // namespace

void MachineSetToolHooks(const MachineToolHooks_t* hooks) { g_toolHooks.store(hooks); }

ErrorKind MachineCopy(const Machine_t* source, Machine_t** target) {
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*target == source) return ERR_OK;
  if (*target == nullptr) {
    const ErrorKind rc = MachineCreate(0, MACHINE_3AXIS, target);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const MachineToolHooks_t* hooks = g_toolHooks.load();
  // The target's own holder goes first: the whole-record copy would
  // otherwise lose the only pointer to it.
  if ((*target)->machineTool != nullptr && hooks != nullptr) hooks->destroy((*target)->machineTool);
  // The whole-record copy takes the source's holder pointer along; it is
  // cleared at once so that two records never own one holder, and the
  // target gets a holder of its own.
  **target = *source;
  (*target)->machineTool = nullptr;
  if (source->machineTool == nullptr) return ERR_OK;
  if (hooks == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = hooks->copy(source->machineTool, *target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void MachineFree(Machine_t** m) {
  if (m == nullptr || *m == nullptr) return;
  const MachineToolHooks_t* hooks = g_toolHooks.load();
  if ((*m)->machineTool != nullptr && hooks != nullptr) hooks->destroy((*m)->machineTool);
  std::free(*m);
  *m = nullptr;
}

ErrorKind MachineWrite(FILE* stream, const Machine_t* m) {
  if (m == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = WriteRecord(stream, m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MachineRead(FILE* stream, Machine_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const ErrorKind rc = ReadRecord(stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MachineReadOld(FILE* stream, Machine_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const ErrorKind rc = ReadRecordOld(stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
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
