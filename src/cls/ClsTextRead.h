// Reader of APT-style text CL files.
//
// One statement per line: a major word, "/" and comma-separated minor fields
// (GOTO/1.000000,2.000000,3.000000). The reader turns a file into a new CL
// document whose records are those of cls/CLS.h: GOTO, CIRCLE, FEDRAT,
// CYCLE, ... and a COMMAND record for every other statement with a parameter
// text. Each byte of the file is one character.
//
// Statements are read as users' CL files spell them: a UTF-8 byte-order mark
// before the first line, blanks and tabs at either end of a line and around
// the "/" that ends the major word, delimiters and fields of blanks before
// the major word, blanks beside the commas of the fields and CR LF line ends
// are passed over, so that every such spelling reads as its plain spelling.
// A COMMAND record written by the text writer reads back as it was. The
// major word is compared with its case: a statement word in lower or mixed
// case ("goto/1,2,3") reads as no statement and is named like an unreadable
// line (below); other words in any case become COMMAND records, as they
// stand, a major word cut to its record's field. One cut beside a blank is
// named like an unreadable line too: written with the blank at its end, it
// would read back as another word.
//
// A line longer than kClsTextLineMax characters is no statement: nothing of
// it is read, and it becomes one COMMAND record with the major word
// kClsUnreadableLine. So does every statement of the format that cannot be
// read (a field it needs is missing, holds no number, a number beyond the
// range of a double, an unknown keyword where a keyword is required), since
// leaving it out would send the tool elsewhere or post with another feed,
// frame or cutter; reading goes on with the next line. Words longer than their record fields are cut to the
// field.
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

// Longest line parsed as a statement, in characters (line end not counted).
constexpr int kClsTextLineMax = 1023;

// Major word of the COMMAND record that stands for a line that could not be
// read; its minor text is the line's number in the file (the first line is
// 1), a comma and why. No statement of a file has this word, since a major
// word ends at the first "/".
inline constexpr char16_t kClsUnreadableLine[] = u"/LINE TOO LONG";

// Reads the stream from its current position to its end into a new document
// (MSYS frame: zero origin, identity axes) and hands it out through *result
// whenever one was made, also after a failure (with the records read so
// far). -2 for a null stream or result address, -7 when memory runs out.
ErrorKind ClsReadText(FILE* file, ClsDocument_t** result);
// Opens, reads and closes a text CL file; null when the file does not open
// or reading fails.
ClsDocument_t* ClsOpenText(const char16_t* path);
