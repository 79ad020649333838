/*
 * Keeps two lists of owned reference objects, each of which can point at a machining feature, and
 * stores and reloads them through a stream. AddFeature wraps a feature in a reference and hands it
 * to AddReference, which picks the list; the type and depth queries skip references without a
 * feature. MopMachFeaturesWrite goes by the two presence bytes and not by the list sizes, so
 * UpdatePresence belongs between an edit that fills or empties a list and the write.
 * MopMachFeaturesRead takes versions 1 to 3 and adds to what the container already holds.
 */
#include "operations/MopMachFeatures.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <new>

#include "base/mopid.h"
#include "base/record.h"
#include "base/stream.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/MopMachFeatures";

// The head behind the version: the stamp, and from version 3 whether the
// first list follows.
struct Head {
  int32_t stamp;
  uint8_t firstOn;
};
// From(3) keeps firstOn out of the record for versions 1 and 2, so a head read from those fills
// the stamp alone.
constexpr RecordField_t kHeadFields[] = {RECORD_I32(Head, stamp), RECORD_INT(Head, firstOn, 1).From(3)};
constexpr RecordDesc_t kHeadDesc = {"CMopMachFeatures", kHeadFields, 2, sizeof(Head)};
static_assert(RecordDescValid(kHeadDesc));

// The references are deleted before the clear, because clearing a vector of raw pointers drops
// just the pointers.
void DestroyAll(std::vector<CMopMachFeature*>* list) {
  for (CMopMachFeature* ref : *list) delete ref;
  list->clear();
}

// Compares feature addresses, not contents, and returns the first hit in list order. A null
// feature matches a reference that has none.
CMopMachFeature* FindIn(const std::vector<CMopMachFeature*>& list, const CMachFeature* feature) {
  for (CMopMachFeature* ref : list) {
    if (ref != nullptr && ref->feature == feature) return ref;
  }
  return nullptr;
}

// Null slots are left out, so the target can gain fewer items than the source has. After a failure
// the copies made so far stay in the target, whose container deletes them.
bool CloneInto(const std::vector<CMopMachFeature*>& source, std::vector<CMopMachFeature*>* target) {
  for (const CMopMachFeature* ref : source) {
    if (ref == nullptr) continue;
    CMopMachFeature* copy = ref->Clone();
    if (copy == nullptr) return false;
    target->push_back(copy);
  }
  return true;
}

