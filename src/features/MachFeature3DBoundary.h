// 3D feature boundaries: the faces that bound a feature in space, each part
// either a triangle mesh of its own (type 1) or the index of a face of the
// part (type 2).
//
// Records (little-endian, through the archive stream wrappers):
//   boundary:   int32 version 1, int32 part count, per part int32 part type
//               and the part's record
//   every part: int32 subclass version 1, int32 part version 1, int32 kind
//   face part:  then int32 face index
//   mesh part:  then int32 has-mesh, and the mesh as a face-set record
//               (version 4) when 1
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "mesh/mesh.h"

enum MachFeature3DBoundaryPartType : int32_t {
  MACHFEATURE_3DPART_MESH = 1,
  MACHFEATURE_3DPART_FACE = 2,
};

class CMachFeature3DBoundaryPart {
 public:
  explicit CMachFeature3DBoundaryPart(int32_t kindIn = 1) : kind(kindIn) {}
  virtual ~CMachFeature3DBoundaryPart() = default;
  CMachFeature3DBoundaryPart(const CMachFeature3DBoundaryPart&) = delete;
  CMachFeature3DBoundaryPart& operator=(const CMachFeature3DBoundaryPart&) = delete;

  // ERR_FAILED for a subclass or part version other than 1, ERR_READ for a
  // short read.
  virtual ErrorKind Write(FILE* stream) = 0;
  virtual ErrorKind Read(FILE* stream) = 0;
  virtual int GetPartType() = 0;

  int32_t kind;
};

class CMachFeatureMeshBoundaryPart : public CMachFeature3DBoundaryPart {
 public:
  CMachFeatureMeshBoundaryPart() = default;
  // Takes the mesh over.
  CMachFeatureMeshBoundaryPart(Mesh_t* meshIn, int32_t kindIn) : CMachFeature3DBoundaryPart(kindIn), mesh(meshIn) {}
  ~CMachFeatureMeshBoundaryPart() override;

  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  int GetPartType() override { return MACHFEATURE_3DPART_MESH; }
  // A deep copy of the mesh (the caller owns it); null without mesh or when
  // the copy fails.
  Mesh_t* CopyMesh() const;

  Mesh_t* mesh = nullptr;  // owned, may be null
};

class CMachFeatureFaceBoundaryPart : public CMachFeature3DBoundaryPart {
 public:
  CMachFeatureFaceBoundaryPart() = default;
  CMachFeatureFaceBoundaryPart(int32_t faceIndexIn, int32_t kindIn)
      : CMachFeature3DBoundaryPart(kindIn), faceIndex(faceIndexIn) {}

  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  int GetPartType() override { return MACHFEATURE_3DPART_FACE; }

  int32_t faceIndex = -1;
};

class CMachFeature3DBoundary {
 public:
  CMachFeature3DBoundary() = default;
  virtual ~CMachFeature3DBoundary();
  CMachFeature3DBoundary(const CMachFeature3DBoundary&) = delete;
  CMachFeature3DBoundary& operator=(const CMachFeature3DBoundary&) = delete;

  // Takes the part over; appended.
  void AddPart(CMachFeature3DBoundaryPart* part);
  // Parts read are appended. ERR_FAILED for a version other than 1, ERR_READ
  // for a short read, a negative count or a part type other than 1 and 2; a
  // part whose record fails is not appended.
  ErrorKind Write(FILE* stream);
  ErrorKind Read(FILE* stream);

  std::vector<CMachFeature3DBoundaryPart*> parts;  // owned
};
