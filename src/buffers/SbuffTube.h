// Trace tubes in a filled scan-line buffer: every line record within r (in
// 3D) of a straight segment of the given traces is marked as in the tube,
// and the lines are split where they enter and leave it, so that the tracer
// and its callers can follow the tube's boundary through the grid. The tube
// around a segment is a capsule (SbuffScan2d.h). The traces stay the
// caller's; records keep borrowed pointers to them.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/Sbuff.h"
#include "trace/trace.h"

// Trace segments shorter than this, and line pieces shorter than this, are
// not crossed.
constexpr double kSbuffTubeMinLength = 2e-6;
// The XY window of a segment's lines: its box grown by this times r.
constexpr double kSbuffTubeWindow = 1.1;

// ERR_BAD_ARG for a missing buffer; a missing list does nothing;
// ERR_CANCELLED (asked before each trace) keeps the marks made so far.
ErrorKind SbuffAddTraces(CProgressMonitor* monitor, Sbuff_t* buf, const TraceListNode_t* traces, double r);