ErrorKind WriteList(FILE* stream, const std::vector<CMopMachFeature*>& list) {
  if (!StreamPutI32(stream, static_cast<int32_t>(list.size()))) return ErrorFail(ERR_WRITE, kSrc);
  for (CMopMachFeature* ref : list) {
    // The kind comes from the object's run-time class and goes ahead of the record, because
    // ReadList must know which class to build before it can read the rest.
    const bool hole = dynamic_cast<CMopMachHoleFeature*>(ref) != nullptr;
    if (!StreamPutI32(stream, hole ? kMopMachFeatureKindHole : kMopMachFeatureKindPlain)) {
      return ErrorFail(ERR_WRITE, kSrc);
    }
    const ErrorKind rc = ref->Write(stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ReadList(FILE* stream, std::vector<CMopMachFeature*>* list) {
  int32_t count = 0;
  // A count of 0 is valid and adds nothing; a negative one is a read error.
  if (!StreamGetI32(stream, &count) || count < 0) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    int32_t kind = 0;
    if (!StreamGetI32(stream, &kind)) return ErrorFail(ERR_READ, kSrc);
    // Any kind other than the hole word gives a plain reference, so an unknown kind does not stop
    // the read.
    CMopMachFeature* ref = kind == kMopMachFeatureKindHole ? new (std::nothrow) CMopMachHoleFeature()
                                                           : new (std::nothrow) CMopMachFeature();
    if (ref == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    const ErrorKind rc = ref->Read(stream);
    if (rc != ERR_OK) {
      // The reference is not in the list yet, so the container's destructor would not reach it.
      delete ref;
      return ErrorFail(rc, kSrc);
    }
    list->push_back(ref);
  }
  return ERR_OK;
}

ErrorKind ReadPresence(FILE* stream, uint8_t* value) {
  return StreamRead(value, 1, 1, stream) == 1 ? ERR_OK : ErrorFail(ERR_READ, kSrc);
}

}  // namespace

CMopMachFeatures::CMopMachFeatures() : stamp(MopNextId()), firstOn(1), secondOn(1) {}

// Takes the stamp as given, which lets Clone keep that of its source; the other two constructors
// draw a new one from MopNextId.
CMopMachFeatures::CMopMachFeatures(int32_t stampIn, uint8_t firstOnIn, uint8_t secondOnIn)
    : stamp(stampIn), firstOn(firstOnIn), secondOn(secondOnIn) {}

CMopMachFeatures::CMopMachFeatures(uint8_t firstOnIn, uint8_t secondOnIn)
    : stamp(MopNextId()), firstOn(firstOnIn), secondOn(secondOnIn) {}

CMopMachFeatures::~CMopMachFeatures() {
  DestroyAll(&firstList);
  DestroyAll(&secondList);
}

CMopMachFeatures* CMopMachFeatures::Clone() const {
  auto* copy = new (std::nothrow) CMopMachFeatures(stamp, firstOn, secondOn);
  // The chain stops at the first failure. Deleting the container then also deletes the references
  // cloned so far, and if the container itself is null the delete does nothing.
  if (copy == nullptr || !CloneInto(firstList, &copy->firstList) || !CloneInto(secondList, &copy->secondList)) {
    delete copy;
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  return copy;
}

void CMopMachFeatures::AddFeature(CMachFeature* feature, int32_t list) {
  // A null result is ignored by AddReference, so the lists stay as they were.
  AddReference(CMopMachFeature::CreateForFeature(feature), list);
}

void CMopMachFeatures::AddReference(CMopMachFeature* reference, int32_t list) {
  if (reference == nullptr) return;
  if (list == 0) {
    firstList.push_back(reference);
  } else if (list == 1) {
    secondList.push_back(reference);
  } else {
    delete reference;
  }
}

// Takes out one reference per call. The second list is searched only when the first has no match,
// so a feature referenced in both needs two calls.
bool CMopMachFeatures::RemoveFeature(const CMachFeature* feature) {
  for (std::vector<CMopMachFeature*>* list : {&firstList, &secondList}) {
    CMopMachFeature* ref = FindIn(*list, feature);
    if (ref == nullptr) continue;
    // Drops every slot that holds this pointer before the delete, so that the list keeps no
    // pointer to the destroyed object.
    list->erase(std::remove(list->begin(), list->end(), ref), list->end());
    delete ref;
    return true;
  }
  return false;
}

void CMopMachFeatures::ClearFirst() { DestroyAll(&firstList); }
void CMopMachFeatures::ClearSecond() { DestroyAll(&secondList); }
void CMopMachFeatures::ReleaseFirst() { firstList.clear(); }
void CMopMachFeatures::ReleaseSecond() { secondList.clear(); }

void CMopMachFeatures::SetPlacement(const CvFrame_t& frame) {
  for (CMopMachFeature* ref : firstList) ref->frame = frame;
  for (CMopMachFeature* ref : secondList) ref->frame = frame;
}

// firstOn becomes 0 only when the second list alone holds references. With both lists empty the
// result is firstOn 1 and secondOn 0, so an empty container is stored with a first list of count
// 0.
uint8_t CMopMachFeatures::UpdatePresence() {
  secondOn = secondList.empty() ? 0 : 1;
  firstOn = !firstList.empty() || secondList.empty() ? 1 : 0;
  return firstOn;
}

int32_t CMopMachFeatures::GetCount() const { return static_cast<int32_t>(firstList.size()); }
int32_t CMopMachFeatures::GetCountSecond() const { return static_cast<int32_t>(secondList.size()); }
bool CMopMachFeatures::IsEmpty() const { return firstList.empty() && secondList.empty(); }

// Looks at the first list alone: a single reference there is returned however many the second list
// holds.
CMopMachFeature* CMopMachFeatures::GetSingleFeature() const {
  return firstList.size() == 1 ? firstList.front() : nullptr;
}

CMachHoleFeature* CMopMachFeatures::GetSingleHoleFeature() const {
  const CMopMachFeature* single = GetSingleFeature();
  return single == nullptr ? nullptr : single->GetHoleFeature();
}

CMopMachFeature* CMopMachFeatures::FindFeature(const CMachFeature* feature) const {
  CMopMachFeature* ref = FindIn(firstList, feature);
  return ref != nullptr ? ref : FindIn(secondList, feature);
}

// Asks only the front reference of a list, and the second list only when the first is empty or its
// front has no feature. If neither can answer, the axis stays the zero vector.
void CMopMachFeatures::GetAxis(Vec3_t* axis) const {
  if (axis == nullptr) return;
  *axis = Vec3_t{0.0, 0.0, 0.0};
  if (!firstList.empty() && firstList.front()->feature != nullptr) {
    firstList.front()->feature->GetAxis(axis);
  } else if (!secondList.empty() && secondList.front()->feature != nullptr) {
    secondList.front()->feature->GetAxis(axis);
  }
}

// Returns DBL_MAX when no reference has a feature, which callers must tell from a real depth.
// Depths 12, 5 and 8 give 5; a negative depth takes part and would win.
double CMopMachFeatures::GetMinDepth() const {
  double depth = DBL_MAX;
  for (const auto* list : {&firstList, &secondList}) {
    for (const CMopMachFeature* ref : *list) {
      if (ref->feature != nullptr) depth = std::min(depth, ref->feature->GetDepth());
    }
  }
  return depth;
}

// The first depth of zero or more becomes the reference that later ones are compared with.
// Negative depths ahead of it are skipped, later ones are not: with tolerance 0.01, depths -1, 5,
// 5.005 give true and 5, -1 give false. Without a reference depth the answer is true.
bool CMopMachFeatures::HaveSameDepth(double tolerance) const {
  bool haveReference = false;
  double reference = 0.0;
  for (const auto* list : {&firstList, &secondList}) {
    for (const CMopMachFeature* ref : *list) {
      if (ref->feature == nullptr) continue;
      const double depth = ref->feature->GetDepth();
      if (!haveReference) {
        if (depth >= 0.0) {
          reference = depth;
          haveReference = true;
        }
        continue;
      }
      if (std::fabs(depth - reference) > tolerance) return false;
    }
  }
  return true;
}

// Compares each type in the first list with the first one found; types 3, 3, 1 give true at the
// third reference. An empty list or a single type gives false.
bool CMopMachFeatures::HasMixedTypes() const {
  bool first = true;
  int32_t type = 0;
  for (const CMopMachFeature* ref : firstList) {
    if (ref->feature == nullptr) continue;
    const int32_t t = ref->feature->GetType();
    if (first) {
      type = t;
      first = false;
    } else if (t != type) {
      return true;
    }
  }
  return false;
}

void CMopMachFeatures::SplitByType(std::vector<CMopMachFeatures*>* out) const {
  if (out == nullptr) return;
  // Drops old pointers without deleting the containers behind them, and leaves the result empty
  // when the types are not mixed.
  out->clear();
  if (!HasMixedTypes()) return;
  // Features are grouped before any container is made. Types 3, 1, 3 give one container with the
  // type 1 feature, then one with both type 3 features in their list order.
  std::map<int32_t, std::vector<CMachFeature*>> byType;
  for (const CMopMachFeature* ref : firstList) {
    if (ref->feature != nullptr) byType[ref->feature->GetType()].push_back(ref->feature);
  }
  for (const auto& [type, features] : byType) {
    // Each container draws its own stamp and copies the presence bytes. Its references are made
    // anew from the features, not cloned from the old ones.
    auto* container = new (std::nothrow) CMopMachFeatures(firstOn, secondOn);
    if (container == nullptr) {
      ErrorFail(ERR_NO_MEMORY, kSrc);
      // The containers finished so far stay in the output and still belong to the caller.
      return;
    }
    for (CMachFeature* feature : features) container->AddFeature(feature, 0);
    out->push_back(container);
  }
}

int32_t MopHasFeatures(const CMopMachFeatures* container) {
  return container != nullptr && !container->IsEmpty() ? 1 : 0;
}

bool MopFeatureListHasType(const std::vector<CMopMachFeature*>& list, int32_t type) {
  for (const CMopMachFeature* ref : list) {
    if (ref != nullptr && ref->feature != nullptr && ref->feature->GetType() == type) return true;
  }
  return false;
}

// A null result means that out was null; when nothing matches, the returned vector is empty.
std::vector<CMachFeature*>* MopFeatureListCollectByType(const std::vector<CMopMachFeature*>& list,
                                                        std::vector<CMachFeature*>* out, int32_t type) {
  if (out == nullptr) return nullptr;
  out->clear();
  for (const CMopMachFeature* ref : list) {
    if (ref != nullptr && ref->feature != nullptr && ref->feature->GetType() == type) out->push_back(ref->feature);
  }
  return out;
}

ErrorKind MopMachFeaturesWrite(const CMopMachFeatures* container, FILE* stream) {
  if (!MopChunkHasStream(stream) || container == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMopMachFeaturesVersion)) return ErrorFail(ERR_WRITE, kSrc);
  const Head head{container->stamp, container->firstOn};
  if (RecordWrite(&kHeadDesc, kMopMachFeaturesVersion, stream, &head) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  // A first list whose byte is 0 is passed over even if it holds references, while a nonzero byte
  // with an empty list writes a count of 0. The same goes for secondOn below.
  ErrorKind rc = container->firstOn != 0 ? WriteList(stream, container->firstList) : ERR_OK;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (StreamWrite(&container->secondOn, 1, 1, stream) != 1) return ErrorFail(ERR_WRITE, kSrc);
  rc = container->secondOn != 0 ? WriteList(stream, container->secondList) : ERR_OK;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopMachFeaturesRead(CMopMachFeatures* container, FILE* stream) {
  if (!MopChunkHasStream(stream) || container == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  // An unsupported version is refused before the container is changed.
  if (version < 1 || version > kMopMachFeaturesVersion) return ErrorFail(ERR_FAILED, kSrc);
  Head head{};
  if (RecordRead(&kHeadDesc, version, RECORD_FORM_WIDE, stream, &head) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
  container->stamp = head.stamp;
  // For older versions head.firstOn is just the initial 0 and must not replace the container's
  // byte, which is derived at the end instead.
  if (version >= 3) container->firstOn = head.firstOn;
  ErrorKind rc = ERR_OK;
  if (version == 1) {
    int32_t count = 0;
    if (!StreamGetI32(stream, &count) || count < 0) return ErrorFail(ERR_READ, kSrc);
    for (int32_t i = 0; i < count; ++i) {
      // Version 1 has no kind word in front of a reference, so each one becomes a plain reference
      // read by ReadV1.
      auto* ref = new (std::nothrow) CMopMachFeature();
      if (ref == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      rc = ref->ReadV1(stream);
      if (rc != ERR_OK) {
        delete ref;
        return ErrorFail(rc, kSrc);
      }
      container->firstList.push_back(ref);
    }
  } else if (version == 2) {
    rc = ReadList(stream, &container->firstList);
    if (rc == ERR_OK) rc = ReadList(stream, &container->secondList);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    if (container->firstOn != 0) rc = ReadList(stream, &container->firstList);
    if (rc == ERR_OK) rc = ReadPresence(stream, &container->secondOn);
    if (rc == ERR_OK && container->secondOn != 0) rc = ReadList(stream, &container->secondList);
    // Returning here keeps the presence bytes as stored. The derivation below would turn a
    // secondOn of 1 with an empty second list into 0.
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  // Follows the rule of UpdatePresence and counts references that were in the lists before the
  // read as well.
  container->secondOn = container->secondList.empty() ? 0 : 1;
  container->firstOn = container->firstList.empty() && !container->secondList.empty() ? 0 : 1;
  return ERR_OK;
}
