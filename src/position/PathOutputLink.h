// The finishing steps of an operation's CL document: a strategy writes its
// passes with placeholder links between them (a RETRACT marker, TRANSFER
// markers, an ENGAGE marker and whatever moves it found convenient) and runs
// of CUT_TRANSITION between cut passes; these steps make it machinable.
//
// PathOutputLinkPasses replaces every placeholder link by an exit lead, the
// moves through the link height (which, with projected links, follows the
// part under the link) and an entry lead, or by a direct move when the part
// stays low and the gap is short. PathOutputAddEntryMoves and
// PathOutputAddExitMoves add the first entry and the last exit after
// clamping the document to the clearance height. PathOutputAddLeadMoves
// replaces straight transitions between cut passes by lead lines or arcs
// where the part leaves room. PathOutputOperation runs the whole: clearance
// raised above the motion, links, entry and exit. PathOutputRelinkPairs
// re-links a document at given pairs of records.
//
// The lead kinds, lifts and inserts are those of PathOutputLead.h; links are
// judged with the clearance tests of PathOutputClearance.h. Failures are
// traced once with the module's source name; what was inserted before a
// failure stays in the document.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"

// The stock of an operation, handed on by the drivers and never read here.
struct Stock_t;

// A document without records or without motion.
enum : ErrorKind { ERR_PATH_OUTPUT_NO_MOTION = -1301 };

// A link whose highest point under it lies this close above an end is still
// low ground.
constexpr double kPathOutputLowGround = 1e-6;
// PathOutputOperation raises a clearance below the motion's top to the top
// plus this many times its chord tolerance.
constexpr double kPathOutputClearanceRaise = 5.0;
// A lift height within this of zero makes no lift at the last exit.
constexpr double kPathOutputNoLift = 1e-6;

// context may be null; when given its sink data is the Array_t of
// TposResult_t its positions land in. engageRetract and clearance must be
// given (ERR_BAD_ARG). The link ends handed to the context come back
// rounded to 8 decimals. A link whose segment cannot be projected counts as
// blocked: no direct move, height the highest of clearanceZ and its ends.
ErrorKind PathOutputLinkPasses(double tolerance, const Stock_t* stock, ProjContext_t* context,
                               const MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                               double clearanceZ, int32_t directAllowed, ClsDocument_t* doc);
// The entry before the first motion, after the MOTION/START command;
// ERR_BAD_ARG (traced, the document untouched) without that command.
ErrorKind PathOutputAddEntryMoves(double tolerance, ProjContext_t* context, const int32_t* sideWord,
                                  const MopEngageRetract_t* engageRetract, double clearanceZ, ClsDocument_t* doc);
// The exit after the last motion. Kind 0 without a lift (a flag other than
// 1, or a height within kPathOutputNoLift of 0) appends a TRANSFER straight
// up to the clearance height.
ErrorKind PathOutputAddExitMoves(double tolerance, ProjContext_t* context, const int32_t* sideWord,
                                 const MopEngageRetract_t* engageRetract, double clearanceZ, ClsDocument_t* doc);
// Lead lines (transition kind 1) or arcs (2) between cut passes, joined by a
// connector arc when asked; a run whose lead path the part blocks, and every
// run under another kind, stays as written. ERR_BAD_ARG for a null or empty
// document or a null setup (after kind 0 returned at once).
ErrorKind PathOutputAddLeadMoves(const Stock_t* stock, ProjSetup_t* setup, const MopEngageRetract_t* engageRetract,
                                 double clearanceZ, ClsDocument_t* doc);
// A CUT_TRANSITION marker and a GOTO to every point (Vec3_t) after the
// cursor; ERR_BAD_ARG for a null or empty list.
ErrorKind PathOutputInsertTransition(const Array_t* points, CLSToolOp_t** cursor, ClsDocument_t* doc);
// pairs: an Array_t of ClsPairEntry_t (cls/ClsQuery.h). Each pair's records
// strictly between are removed and replaced by a straight exit up to the
// clearance height (retractDistance up first) and a straight entry down
// (engageDistance), the later stretch under its own move kind. changed is 1
// when a pair was handled. setup may be null (no clearance tests).
ErrorKind PathOutputRelinkPairs(ProjSetup_t* setup, const MopEngageRetract_t* engageRetract, double clearanceZ,
                                const Array_t* pairs, ClsDocument_t* doc, int32_t* changed);
ErrorKind PathOutputRelinkPairsInContext(int32_t a, ProjContext_t* context, const MopEngageRetract_t* engageRetract,
                                         double clearanceZ, const Array_t* pairs, ClsDocument_t* doc,
                                         int32_t* changed);
// The last step of a driver: clearance raised above the motion, links,
// entry and exit. ERR_BAD_ARG for a null document or setup,
// ERR_PATH_OUTPUT_NO_MOTION (the document untouched) for one without
// records or motion.
ErrorKind PathOutputOperation(const Stock_t* stock, ProjSetup_t* setup, const MopEngageRetract_t* engageRetract,
                              const MopClearance_t* clearance, double clearanceZ, ClsDocument_t* doc);
