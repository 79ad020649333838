// The editor's help: the Qt Help file beside the program and the help window
// that shows one topic by its context id (the dialog id of a page, 132 for
// the browser).
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// programFolder + "/Help/QLW_2019_OnLineHelp" + language + ".qch" when that
// file opens for reading, else the same name without the language (not
// tested further: a missing help file only means no topic is shown).
QString QlwHelpFilePath(const QString& programFolder, const QString& language);

// The help file path for the running program and the user's language.
QString QlwProgramHelpFilePath();

// Finds the topic of a context id in a help file: its address and title.
// False when the file or the topic is missing.
bool QlwHelpFindTopic(const QString& helpFile, int contextId, QUrl* url, QString* title);

// Shows the topic of a context id in the help window of `owner` (created on
// first use, a window of its own that stays usable while `owner` is modal).
// False, and nothing shown, when the topic cannot be found.
bool QlwShowHelp(QWidget* owner, const QString& helpFile, int contextId);

// The help window that QlwShowHelp opened for `owner`, or null.
QWidget* QlwHelpWindowOf(QWidget* owner);

// The language letters the program uses ("DEU", "ENU", ...).
QString QlwLanguageCode();
