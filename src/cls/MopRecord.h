// The machining-operation record Mop_t and its parameter blocks, as far as
// the CL output reads them: the milling block with its global parameters
// (stored byte for byte, so its offsets are fixed), the origin block and the
// set-up group record, with the coolant, fixture-offset and origin-point
// queries the CL writers ask of an operation.
//
// The records are declared here because the CL text writer and the
// machine-command output read them; the operations module, which owns the
// operations, creates, fills, archives and frees them (operations/Mop.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/BSPersistentID.h"
#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "tools/Tool.h"

struct Tool_t;
struct MopSurfaceList_t;

constexpr int kMopNameCapacity = 259;
constexpr int kMopNotesCapacity = 1025;

// Global parameters of a milling operation (1288 bytes). Only the fields the
// CL output reads are named; every other byte is kept as stored.
struct MopGlobalParams_t {
  int32_t stamp;
  uint8_t reserved4[44];
  int32_t fixtureOn;  // types 151, 152, 300: fixture offsets on
  uint8_t reserved52[228];
  int32_t machineControl;  // type 302: the MACHCTRL value
  uint8_t reserved284[632];
  int32_t fixtureStart;
  int32_t fixtureStep;
  int32_t fixtureCount;
  uint8_t reserved928[48];
  Vec3_t originPoint;  // types 151 and 152
  uint8_t reserved1000[288];
};
static_assert(offsetof(MopGlobalParams_t, fixtureOn) == 48);
static_assert(offsetof(MopGlobalParams_t, machineControl) == 280);
static_assert(offsetof(MopGlobalParams_t, fixtureStart) == 916);
static_assert(offsetof(MopGlobalParams_t, fixtureStep) == 920);
static_assert(offsetof(MopGlobalParams_t, fixtureCount) == 924);
static_assert(offsetof(MopGlobalParams_t, originPoint) == 976);
static_assert(sizeof(MopGlobalParams_t) == 1288);

// A reference to a model entity (96 bytes): two words that live only in
// memory (a caller's word and the live entity), then the entity's persistent
// id. The reference owns the blob of its id (kinds 1, 4 and 5); the entity is
// borrowed. The operations module copies, clears and frees references
// (operations/Mop.h).
struct MopEntityRef_t {
  void* callerWord;  // not read by the kernel
  void* entity;      // the live entity; borrowed
  BsPersistentId_t id;
};
static_assert(offsetof(MopEntityRef_t, id) == 16);
static_assert(sizeof(MopEntityRef_t) == 96);

// One surface set of a milling block (232 bytes): its enabled flag and the
// surface list it owns (operations/MopMachSurfaces.h). The stored pointer
// means nothing on load.
struct MopSurfaceSet_t {
  int32_t enabled;
  uint8_t reserved4[220];
  MopSurfaceList_t* list;  // owned
};
static_assert(offsetof(MopSurfaceSet_t, list) == 224);
static_assert(sizeof(MopSurfaceSet_t) == 232);

constexpr int kMopSurfaceSetCount = 4;

// The surface-set part of the milling block (968 bytes): a 40-byte head with
// the block's stamp at byte 32, then the four sets.
struct MopSurfaceSets_t {
  uint8_t head[32];
  int32_t stamp;
  uint8_t reserved36[4];
  MopSurfaceSet_t sets[kMopSurfaceSetCount];
};
static_assert(offsetof(MopSurfaceSets_t, stamp) == 32);
static_assert(offsetof(MopSurfaceSets_t, sets) == 40);
static_assert(sizeof(MopSurfaceSets_t) == 968);

// The milling block (3248 bytes): engage/retract part, global parameters,
// surface-set part.
struct MopMillParams_t {
  uint8_t engageRetract[992];
  MopGlobalParams_t global;
  MopSurfaceSets_t surfaceSets;
};
static_assert(offsetof(MopMillParams_t, surfaceSets) == 2280);
static_assert(offsetof(MopMillParams_t, global) == 992);
static_assert(sizeof(MopMillParams_t) == 3248);

// Origin block of types 151 and 152 (96 bytes): origin point, three axes.
struct MopOrigin_t {
  CvFrame_t frame;
};
static_assert(sizeof(MopOrigin_t) == 96);

struct Mop_t {
  int32_t id;
  char16_t name[kMopNameCapacity];
  char16_t partName[kMopNameCapacity];
  int32_t type;  // MopType code
  char16_t notes[kMopNotesCapacity];
  Tool_t* tool;  // borrowed
  MopMillParams_t* mill;
  ToolFeedsSpeeds_t* feeds;
  MopOrigin_t* origin;
  ClsDocument_t* cl;
  int32_t rotarySign;  // multiplies incremental ROTABL angles
};

// A machining set-up: the frame its operations are machined in and its
// 4th-axis rotation.
struct MopGroup_t {
  char16_t name[kMopNameCapacity];
  int32_t setupType;  // 0 or 1; 1 takes the rotation from the fields below
  Vec3_t frameOrigin;
  Mat3_t axes;
  int32_t rotaryDirection;  // 1 clockwise
  int32_t autoAngle;        // nonzero: the angle follows from the geometry
  double angle;             // degrees
};

// Coolant mode of the feeds block: 0 none, 1 flood, 2 mist, 3 through; 0
// without an operation or block.
int32_t MopGetCoolant(const Mop_t* mop);
// 1 when the operation sets a fixture offset for the instance: type 300 with
// offsets on and a count (number = start + instance x step, last when the
// count is instance + 1), types 151 and 152 with offsets on (number = start,
// last); otherwise 0 with number -1 and last 0.
int32_t MopGetFixtureOffset(const Mop_t* mop, int32_t instance, int32_t* number, int32_t* last);
// The origin point of types 151 and 152; -2 for other types, no operation or
// no milling block.
ErrorKind MopGetOriginPoint(const Mop_t* mop, Vec3_t* out);
