// Wide strings and file helpers.
//
// Every text of the kernel is UTF-16 (char16_t) in a caller-owned,
// zero-terminated buffer. This module owns the small set of string and file
// calls the kernel uses instead of the C runtime: copies, searches,
// conversions, line reading and writing, and the text operations the
// definition reader, the variable expansion and the command parsers are built
// on. Output buffers belong to the caller; where a capacity is passed, the
// output is always terminated and never written past its end.
//
// Files hold one byte per character: a byte is read as the unit of the same
// value (U+0000..U+00FF) and a unit above U+00FF is written as "?". Text lines
// end with CR LF on writing; CR LF and LF are both read as one line feed.
// Numbers are parsed and formatted independently of the process locale.
//
// File names are UTF-16 here and UTF-8 at the system call; "\" is accepted as
// a folder separator. A name that denotes a folder never opens as a file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct ArrayPtr_t;

// ---- Runtime wrappers -------------------------------------------------------

// Copies source with its terminator into destination; returns 0.
int UStrCopy(char16_t* destination, const char16_t* source);
// At most n units; the rest of the n units is zero-filled, and no terminator
// is written when the source has n or more units (as wcsncpy). Returns
// destination.
char16_t* UStrCopyN(char16_t* destination, const char16_t* source, size_t n);
// Appends source and its terminator to destination.
void UStrCat(char16_t* destination, const char16_t* source);
// Appends at most n units of source and a terminator; returns destination.
char16_t* UStrCatN(char16_t* destination, const char16_t* source, size_t n);
// Bounded copy into a buffer of `capacity` units: cuts what does not fit and
// always terminates (for capacity >= 1). Returns the units copied.
size_t UStrCopyBounded(char16_t* destination, size_t capacity, const char16_t* source);

size_t UStrLength(const char16_t* text);
// Unit by unit as unsigned 16-bit values: -1, 0 or 1.
int UStrCompare(const char16_t* a, const char16_t* b);
// First / last occurrence of a unit, or null. A terminator (0) is found at the
// end of the text, as with wcschr and wcsrchr.
char16_t* UStrFindChar(char16_t* text, char16_t c);
const char16_t* UStrFindChar(const char16_t* text, char16_t c);
char16_t* UStrFindLastChar(char16_t* text, char16_t c);
const char16_t* UStrFindLastChar(const char16_t* text, char16_t c);
// First occurrence of pattern in text, or null (an empty pattern gives text).
const char16_t* UStrFindText(const char16_t* text, const char16_t* pattern);

// Tokenizer with a per-thread position (as wcstok): the first call takes the
// text, later calls pass null to continue. The text is modified. Two
// tokenizations must not be interleaved on one thread.
char16_t* UStrTokenize(char16_t* text, const char16_t* delimiters);

// Leading blanks skipped, then an optional sign, digits, an optional "." with
// digits and an optional exponent; 0 without a number. "." is the only
// decimal point. No hexadecimal, infinity or NaN forms are read.
double UStrToDouble(const char16_t* text);
// Leading blanks, optional sign, decimal digits; 0 without a number; values
// beyond the int range saturate.
int UStrToInt(const char16_t* text);
// Formats value in radix 2..36 (as _itow: radix 10 writes a sign, other
// radices show the value's 32 bits unsigned, lower-case digits). The
// destination needs 34 units. An invalid radix gives an empty text. Returns
// destination.
char16_t* UStrFromInt(int value, char16_t* destination, int radix);
// Formats value with a fixed number of decimals (0..100), "." as decimal
// point and "-" before negative values, into a buffer of `capacity` units.
// Returns the length written, or -1 with an empty text when it does not fit:
// a cut number would be a wrong number.
int UStrFromDouble(double value, int decimals, char16_t* destination, int capacity);

// Reads one line of at most n-1 units, the line feed kept (CR LF arrives as a
// single LF); null at end of file or on a read error before any unit.
char16_t* UStrReadLine(char16_t* buffer, int n, FILE* file);
// Writes a text one byte per unit: LF becomes CR LF, a unit above U+00FF
// becomes "?". Returns 0, or -1 when a write falls short.
int UStrWriteText(const char16_t* text, FILE* file);

// Opens a file (mode as for _wfopen: r w a, "+", "b" and "t" are taken, the
// rest is ignored); null on failure. Only regular files and pipes open: a
// folder (errno EISDIR), a device or a socket (ENODEV) is refused. Never waits
// for the other end of a pipe: one without a writer reads as empty, one
// without a reader is refused for writing.
FILE* UStrOpenFile(const char16_t* fileName, const char16_t* mode);
// Value of an environment variable, or null when it is not set. The value
// stays valid until the next call for the same name on the same thread.
const char16_t* UStrGetEnv(const char16_t* name);

// Capacities of the parts written by UStrSplitPath, terminator included.
enum : int {
  USTR_MAX_DRIVE = 3,
  USTR_MAX_DIR = 256,
  USTR_MAX_FNAME = 256,
  USTR_MAX_EXT = 256,
};
// Splits a path into drive ("C:"), folder (with its trailing separator), file
// name and extension (with its dot); any output may be null. Each part is cut
// to its capacity above.
void UStrSplitPath(const char16_t* path, char16_t* drive, char16_t* directory, char16_t* fileName,
                   char16_t* extension);

