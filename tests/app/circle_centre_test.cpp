// The Circle page's arc-centre choice against what the poster writes: the
// button a user picks by its text gives the I word that text describes.
// The poster's headers come before the toolkit's, whose "slots" macro would
// rewrite a variable name in them.
#include "base/UStr.h"
#include "base/array.h"
#include "cls/CLS.h"
#include "post/PostOwners.h"
#include "post/PostRun.h"
#include "post/PostSession.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QRegularExpression>

#include "sheet_fixture.h"

namespace {

// Posts a CL file with a definition file as the posting tool does; returns
// the program text, empty when anything failed.
QString Post(const QString& definition, const QString& clFile, const QString& programFile) {
  PostSessionGuard session;
  if (session.CreateNames() != 0) return QString();
  PostSessionNames_t* names = session->Names;
  const std::u16string def = definition.toStdU16String();
  const std::u16string program = programFile.toStdU16String();
  QString text;
  if (def.size() < POST_NAME_SIZE && program.size() < POST_NAME_SIZE) {
    std::copy(def.begin(), def.end(), names->Name[POST_NAME_DEFINITION]);
    names->Name[POST_NAME_DEFINITION][def.size()] = 0;
    std::copy(program.begin(), program.end(), names->Name[POST_NAME_PROGRAM]);
    names->Name[POST_NAME_PROGRAM][program.size()] = 0;
    const ClsDocumentPtr doc(PostOpenClFile(clFile.toStdU16String().c_str()));
    if (doc && session.Open() == 0) {
      FILE* out = UStrOpenFile(names->Name[POST_NAME_PROGRAM], u"w");
      ArrayPtr_t* made = nullptr;
      if (out && ArrayPtrCreate(1, 1, &made) == 0) {
        const ArrayPtrPtr documents(made);
        if (ArrayPtrAdd(doc.get(), documents.get()) == 0) {
          PostRun(&session.Session(), documents.get(), 0, 0, session->Definition, &session->Variables, out, nullptr);
          PostEmitProgramEnd(session->Definition, &session->Variables, out, nullptr);
        }
      }
      if (out) std::fclose(out);
      text = QString::fromLatin1(apptest::ReadAll(programFile));
    }
    session.Close();
  }
  return text;
}

class CircleCentreTest : public apptest::SheetFixture {};

// One arc from (10, 0) about (5, 0): the vector from the start to the centre
// is I = -5, the vector from the centre to the start I = 5.
TEST_F(CircleCentreTest, ChosenVectorIsTheOnePosted) {
  const struct {
    const char* button;
    int stored;        // CIRCLE_ArcCenterCoordinate
    const char* i;     // the I word of the arc
  } cases[] = {
      {"Vektor vom Start zum Zentrum", 1, "I-5."},
      {"Vektor vom Zentrum z. Start", 2, "I5."},
  };
  const QString cl = dir_.filePath(QStringLiteral("arc.cl"));
  ASSERT_TRUE(apptest::WriteAll(cl,
                                "PARTNO/ARC\r\nLOADTL/1\r\nFEDRAT/MMPM,300\r\nGOTO/10,0,0\r\n"
                                "CIRCLE/5,0,0,0,0,1,5\r\nGOTO/0,0,0\r\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Open();
    Activate(apptest::kPageCircle);
    Click(apptest::kPageCircle, 1126);  // I, J, K without R
    QRadioButton* chosen = nullptr;
    for (QRadioButton* button : sheet_->GetPage(apptest::kPageCircle)->findChildren<QRadioButton*>())
      if (button->text() == QString::fromUtf8(c.button)) chosen = button;
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(chosen->isEnabled());
    QTest::mouseClick(chosen, Qt::LeftButton, {}, QPoint(8, chosen->height() / 2));
    EXPECT_TRUE(chosen->isChecked());
    Click(apptest::kPageCircle, 1141);  // the standard templates
    QTest::mouseClick(sheet_->Button(QLW_SHEET_SAVE), Qt::LeftButton);
    EXPECT_TRUE(apptest::ReadAll(path_).contains(
        QByteArray("CIRCLE_ArcCenterCoordinate = ") + QByteArray::number(c.stored)));

    const QString program = Post(path_, cl, dir_.filePath(QStringLiteral("arc.nc")));
    const QRegularExpressionMatch arc = QRegularExpression(QStringLiteral("G03[^\\n]*")).match(program);
    ASSERT_TRUE(arc.hasMatch()) << program.toStdString();
    const QRegularExpressionMatch i = QRegularExpression(QStringLiteral("I-?[0-9.]+")).match(arc.captured());
    ASSERT_TRUE(i.hasMatch()) << arc.captured().toStdString();
    EXPECT_EQ(i.captured(), QString::fromLatin1(c.i)) << arc.captured().toStdString();
    sheet_->done(0);
    sheet_.reset();
  }
}

}  // namespace
