// Stored binary records described once.
//
// A record kept in an archive is a table of fields: for each its name, the
// place of its member in the memory record, its stored type and width, the
// versions that store it and its default. One reader, one writer, one
// defaults filler and one comparison walk such a table, so a record's layout
// is written down once instead of twice (a read and a write that must
// mirror each other field by field).
//
// Stored form: the fields in table order, little-endian whatever the host,
// no tags and nothing between fields. A field is stored by a version v when
// since <= v < until (and, for a field marked OnlyIn, in that form only).
// Reading in the narrow form (RECORD_FORM_NARROW) takes
// every UTF-16 text field of the table as Windows-1252 bytes, one a unit:
// the 8-bit archives of older releases hold the same records so.
//
// Descriptions are checked when they are built: a table given as a
// constant is checked by `static_assert(RecordDescValid(kDesc))`, one built
// at run time by RecordDescBuild. A field whose memory overlaps another
// field stored by a common version is refused, unless it is marked as the
// same member stored again (RecordField_t::Again). The reader and writer
// trust a checked description and do not check it again.
//
// Reading: counts and lengths read from the stream are checked against the
// limits the table states before anything is allocated. A short stream, or
// a count or length past its limit, gives ERR_READ; arrays the read
// allocated are then released again (their pointers null), so nothing is
// handed out and the caller discards the record. Target records come zeroed
// or from RecordSetDefaults: the reader overwrites array pointers without
// releasing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "base/error.h"

enum RecordFieldType : int32_t {
  RECORD_INT,        // signed integers of `width` bytes (1, 2, 4, 8), `count` of them
  RECORD_F64,        // doubles, `count` of them
  RECORD_TEXT16,     // UTF-16 text: `width` stored units, kept in `capacity` units
  RECORD_TEXT8,      // Windows-1252 text: `width` stored bytes, kept in `capacity` units
  RECORD_COUNTED8,   // int32 byte count then the Windows-1252 bytes; count at most `limit`
  RECORD_CODE16,     // an int32 member stored as one 16-bit code of the field's code table
  RECORD_RESERVED,   // `width` bytes, zero (or the Fill byte) when written, skipped when read; no member
  RECORD_NESTED,     // `count` records of `nested` in place
  RECORD_ARRAY,      // records of `nested` behind a pointer; the count is field `countField`
};

// Reading forms.
enum : int32_t {
  RECORD_FORM_WIDE = 0,
  RECORD_FORM_NARROW = 1,
};

// Limits every description keeps.
inline constexpr int32_t kRecordMaxTextUnits = 4096;
inline constexpr int32_t kRecordMaxFieldBytes = 8192;
inline constexpr double kRecordAlways = std::numeric_limits<double>::infinity();

struct RecordDesc_t;

// One entry of a code table: the member's value and its stored code. The
// first entry of a table is also its fallback: an unknown stored code reads
// as its value and an unknown value is written as its code.
struct RecordCode_t {
  int32_t value;
  uint16_t stored;
};

struct RecordField_t {
  const char* name = nullptr;
  int32_t type = RECORD_INT;
  uint32_t offset = 0;  // of the member in the memory record
  uint32_t size = 0;    // bytes of the member; 0 for reserved bytes
  int32_t width = 0;    // stored bytes of one integer, units or bytes of a text, reserved bytes
  int32_t count = 1;    // integers, doubles or nested records in a row
  int32_t capacity = 0;  // units a text keeps, terminator included
  double since = -kRecordAlways;
  double until = kRecordAlways;
  int32_t forms = 3;   // bit 1 << form for each form that stores the field
  uint8_t fill = 0;    // reserved bytes: the byte they are written as
  bool again = false;  // the member of an earlier field, stored a second time
  const RecordDesc_t* nested = nullptr;
  int32_t countField = -1;  // array: index of the integer field holding its count
  int32_t limit = 0;        // array count or counted text length at most
  const RecordCode_t* codes = nullptr;
  int32_t codeCount = 0;
  // Default of the member (RecordSetDefaults): integers and codes take
  // defaultInt, doubles defaultF64, texts defaultText (null: empty).
  int64_t defaultInt = 0;
  double defaultF64 = 0.0;
  const char16_t* defaultText = nullptr;

  // Version gates and options, for readable tables.
  constexpr RecordField_t From(double version) const {
    RecordField_t f = *this;
    f.since = version;
    return f;
  }
  constexpr RecordField_t Until(double version) const {
    RecordField_t f = *this;
    f.until = version;
    return f;
  }
  // Stored in the one form only (a layout of older 8-bit archives that
  // differs beyond its texts).
  constexpr RecordField_t OnlyIn(int32_t form) const {
    RecordField_t f = *this;
    f.forms = 1 << form;
    return f;
  }
  // Reserved bytes written as this byte instead of zero.
  constexpr RecordField_t Fill(uint8_t byte) const {
    RecordField_t f = *this;
    f.fill = byte;
    return f;
  }
  constexpr RecordField_t Again() const {
    RecordField_t f = *this;
    f.again = true;
    return f;
  }
  constexpr RecordField_t Keep(int32_t units) const {
    RecordField_t f = *this;
    f.capacity = units;
    return f;
  }
  constexpr RecordField_t Default(int64_t value) const {
    RecordField_t f = *this;
    f.defaultInt = value;
    return f;
  }
  constexpr RecordField_t DefaultF64(double value) const {
    RecordField_t f = *this;
    f.defaultF64 = value;
    return f;
  }
  constexpr RecordField_t DefaultText(const char16_t* text) const {
    RecordField_t f = *this;
    f.defaultText = text;
    return f;
  }
};

