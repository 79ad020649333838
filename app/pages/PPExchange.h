// Data exchange between the pages' controls and their models, with the
// validation the pages attach to it: texts with a largest number of
// characters, whole and real numbers with ranges, check boxes and radio
// groups, and the up-down arrows beside number edits.
//
// Putting values into controls is quiet: it sends no change notification,
// so filling a page never counts as an edit; a page that wants a programmatic
// change counted runs its change routine itself. Taking values from controls
// validates them; a refused value shows the standard message, gives the
// control the focus, leaves the value in the control and the model member
// as it was, and makes the exchange return false.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class CQLWPropertyPage;
class QWidget;
struct Tab_t;

namespace ppx {

// Takes the page's controls into its model while the user edits: a value the
// validation refuses is left in its control and not taken, without a message;
// the message comes when the page is left or saved (the sheet's own exchange).
bool TakeQuietly(CQLWPropertyPage* page);

// The text of an edit (single-line or multi-line) as UTF-16.
std::u16string GetText(const QWidget* edit);
// Puts a text into an edit quietly; an unchanged text is left alone, so the
// caret and the undo history stay.
void SetText(QWidget* edit, const std::u16string& text);

// Text exchange; maxChars < 0 means no limit. The limit is checked when the
// value is taken, never by cutting what the edit shows.
bool Text(bool save, QWidget* edit, std::u16string& value, int maxChars = -1);
// True when no line of the edit's text is longer than maxChars; otherwise
// the edit gets the length message and the focus.
bool LinesFit(QWidget* edit, int maxChars);
// Whole number; the range is checked only when min <= max.
bool Int(bool save, QWidget* edit, int& value, int min = 1, int max = 0);
// Real number; the range is checked only when min <= max. Shown with the
// fewest digits that read back as the same value (whatever the field's
// width), read independently of the process locale.
bool Double(bool save, QWidget* edit, double& value, double min = 1.0, double max = 0.0);
// A scale factor: a real number as Double takes it, but never 0, which would
// post every value it scales as 0 (the poster refuses such a definition).
bool ScaleFactor(bool save, QWidget* edit, double& value, double min = 1.0, double max = 0.0);
// Check box: 0 or 1.
void Check(bool save, QWidget* box, int& value);
// Radio group in dialog order: the index of the checked button, -1 when
// none is checked; putting -1 in clears the group.
void Radio(bool save, std::initializer_list<QWidget*> group, int& value);

// A setting of the file whose value did not read as a number it can mean:
// the page model member the sheet filled with a stand-in for it, and why.
// The control an exchange puts that member into is marked (a red frame, the
// reason as its tool tip) until the user edits or clicks it; the mark then
// goes for good. One field at a time; null clears it.
void MarkUnreadable(const void* member, const std::u16string& why);
const void* UnreadableMember();
// The property a marked control carries (true while marked).
inline constexpr char kUnreadableProperty[] = "qlwUnreadable";

// Enables or disables every control given (null ones are skipped).
void Enable(std::initializer_list<QWidget*> controls, bool enable);

// An up-down control beside an edit: `step` runs with true for the up arrow
// and false for the down arrow.
void ConnectSpin(QWidget* spin, std::function<void(bool up)> step);
// An up-down control that sets its buddy edit's text itself as a whole
// number within [min, max] (the edit then notifies its change as typing
// would).
void ConnectBuddySpin(QWidget* spin, QWidget* edit, int min, int max);

// A block-template edit's focus behaviour: gaining the focus leaves no text
// selected (the caret stays where it was, scrolled into view); losing it runs
// `killFocus` (may be empty).
void ConnectTemplateFocus(QWidget* edit, std::function<void()> killFocus);
// Stops that behaviour; a page calls it from its destructor, since its edits
// lose the focus only while they are destroyed after the page.
void DisconnectTemplateFocus(QWidget* edit);

// The single-column lists that choose what a page shows (a QTreeWidget in
// the template): one left-aligned column of `width` pixels titled `title`,
// the rows given, single selection.
void SetupList(QWidget* list, const std::u16string& title, int width, std::initializer_list<std::u16string> rows);
// The first selected row, -1 when none is selected.
int SelectedRow(const QWidget* list);
// Selects and focuses a row.
void SelectRow(QWidget* list, int row);
// Runs `activity` after every click in the list (on a row or not) and every
// key that moved in it, once the list has applied it.
void ConnectListActivity(QWidget* list, std::function<void()> activity);

// Copies the page's sheet into the definition record, which refreshes the
// sheet's variable table, and returns that table for the page's sample; null
// when the page belongs to no sheet.
Tab_t* RefreshSheet(CQLWPropertyPage* page);

// A real number as the pages show it (up to 15 significant digits, ".").
std::u16string FormatDouble(double value);
// Whole-text parses: false for anything but one number with optional blanks
// around it.
bool ParseInt(const std::u16string& text, int* out);
bool ParseDouble(const std::u16string& text, double* out);

}  // namespace ppx
