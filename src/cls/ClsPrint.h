// Listing lines: single CL records echoed as APT-style statements.
//
// The posting run writes one numbered line per record to its listing file;
// these printers write the statement part. Output is narrow text (record
// texts one byte per character as in CL files, "?" above U+00FF); numbers
// are printed as "%f" (six decimals) independently of the process locale.
// Nothing is written to a null file or for a null payload. Every line ends
// with "\n" except the thread cycle's, which the posting run continues.
// The lines read back with ClsReadText into equal records, except GOTO5AX
// (directions printed as numbers), FEDSET of the approach feed (its word
// keeps the listing's leading blank), PAINT and the thread cycle.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cls/CLS.h"

// TLCHPT/x,y,z
void ClsPrintToolChangePoint(double x, double y, double z, FILE* file);
// CYCLE/THREAD,mode,side,x1,x2,x3,x5,x6,x7,x8,x9,hand,direction,k1,x10,x11,k2
// without a line end.
void ClsPrintThreadCycle(const ClsThread_t* thread, FILE* file);

void ClsPrintRapid(FILE* file);
void ClsPrintFedrat(const ClsFedrat_t* fedrat, FILE* file);
void ClsPrintFedset(const ClsFedrat_t* fedset, FILE* file);
void ClsPrintGoto(const ClsGoto_t* move, FILE* file);
void ClsPrintGotoAxis(const ClsGotoAxis_t* move, FILE* file);
void ClsPrintCircle(const ClsCircle_t* circle, FILE* file);
void ClsPrintHelix(const ClsHelix_t* helix, FILE* file);
void ClsPrintSpiral(const ClsHelix_t* spiral, FILE* file);
void ClsPrintCommand(const ClsCommand_t* command, FILE* file);
// GOTO5AX/x,y,z,angle1,direction1,angle2,direction2 (angles as stored).
void ClsPrintGotoMultiAxis(const ClsGotoMultiAxis_t* move, FILE* file);
// ROT4AXIS or ROT5AXIS by the machine kind: 1 always ROT4AXIS, 2 by the
// record's secondary flag, other kinds nothing.
void ClsPrintRotAxisForMachine(const ClsRotAxis_t* rotAxis, int32_t machineKind, FILE* file);
// ROT4AXIS or ROT5AXIS by the record's secondary flag.
void ClsPrintRotAxis(const ClsRotAxis_t* rotAxis, FILE* file);
void ClsPrintStkbox(const ClsStkbox_t* box, FILE* file);
void ClsPrintRotablText(const ClsRotablText_t* rotabl, FILE* file);
// The same fields after "ROTHED/".
void ClsPrintRothed(const ClsRotablText_t* rotabl, FILE* file);
// A bare line end.
void ClsPrintPaint(const ClsPaint_t* paint, FILE* file);
// CYCLE/OFF for code 0, else the hole-cycle statement with the record's own
// values (CYCLE/DRILL,DEEP,5.000000,IPM,...).
void ClsPrintCycle(const ClsCycle_t* cycle, FILE* file);

// The line of any record by its type (ROTAXIS by its secondary flag, THREAD
// without line end, TLCHPT as ClsPrintToolChangePoint). Returns 1 when the
// type has a printer, else 0 (nothing written).
int32_t ClsPrintRecord(const CLSToolOp_t* record, FILE* file);
