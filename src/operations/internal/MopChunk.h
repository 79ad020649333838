// Shared steps of the operation's sub-record writers and readers: the
// back-patched counts and the 16-bit fields of the regions chunk.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/stream.h"

// True when a stream is there to read or write: a FILE or the installed
// archive stream.
inline bool MopChunkHasStream(FILE* file) { return file != nullptr || StreamGetOverride() != nullptr; }

// Overwrites the int32 at position with value and returns to where the
// stream was; false when a seek or the write fails.
bool MopChunkPatchCount(FILE* file, int32_t position, int32_t value);

bool MopChunkPutU16(FILE* file, int32_t value);
bool MopChunkGetU16(FILE* file, int32_t* value);
