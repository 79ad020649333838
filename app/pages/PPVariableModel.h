// What CPPVariable shows, without any toolkit: every post variable of the
// sheet's variable table with the value text the editor gives it, sorted by
// name. The page edits no definition setting.
#pragma once

#include <string>
#include <vector>

struct Tab_t;

struct PPVariableRow {
  std::u16string Name;   // as templates write it, brackets included
  std::u16string Value;  // as the list shows it
};

struct PPVariableModel {
  std::vector<PPVariableRow> Rows;

  // The rows of every entry of `tab` (none for a null table), sorted by name
  // ascending, letters compared without case as the variables list does.
  // The table is only read: a value that is a single blank or a single tab
  // is made visible in its row alone, so samples still expand to the value.
  void FillRows(const Tab_t* tab);

  // The value text as its list cell shows it: a single tab as a double quote,
  // four blanks and a double quote, a single blank as a blank between double
  // quotes, anything else as it stands.
  static std::u16string DisplayValue(const std::u16string& valueText);
};
