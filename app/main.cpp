// The definition editor's program: one application object, one modal dialog.
#include <QApplication>

#include "app/QuenlowApp.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  CQuenlowApp app;
  app.InitInstance(QApplication::arguments().mid(1));
  return app.ExitInstance();
}