struct RecordDesc_t {
  const char* name;
  const RecordField_t* fields;
  int32_t count;
  uint32_t size;  // sizeof the memory record
};

// ---- Building rows -------------------------------------------------------------
// The functions take the member's offset and size; the RECORD_* macros below
// take them from the member itself, so a row cannot name one member and
// describe another's size.

constexpr RecordField_t RecordInt(const char* name, size_t offset, size_t size, int32_t width, int32_t count = 1) {
  RecordField_t f;
  f.name = name;
  f.type = RECORD_INT;
  f.offset = static_cast<uint32_t>(offset);
  f.size = static_cast<uint32_t>(size);
  f.width = width;
  f.count = count;
  return f;
}

constexpr RecordField_t RecordF64(const char* name, size_t offset, size_t size, int32_t count = 1) {
  RecordField_t f;
  f.name = name;
  f.type = RECORD_F64;
  f.offset = static_cast<uint32_t>(offset);
  f.size = static_cast<uint32_t>(size);
  f.width = 8;
  f.count = count;
  return f;
}

// A text of `stored` units (TEXT16) or bytes (TEXT8, COUNTED8) in a member
// of size bytes; it keeps as many units as the member holds unless Keep().
constexpr RecordField_t RecordText(const char* name, int32_t type, size_t offset, size_t size, int32_t stored) {
  RecordField_t f;
  f.name = name;
  f.type = type;
  f.offset = static_cast<uint32_t>(offset);
  f.size = static_cast<uint32_t>(size);
  f.width = stored;
  f.capacity = static_cast<int32_t>(size / sizeof(char16_t));
  return f;
}

constexpr RecordField_t RecordCounted8(const char* name, size_t offset, size_t size, int32_t limit) {
  RecordField_t f = RecordText(name, RECORD_COUNTED8, offset, size, 0);
  f.limit = limit;
  return f;
}

constexpr RecordField_t RecordCode16(const char* name, size_t offset, size_t size, const RecordCode_t* codes,
                                     int32_t codeCount) {
  RecordField_t f;
  f.name = name;
  f.type = RECORD_CODE16;
  f.offset = static_cast<uint32_t>(offset);
  f.size = static_cast<uint32_t>(size);
  f.width = 2;
  f.codes = codes;
  f.codeCount = codeCount;
  return f;
}

constexpr RecordField_t RecordReserved(const char* name, int32_t bytes) {
  RecordField_t f;
  f.name = name;
  f.type = RECORD_RESERVED;
  f.width = bytes;
  return f;
}

constexpr RecordField_t RecordNested(const char* name, size_t offset, size_t size, const RecordDesc_t* nested,
                                     int32_t count = 1) {
  RecordField_t f;
  f.name = name;
  f.type = RECORD_NESTED;
  f.offset = static_cast<uint32_t>(offset);
  f.size = static_cast<uint32_t>(size);
  f.nested = nested;
  f.count = count;
  return f;
}

// The member is a pointer to `count` records of `nested`, allocated by the
// reader and released by RecordFree.
constexpr RecordField_t RecordArray(const char* name, size_t offset, size_t size, const RecordDesc_t* nested,
                                    int32_t countField, int32_t limit) {
  RecordField_t f;
  f.name = name;
  f.type = RECORD_ARRAY;
  f.offset = static_cast<uint32_t>(offset);
  f.size = static_cast<uint32_t>(size);
  f.nested = nested;
  f.countField = countField;
  f.limit = limit;
  return f;
}

