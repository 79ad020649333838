// Commands, tool change and machine-state blocks.
//
// PostHandleCommand parses the post words of a COMMAND record (LOADTL,
// TLDATA, SPINDL, COOLNT, CUTTER, MODE, PPRINT, MOPNM, PARTNM, PARTNO,
// DIAMODE, FOFFSET, TEMPRE) and stores them in the variables; the blocks that
// depend on them (tool change macro, spindle, coolant, comment, work offset,
// temperature, cutter compensation, machine control) are written by the
// emitters below at the moments the run chooses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cls/CLS.h"
#include "post/PostDefinition.h"
#include "post/Tab.h"

struct Array_t;

// Handles one COMMAND record; then writes the comment block. 1.
int PostHandleCommand(Array_t* toolNumbers, int* toolChanges, const ClsCommand_t* command,
                      PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing,
                      uint8_t* forceCoordinates);

// The tool change macro (first tool or later tools) when "[TOOL_NUM]" is due,
// and a coolant code waiting for it. Returns the number of lines written.
int PostEmitToolChange(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
int PostEmitFirstToolMacro(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
int PostEmitToolMacro(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

void PostEmitSpindleBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitCoolantBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitComment(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitPartInfo(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitWorkOffset(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitTemperatureBlocks(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
void PostEmitCutterComp(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                        FILE* listing);
void PostEmitMachineControl(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab,
                            FILE* program, FILE* listing);

// FOFFSET in the main pass: offset number, forced coordinates and the offset
// block. 0.
int PostHandleWorkOffset(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                         FILE* listing, uint8_t* forceCoordinates);
// FOFFSET in the first pass: the offset number only. 0.
int PostSetWorkOffset(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab);

void PostSetToolName(const char16_t* name);
void PostSetNextToolName(const char16_t* name);

// EXTRUSION record: a positive amount becomes "[EXTRUSION]" and makes the
// extrusion block due; 0 or less marks it written. 0 when "[EXTRUSION]" is
// not registered, else 1.
int PostSetExtrusion(const ClsExtrusion_t* extrusion, PostDefinition_t* def);
// Tool-change point: echoed to the listing and set as "[TOOL_CHG_PT_X]" ...
void PostSetToolChangePoint(const Vec3_t* point, PostDefinition_t* def, FILE* listing);
// Stock box: "[STOCK_MIN_X]" ... "[STOCK_LENGTH_Z]" in the coordinate format.
void PostSetStockBox(const double minimum[3], const double maximum[3], PostDefinition_t* def);
// "[TIME_STAMP]" = the local time.
void PostSetTimeStamp();
