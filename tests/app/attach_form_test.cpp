// The attachment layout engine.
#include <gtest/gtest.h>

#include <QPushButton>

#include "app/AttachForm.h"

namespace {

AttachRect Rect(int l, int t, int r, int b) { return AttachRect{l, t, r, b}; }

TEST(AttachForm, FormAttachmentsStretchWithTheForm) {
  // Attach takes a control id and then key and value pairs, with a single 0 in key position ending
  // the list. Each side's distance to its form edge is taken from the design size: 400 - 110 = 290
  // on the right and 300 - 50 = 250 at the bottom. At 600 by 500 this gives right 600 - 290 = 310
  // and bottom 500 - 250 = 250.
  CAttachForm form;
  form.SetControlRect(1, Rect(10, 20, 110, 50));
  ASSERT_EQ(form.Attach(1, ATTACH_KEY_TOP_TYPE, ATTACH_FORM, ATTACH_KEY_LEFT_TYPE, ATTACH_FORM,
                        ATTACH_KEY_RIGHT_TYPE, ATTACH_FORM, ATTACH_KEY_BOTTOM_TYPE, ATTACH_FORM, 0),
            1);
  form.SetFormSize(400, 300);
  ASSERT_EQ(form.Initialize(), 1);
  ASSERT_EQ(form.Layout(600, 500), 1);
  AttachRect r{};
  ASSERT_EQ(form.GetControlRect(1, &r), 1);
  EXPECT_EQ(r, Rect(10, 20, 310, 250));
}

TEST(AttachForm, SiblingAttachmentFollowsTheSibling) {
  CAttachForm form;
  form.SetControlRect(1, Rect(10, 10, 100, 50));
  form.SetControlRect(2, Rect(10, 60, 100, 80));
  form.Attach(1, ATTACH_KEY_TOP_TYPE, ATTACH_FORM, ATTACH_KEY_BOTTOM_TYPE, ATTACH_FORM, 0);
  // Only the top of control 2 is attached, so its bottom must follow from the design height.
  // Control 1's bottom stays 150 above the form's and moves from 50 to 150; the design gap of 60 -
  // 50 = 10 puts control 2 at 160, and its height of 20 ends it at 180.
  form.Attach(2, ATTACH_KEY_TOP_TYPE, ATTACH_SIBLING, ATTACH_KEY_TOP_SIBLING, 1, 0);
  form.SetFormSize(200, 200);
  ASSERT_EQ(form.Initialize(), 1);
  ASSERT_EQ(form.Layout(200, 300), 1);
  AttachRect r{};
  form.GetControlRect(2, &r);
  EXPECT_EQ(r, Rect(10, 160, 100, 180));  // moved with control 1's bottom, height kept
}

TEST(AttachForm, InitializeReproducesEveryRectangle) {
  CAttachForm form;
  form.SetControlRect(1, Rect(20, 20, 180, 100));
  form.SetControlRect(2, Rect(30, 110, 170, 150));
  form.SetControlRect(3, Rect(10, 160, 95, 190));
  // Control 1 sits exactly on its percentages, 90% of 200 = 180 and 50% of 200 = 100, whereas the
  // other controls lie at an offset from their references, which has to be kept.
  form.Attach(1, ATTACH_KEY_TOP_TYPE, ATTACH_FORM, ATTACH_KEY_LEFT_TYPE, ATTACH_FORM, ATTACH_KEY_RIGHT_TYPE,
              ATTACH_POSITION, ATTACH_KEY_RIGHT_PERCENT, 90, ATTACH_KEY_BOTTOM_TYPE, ATTACH_POSITION,
              ATTACH_KEY_BOTTOM_PERCENT, 50, 0);
  form.Attach(2, ATTACH_KEY_TOP_TYPE, ATTACH_SIBLING, ATTACH_KEY_TOP_SIBLING, 1, ATTACH_KEY_LEFT_TYPE,
              ATTACH_SIBLING_SAME, ATTACH_KEY_LEFT_SIBLING, 1, ATTACH_KEY_RIGHT_TYPE, ATTACH_SIBLING_SAME,
              ATTACH_KEY_RIGHT_SIBLING, 1, ATTACH_KEY_BOTTOM_TYPE, ATTACH_SIBLING_POSITION,
              ATTACH_KEY_BOTTOM_SIBLING, 1, ATTACH_KEY_BOTTOM_PERCENT, 100, 0);
  form.Attach(3, ATTACH_KEY_LEFT_TYPE, ATTACH_FORM, ATTACH_KEY_RIGHT_TYPE, ATTACH_SIBLING_POSITION,
              ATTACH_KEY_RIGHT_SIBLING, 1, ATTACH_KEY_RIGHT_PERCENT, 50, ATTACH_KEY_TOP_TYPE,
              ATTACH_OPPOSITE_FORM, ATTACH_KEY_BOTTOM_TYPE, ATTACH_NONE, 0);
  form.SetFormSize(200, 200);
  // Layout is not called here: the rectangles are read straight after Initialize and must equal
  // the design ones.
  ASSERT_EQ(form.Initialize(), 1);
  const AttachRect expected[] = {Rect(20, 20, 180, 100), Rect(30, 110, 170, 150), Rect(10, 160, 95, 190)};
  for (uint32_t id = 1; id <= 3; ++id) {
    AttachRect r{};
    form.GetControlRect(id, &r);
    EXPECT_EQ(r, expected[id - 1]) << id;
  }
}

TEST(AttachForm, OppositeFormLetsSidesCross) {
  CAttachForm form;
  form.SetControlRect(1, Rect(150, 10, 190, 20));
  // Each side keeps its distance to the far edge. The left side is 200 - 150 = 50 from the form's
  // right, so it moves to 400 - 50 = 350; the right side is 190 from the form's left and stays
  // there. Left may thus exceed right, and the result is not clamped or swapped.
  form.Attach(1, ATTACH_KEY_LEFT_TYPE, ATTACH_OPPOSITE_FORM, ATTACH_KEY_RIGHT_TYPE, ATTACH_OPPOSITE_FORM, 0);
  form.SetFormSize(200, 100);
  ASSERT_EQ(form.Initialize(), 1);
  ASSERT_EQ(form.Layout(400, 100), 1);
  AttachRect r{};
  form.GetControlRect(1, &r);
  EXPECT_EQ(r.left, 350);
  EXPECT_EQ(r.right, 190);
}

TEST(AttachForm, InconsistentAttachmentsFail) {
  // A type the engine does not know never resolves.
  CAttachForm unknown;
  unknown.SetControlRect(1, Rect(0, 0, 10, 10));
  // Attach accepts the unknown type 7; the failure only shows when Initialize tries to resolve the
  // side.
  ASSERT_EQ(unknown.Attach(1, ATTACH_KEY_TOP_TYPE, 7, 0), 1);
  EXPECT_EQ(unknown.Initialize(), 0);
  EXPECT_EQ(unknown.Layout(100, 100), 0);

  // Two controls attached to each other's facing sides.
  CAttachForm circular;
  circular.SetControlRect(1, Rect(0, 0, 10, 10));
  circular.SetControlRect(2, Rect(0, 20, 10, 30));
  // Control 1's bottom needs control 2's top and the reverse, so neither can be resolved first.
  circular.Attach(1, ATTACH_KEY_BOTTOM_TYPE, ATTACH_SIBLING, ATTACH_KEY_BOTTOM_SIBLING, 2, 0);
  circular.Attach(2, ATTACH_KEY_TOP_TYPE, ATTACH_SIBLING, ATTACH_KEY_TOP_SIBLING, 1, 0);
  EXPECT_EQ(circular.Initialize(), 0);

  // A sibling type without a sibling removes the record.
  CAttachForm noSibling;
  noSibling.SetControlRect(1, Rect(0, 0, 10, 10));
  EXPECT_EQ(noSibling.Attach(1, ATTACH_KEY_LEFT_TYPE, ATTACH_SIBLING, 0), 0);
  EXPECT_EQ(noSibling.RecordCount(), 0);
  // So does an unknown key.
  EXPECT_EQ(noSibling.Attach(2, 17, 1, 0), 0);
  EXPECT_EQ(noSibling.RecordCount(), 0);
  // A layout of nothing is done at once.
  EXPECT_EQ(noSibling.Initialize(), 1);
  EXPECT_EQ(noSibling.Layout(10, 10), 1);
}

TEST(AttachForm, DialogMovesItsControlsWhenResized) {
  CAttachDialog dialog;
  dialog.resize(300, 200);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  // The object name is what matches the button to control id 1 in the Attach call below; no
  // rectangle or form size is set by hand.
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(200, 160, 80, 25);
  // Shown before the second resize because Qt holds back a hidden widget's resize event until it
  // is shown.
  dialog.show();
  dialog.m_attach.Attach(1, ATTACH_KEY_RIGHT_TYPE, ATTACH_FORM, ATTACH_KEY_BOTTOM_TYPE, ATTACH_FORM, 0);
  ASSERT_EQ(dialog.m_attach.Initialize(), 1);
  dialog.resize(500, 400);
  // Gaps of 20 on the right and 15 at the bottom are kept: 500 - 20 - 80 = 400 and 400 - 15 - 25 =
  // 360.
  EXPECT_EQ(ok->geometry(), QRect(400, 360, 80, 25));
}

}  // namespace