// Windows-1252 ("ANSI code page") to UTF-16, up to the source's zero byte.
// Returns the units written including the terminator. When the text does not
// fit it is cut and terminated and 0 is returned; 0 also for a null source or
// a capacity below 0. Capacity 0 only returns the units needed.
int UStrFromAnsi(const char* source, char16_t* destination, int capacity);
// The same for a fixed field of sourceBytes bytes, which need not hold a zero
// byte: the conversion stops at the first zero byte or the field's end.
int UStrFromAnsiN(const char* source, int sourceBytes, char16_t* destination, int capacity);
// UTF-16 to Windows-1252; a character the code page lacks becomes "?" (one
// per character, also for a surrogate pair). Result as for UStrFromAnsi.
int UStrToAnsi(const char16_t* source, char* destination, int capacity);

// UTF-8 conversions for the system's interfaces (file names, environment).
// An unpaired surrogate or an invalid byte becomes U+FFFD.
std::string UStrToUtf8(const char16_t* text);
std::u16string UStrFromUtf8(const char* text);
// Bounded form of UStrFromUtf8; result as for UStrFromAnsi.
int UStrFromUtf8Buffer(const char* source, char16_t* destination, int capacity);
// A file name in the system's form: UTF-8, with "\" taken as a folder
// separator. A byte carried by UStrFromSystemPath is given back as it was.
std::string UStrToSystemPath(const char16_t* fileName);
// A file name from the system (a command-line argument): UTF-8 decoded, and
// each byte that is no UTF-8 (legal in a Linux name) carried as the unpaired
// unit U+DC00 + byte, so that UStrToSystemPath gives the same bytes back.
std::u16string UStrFromSystemPath(const char* path);

// ---- Text operations --------------------------------------------------------

// Ends the text at the first "//" that starts below index length-2.
void UStrCutComment(char16_t* text);
// Removes every trailing CR and LF.
void UStrTrimNewline(char16_t* text);
// Reduces the text to its first word (separators: space, tab, LF, CR).
void UStrFirstWord(char16_t* text);
// 1 when every unit is a space (also for the empty text), else 0.
int UStrIsBlank(const char16_t* text);
// Copies source from its first unit other than c.
void UStrSkipLeading(const char16_t* source, char16_t c, char16_t* destination);
// Units before the first c into destination; returns their count. Returns 0
// and leaves destination untouched when c does not occur.
int UStrCopyBefore(const char16_t* source, char16_t c, char16_t* destination);
// What follows the last c into destination (untouched when c does not
// occur). Returns 0.
int UStrCopyAfterLast(const char16_t* source, char16_t c, char16_t* destination);
// Split at the first / last c: returns its index, or -1 with before = source
// and after empty.
int UStrSplitAtChar(const char16_t* source, char16_t c, char16_t* before, char16_t* after);
int UStrSplitAtLastChar(const char16_t* source, char16_t c, char16_t* before, char16_t* after);
// between = text between the first two occurrences of c, rest = text after
// the second; returns the length of rest, -2 (both emptied) when there are not
// two occurrences, -1 when the working copy cannot be allocated.
int UStrBetweenDelimiters(const char16_t* source, char16_t c, char16_t* between, char16_t* rest);
// Extracts the first bracketed name: before = text before the open
// character, name = text up to the next close character, after = text
// following it. Returns the name's length; -2 when there is no pair (see the
// module's source for which outputs are set); -1 when out of memory.
int UStrExtractBracketed(const char16_t* source, char16_t open, char16_t close, char16_t* name,
                         char16_t* before, char16_t* after);
// As UStrExtractBracketed, and moves the spaces at the end of before into
// blanks.
int UStrExtractBracketedBlanks(const char16_t* source, char16_t open, char16_t close, char16_t* name,
                               char16_t* before, char16_t* blanks, char16_t* after);
// Appends the pieces of text between occurrences of c to the array (n
// occurrences give n+1 pieces, an empty text one empty piece). Each piece is
// a separate malloc'ed text that the array's owner frees with free(). Returns
// the array's count; 0 for a null array; -1 (traced) when memory runs out or
// the text is null.
int UStrSplitToArray(const char16_t* text, char16_t c, ArrayPtr_t* array);
// Removes every unit of the delimiter set; a text made only of delimiters is
// left unchanged. Returns 0.
int UStrRemoveDelimiters(char16_t* text, const char16_t* delimiters);
// Removes the first occurrence of pattern; returns the units moved (the
// length of what followed it), 0 when it does not occur.
int UStrRemoveFirst(char16_t* text, const char16_t* pattern);
// ASCII letters to lower / upper case; everything else is left. Return 0.
int UStrToLower(char16_t* text);
int UStrToUpper(char16_t* text);

// ---- File checks ------------------------------------------------------------

// 1 when the file opens for reading (it is closed again), else 0.
int FileCanOpenRead(const char16_t* fileName);
// 0 for a null or empty name, else FileCanOpenRead.
int FileExists(const char16_t* fileName);
// When the file exists: 0 removed, -1 not removed; otherwise 0.
int FileRemoveIfExists(const char16_t* fileName);
// When the file exists, empties it: 1; 0 when it does not exist or cannot be
// opened for writing.
int FileTruncateIfExists(const char16_t* fileName);
// Removes a file: 0 removed, -1 not.
int FileRemove(const char16_t* fileName);
