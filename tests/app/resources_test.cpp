// The resource chain: the program's own German resources and a satellite
// library that replaces them as a whole.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include "app/QLWPropertySheet.h"
#include "app/QLWTreeNavigator.h"
#include "app/QuenlowApp.h"
#include "app/Resources.h"
#include "app_test_util.h"

namespace {

// Looks up strings, dialogs and a bitmap by number, first in the program's own resources and then
// with a satellite library loaded over them. The resource state is shared by the whole process, so
// the fixture resets it before and after each test; otherwise a satellite left by one test would
// answer the lookups of the next. The same calls change their results once LoadLanguageLibrary
// succeeds and change back after ExitInstance.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { QlwResReset(); }
  void TearDown() override { QlwResReset(); }
};

TEST_F(ResourcesTest, OwnStringTableHoldsTheGermanTexts) {
  const struct {
    int id;
    const char* text;
  } cases[] = {
      {102, "Post-Prozessor Generator   "},
      {125, "Daten wurden geändert.\nMöchten Sie beenden?"},
      {118, "Post-Prozessor Datei (*.spm)|*.spm||"},
      {128, "1000"},
      {137, " Ausdrehen (Rückzug mit drehender Spindel), Verweilzeit aus "},
      {652, "Unbekannt!"},
      {664, "Datei schließen"},
  };
  for (const auto& c : cases) EXPECT_EQ(QlwString(c.id), QString::fromUtf8(c.text)) << c.id;
  QString untouched = QStringLiteral("kept");
  // An id without a string gives false and leaves the caller's text alone, which is why the text
  // starts with a known word.
  EXPECT_FALSE(QlwLoadString(655, &untouched));
  EXPECT_EQ(untouched, QStringLiteral("kept"));
}

TEST_F(ResourcesTest, DialogsAreFoundByIdWithControlsNamedByTheirIds) {
  QWidget parent;
  QWidget* browser = QlwLoadDialog(132, &parent);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->windowTitle(), QStringLiteral("Post-Prozessor Dateibrowser"));
  EXPECT_NE(QlwControl<QLineEdit>(browser, 1106), nullptr);
  EXPECT_NE(QlwControl<QListWidget>(browser, 1110), nullptr);
  const struct {
    int id;
    const char* title;
  } pages[] = {{107, "Allgemein"}, {160, "Anfang / Ende"}, {112, "Werkzeugwechsel"}, {175, "Konfiguration"},
               {109, "Spindel"}, {110, "Vorschub"}, {108, "Bewegung"}, {159, "Kreis"},
               {174, "Schraubenförmig/Spiralförmig"}, {172, "Mehrachsenbewegung"}, {180, "Werkzeugkompensation"},
               {181, "Schnittbewegung Start / Ende"}, {135, "Zyklen"}, {133, "Verschiedenes"}, {136, "Variable"},
               {158, "Variablen Liste"}};
  for (const auto& p : pages) {
    QWidget* dialog = QlwLoadDialog(p.id, &parent);
    // Stops at a missing dialog, since the next line reads its title through the pointer.
    ASSERT_NE(dialog, nullptr) << p.id;
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(p.title));
  }
  EXPECT_EQ(QlwLoadDialog(999, &parent), nullptr);
  const QPixmap splash = QlwLoadBitmap(133);
  EXPECT_EQ(splash.size(), QSize(503, 353));
}

TEST_F(ResourcesTest, SatelliteReplacesTheResourcesAsAWhole) {
  CQuenlowApp app;
  ASSERT_TRUE(app.LoadLanguageLibrary(QString::fromUtf8(QUENLOW_TEST_SATELLITE_DIR), QStringLiteral("ENU")));
  EXPECT_TRUE(QlwResSatelliteInUse());
  EXPECT_EQ(QlwString(102), QStringLiteral("Post Processor Generator   "));
  // Whatever the satellite lacks is missing, not taken from the program.
  EXPECT_EQ(QlwString(109), QString());
  // Dialog 132 is found in the program's own resources, so null here shows that dialogs have no
  // fallback either.
  EXPECT_EQ(QlwLoadDialog(132, nullptr), nullptr);
  {
    // A description the program lacks comes from the satellite.
    CQLWPropertySheet sheet(nullptr);
    TabEntry_t* entry = nullptr;
    // This name maps to string 655, for which the German table has no text.
    ASSERT_EQ(TabFind(sheet.m_pDescriptionTab, u"[NEXT_NONMDL_R]", &entry), 1);
    EXPECT_EQ(QString::fromUtf16(entry->ValueText), QStringLiteral("Next R value (non-modal)"));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Post Processor Generator   "));
  }
  // The sheet has already gone out of scope, so it does not outlive the library's resources.
  app.ExitInstance();
  EXPECT_FALSE(QlwResSatelliteInUse());
  EXPECT_EQ(QlwString(102), QStringLiteral("Post-Prozessor Generator   "));
}

TEST_F(ResourcesTest, MissingSatelliteKeepsTheGermanTexts) {
  QTemporaryDir empty;
  CQuenlowApp app;
  // The folder exists but holds no library, so the load fails and the handle stays null.
  EXPECT_FALSE(app.LoadLanguageLibrary(empty.path(), QStringLiteral("ENU")));
  EXPECT_EQ(app.m_hLanguageDll, nullptr);
  // Only the program's folder counts: a bare name never reaches the search path.
  EXPECT_FALSE(app.LoadLanguageLibrary(QString(), QStringLiteral("ENU")));
  EXPECT_EQ(QlwString(102), QStringLiteral("Post-Prozessor Generator   "));
}

}  // namespace