#define RECORD_I32(Rec, member) RecordInt(#member, offsetof(Rec, member), sizeof(Rec::member), 4)
#define RECORD_INT(Rec, member, width) \
  RecordInt(#member, offsetof(Rec, member), sizeof(Rec::member), width, sizeof(Rec::member) / (width))
#define RECORD_F64(Rec, member) \
  RecordF64(#member, offsetof(Rec, member), sizeof(Rec::member), sizeof(Rec::member) / sizeof(double))
#define RECORD_TEXT16(Rec, member, units) \
  RecordText(#member, RECORD_TEXT16, offsetof(Rec, member), sizeof(Rec::member), units)
#define RECORD_TEXT8(Rec, member, bytes) \
  RecordText(#member, RECORD_TEXT8, offsetof(Rec, member), sizeof(Rec::member), bytes)

// ---- Checking ------------------------------------------------------------------

namespace record_detail {

constexpr int64_t ElementBytes(const RecordField_t& f) {
  switch (f.type) {
    case RECORD_INT: return f.width;
    case RECORD_F64: return 8;
    case RECORD_NESTED: return f.nested != nullptr ? f.nested->size : 0;
    default: return 0;
  }
}

constexpr bool FieldValid(const RecordDesc_t& d, int32_t index) {
  const RecordField_t& f = d.fields[index];
  if (f.name == nullptr || !(f.since < f.until) || f.forms < 1 || f.forms > 3) return false;
  if (static_cast<int64_t>(f.offset) + f.size > d.size) return false;
  switch (f.type) {
    case RECORD_INT:
      if (f.width != 1 && f.width != 2 && f.width != 4 && f.width != 8) return false;
      return f.count >= 1 && static_cast<int64_t>(f.width) * f.count == f.size &&
             static_cast<int64_t>(f.width) * f.count <= kRecordMaxFieldBytes;
    case RECORD_F64: return f.count >= 1 && 8 * static_cast<int64_t>(f.count) == f.size && 8 * f.count <= kRecordMaxFieldBytes;
    case RECORD_TEXT16:
    case RECORD_TEXT8:
      return f.width >= 1 && f.width <= kRecordMaxTextUnits && f.capacity >= 1 &&
             f.capacity <= kRecordMaxTextUnits && static_cast<int64_t>(f.capacity) * 2 <= f.size &&
             f.size % 2 == 0;
    case RECORD_COUNTED8:
      return f.limit >= 0 && f.capacity >= 1 && f.capacity <= kRecordMaxTextUnits &&
             static_cast<int64_t>(f.capacity) * 2 <= f.size;
    case RECORD_CODE16: return f.size == 4 && f.codes != nullptr && f.codeCount >= 1;
    case RECORD_RESERVED: return f.size == 0 && f.width >= 0 && f.width <= kRecordMaxFieldBytes;
    case RECORD_NESTED:
      return f.nested != nullptr && f.nested != &d && f.count >= 1 &&
             static_cast<int64_t>(f.nested->size) * f.count == f.size;
    case RECORD_ARRAY: {
      if (f.nested == nullptr || f.size != sizeof(void*) || f.limit < 0) return false;
      if (f.countField < 0 || f.countField >= index) return false;
      const RecordField_t& c = d.fields[f.countField];
      // The count is stored by every version that stores the array.
      return c.type == RECORD_INT && c.count == 1 && c.since <= f.since && c.until >= f.until;
    }
    default: return false;
  }
}

constexpr bool Overlap(const RecordField_t& a, const RecordField_t& b) {
  if (a.size == 0 || b.size == 0) return false;
  const bool memory = a.offset < b.offset + b.size && b.offset < a.offset + a.size;
  const bool versions = a.since < b.until && b.since < a.until;
  return memory && versions && (a.forms & b.forms) != 0;
}

}  // namespace record_detail

// True when every field is well formed and no two fields stored by a
// common version share memory (a field marked Again must repeat an earlier
// field exactly).
constexpr bool RecordDescValid(const RecordDesc_t& d) {
  if (d.fields == nullptr || d.count < 0 || d.size == 0) return false;
  for (int32_t i = 0; i < d.count; ++i) {
    if (!record_detail::FieldValid(d, i)) return false;
    const RecordField_t& f = d.fields[i];
    bool repeats = false;
    for (int32_t j = 0; j < i; ++j) {
      const RecordField_t& g = d.fields[j];
      if (!record_detail::Overlap(f, g)) continue;
      if (f.again && g.offset == f.offset && g.size == f.size && g.type == f.type && g.width == f.width) {
        repeats = true;
        continue;
      }
      return false;
    }
    if (f.again && !repeats) return false;
  }
  return true;
}

// Run-time form of the check: fills *out and returns 0, or ERR_BAD_ARG for
// a description RecordDescValid refuses (*out untouched).
ErrorKind RecordDescBuild(const char* name, const RecordField_t* fields, int32_t count, uint32_t size,
                          RecordDesc_t* out);

// ---- Walking -------------------------------------------------------------------

// Bytes the record takes in the stream at the version and form, arrays and
// counted texts not counted.
int64_t RecordStoredBytes(const RecordDesc_t* desc, double version, int32_t form);

// Reads the fields stored at the version into rec (see the header comment
// for failures). ERR_BAD_ARG for a null description or record.
ErrorKind RecordRead(const RecordDesc_t* desc, double version, int32_t form, FILE* stream, void* rec);
// Writes the fields stored at the version, in the wide form. ERR_WRITE when
// the stream takes fewer bytes, ERR_BAD_ARG for an array whose count field
// is past its limit or whose pointer is null with a count above 0.
ErrorKind RecordWrite(const RecordDesc_t* desc, double version, FILE* stream, const void* rec);
// Every described member takes its default; arrays are released first.
void RecordSetDefaults(const RecordDesc_t* desc, void* rec);
// True when the writer would write the same bytes for both at the version.
bool RecordEqual(const RecordDesc_t* desc, double version, const void* a, const void* b);
// Releases the arrays of rec (nested ones too) and clears their pointers.
void RecordFree(const RecordDesc_t* desc, void* rec);
