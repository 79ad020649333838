// Ids of the program's own strings (resources/strings.txt) that its code
// names, and of the sheet's buttons and help topic.
#pragma once

enum QlwStringId : int {
  QLW_STR_SHEET_CAPTION = 102,         // "Post-Prozessor Generator   ", followed by the file
  QLW_STR_SAVE_AS_TITLE = 103,         // the Save As dialog's title
  QLW_STR_VERSION_INFO = 106,          // an older file's version message: its heading,
  QLW_STR_FILE_VERSION = 107,          //   the file's version,
  QLW_STR_PROGRAM_VERSION = 108,       //   the program's version
  QLW_STR_CONVERT = 162,               //   and the question
  QLW_STR_CANNOT_READ = 109,           // a file that cannot be read
  QLW_STR_NOT_A_DEFINITION = 110,      // a file without the definition header
  QLW_STR_ACCESS_DENIED = 114,         // start-up: the file cannot be read
  QLW_STR_NOT_FOUND = 115,             // start-up: the file cannot be opened
  QLW_STR_ENTER_FILE_NAME = 116,       // the browser's Edit without a name
  QLW_STR_DEFINITION_FILTER = 118,     // "Text|pattern||" of the search dialog
  QLW_STR_DEFINITION_EXTENSION = 119,  // ".spm"
  QLW_STR_OPEN_TITLE = 120,            // the search dialog's title
  QLW_STR_DEFINITION_SUFFIX = 121,     // "spm"
  QLW_STR_SAVE = 122,                  // the sheet's buttons
  QLW_STR_SAVE_AS = 123,
  QLW_STR_CLOSE = 124,
  QLW_STR_HELP = 127,
  QLW_STR_CLOSE_CHANGED = 125,      // closing a changed sheet
  QLW_STR_WRITE_ERROR = 126,        // a save that failed
  QLW_STR_SPLASH_TIME = 128,        // the splash's display time in milliseconds
  QLW_STR_EDIT_FILE_CAPTION = 661,  // captions of the sheet's messages
  QLW_STR_SAVE_FILE_CAPTION = 662,
  QLW_STR_SAVE_AS_FILE_CAPTION = 663,
  QLW_STR_CLOSE_FILE_CAPTION = 664,
};

// The sheet's buttons, as their control ids.
enum QlwSheetButton : int {
  QLW_SHEET_SAVE = 1,
  QLW_SHEET_CLOSE = 2,
  QLW_SHEET_HELP = 9,
  QLW_SHEET_SAVE_AS = 12321,
};

// The sheet's own help topic, shown until a page names its own.
inline constexpr int kQlwSheetHelpId = 107;
