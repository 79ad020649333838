// The value types of the 5-axis kit that the ModuleWorks back end hands to
// its simulator: the float triangle mesh, the four milling cutters with
// their cylinder holder and arbor, units, the kit's exceptions, the shared
// reference the simulator and the back end pass objects by, and the two
// small numeric helpers the back end's quaternions use. They are our own
// records with the kit's names; nothing of the kit is included or linked.
//
// Units: measures::mwUnitsFactory::METRIC (1) for a metric stock, INCH (2)
// otherwise. Lengths are in the unit given; angles in degrees.
//
// Failures are thrown, as the kit throws them: misc::mwException with its
// text for a refused mesh or tool, mwcadcamException (error id 2189) for a
// zero vector where a direction is needed. Nothing here catches.
//
// Shared references (mwRef): a count of holders (std::shared_ptr's block),
// an owning flag and a spin-lock word beside the object. A new reference
// owns its object (count 1, owning 1); the last holder deletes an owned
// object. Destroy takes the object away from every holder at once: under the
// lock the owning flag is cleared and the object taken out, then it is
// deleted, so a holder afterwards sees no object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace measures {
struct mwUnitsFactory {
  enum Units : int32_t { METRIC = 1, INCH = 2 };
};
}  // namespace measures

namespace misc {

// The kit's file names: wide text, kept here as UTF-16.
using mwString = std::u16string;

class mwException {
 public:
  mwException(int32_t errorCode, std::string text) : code_(errorCode), text_(std::move(text)) {}
  virtual ~mwException() = default;
  int32_t GetErrorCode() const { return code_; }
  // The text with its code, as the kit reports it.
  std::string GetCompleteErrorMessage() const;

 private:
  int32_t code_;
  std::string text_;
};

}  // namespace misc

// The kit's geometry exception; error id 2189 is a vector of length zero.
class mwcadcamException : public misc::mwException {
 public:
  static constexpr int32_t kZeroVector = 2189;
  explicit mwcadcamException(int32_t errorCode);
};

// Errors of the kit's own classes (thrown as misc::mwException).
constexpr int32_t kMwErrInfinityPoints = 1;
constexpr int32_t kMwErrBadMesh = 2;
constexpr int32_t kMwErrBadTool = 3;
constexpr int32_t kMwErrNullReference = 4;

namespace cadcam {

template <typename T>
struct mwTPoint3d {
  T x, y, z;
};

// A float triangle mesh: points, and per face nine ints (three point
// indices, three neighbour entries -1, the face normal's three floats as
// their bits); the unit it was made in.
template <typename T>
class mwTMesh {
 public:
  static constexpr int32_t kFaceInts = 9;
  explicit mwTMesh(measures::mwUnitsFactory::Units units) : units_(units) {}
  virtual ~mwTMesh() = default;
  // Takes the lists over (the kit's slot 5). Throws misc::mwException, the
  // mesh unchanged, for a face list not in whole faces or a face index
  // outside the points.
  void SetPointsAndFaces(std::vector<mwTPoint3d<T>> points, std::vector<int32_t> faces);
  const std::vector<mwTPoint3d<T>>& GetPoints() const { return points_; }
  const std::vector<int32_t>& GetFaces() const { return faces_; }
  size_t GetFaceCount() const { return faces_.size() / kFaceInts; }
  // The face's corner k (0..2).
  const mwTPoint3d<T>& GetCorner(size_t face, int k) const { return points_[faces_[face * kFaceInts + k]]; }
  measures::mwUnitsFactory::Units GetUnits() const { return units_; }

 private:
  measures::mwUnitsFactory::Units units_;
  std::vector<mwTPoint3d<T>> points_;
  std::vector<int32_t> faces_;
};

// A cylinder of a diameter and a length: the holder and the arbor of a tool.
class mwCylinderDefinition {
 public:
  mwCylinderDefinition(double diameter, double length, measures::mwUnitsFactory::Units units);
  double GetDiameter() const { return diameter_; }
  double GetLength() const { return length_; }
  measures::mwUnitsFactory::Units GetUnits() const { return units_; }

 private:
  double diameter_, length_;
  measures::mwUnitsFactory::Units units_;
};
using mwHolderDefinition = mwCylinderDefinition;
using mwArborDefinition = mwCylinderDefinition;

// The milling cutters. A cutter is refused (misc::mwException) when a size
// is not finite, its diameter not above zero (a taper mill with a taper
// angle may have diameter 0: a point), a length below zero, its
// corner radius below zero or above its radius, its taper angle outside
// [0, 90); a holder or arbor with a size not finite or below zero.
class mwTool {
 public:
  enum Kind : int32_t { END_MILL = 1, SPHERE_MILL = 2, BULL_MILL = 3, TAPER_MILL = 4 };
  virtual ~mwTool() = default;
  Kind GetKind() const { return kind_; }
  double GetDiameter() const { return diameter_; }
  double GetFluteLength() const { return fluteLength_; }
  double GetCuttingLength() const { return cuttingLength_; }
  double GetCornerRadius() const { return cornerRadius_; }
  double GetTaperAngle() const { return taperAngle_; }
  int32_t GetCornerType() const { return cornerType_; }
  const mwHolderDefinition& GetHolder() const { return holder_; }
  const mwArborDefinition& GetArbor() const { return arbor_; }
  measures::mwUnitsFactory::Units GetUnits() const { return units_; }

