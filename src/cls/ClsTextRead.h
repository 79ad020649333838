// Reader of APT-style text CL files.
//
// One statement per line: a major word, "/" and comma-separated minor fields
// (GOTO/1.000000,2.000000,3.000000). The reader turns a file into a new CL
// document whose records are those of cls/CLS.h: GOTO, CIRCLE, FEDRAT,
// CYCLE, ... and a COMMAND record for every other statement with a parameter
// text. Each byte of the file is one character; lines are taken in pieces of
// at most 1023 characters. A statement that lacks a field it needs, has an
// unknown keyword where a keyword is required, or holds a number beyond the
// range of a double is dropped without a trace; reading goes on with the next
// line. Words longer than their record fields are cut to the field.
//
// Besides records, three statements set the document's header: TOOL (the
// next blank-delimited word of the file, "<anything>/<name>[,TOOL,<name 2>]":
// name into ClsDocument_t::name, name 2 into toolName), CUTTER (the cutter
// slots: radius = d / 2, corner radius, bottom and side angle, height) and
// MSYS (origin and axes; the Z row is recomputed as X x Y). CUTTER and MSYS
// also leave a COMMAND record. Angles of GOTO4AX/GOTO5AX records are
// degrees as read.
#pragma once

#include <cstdio>

#include "base/error.h"
#include "cls/CLS.h"

// Longest piece of a line parsed as one statement, in characters.
constexpr int kClsTextLineMax = 1023;

// Reads the stream from its current position to its end into a new document
// (MSYS frame: zero origin, identity axes) and hands it out through *result
// whenever one was made, also after a failure (with the records read so
// far). -2 for a null stream or result address, -7 when memory runs out.
ErrorKind ClsReadText(FILE* file, ClsDocument_t** result);
// Opens, reads and closes a text CL file; null when the file does not open
// or reading fails.
ClsDocument_t* ClsOpenText(const char16_t* path);
