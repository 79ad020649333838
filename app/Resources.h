// The editor's resource chain: string table, dialogs and bitmaps by id.
//
// The program's own German resources are compiled in (Qt resource root
// ":/quenlow"). A satellite language library, once loaded by the application,
// carries the same ids under the root ":/satellite" and replaces the program's
// resources as a whole while it is the resource handle: strings, dialogs and
// bitmaps then come from it alone, as the resource handle of the Windows
// program did. The chain is process-wide state of the one user-interface
// thread; QlwResReset returns it to the program's own resources for tests.
#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

// Makes the resources of a loaded satellite library the current ones. Returns
// false (and keeps the program's own) when the library carries no resources.
bool QlwResUseSatellite();

// Back to the program's own resources.
void QlwResReset();

// True while a satellite library's resources are in use.
bool QlwResSatelliteInUse();

// Loads string `id` into *out; false (and *out untouched) when the current
// resources lack it, like LoadString.
bool QlwLoadString(int id, QString* out);

// String `id`, empty when the current resources lack it.
QString QlwString(int id);

// Builds dialog template `id` (its .ui file) as a child widget of `parent`,
// controls named by their ids; null when the resources lack it.
QWidget* QlwLoadDialog(int id, QWidget* parent);

// Bitmap `id`; a null pixmap when the resources lack it.
QPixmap QlwLoadBitmap(int id);

// Loads the toolkit's own translations (file dialogs, standard buttons,
// questions) for a language code ("DEU", "FRA", ...), replacing those loaded
// before; English ("ENU", or a language without translations) loads none.
// True when a translation is in use afterwards.
bool QlwInstallToolkitTranslations(const QString& languageCode);

// The language the current resources speak: the program's own are German.
QString QlwResourcesLanguage(const QString& satelliteLanguage);

// The child control `id` of a widget built from a dialog template.
template <typename T>
T* QlwControl(const QWidget* dialog, int id);

#include <QWidget>

template <typename T>
T* QlwControl(const QWidget* dialog, int id) {
  return dialog ? dialog->findChild<T*>(QString::number(id)) : nullptr;
}
