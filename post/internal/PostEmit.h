// Block emission: turns one block template into a line of the controller
// program.
//
// PostEmitBlock appends the blocks that are due to a motion block, inserts the
// coolant code, repeats step-drilling lines, appends the end-of-block
// character, expands the bracketed variables (PostExpandBlock, which applies
// the modal rules: a code or coordinate that has not changed is left out),
// puts the sequence number in front, evaluates the "E{...E}" expressions and
// writes the line to the program file and the listing, unless it repeats the
// line written before. All state lives in the session's variable table.
//
// Lookups of bracketed names go through an index beside the session's table
// (PostIndexBuild), which gives the same answers as a linear TabFind and
// counts the same accesses; a table without an index is searched linearly.
#pragma once

#include <cstdint>
#include <cstdio>

#include "post/PostDefinition.h"
#include "post/internal/PostFormatter.h"
#include "post/Tab.h"

enum PostBlockKind : int32_t {
  POST_BLOCK_PLAIN = 1,    // as written
  POST_BLOCK_SEQ = 2,      // sequence number in front
  POST_BLOCK_EOB = 3,      // end-of-block character appended
  POST_BLOCK_SEQ_EOB = 4,  // both
};

// Substitutions one expansion may make before the rest of the text is given
// up as unexpandable (a value that refers to itself, directly or in a cycle).
inline constexpr int POST_EXPAND_MAX_SUBSTITUTIONS = 1024;

// 1 when a line was written, else 0. text must hold POST_LINE_SIZE units and
// is rewritten in place. listing may be null.
int PostEmitBlock(char16_t* text, PostDefinition_t* def, int32_t kind, Tab_t** tab, FILE* program,
                  FILE* listing);

// Expands the bracketed variables of *text (a POST_LINE_SIZE buffer) in place.
void PostExpandBlock(PostDefinition_t* def, int32_t kind, char16_t** text, Tab_t** tab);

// Evaluates the expressions of text in place; a failure makes the run's
// result -1. Returns 0.
int PostEvaluateExpressions(char16_t* text);

// Sequence numbers of "[SEQNUM]" (see PostEmit.cpp).
int32_t PostSeqAdvance(PostDefinition_t* def);
int32_t PostSeqStepBack(PostDefinition_t* def);
// The text of a sequence number that goes up is advanced in place from the
// text of the number before, kept by the poster (on = 1, the default), or
// formatted anew (on = 0). Both give the same text and the same entry.
void PostSetSeqAdvanceInPlace(int on);

// Removes the leading zero of a number text that holds the decimal character.
void PostStripLeadingZero(const PostDefinition_t* def, char16_t* value);

// Appends the due coolant, extrusion, feed and spindle blocks to a non-empty
// motion block (a POST_LINE_SIZE buffer).
void PostAppendDueBlocks(char16_t** text);

// Replaces "[COOLANT_CODE_INSERT]" by "[CLNT_CODE]" when a coolant block is
// pending as a block of its own.
void PostInsertCoolantCode(char16_t* text);

// The kinds the block builders pass: with sequence numbers when the
// definition uses them.
inline int32_t PostKindEob(const PostDefinition_t* def) {  // 4 or 3
  return def != nullptr && def->General.UseSequencNo != 0 ? POST_BLOCK_SEQ_EOB : POST_BLOCK_EOB;
}
inline int32_t PostKindSeq(const PostDefinition_t* def) {  // 2 or 1
  return def != nullptr && def->General.UseSequencNo != 0 ? POST_BLOCK_SEQ : POST_BLOCK_PLAIN;
}

// Emits every non-empty line of a macro block with the kind; returns the
// number of lines given to PostEmitBlock.
// True when a block holds at least one line that is not empty: a block the
// definition left empty writes nothing, and some records then count an error.
bool PostLinesHaveText(PostLineList* lines);
int PostEmitLines(PostLineList* lines, PostDefinition_t* def, int32_t kind, Tab_t** tab,
                  FILE* program, FILE* listing);

// Emits a literal template (copied into a line buffer first; a template that
// does not fit is counted as an error and not written).
int PostEmitText(const char16_t* text, PostDefinition_t* def, int32_t kind, Tab_t** tab,
                 FILE* program, FILE* listing);
// PostEmitText of a text field of `capacity` units that stays where it is
// from block to block (a definition's block format, given on every move):
// its length is kept with a copy of the text and taken again while the field
// holds the same text.
int PostEmitFieldText(const char16_t* field, size_t capacity, PostDefinition_t* def, int32_t kind, Tab_t** tab,
                      FILE* program, FILE* listing);

// Index beside the session's table; built when the session opens and put
// aside when it closes (no lookups until it is built again). Built for the
// table it was filled from with the table's layout unchanged (TabLayout: a
// session opened again restores its table in place), it takes up its cells
// as they are instead of filling them again. Lookups through
// PostFindVariable count one access like TabFind.
void PostIndexBuild(Tab_t* tab);
void PostIndexClear();
TabEntry_t* PostFindVariable(Tab_t* tab, const char16_t* name);

// The expansion resolves the names of a template it meets again (the "]" of
// each "[", the control test, the variable) once and reads them from then on
// (on = 1, the default), or searches and looks up every name in every block
// (on = 0). Both give the same text and the same effects on the table.
void PostSetTemplateResolving(int on);

// A resolved template whose names all have plain rules (values, delimiters,
// axis words, the sequence number) and whose values hold no names is
// expanded by writing each replacement once behind the text before it
// (on = 1, the default), or by the general expansion (on = 0). Both give the
// same text and the same effects on the table.
void PostSetDirectExpansion(int on);

// A template the direct expansion takes, whose names write no variable
// another of its names reads, is written in one pass that checks the values
// on the way and changes the table only once the line is known (on = 1, the
// default); or it is checked first and then expanded directly (on = 0). Both
// give the same text and the same effects on the table.
void PostSetDirectWriter(int on);

// The block a definition's field gives on every move (the linear block) is
// planned once: its text, its template and the variables of its sequence
// prefix are found when the field, the settings they depend on or the table
// change, and each block checks its values and writes its line, prefix and
// body, in one buffer (on = 1, the default); or every block goes through
// the steps of any other block (on = 0). Both give the same lines and the
// same effects on the table.
void PostSetLinearPlan(int on);

// Lines written to the program and the listing go straight into the room
// their stream's buffer has left, when the C library shows it (on = 1, the
// default), or through fwrite (on = 0). Both write the same bytes.
void PostSetBufferedLines(int on);

// The local time as "%A, %B %d, %Y, %X %p %Z" (at most capacity - 1 units).
void PostFormatTimeStamp(char16_t* out, size_t capacity);

// Writes one text line (UTF-16, one byte per character, "?" above U+00FF)
// followed by "\n".
void PostWriteLine(FILE* file, const char16_t* prefix, const char16_t* text);