 protected:
  mwTool(Kind kind, double diameter, const mwHolderDefinition& holder, double fluteLength, double cuttingLength,
         const mwArborDefinition& arbor, double cornerRadius, double taperAngle, int32_t cornerType,
         measures::mwUnitsFactory::Units units);

 private:
  Kind kind_;
  double diameter_;
  mwHolderDefinition holder_;
  double fluteLength_, cuttingLength_;
  mwArborDefinition arbor_;
  double cornerRadius_, taperAngle_;
  int32_t cornerType_;
  measures::mwUnitsFactory::Units units_;
};

class mwEndMill : public mwTool {
 public:
  mwEndMill(double diameter, const mwHolderDefinition& holder, double fluteLength, double cuttingLength,
            const mwArborDefinition& arbor, measures::mwUnitsFactory::Units units);
};
class mwSpherMill : public mwTool {
 public:
  mwSpherMill(double diameter, const mwHolderDefinition& holder, double fluteLength, double cuttingLength,
              const mwArborDefinition& arbor, measures::mwUnitsFactory::Units units);
};
class mwBullMill : public mwTool {
 public:
  mwBullMill(double diameter, const mwHolderDefinition& holder, double fluteLength, double cuttingLength,
             const mwArborDefinition& arbor, double cornerRadius, measures::mwUnitsFactory::Units units);
};
class mwTaperMill : public mwTool {
 public:
  mwTaperMill(double diameter, const mwHolderDefinition& holder, double fluteLength, double cuttingLength,
              const mwArborDefinition& arbor, double cornerRadius, double taperAngle, int32_t cornerType,
              measures::mwUnitsFactory::Units units);
};

}  // namespace cadcam

// A reference the back end and its simulator share an object by.
template <typename T>
class mwRef {
 public:
  mwRef() = default;
  // A new reference owning the object (null: an empty reference).
  static mwRef Own(T* object) {
    mwRef r;
    if (object != nullptr) r.block_ = std::make_shared<Block>(object);
    return r;
  }
  T* Get() const { return block_ ? block_->object.load(std::memory_order_acquire) : nullptr; }
  T* operator->() const { return Get(); }
  bool IsNull() const { return Get() == nullptr; }
  long HolderCount() const { return block_.use_count(); }
  bool IsOwning() const { return block_ && block_->owning.load() != 0; }
  // Deletes the object for every holder (see the header's comment).
  void Destroy() {
    if (!block_) return;
    T* object = nullptr;
    {
      SpinLock lock(&block_->lock);
      block_->owning.store(0);
      object = block_->object.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete object;
  }
  // This holder lets go.
  void Release() { block_.reset(); }

 private:
  struct Block {
    explicit Block(T* o) : object(o) {}
    ~Block() {
      if (owning.load() != 0) delete object.load();
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::atomic<T*> object;
    std::atomic<int32_t> owning{1};
    std::atomic<int32_t> lock{0};
  };
  // The kit's interlocked lock word: taken by a compare-exchange from 0 to
  // 1, the thread yielding while another holds it.
  class SpinLock {
   public:
    explicit SpinLock(std::atomic<int32_t>* word) : word_(word) {
      int32_t expected = 0;
      while (!word_->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        std::this_thread::yield();
      }
    }
    ~SpinLock() { word_->store(0, std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

   private:
    std::atomic<int32_t>* word_;
  };
  std::shared_ptr<Block> block_;
};

struct mwToolHelper {
  static cadcam::mwHolderDefinition CreateHolderAsCylinder(double diameter, double length,
                                                          measures::mwUnitsFactory::Units units);
  static cadcam::mwArborDefinition CreateArborAsCylinder(double diameter, double length,
                                                        measures::mwUnitsFactory::Units units);
};

// acos of x, x snapped into [-1, 1] when it lies within tolerance beyond;
// NaN further out.
double SnappingAcos(double x, double tolerance);
// Sine and cosine of an angle in radians.
void SinCos(float angle, float* sine, float* cosine);

// ---- The mesh's lists -------------------------------------------------------------

template <typename T>
void cadcam::mwTMesh<T>::SetPointsAndFaces(std::vector<mwTPoint3d<T>> points, std::vector<int32_t> faces) {
  if (faces.size() % kFaceInts != 0) throw misc::mwException(kMwErrBadMesh, "Faces are not whole");
  for (size_t f = 0; f < faces.size(); f += kFaceInts) {
    for (int k = 0; k < 3; ++k) {
      if (faces[f + k] < 0 || static_cast<size_t>(faces[f + k]) >= points.size()) {
        throw misc::mwException(kMwErrBadMesh, "Face index outside the points");
      }
    }
  }
  points_ = std::move(points);
  faces_ = std::move(faces);
}
