// Descriptions of the post variables for the variables list: a variable's
// name (brackets included) to the id of its description in the string table.
#pragma once

#include <string>

// The string id of a variable's description; names are compared ignoring
// letter case, the first equal name of the table wins, any other name gives
// 652 ("Unbekannt!").
int QlwVariableDescriptionId(const std::u16string& name);

enum : int { QLW_DESCRIPTION_UNKNOWN = 652 };
