/*
 * Opens and closes library work contexts and splices the block lists of one onto those of another.
 * The default context is a static object behind an open flag, so a repeated open or close has no
 * effect and it can be opened again after a close.
 */
#include "surface/NurbsContext.h"

#include <cstring>
#include <new>

#include "nurbs/NlibMemory.h"

namespace {

const char kSrc[] = "src/NurbsContext";

NlibContext gDefaultContext{};
int32_t gDefaultOpen = 0;

// The link word of a list node: its second pointer-sized word.
void** NodeLink(void* node) { return static_cast<void**>(node) + 1; }

}  // namespace

ErrorKind NlibContextCreate(NlibContext** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  auto* context = new (std::nothrow) NlibContext{};
  if (context == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  N_inurbs(context);
  *out = context;
  return ERR_OK;
}

void NlibContextClose(NlibContext* context) {
  if (context != nullptr) N_enurbs(context);
}

void NlibDefaultContextOpen() {
  if (gDefaultOpen == 0) {
    N_inurbs(&gDefaultContext);
    gDefaultOpen = 1;
  }
}

NlibContext* NlibDefaultContext() {
  NlibDefaultContextOpen();
  return &gDefaultContext;
}

void NlibDefaultContextClose() {
  if (gDefaultOpen == 1) {
    N_enurbs(&gDefaultContext);
    gDefaultOpen = 0;
  }
}

void NlibContextMerge(NlibContext* source, NlibContext* target) {
  if (source != nullptr && target != nullptr) NlibContextMoveLists(source, target);
}

// Joining a context to itself would link each tail back to its own head and then clear the heads,
// losing the blocks.
void NlibContextMoveLists(NlibContext* source, NlibContext* target) {
  if (source == nullptr || target == nullptr || source == target) return;
  void* heads[kNlibListCount];
  std::memcpy(heads, target->heads, sizeof heads);
  for (int32_t i = 0; i < kNlibListCount; ++i) {
    if (heads[i] == nullptr) {
      target->heads[i] = source->heads[i];
    } else {
      void* node = heads[i];
      while (*NodeLink(node) != nullptr) node = *NodeLink(node);
      *NodeLink(node) = source->heads[i];
    }
  }
  // The source must forget the blocks, or closing it later would release what the target now
  // lists.
  for (void*& head : source->heads) head = nullptr;
}
