/*
 * Walks a record's field table to read, write, compare, default or free the record in memory.
 * Reading gathers neighbouring fixed-size fields into one buffer and decodes them into their
 * members; counted texts, nested records and arrays go through ReadOne, which recurses into the
 * nested tables. Writing mirrors that path in the wide form, and comparison encodes both records
 * with the writer's own functions. An array's count must be in the record before the array is
 * handled, which the table order ensures. The reader allocates array memory and RecordFree
 * releases it, also after a failed read.
 */
#include "base/record.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/UStr.h"
#include "base/stream.h"

namespace {

const char kSrc[] = "src/record";

// Fixed fields are moved through the stream in runs of at most this many
// bytes, one stream call a run, through a buffer on the stack; a field
// larger than a run (a long text) moves alone through a buffer of its own.
constexpr size_t kRunBytes = 4096;

// The version range is half open: with since 3 and until 5, versions 3 and 4.9 store the field and
// 5 does not. The forms mask holds one bit a form, so 1 is wide only, 2 narrow only and 3 both.
bool Stored(const RecordField_t& f, double version, int32_t form) {
  return f.since <= version && version < f.until && (f.forms & (1 << form)) != 0;
}

unsigned char* Member(void* rec, const RecordField_t& f) { return static_cast<unsigned char*>(rec) + f.offset; }
const unsigned char* Member(const void* rec, const RecordField_t& f) {
  return static_cast<const unsigned char*>(rec) + f.offset;
}

// Stored bytes of a field of fixed size in the form, -1 for the others
// (counted texts, nested records, arrays), which are moved one by one.
int64_t FixedBytes(const RecordField_t& f, int32_t form) {
  // Only TEXT16 depends on the form: a width of 32 takes 64 bytes wide and 32 bytes narrow. Reader
  // and writer both derive their buffer offsets from this result, so it must agree with what
  // DecodeFixed consumes and EncodeFixed produces.
  switch (f.type) {
    case RECORD_INT: return static_cast<int64_t>(f.width) * f.count;
    case RECORD_F64: return 8 * static_cast<int64_t>(f.count);
    case RECORD_TEXT16: return form == RECORD_FORM_NARROW ? f.width : 2 * static_cast<int64_t>(f.width);
    case RECORD_TEXT8: return f.width;
    case RECORD_CODE16: return 2;
    case RECORD_RESERVED: return f.width;
    default: return -1;
  }
}

// ---- Integers in memory, by width ---------------------------------------------

int64_t LoadInt(const unsigned char* p, int32_t width) {
  // The signed local of matching width makes the return sign-extend, so a byte 0xFF loads as -1.
  // Copying with memcpy keeps the access valid whatever the alignment of p.
  switch (width) {
    case 1: {
      int8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

// Keeps the low bytes of the value and does not check the range: 300 stored with width 1 becomes
// 44.
void StoreInt(unsigned char* p, int32_t width, int64_t value) {
  switch (width) {
    case 1: {
      const int8_t v = static_cast<int8_t>(value);
      std::memcpy(p, &v, 1);
      break;
    }
    case 2: {
      const int16_t v = static_cast<int16_t>(value);
      std::memcpy(p, &v, 2);
      break;
    }
    case 4: {
      const int32_t v = static_cast<int32_t>(value);
      std::memcpy(p, &v, 4);
      break;
    }
    default: std::memcpy(p, &value, 8); break;
  }
}

// Little-endian bytes to a sign-extended value and back.
int64_t DecodeInt(const unsigned char* b, int32_t width) {
  uint64_t u = 0;
  for (int32_t i = 0; i < width; ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
  // Fills the upper bits when the stored sign bit is set: bytes FE FF with width 2 give 0xFFFE,
  // bit 15 is set, and the result is -2. Width 8 is left out because its value is already complete
  // and a shift by 64 would be undefined.
  if (width < 8 && (u >> (8 * width - 1)) != 0) u |= ~uint64_t{0} << (8 * width);
  return static_cast<int64_t>(u);
}

void EncodeInt(unsigned char* b, int32_t width, int64_t value) {
  const uint64_t u = static_cast<uint64_t>(value);
  for (int32_t i = 0; i < width; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}

// The load sign-extends, so a negative count stays negative and the range checks of the callers
// can refuse it.
int64_t CountOf(const RecordDesc_t* d, const RecordField_t& array, const void* rec) {
  const RecordField_t& c = d->fields[array.countField];
  return LoadInt(Member(rec, c), c.width);
}

// ---- Decoding and encoding one fixed field -------------------------------------

// On a little-endian host a member's integers and doubles already have the
// stored byte order, and move as they are.
constexpr bool kHostLittleEndian = std::endian::native == std::endian::little;

// Expects b to hold the FixedBytes of the field in this form. Reserved bytes reach the default
// case and touch nothing, since they have no member.
void DecodeFixed(const RecordField_t& f, int32_t form, const unsigned char* b, void* rec) {
  unsigned char* m = Member(rec, f);
  switch (f.type) {
    case RECORD_INT:
      if (kHostLittleEndian) {
        std::memcpy(m, b, static_cast<size_t>(f.width) * f.count);
        break;
      }
      for (int32_t k = 0; k < f.count; ++k) StoreInt(m + k * f.width, f.width, DecodeInt(b + k * f.width, f.width));
      break;
    case RECORD_F64:
      if (kHostLittleEndian) {
        std::memcpy(m, b, 8 * static_cast<size_t>(f.count));
        break;
      }
      for (int32_t k = 0; k < f.count; ++k) {
        // The double travels as its 64-bit pattern and is copied, not converted, so each bit of
        // the value survives.
        const uint64_t u = static_cast<uint64_t>(DecodeInt(b + 8 * k, 8));
        std::memcpy(m + 8 * k, &u, 8);
      }
      break;
    case RECORD_TEXT16: {
      // Clears the whole member, not just the kept units, so text left from an earlier use cannot
      // remain behind a shorter one.
      std::memset(m, 0, f.size);
      if (form == RECORD_FORM_NARROW) {
        UStrFromAnsiN(reinterpret_cast<const char*>(b), f.width, reinterpret_cast<char16_t*>(m), f.capacity);
        break;
      }
      // Cut to the field, ended inside it, nothing kept behind the end.
      char16_t* text = reinterpret_cast<char16_t*>(m);
      // With width 10 and capacity 8 at most 7 units are copied, and the cleared eighth ends the
      // text. The caller has already taken all stored bytes from the stream, so cutting here does
      // not shift the fields that follow.
      for (int32_t i = 0; i < f.width && i < f.capacity - 1; ++i) {
        const char16_t unit = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
        if (unit == 0) break;
        text[i] = unit;
      }
      break;
    }
    case RECORD_TEXT8:
      std::memset(m, 0, f.size);
      UStrFromAnsiN(reinterpret_cast<const char*>(b), f.width, reinterpret_cast<char16_t*>(m), f.capacity);
      break;
    case RECORD_CODE16: {
      const uint16_t stored = static_cast<uint16_t>(b[0] | (b[1] << 8));
      // Starts from the fallback entry, which stays when no code matches. With entries (0, 10) and
      // (1, 20), a stored 20 reads as 1 and a stored 99 as 0. If a code is listed twice, the first
      // entry wins.
      int32_t value = f.codes[0].value;
      for (int32_t i = 0; i < f.codeCount; ++i) {
        if (f.codes[i].stored == stored) {
          value = f.codes[i].value;
          break;
        }
      }
      std::memcpy(m, &value, 4);
      break;
    }
    default: break;
  }
}

// Produces the wide form and fills every byte that FixedBytes counts for the field, which is why
// callers may pass an uninitialised buffer.
void EncodeFixed(const RecordField_t& f, const void* rec, unsigned char* b) {
  const unsigned char* m = Member(rec, f);
  switch (f.type) {
    case RECORD_INT:
      if (kHostLittleEndian) {
        std::memcpy(b, m, static_cast<size_t>(f.width) * f.count);
        break;
      }
      for (int32_t k = 0; k < f.count; ++k) EncodeInt(b + k * f.width, f.width, LoadInt(m + k * f.width, f.width));
      break;
    case RECORD_F64:
      if (kHostLittleEndian) {
        std::memcpy(b, m, 8 * static_cast<size_t>(f.count));
        break;
      }
      for (int32_t k = 0; k < f.count; ++k) {
        int64_t v;
        std::memcpy(&v, m + 8 * k, 8);
        EncodeInt(b + 8 * k, 8, v);
      }
      break;
    case RECORD_TEXT16: {
      // The text, then zeros: nothing behind its end leaves memory.
      std::memset(b, 0, 2 * static_cast<size_t>(f.width));
      const char16_t* text = reinterpret_cast<const char16_t*>(m);
      // Both bounds are needed, because the member may hold no terminator. A text that fills the
      // stored width is written without a zero unit: ABCD with width 4 gives eight bytes of text,
      // and DecodeFixed adds the end when reading.
      for (int32_t i = 0; i < f.width && i < f.capacity; ++i) {
        if (text[i] == 0) break;
        b[2 * i] = static_cast<unsigned char>(text[i] & 0xff);
        b[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
      }
      break;
    }
    case RECORD_TEXT8: {
      std::memset(b, 0, static_cast<size_t>(f.width));
      // The copy has one unit more than the largest capacity a table may state, so a terminator
      // can be set even when the member is full to its last unit.
      char16_t text[kRecordMaxTextUnits + 1] = {};
      std::memcpy(text, m, 2 * static_cast<size_t>(f.capacity));
      text[f.capacity] = 0;
      char bytes[kRecordMaxTextUnits + 1] = {};
      UStrToAnsi(text, bytes, kRecordMaxTextUnits + 1);
      for (int32_t i = 0; i < f.width && bytes[i] != 0; ++i) b[i] = static_cast<unsigned char>(bytes[i]);
      break;
    }
    case RECORD_CODE16: {
      int32_t value;
      std::memcpy(&value, m, 4);
      // An unknown value is written as the code of the first entry, so it reads back as that
      // entry's value and not as itself.
      uint16_t stored = f.codes[0].stored;
      for (int32_t i = 0; i < f.codeCount; ++i) {
        if (f.codes[i].value == value) {
          stored = f.codes[i].stored;
          break;
        }
      }
      b[0] = static_cast<unsigned char>(stored & 0xff);
      b[1] = static_cast<unsigned char>(stored >> 8);
      break;
    }
    case RECORD_RESERVED: std::memset(b, f.fill, static_cast<size_t>(f.width)); break;
    default: break;
  }
}

// The Windows-1252 bytes of a counted text, and their number.
int32_t CountedBytes(const RecordField_t& f, const void* rec, char* bytes) {
  // The caller's buffer must hold kRecordMaxTextUnits + 1 bytes. The text is copied first so that
  // a member without a terminator still ends.
  char16_t text[kRecordMaxTextUnits + 1] = {};
  std::memcpy(text, Member(rec, f), 2 * static_cast<size_t>(f.capacity));
  text[f.capacity] = 0;
  bytes[0] = 0;
  UStrToAnsi(text, bytes, kRecordMaxTextUnits + 1);
  int32_t n = 0;
  while (n < kRecordMaxTextUnits && bytes[n] != 0) ++n;
  return n;
}

// ---- Reading -------------------------------------------------------------------

bool ReadBytes(FILE* stream, void* buffer, size_t n) { return n == 0 || StreamRead(buffer, 1, n, stream) == n; }

// Declared ahead because ReadArray and ReadOne recurse into it for nested tables.
ErrorKind ReadFields(const RecordDesc_t* d, double version, int32_t form, FILE* stream, void* rec);

ErrorKind ReadCounted(const RecordField_t& f, FILE* stream, void* rec) {
  unsigned char b[4];
  if (!ReadBytes(stream, b, 4)) return ERR_READ;
  const int64_t n = DecodeInt(b, 4);
  // Refused before any text byte is read, so a damaged length cannot make the loop below run
  // through the rest of the stream.
  if (n < 0 || n > f.limit) return ERR_READ;
  // Read whole; the first capacity - 1 bytes are kept.
  char kept[kRecordMaxTextUnits] = {};
  char chunk[256];
  int64_t done = 0;
  // The limit may exceed the capacity, so surplus bytes are read and dropped to keep the stream at
  // the next field. A length of 300 with capacity 100 is read as 256 and then 44 bytes, of which
  // the first 99 are kept.
  while (done < n) {
    const int64_t step = n - done < 256 ? n - done : 256;
    if (!ReadBytes(stream, chunk, static_cast<size_t>(step))) return ERR_READ;
    for (int64_t i = 0; i < step; ++i)
      if (done + i < f.capacity - 1) kept[done + i] = chunk[i];
    done += step;
  }
  // The member changes only once the whole text has arrived; a short stream leaves it as it was.
  unsigned char* m = Member(rec, f);
  std::memset(m, 0, f.size);
  UStrFromAnsiN(kept, f.capacity - 1, reinterpret_cast<char16_t*>(m), f.capacity);
  return ERR_OK;
}

ErrorKind ReadArray(const RecordDesc_t* d, const RecordField_t& f, double version, int32_t form, FILE* stream,
                    void* rec) {
  // The pointer is nulled before the count is checked, so a refused count leaves nothing for
  // RecordFree to follow. A pointer already there is overwritten, not released.
  void* elements = nullptr;
  std::memcpy(Member(rec, f), &elements, sizeof elements);
  // The count is already in the record: a valid table puts its field before the array, and
  // ReadFields decodes the pending run before it comes here.
  const int64_t count = CountOf(d, f, rec);
  if (count < 0 || count > f.limit) return ERR_READ;
  if (count == 0) return ERR_OK;
  // Zeroed memory matters: if an element fails to read, the array pointers inside it and the later
  // elements are null, and RecordFree can walk them all.
  elements = std::calloc(static_cast<size_t>(count), f.nested->size);
  if (elements == nullptr) return ERR_NO_MEMORY;
  // Entered in the record before the elements are read, so the cleanup in RecordRead finds the
  // block when one of them fails.
  std::memcpy(Member(rec, f), &elements, sizeof elements);
  for (int64_t k = 0; k < count; ++k) {
    const ErrorKind rc =
        ReadFields(f.nested, version, form, stream, static_cast<unsigned char*>(elements) + k * f.nested->size);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ReadOne(const RecordDesc_t* d, const RecordField_t& f, double version, int32_t form, FILE* stream,
                  void* rec) {
  // Handles the types for which FixedBytes returns -1; a type it does not know ends the read as an
  // error.
  switch (f.type) {
    case RECORD_COUNTED8: return ReadCounted(f, stream, rec);
    case RECORD_NESTED:
      for (int32_t k = 0; k < f.count; ++k) {
        const ErrorKind rc = ReadFields(f.nested, version, form, stream, Member(rec, f) + k * f.nested->size);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      return ERR_OK;
    case RECORD_ARRAY: return ReadArray(d, f, version, form, stream, rec);
    default: return ERR_READ;
  }
}

ErrorKind ReadFields(const RecordDesc_t* d, double version, int32_t form, FILE* stream, void* rec) {
  // Each nesting level has a run buffer of its own on the stack, so deeply nested tables cost 4096
  // bytes a level.
  unsigned char run[kRunBytes];
  int32_t i = 0;
  while (i < d->count) {
    const RecordField_t& f = d->fields[i];
    if (!Stored(f, version, form)) {
      ++i;
      continue;
    }
    const int64_t first = FixedBytes(f, form);
    if (first < 0) {
      const ErrorKind rc = ReadOne(d, f, version, form, stream, rec);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      ++i;
      continue;
    }
    // A wide TEXT16 of 4096 units takes 8192 bytes and cannot fit a run, so it gets a heap buffer
    // that is freed on each way out.
    if (static_cast<size_t>(first) > kRunBytes) {
      std::unique_ptr<unsigned char[]> own(new (std::nothrow) unsigned char[static_cast<size_t>(first)]);
      if (own == nullptr) return ERR_NO_MEMORY;
      if (!ReadBytes(stream, own.get(), static_cast<size_t>(first))) return ERR_READ;
      DecodeFixed(f, form, own.get(), rec);
      ++i;
      continue;
    }
    // The run of fixed fields from i, read with one call.
    size_t total = 0;
    // Extends the run until a field of variable size or one that would overflow the buffer. For
    // fields of 3000, 1000 and 200 bytes the first two make 4000, and the third would reach 4200,
    // so it starts the next run. The field at i is known to fit, so the loop always advances.
    int32_t end = i;
    for (; end < d->count; ++end) {
      const RecordField_t& g = d->fields[end];
      if (!Stored(g, version, form)) continue;
      const int64_t bytes = FixedBytes(g, form);
      if (bytes < 0 || total + static_cast<size_t>(bytes) > kRunBytes) break;
      total += static_cast<size_t>(bytes);
    }
    if (!ReadBytes(stream, run, total)) return ERR_READ;
    size_t at = 0;
    // This second pass must skip and measure fields exactly as the first did, or the offsets in
    // the run no longer match the members.
    for (; i < end; ++i) {
      const RecordField_t& g = d->fields[i];
      if (!Stored(g, version, form)) continue;
      DecodeFixed(g, form, run + at, rec);
      at += static_cast<size_t>(FixedBytes(g, form));
    }
  }
  return ERR_OK;
}

// ---- Writing -------------------------------------------------------------------

ErrorKind WriteFields(const RecordDesc_t* d, double version, FILE* stream, const void* rec);

bool WriteBytes(FILE* stream, const void* bytes, size_t n) {
  return n == 0 || StreamWrite(bytes, 1, n, stream) == n;
}

// Writes straight to the stream, so the caller must have flushed its run first to keep the fields
// in order.
ErrorKind WriteOne(const RecordDesc_t* d, const RecordField_t& f, double version, FILE* stream, const void* rec) {
  switch (f.type) {
    case RECORD_COUNTED8: {
      char bytes[kRecordMaxTextUnits + 1];
      const int32_t n = CountedBytes(f, rec, bytes);
      // A text longer than the limit is refused instead of cut, because ReadCounted would reject
      // its length. The length is taken after conversion to bytes, so it matches what follows it.
      if (n > f.limit) return ERR_BAD_ARG;
      unsigned char b[4];
      EncodeInt(b, 4, n);
      if (!WriteBytes(stream, b, 4) || !WriteBytes(stream, bytes, static_cast<size_t>(n))) return ERR_WRITE;
      return ERR_OK;
    }
    case RECORD_NESTED:
      for (int32_t k = 0; k < f.count; ++k) {
        const ErrorKind rc = WriteFields(f.nested, version, stream, Member(rec, f) + k * f.nested->size);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      return ERR_OK;
    case RECORD_ARRAY: {
      const int64_t count = CountOf(d, f, rec);
      const void* elements;
      std::memcpy(&elements, Member(rec, f), sizeof elements);
      // By now the count field has already gone to the stream, so after this error, as after any
      // other, the output is incomplete and must be discarded.
      if (count < 0 || count > f.limit || (count > 0 && elements == nullptr)) return ERR_BAD_ARG;
      for (int64_t k = 0; k < count; ++k) {
        const ErrorKind rc =
            WriteFields(f.nested, version, stream, static_cast<const unsigned char*>(elements) + k * f.nested->size);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      return ERR_OK;
    }
    default: return ERR_BAD_ARG;
  }
}

ErrorKind WriteFields(const RecordDesc_t* d, double version, FILE* stream, const void* rec) {
  unsigned char run[kRunBytes];
  size_t used = 0;
  for (int32_t i = 0; i < d->count; ++i) {
    const RecordField_t& f = d->fields[i];
    if (!Stored(f, version, RECORD_FORM_WIDE)) continue;
    const int64_t bytes = FixedBytes(f, RECORD_FORM_WIDE);
    // Collects fixed fields while they fit. With 4000 bytes used, a field of 200 does not fit: the
    // 4000 bytes are written, and the field opens a new run with 200 used.
    if (bytes >= 0 && used + static_cast<size_t>(bytes) <= kRunBytes) {
      EncodeFixed(f, rec, run + used);
      used += static_cast<size_t>(bytes);
      continue;
    }
    // Flushed before anything else is written, whether the next field starts a new run, is
    // oversized or has a variable size; otherwise earlier fields would land behind it.
    if (!WriteBytes(stream, run, used)) return ERR_WRITE;
    used = 0;
    if (bytes >= 0 && static_cast<size_t>(bytes) <= kRunBytes) {
      EncodeFixed(f, rec, run);
      used = static_cast<size_t>(bytes);
      continue;
    }
    if (bytes >= 0) {
      std::unique_ptr<unsigned char[]> own(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
      if (own == nullptr) return ERR_NO_MEMORY;
      EncodeFixed(f, rec, own.get());
      if (!WriteBytes(stream, own.get(), static_cast<size_t>(bytes))) return ERR_WRITE;
      continue;
    }
    const ErrorKind rc = WriteOne(d, f, version, stream, rec);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Sends what the last run still holds; without it the trailing fixed fields would be missing.
  if (!WriteBytes(stream, run, used)) return ERR_WRITE;
  return ERR_OK;
}

// ---- Comparing -----------------------------------------------------------------

bool FieldsEqual(const RecordDesc_t* d, double version, const void* a, const void* b) {
  for (int32_t i = 0; i < d->count; ++i) {
    const RecordField_t& f = d->fields[i];
    if (!Stored(f, version, RECORD_FORM_WIDE)) continue;
    const int64_t bytes = FixedBytes(f, RECORD_FORM_WIDE);
    if (bytes >= 0) {
      // Holds the largest encoding a valid table allows, a TEXT16 of 4096 units with two bytes
      // each.
      unsigned char ea[kRecordMaxFieldBytes];
      unsigned char eb[kRecordMaxFieldBytes];
      // Comparing encoded bytes ignores what lies behind a text's end. It also means that 0.0 and
      // -0.0 differ, a NaN equals one with the same bits, and two unknown codes are equal because
      // both become the fallback.
      EncodeFixed(f, a, ea);
      EncodeFixed(f, b, eb);
      if (std::memcmp(ea, eb, static_cast<size_t>(bytes)) != 0) return false;
      continue;
    }
    switch (f.type) {
      case RECORD_COUNTED8: {
        char ta[kRecordMaxTextUnits + 1];
        char tb[kRecordMaxTextUnits + 1];
        const int32_t na = CountedBytes(f, a, ta);
        if (na != CountedBytes(f, b, tb) || std::memcmp(ta, tb, static_cast<size_t>(na)) != 0) return false;
        break;
      }
      case RECORD_NESTED:
        for (int32_t k = 0; k < f.count; ++k) {
          const size_t at = static_cast<size_t>(k) * f.nested->size;
          if (!FieldsEqual(f.nested, version, Member(a, f) + at, Member(b, f) + at)) return false;
        }
        break;
      case RECORD_ARRAY: {
        // The count fields were compared as fields before the array.
        const int64_t count = CountOf(d, f, a);
        const unsigned char* pa;
        const unsigned char* pb;
        std::memcpy(&pa, Member(a, f), sizeof pa);
        std::memcpy(&pb, Member(b, f), sizeof pb);
        // Without elements the pointers do not matter. With a positive count, one null pointer
        // makes the records differ and two make them equal.
        if (count <= 0) break;
        if (pa == nullptr || pb == nullptr) return pa == pb;
        for (int64_t k = 0; k < count; ++k) {
          const size_t at = static_cast<size_t>(k) * f.nested->size;
          if (!FieldsEqual(f.nested, version, pa + at, pb + at)) return false;
        }
        break;
      }
      default: break;
    }
  }
  return true;
}

}  // namespace

ErrorKind RecordDescBuild(const char* name, const RecordField_t* fields, int32_t count, uint32_t size,
                          RecordDesc_t* out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The description keeps the name and fields pointers without copying what they point to, so both
  // must live as long as it does.
  const RecordDesc_t d{name, fields, count, size};
  if (name == nullptr || !RecordDescValid(d)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = d;
  return ERR_OK;
}

int64_t RecordStoredBytes(const RecordDesc_t* desc, double version, int32_t form) {
  if (desc == nullptr) return 0;
  int64_t total = 0;
  for (int32_t i = 0; i < desc->count; ++i) {
    const RecordField_t& f = desc->fields[i];
    if (!Stored(f, version, form)) continue;
    const int64_t bytes = FixedBytes(f, form);
    // A counted text adds just its 4-byte length and an array adds nothing. An int32 followed by
    // three nested records of 10 bytes gives 4 + 30 = 34.
    if (bytes >= 0)
      total += bytes;
    else if (f.type == RECORD_NESTED)
      total += f.count * RecordStoredBytes(f.nested, version, form);
    else if (f.type == RECORD_COUNTED8)
      total += 4;
  }
  return total;
}

ErrorKind RecordRead(const RecordDesc_t* desc, double version, int32_t form, FILE* stream, void* rec) {
  if (desc == nullptr || rec == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = ReadFields(desc, version, form, stream, rec);
  if (rc != ERR_OK) {
    // Frees every array in the table, including those the read did not reach or the version does
    // not store, so their pointers must be null or valid before the read.
    RecordFree(desc, rec);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind RecordWrite(const RecordDesc_t* desc, double version, FILE* stream, const void* rec) {
  if (desc == nullptr || rec == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = WriteFields(desc, version, stream, rec);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void RecordSetDefaults(const RecordDesc_t* desc, void* rec) {
  if (desc == nullptr || rec == nullptr) return;
  // Follows the pointers already in rec, so fresh memory must be zeroed before the first call.
  RecordFree(desc, rec);
  // Versions play no part here, so a field that an old archive lacks keeps its default after a
  // read. Where rows of separate versions share memory, the later row wins.
  for (int32_t i = 0; i < desc->count; ++i) {
    const RecordField_t& f = desc->fields[i];
    // The earlier row has already set this member; a default on the repeated row has no effect.
    if (f.again) continue;
    unsigned char* m = Member(rec, f);
    switch (f.type) {
      case RECORD_INT:
        for (int32_t k = 0; k < f.count; ++k) StoreInt(m + k * f.width, f.width, f.defaultInt);
        break;
      case RECORD_F64:
        for (int32_t k = 0; k < f.count; ++k) std::memcpy(m + 8 * k, &f.defaultF64, 8);
        break;
      case RECORD_TEXT16:
      case RECORD_TEXT8:
      case RECORD_COUNTED8:
        std::memset(m, 0, f.size);
        if (f.defaultText != nullptr) UStrCopyBounded(reinterpret_cast<char16_t*>(m), f.capacity, f.defaultText);
        break;
      case RECORD_CODE16: {
        const int32_t v = static_cast<int32_t>(f.defaultInt);
        std::memcpy(m, &v, 4);
        break;
      }
      case RECORD_NESTED:
        for (int32_t k = 0; k < f.count; ++k) RecordSetDefaults(f.nested, m + k * f.nested->size);
        break;
      // An array pointer is already null from RecordFree, and its count takes the default of its
      // own row, 0 unless the table sets another.
      default: break;
    }
  }
}

bool RecordEqual(const RecordDesc_t* desc, double version, const void* a, const void* b) {
  // With a null argument the answer is true only if a and b are the same pointer.
  if (desc == nullptr || a == nullptr || b == nullptr) return a == b;
  return FieldsEqual(desc, version, a, b);
}

void RecordFree(const RecordDesc_t* desc, void* rec) {
  if (desc == nullptr || rec == nullptr) return;
  for (int32_t i = 0; i < desc->count; ++i) {
    const RecordField_t& f = desc->fields[i];
    unsigned char* m = Member(rec, f);
    if (f.type == RECORD_NESTED) {
      for (int32_t k = 0; k < f.count; ++k) RecordFree(f.nested, m + k * f.nested->size);
      continue;
    }
    if (f.type != RECORD_ARRAY) continue;
    unsigned char* elements;
    std::memcpy(&elements, m, sizeof elements);
    if (elements == nullptr) continue;
    // The count member must still tell how many elements were allocated; if it was lowered since,
    // arrays inside the remaining elements are not released.
    const int64_t count = CountOf(desc, f, rec);
    for (int64_t k = 0; k < count && k <= f.limit; ++k) RecordFree(f.nested, elements + k * f.nested->size);
    // The block goes last, since the nested pointers live inside it. It is released with free, so
    // an array built by hand must come from malloc or calloc.
    std::free(elements);
    elements = nullptr;
    // Clearing the pointer makes a second call harmless; the count member keeps its value.
    std::memcpy(m, &elements, sizeof elements);
  }
}
