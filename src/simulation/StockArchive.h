// The stock record of the part archive, for every archive version.
//
// Little-endian, no padding, through the archive stream wrappers:
//   int32 type, int32 metric, 6 float64 box (min x y z, max x y z),
//   3 float64 margins, float64 offset, int32 stamp, int32 valid,
//   int32 n (name length + 1), n UTF-16 units of the name with its zero,
//   int32 Z-map flag, then when it is 1: v <= 2.5 the double Z-map record,
//   2.5 < v <= 3 the float Z-map record (simulation/ZmapArchive.h), v = 4 or
//   v >= 5 the session record (CutSimWrite), any other v nothing;
//   the geometry as a geometry group in group layout 3;
//   turning types (9-12) from v 8 on: an int32 profile flag (1 when there is
//   a profile) and the profile as an archived trace of version v;
//   int32 fixedResolution, float64 resolution (versions 10, 11 and 12).
//
// Quality, the extrusion heights, the session and Z-map pointers and the
// temp-file records are not stored. The writer writes the Z-map flag 1 only
// at versions that store a Z-map record (up to 3) and only when the stock's
// session has a Z-map, so it never writes a session record.
//
// Writer and reader agree for every version: the profile items are written
// from v 8 on, as they are read, and the resolution fields at 10, 11 and 12,
// as StockArchiveRead reads them. StockArchiveReadWithResolution reads the
// resolution fields at any version, for records written with them.
//
// Stored counts are checked before anything is allocated: a name length n
// outside 1..1024 (UTF-16) is ERR_READ, Z-map headers are checked by the
// Z-map record reader. Versions that are NaN, or 10 and above other than 10,
// 11 and 12, are refused with ERR_READ before anything is read.
//
// Readers: a new zero-filled stock is handed out only on success, with its
// own temp-file record; on failure everything read is freed, except where
// StockArchiveRead and StockArchiveReadWithResolution fail on the resolution
// fields: then ERR_READ is returned with the stock already handed out.
#pragma once

#include <cstdio>

#include "base/error.h"

struct Stock_t;

// Writes the record for version v. ERR_WRITE on a short write, ERR_BAD_ARG
// for a null stock or a version that is NaN. The first failure is returned;
// nothing is rolled back.
ErrorKind StockArchiveWrite(double v, FILE* stream, const Stock_t* stock);
// Reads the body (everything up to the resolution fields) for version v;
// a Z-map record is read and discarded, a session record becomes the stock's
// session. The resolution defaults of the version are applied.
ErrorKind StockArchiveReadBody(double v, FILE* stream, Stock_t** out);
// The body, and the resolution fields for versions 10, 11 and 12.
ErrorKind StockArchiveRead(double v, FILE* stream, Stock_t** out);
// The body and the resolution fields whatever the version.
ErrorKind StockArchiveReadWithResolution(double v, FILE* stream, Stock_t** out);

// ---- Older layouts ---------------------------------------------------------------
// Items 1-9 and then:
//   V1: a double Z-map record (always), an int32 flag and when it is 1 one
//       winged mesh with an 8-bit name that becomes the geometry;
//   V2: a double Z-map record (always), a geometry group with an 8-bit name
//       and winged meshes (GeomArchiveReadGroupNarrow);
//   V3: an int32 Z-map flag, the double Z-map record when it is 1, the
//       geometry group as in V2;
//   narrow body (version v): the name as int32 n bytes (1 to 2048) of 8-bit
//       text whose conversion fits the name with its terminator; items 10
//       and 11 as in the current layout; the 8-bit geometry group of the
//       version (GeomReadGroupNarrow); the profile items of a turning stock
//       at every version, as the 8-bit files hold them.
// Every Z-map record is read and discarded. The V readers leave the
// resolution fields at 0; the narrow body applies the version's defaults.
ErrorKind StockArchiveReadBodyNarrow(double v, FILE* stream, Stock_t** out);
ErrorKind StockArchiveReadV1(FILE* stream, Stock_t** out);
ErrorKind StockArchiveReadV2(FILE* stream, Stock_t** out);
ErrorKind StockArchiveReadV3(FILE* stream, Stock_t** out);
// Items 1-9, an int32 Z-map flag (1 when the stock's session has a Z-map),
// the double Z-map record when it is 1, and the geometry group with a UTF-16
// name and winged meshes (GeomWriteGroupWinged).
ErrorKind StockArchiveWriteV3(FILE* stream, const Stock_t* stock);

// fixedResolution 0 and resolution 10.0 below version 10 (nothing from 10 on).
void StockArchiveResolutionDefaults(double v, Stock_t* stock);
// fixedResolution 0 and resolution 10.0 whatever the version.
void StockArchiveClearResolution(Stock_t* stock);
