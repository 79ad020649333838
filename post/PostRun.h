// Posting run: posts a list of CL documents through an open session.
//
// A first pass over all records collects what the program header needs (part
// number, operation name, tool numbers, feeds by kind, tool-change point);
// then the program start and the tool list are written, and every record of
// every document is taken off its document in order, echoed to the listing
// with its running number and handed to the builder of its type or command
// word, which sets variables and emits blocks. The run empties the record
// lists of the documents it posts: their records go to the documents' pools.
//
// Arcs, helices and spirals (PostArc), canned and thread cycles (PostCycle)
// and four- and five-axis moves with their rotary set-up (PostMultiAxis) are
// posted by their builders. ROTABL, DWELL and feed-change records, which no
// definition setting can express, are reported and counted as warnings.
// A record that would give a block the control refuses or a program other
// than the CL says (an arc off its circle, a feed of 0 or below, a tool
// number no control has, numbers in units the posting does not take them
// in) is not posted and counted as an error. A tool change, spindle or
// coolant block still waiting for a move when the documents end is written
// then.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cls/CLS.h"
#include "post/PostDefinition.h"
#include "post/PostSession.h"
#include "post/Tab.h"

struct ArrayPtr_t;

// documents: ArrayPtr_t of ClsDocument_t pointers (null entries skipped).
// rotaryMode: 0 ROTAXIS ignored, 1 four-axis, 2 five-axis. Returns the run's
// result (0, or -1 after an expression failure); -2 for a null list.
int PostRun(PostSession_t* session, ArrayPtr_t* documents, int rotaryMode, int radiusUnscaled,
            PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// A GOTO posted while nothing of the run waits for a move (no arc, cycle or
// rotary set-up) takes a short way that finds once for the run what the
// general way looks up on every move (on = 1, the default), or the general
// way (on = 0). Both have the same effects.
void PostSetPlainMoves(int on);

// Every non-empty line of STARTUP_ProgramCode with kind 1; returns their number.
int PostEmitProgramStart(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
// Every non-empty line of END_ProgramCode with kind 1. The caller writes it
// after the last run.
void PostEmitProgramEnd(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
// The tool list as comments, from the session's tool names.
void PostEmitToolList(PostSession_t* session, PostDefinition_t* def, Tab_t** tab, FILE* program,
                      FILE* listing);
// The first COOLNT command of a record list sets the coolant code before
// anything is posted.
void PostCoolantLookAhead(PostDefinition_t* def, Tab_t** tab, CLSToolOp_t* records);
// Reads a text CL file into a new document (ClsOpenText); null when it does
// not open or the reader fails.
ClsDocument_t* PostOpenClFile(const char16_t* fileName);
// Cut-motion start and end macros on a change of the move kind of a MARKER.
void PostHandleMoveKind(const CLSToolOp_t* marker, int* moveKind, PostDefinition_t* def, Tab_t** tab,
                        FILE* program, FILE* listing);
void PostEmitCutMotionStart(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitCutMotionEnd(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
