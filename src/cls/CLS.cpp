/*
 * Keeps a document's records as nodes of circular lists: one holds the records in use, the other a
 * pool of spent nodes for reuse. A record's payload lies in the room behind its node when it fits
 * there, and in a block of its own when it does not. ClsNewRecord takes a node from the pool or
 * allocates one, the caller links it with ClsAppendRecord, and ClsClear, ClsFreeRecord and the
 * recycle functions send nodes back. Releasing a payload depends on the record's type, so it has
 * to happen before the node is reset. Cycle records may own a nested document, which makes copying
 * and destroying recursive.
 */
#include "cls/CLS.h"

#include <cstdlib>
#include <cstring>

#include "base/mopid.h"

namespace {

const char kSrc[] = "src/CLS";

// The texts of a COMMAND record before any are set.
const char16_t kEmptyText[] = u"";

// Counts at most capacity - 1 units, leaving one for the terminator: with a capacity of 8 a longer
// text is cut to 7.
size_t BoundedLength(const char16_t* text, size_t capacity) {
  size_t n = 0;
  while (n + 1 < capacity && text[n] != 0) ++n;
  return n;
}

void ReleaseCommandTexts(ClsCommand_t* c) {
  // major starts the block that holds both texts.
  if (c->major != nullptr && c->major != kEmptyText) std::free(const_cast<char16_t*>(c->major));
  c->major = kEmptyText;
  c->minor = kEmptyText;
}

void ReleasePayload(CLSToolOp_t* r) { ClsReleasePayload(r); }

// Payload room is kept in whole doubles.
size_t RoomFor(int32_t size) {
  const size_t unit = sizeof(double);
  // Rounds up to the next multiple: with 8-byte doubles a size of 20 gives (20 + 7) / 8 * 8 = 24.
  return (static_cast<size_t>(size) + unit - 1) / unit * unit;
}

// The node keeps its payload room.
void ZeroNode(CLSToolOp_t* r) {
  // A node linked to itself is a ring of one. Its former neighbours are not touched, so it must be
  // out of its list by now.
  r->next = r;
  r->prev = r;
  r->type = 0;
  r->payload = nullptr;
  r->flags = 0;
}

}  // namespace

void ClsReleasePayload(CLSToolOp_t* r) {
  if (r == nullptr) return;
  // These two types have no payload size in ClsPayloadSize, so there is no block to free and the
  // slot is simply cleared.
  if (r->type == CLS_REC_MARKER || r->type == CLS_REC_RAPID) {
    r->payload = nullptr;
    return;
  }
  if (r->type == CLS_REC_CYCLE && r->payload != nullptr) {
    ClsCycle_t* cycle = static_cast<ClsCycle_t*>(r->payload);
    // The nested document belongs to the cycle and goes before the payload that holds the pointer
    // to it.
    ClsDestroy(&cycle->nested);
  }
  if (r->type == CLS_REC_COMMAND && r->payload != nullptr) ReleaseCommandTexts(static_cast<ClsCommand_t*>(r->payload));
  // Payload room is part of the node's own block and is freed with the node; only a separately
  // allocated payload is freed here.
  if (r->payload != ClsPayloadRoom(r)) std::free(r->payload);
  r->payload = nullptr;
}

