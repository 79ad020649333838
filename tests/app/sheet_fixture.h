// A property sheet on a copy of the default definition, shown offscreen, with
// the steps a user takes on its pages: activate a page, click a button, type
// into an edit, read a sample, save.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <utility>
#include <vector>

#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app_test_util.h"

namespace apptest {

// The pages' positions in the sheet.
enum SheetPage : int {
  kPageGeneral = 0,
  kPageStartEnd = 1,
  kPageToolChange = 2,
  kPageSetup = 3,
  kPageSpindle = 4,
  kPageFeedRate = 5,
  kPageMotion = 6,
  kPageCircle = 7,
  kPageHelix = 8,
  kPageAxisMotion = 9,
  kPageCutterComp = 10,
  kPageCutMotion = 11,
  kPageCycles = 12,
  kPageMiscellaneous = 13,
  kPageVariable = 14,
};

class SheetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QlwResReset();
  }
  void TearDown() override {
    CancelPendingModals();
    if (sheet_) sheet_->done(0);
    sheet_.reset();
  }

  // Opens a copy of the default definition with some lines replaced.
  void Open(const std::vector<std::pair<QByteArray, QByteArray>>& replace = {}) {
    path_ = CopyDefinition(dir_.path(), QStringLiteral("a.spm"));
    QByteArray bytes = ReadAll(path_);
    for (const auto& [from, to] : replace) {
      ASSERT_TRUE(bytes.contains(from)) << from.toStdString();
      bytes.replace(from, to);
    }
    ASSERT_TRUE(WriteAll(path_, bytes));
    sheet_ = OpenSheet(path_);
    ASSERT_NE(sheet_, nullptr);
  }

  // A sheet on `path` as the program opens one, shown.
  static std::unique_ptr<CQLWPropertySheet> OpenSheet(const QString& path) {
    auto sheet = CQLWPropertySheet::Open(path);
    if (!sheet) return nullptr;
    sheet->show();
    return sheet;
  }

  CQLWPropertyPage* Activate(int index) {
    EXPECT_TRUE(sheet_->SetActivePage(index));
    return sheet_->GetPage(index);
  }
  template <typename T>
  T* C(int index, int id) {
    T* control = sheet_->GetPage(index)->ControlAs<T>(id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
  }
  // Check boxes and radio buttons take clicks on their indicator and text
  // only, so the click goes near the left edge.
  void Click(int page, int id) {
    auto* button = C<QAbstractButton>(page, id);
    if (!button) return;
    const bool push = qobject_cast<QPushButton*>(button) != nullptr;
    QTest::mouseClick(button, Qt::LeftButton, {}, push ? button->rect().center() : QPoint(8, button->height() / 2));
  }
  QString Text(int page, int id) {
    QWidget* w = sheet_->GetPage(page)->Control(id);
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText();
    ADD_FAILURE() << "control " << id << " is no edit";
    return QString();
  }

  QTemporaryDir dir_;
  QString path_;
  std::unique_ptr<CQLWPropertySheet> sheet_;
};

}  // namespace apptest
