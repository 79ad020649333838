// A text of the CL builders (ASCII, from the text writer) stored as the minor
// word of a record: widened to UTF-16 and cut to the record's capacity.
#pragma once

#include <string>

#include "cls/CLS.h"

void ClsStoreMinorText(const std::string& text, char16_t out[kClsMinorCapacity]);