ErrorKind ClsAppendRecord(ClsDocument_t* doc, CLSToolOp_t* record) {
  if (doc == nullptr || record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return BsListAppendTyped(record, &doc->records);
}

ErrorKind ClsTakeFirstRecord(ClsDocument_t* doc, CLSToolOp_t** record) {
  if (doc == nullptr || record == nullptr || doc->records == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The record leaves the document with its payload intact, and the caller has to append it
  // somewhere or free it.
  return BsListPopFirstTyped(&doc->records, record);
}

// A result of 0 means the type has no payload, and ClsNewRecord then leaves the slot null. Types
// that share a case share one payload struct, so a change to that struct reaches them all.
int32_t ClsPayloadSize(int32_t type) {
  switch (type) {
    case CLS_REC_FEDRAT:
    case CLS_REC_FEDSET: return sizeof(ClsFedrat_t);
    case CLS_REC_GOTO: return sizeof(ClsGoto_t);
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS: return sizeof(ClsCircle_t);
    case CLS_REC_PAINT: return sizeof(ClsPaint_t);
    case CLS_REC_COMMAND: return sizeof(ClsCommand_t);
    case CLS_REC_CYCLE: return sizeof(ClsCycle_t);
    case CLS_REC_ROTABL: return sizeof(ClsRotabl_t);
    case CLS_REC_GOTO_AXIS: return sizeof(ClsGotoAxis_t);
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL: return sizeof(ClsHelix_t);
    case CLS_REC_ROTABL_TEXT:
    case CLS_REC_RESERVED_16: return sizeof(ClsRotablText_t);
    case CLS_REC_STKBOX: return sizeof(ClsStkbox_t);
    case CLS_REC_TLCHPT: return sizeof(ClsToolChangePoint_t);
    case CLS_REC_DWELL: return sizeof(ClsDwell_t);
    case CLS_REC_THREAD: return sizeof(ClsThread_t);
    case CLS_REC_ROTAXIS: return sizeof(ClsRotAxis_t);
    case CLS_REC_GOTO_MULTIAXIS: return sizeof(ClsGotoMultiAxis_t);
    case CLS_REC_EXTRUSION: return sizeof(ClsExtrusion_t);
    case CLS_REC_FEED_CHANGE: return sizeof(ClsFeedChange_t);
    default: return 0;
  }
}

ErrorKind ClsCreate(ClsDocument_t** doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*doc != nullptr) {
    // An existing document is emptied rather than replaced: pointers to it stay good and its nodes
    // wait in the pool, while its name, tool and other header fields remain.
    ClsClear(*doc);  // draws the fresh id
    return ERR_OK;
  }
  ClsDocument_t* d = static_cast<ClsDocument_t*>(std::calloc(1, sizeof(ClsDocument_t)));
  if (d == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  d->id = MopNextId();
  *doc = d;
  return ERR_OK;
}

ErrorKind ClsDestroy(ClsDocument_t** doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsDocument_t* d = *doc;
  if (d == nullptr) return ERR_OK;
  ClsFreeRecordList(&d->records);
  // Pool nodes can still own payloads after a bulk move, so the pool gets the same full release as
  // the records.
  ClsFreeRecordList(&d->pool);
  std::free(d);
  *doc = nullptr;
  return ERR_OK;
}

ErrorKind ClsClear(ClsDocument_t* doc) {
  if (doc == nullptr) return ERR_OK;
  CLSToolOp_t* r = nullptr;
  while (doc->records != nullptr && BsListPopFirstTyped(&doc->records, &r) == ERR_OK) {
    // The release reads the type that ZeroNode clears, so the two calls cannot change places.
    ReleasePayload(r);
    ZeroNode(r);
    BsListAppendTyped(r, &doc->pool);
  }
  doc->id = MopNextId();
  return ERR_OK;
}

ErrorKind ClsNewRecord(int32_t type, ClsDocument_t* doc, CLSToolOp_t** result) {
  if (result == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  const int32_t size = ClsPayloadSize(type);
  if (doc != nullptr && doc->pool != nullptr) {
    BsListPopFirstTyped(&doc->pool, &r);
    // A node moved into the pool in bulk still holds its payload.
    ReleasePayload(r);
  } else {
    // One block: the node and the room for its payload behind it.
    const size_t room = size > 0 ? RoomFor(size) : 0;
    r = static_cast<CLSToolOp_t*>(std::calloc(1, sizeof(CLSToolOp_t) + room));
    if (r == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    // Records how much fits behind this node for its whole life. A node made with 24 bytes of room
    // can later serve a 16-byte payload in place, but a 40-byte one gets its own block.
    r->payloadRoom = static_cast<int32_t>(room);
  }
  ZeroNode(r);
  r->type = type;
  if (size > 0 && size <= r->payloadRoom) {
    r->payload = ClsPayloadRoom(r);
    // A reused node's room still holds the bytes of its former payload.
    std::memset(r->payload, 0, static_cast<size_t>(size));
    // On the zeroed payload this frees nothing and points both texts at the empty text, so readers
    // never meet null.
    if (type == CLS_REC_COMMAND) ReleaseCommandTexts(static_cast<ClsCommand_t*>(r->payload));
  } else if (size > 0) {
    r->payload = std::calloc(1, static_cast<size_t>(size));
    if (r->payload == nullptr) {
      if (type == CLS_REC_ROTAXIS || type == CLS_REC_EXTRUSION) {
        // These two are handed out without payload; callers test the slot.
        *result = r;
      } else if (doc != nullptr) {
        // The node itself is sound, so it returns to the pool; result is left unwritten.
        ZeroNode(r);
        BsListAppendTyped(r, &doc->pool);
      } else {
        std::free(r);
      }
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    if (type == CLS_REC_COMMAND) ReleaseCommandTexts(static_cast<ClsCommand_t*>(r->payload));
  }
  *result = r;
  return ERR_OK;
}

ErrorKind ClsSetCommandTexts(ClsCommand_t* command, const char16_t* major, const char16_t* minor) {
  if (command == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (major == nullptr) major = kEmptyText;
  if (minor == nullptr) minor = kEmptyText;
  const size_t majorLength = BoundedLength(major, kClsWordCapacity);
  const size_t minorLength = BoundedLength(minor, kClsMinorCapacity);
  if (majorLength == 0 && minorLength == 0) {
    ReleaseCommandTexts(command);
    return ERR_OK;
  }
  // One block holds both texts with their terminators. Lengths 2 and 1 need 2 + 1 + 2 = 5 units,
  // and the minor text starts at index 3. ReleaseCommandTexts relies on this by freeing major
  // alone.
  auto* block = static_cast<char16_t*>(std::malloc((majorLength + minorLength + 2) * sizeof(char16_t)));
  if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::memcpy(block, major, majorLength * sizeof(char16_t));
  block[majorLength] = 0;
  char16_t* minorText = block + majorLength + 1;
  std::memcpy(minorText, minor, minorLength * sizeof(char16_t));
  minorText[minorLength] = 0;
  // The new texts may be the old ones (a record set from itself): copied
  // before the old block goes.
  ReleaseCommandTexts(command);
  command->major = block;
  command->minor = minorText;
  return ERR_OK;
}

// Copies into a target that already has a payload fit for the source's type, as ClsNewRecord makes
// it; none is allocated here. If either payload is missing, just the type and flags are taken
// over.
ErrorKind ClsCopyRecord(const CLSToolOp_t* source, CLSToolOp_t* target) {
  if (source == nullptr || target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  target->type = source->type;
  target->flags = source->flags;
  if (source->type == CLS_REC_MARKER) {
    target->marker = source->marker;
    return ERR_OK;
  }
  const int32_t size = ClsPayloadSize(source->type);
  if (size == 0 || source->payload == nullptr || target->payload == nullptr) return ERR_OK;
  if (source->type == CLS_REC_COMMAND) {
    const ClsCommand_t* from = static_cast<const ClsCommand_t*>(source->payload);
    // The texts are duplicated instead of copying the struct, which would leave two records owning
    // one block.
    const ErrorKind rc = ClsSetCommandTexts(static_cast<ClsCommand_t*>(target->payload), from->major, from->minor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  std::memcpy(target->payload, source->payload, static_cast<size_t>(size));
  if (source->type == CLS_REC_CYCLE) {
    const ClsCycle_t* from = static_cast<const ClsCycle_t*>(source->payload);
    ClsCycle_t* to = static_cast<ClsCycle_t*>(target->payload);
    // The bytes just copied include the source's nested pointer. Left in place, ClsCopy would see
    // target and source as the same document and return at once, and both cycles would then free
    // it.
    to->nested = nullptr;
    if (from->nested != nullptr) {
      const ErrorKind rc = ClsCopy(from->nested, &to->nested);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind ClsCopy(const ClsDocument_t* source, ClsDocument_t** target) {
  if (source == nullptr || target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Copying a document onto itself would clear the source first.
  if (*target == source) return ERR_OK;
  ClsDocument_t* t = *target;
  const bool fresh = t == nullptr;
  if (fresh) {
    t = static_cast<ClsDocument_t*>(std::calloc(1, sizeof(ClsDocument_t)));
    if (t == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    // Takes over every header field at once; the two lists must then be cleared, as their nodes
    // belong to the source.
    std::memcpy(t, source, sizeof(ClsDocument_t));
    t->records = nullptr;
    t->pool = nullptr;
  } else {
    // An existing target keeps its pool, so the new records can reuse the nodes just cleared.
    ClsClear(t);
    std::memcpy(t->name, source->name, sizeof t->name);
    t->origin = source->origin;
    t->axes = source->axes;
    std::memcpy(t->toolName, source->toolName, sizeof t->toolName);
    std::memcpy(t->cutter, source->cutter, sizeof t->cutter);
  }
  const CLSToolOp_t* s = source->records;
  if (s != nullptr) {
    do {
      CLSToolOp_t* r = nullptr;
      ErrorKind rc = ClsNewRecord(s->type, t, &r);
      if (rc == ERR_OK) {
        rc = ClsCopyRecord(s, r);
        // The record is linked even when its nested copy failed, so that
        // whatever it owns is freed with the document.
        BsListAppendTyped(r, &t->records);
      } else if (r != nullptr) {
        // ClsNewRecord can fail and still hand out a node without payload for two types; it is in
        // no list yet and would be lost.
        ClsFreeRecordAndNode(&r);
      }
      if (rc != ERR_OK) {
        // A fresh copy is destroyed and the caller's pointer stays null. An existing target
        // survives with the records copied so far.
        if (fresh) ClsDestroy(&t);
        return ErrorFail(rc, kSrc);
      }
      s = ClsNext(s);
    } while (s != source->records);
  }
  // Set last, because ClsClear gave an existing target a new id; the copy ends up with the same id
  // as its source.
  t->id = source->id;
  t->stamp = source->stamp;
  *target = t;
  return ERR_OK;
}

// The record must already be unlinked from the document, for example by ClsTakeFirstRecord, since
// only its own links are reset here.
ErrorKind ClsFreeRecord(ClsDocument_t* doc, CLSToolOp_t** record) {
  if (record == nullptr || *record == nullptr) return ERR_OK;
  if (doc == nullptr) {
    // No pool to return the node to: free it rather than lose it.
    ClsFreeRecordAndNode(record);
    return ERR_OK;
  }
  CLSToolOp_t* r = *record;
  ReleasePayload(r);
  ZeroNode(r);
  const ErrorKind rc = BsListAppendTyped(r, &doc->pool);
  *record = nullptr;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsFreeRecordList(CLSToolOp_t** head) {
  if (head == nullptr) return ERR_OK;
  CLSToolOp_t* r = nullptr;
  while (*head != nullptr && BsListPopFirstTyped(head, &r) == ERR_OK) {
    ReleasePayload(r);
    std::free(r);
  }
  return ERR_OK;
}

void ClsFreeRecordAndNode(CLSToolOp_t** record) {
  if (record == nullptr || *record == nullptr) return;
  ReleasePayload(*record);
  std::free(*record);
  *record = nullptr;
}

// Moves the records strictly between a and b to the pool: H, a, x, y, b becomes H, a, b. A null b
// clears everything after a, because the walk also stops at the head, where the ring closes.
ErrorKind ClsRecycleBefore(CLSToolOp_t* a, CLSToolOp_t* b, ClsDocument_t* doc, CLSToolOp_t** result) {
  if (a == nullptr || doc == nullptr || result == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = ClsNext(a);
  while (r != b && r != doc->records && r != a) {
    // Moving r to the pool rewrites its links, so its successor is read first. The payload travels
    // along and is released when the node is reused or the pool is freed.
    CLSToolOp_t* next = ClsNext(r);
    BsListRemoveTyped(r, &doc->records);
    BsListAppendTyped(r, &doc->pool);
    r = next;
  }
  *result = a;
  return ERR_OK;
}

// Unlike ClsRecycleBefore this one takes a as well. From H, a, x, b, c it moves a and x; a b of
// linear type stays and is returned, any other b goes too and c is returned.
ErrorKind ClsRecycleThrough(CLSToolOp_t* a, CLSToolOp_t* b, ClsDocument_t* doc, CLSToolOp_t** result) {
  if (a == nullptr || doc == nullptr || result == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = a;
  for (;;) {
    // Tested before b, so a walk that starts at the head moves nothing, even when a and b are the
    // same record.
    if (r == doc->records) {
      // The walk never moves the head record.
      *result = a;
      return ERR_OK;
    }
    if (r == b) break;
    CLSToolOp_t* next = ClsNext(r);
    BsListRemoveTyped(r, &doc->records);
    BsListAppendTyped(r, &doc->pool);
    r = next;
  }
  if (ClsIsLinearType(b->type)) {
    *result = b;
    return ERR_OK;
  }
  // Read while b is still linked. If b was the last record, the ring makes this the head.
  CLSToolOp_t* after = ClsNext(b);
  BsListRemoveTyped(b, &doc->records);
  BsListAppendTyped(b, &doc->pool);
  *result = after == b ? nullptr : after;
  return ERR_OK;
}
