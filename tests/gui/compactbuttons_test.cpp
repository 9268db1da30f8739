#include "gui/widgets/compactbuttons.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QToolButton>
#include <vector>

namespace {

class CompactToolBar : public ::testing::Test {
 protected:
  void SetUp() override {
    QPixmap icon(16, 16);
    icon.fill(Qt::yellow);
    QHBoxLayout* layout = new QHBoxLayout(&bar);
    for (const char* text : {"Add unfiltered", "Show/hide grid", "Select all"}) {
      QToolButton* b = new QToolButton(&bar);
      b->setText(text);
      b->setIcon(QIcon(icon));
      b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      layout->addWidget(b);
      buttons.push_back(b);
    }
    // A plain text button is no part of it: it keeps its text and its width.
    plain = new QToolButton(&bar);
    plain->setText("Plain");
    layout->addWidget(plain);
    layout->addStretch(1);
    full = bar.sizeHint();
    bar.compactButtons();
    // Until the bar is laid out the buttons show what they were made with.
    for (QToolButton* b : buttons) EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  }
  // The bar at width w, laid out; whether each button shows its text.
  std::vector<bool> TextsAt(int w) {
    bar.resize(w, full.height());
    bar.show();
    QApplication::processEvents();
    std::vector<bool> texts;
    for (QToolButton* b : buttons) texts.push_back(b->toolButtonStyle() != Qt::ToolButtonIconOnly);
    return texts;
  }
  tCompactToolBar bar{nullptr};
  std::vector<QToolButton*> buttons;
  QToolButton* plain = nullptr;
  QSize full;
};

TEST_F(CompactToolBar, ShowsTheTextsWhileTheyFitAndTheIconsBelow) {
  const std::vector<bool> all(3, true), none(3, false);
  EXPECT_EQ(TextsAt(full.width()), all);
  const int least = bar.minimumSizeHint().width();
  EXPECT_LT(least * 2, full.width()) << least << " of " << full.width();
  const int height = bar.minimumSizeHint().height();
  EXPECT_EQ(TextsAt(least), none);
  // As high with icons alone as with the texts: the docks below it stay where they are.
  EXPECT_EQ(bar.minimumSizeHint().height(), height);
  for (QToolButton* b : buttons) {
    EXPECT_EQ(b->toolTip(), b->text());
    EXPECT_GE(b->width(), b->sizeHint().width());  // the whole icon
  }
  EXPECT_EQ(plain->toolButtonStyle(), Qt::ToolButtonIconOnly);  // the default, kept
  EXPECT_TRUE(plain->toolTip().isEmpty());
  EXPECT_GE(plain->width(), plain->sizeHint().width());
  EXPECT_EQ(TextsAt(full.width() - 1), none);
  // The hint stays that of the texts, whatever the buttons show.
  EXPECT_EQ(bar.sizeHint(), full);
  EXPECT_EQ(TextsAt(full.width() + 50), all);
  EXPECT_EQ(bar.sizeHint(), full);
}

}  // namespace
