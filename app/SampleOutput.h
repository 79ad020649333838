// The pages' output samples ("Ausgabebeispiel"): a block template expanded
// against the sheet's variable table, as the posting engine would write the
// block with the editor's sample values. Names the table does not know stay
// as written.
#pragma once

#include <string>

struct Tab_t;

// A single-line template, expanded as a whole.
std::u16string ExpandTemplateSingle(const std::u16string& tmpl, Tab_t* tab);

// A multi-line template, line by line: carriage returns are dropped, empty
// lines give nothing, every other line is expanded and ended with CR LF.
std::u16string ExpandTemplateLines(const std::u16string& tmpl, Tab_t* tab);
