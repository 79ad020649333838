// Parsers of the post words of CL COMMAND records.
//
// Each parser reads the minor text of one command (the text after the "/")
// into its command record (post/PostCmd.h); the variable setters of
// QlwTabUtil then turn the record into variable values. Words are compared
// exactly and case-sensitively; pieces are the parts between commas without
// the blanks around them, so "LOADTL/5, ADJUST, 7" reads as "LOADTL/5,ADJUST,7"
// (APT files of other CAM systems write blanks after the commas). A value that
// holds no number reads as 0. An empty or null minor text changes nothing.
#pragma once

#include <string_view>

#include "post/PostCmd.h"

// A word of a minor text without the blanks and tabs around it.
std::u16string_view PostCmdWord(std::u16string_view piece);

// Initial values of the records (the same as their member initialisers).
void PostCmdInitCoolant(PostCoolantCmd_t* cmd);
void PostCmdInitCutter(PostCutterCmd_t* cmd);
void PostCmdInitCutterValues(PostCutterCmd_t* cmd);
void PostCmdInitFeedSet(PostFeedSetCmd_t* cmd);
void PostCmdInitLoadTool(PostLoadToolCmd_t* cmd);
void PostCmdInitMode(PostModeCmd_t* cmd);
void PostCmdInitNames(PostNamesCmd_t* cmd);
void PostCmdInitComment(char16_t* comment);  // a POST_CMD_TEXT_SIZE buffer
void PostCmdInitSpindle(PostSpindleCmd_t* cmd);
void PostCmdInitTemperature(PostTemperatureCmd_t* cmd);
void PostCmdInitToolData(PostToolDataCmd_t* cmd);

void PostCmdParseCoolant(const char16_t* minor, PostCoolantCmd_t* cmd);
void PostCmdParseCutter(const char16_t* minor, PostCutterCmd_t* cmd);
void PostCmdParseFeedKind(const char16_t* minor, PostFeedSetCmd_t* cmd);
void PostCmdParseLoadTool(const char16_t* minor, PostLoadToolCmd_t* cmd);
void PostCmdParseMode(const char16_t* minor, PostModeCmd_t* cmd);
void PostCmdParseSpindle(const char16_t* minor, PostSpindleCmd_t* cmd);
void PostCmdParseTemperature(const char16_t* minor, PostTemperatureCmd_t* cmd);
void PostCmdParseToolData(const char16_t* minor, PostToolDataCmd_t* cmd);

// The name commands copy the minor text (cut to POST_CMD_TEXT_SIZE - 1).
void PostCmdSetMopName(const char16_t* minor, PostNamesCmd_t* cmd);
void PostCmdSetPartName(const char16_t* minor, PostNamesCmd_t* cmd);
void PostCmdSetPartNumber(const char16_t* minor, PostNamesCmd_t* cmd);
void PostCmdSetComment(const char16_t* minor, char16_t* comment);  // POST_CMD_TEXT_SIZE buffer
