// Outlines of milling tools: the left half of the tool's silhouette in the
// XZ plane (x <= 0, z the height above the tip), running from the top of the
// shank on the axis outward and down the shank, shoulder and flutes to the
// tip. Each vertex carries its outward normal in auxDir0 (on arcs the
// direction from the arc's centre); a corner is two vertices at one place
// with the normals of its two edges. TRACE_VF_FLUTE_TOP marks the top of the
// cutting part.
#pragma once

#include "base/error.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// A user outline that is closed.
enum : ErrorKind { ERR_TOOL_CLOSED_OUTLINE = -19 };

// Builds `profile` (arcs as chords within the tolerance) and `exactProfile`
// (with arcs; for a user-defined tool the user's outline starting at its
// lower end) by the record's kind. The caller releases the previous profile
// before and the previous exactProfile after the call. Kinds without an
// outline build nothing and return 0. On failure nothing is stored, except
// that a user-defined tool keeps its new exactProfile.
ErrorKind MToolBuildProfile(double tolerance, const Trace_t* userOutline, MTool_t* tool);
