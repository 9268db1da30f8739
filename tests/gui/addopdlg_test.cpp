// The add-operator dialog: classes numbered by the name-sorted types, bold current class, digit
// and letter keys, filters, clicks, the row highlight and staying on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <memory>
#include <set>
#include <string>

#include "gui/dialogs/addopdlg.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opdescriptors.hpp"
#include "opstacking/oppage.hpp"
#include "tests/support/qt_print.hpp"

namespace {

const char* const kClasses[] = {"Bitmap", "City", "Effect", "Mesh", "Misc", "Model", "Sequencer"};

class AddOpDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tDemoDoc::Create();
    page = g_demoDoc->AddPage(0);
    dlg.reset(new tAddOpDlg(nullptr));
  }
  void TearDown() override {
    dlg.reset();
    tDemoDoc::Destroy();
  }
  const tOpDescriptor* Find(const char* opClass, const char* name) {
    const tOpDescriptor* d = FindOpDescriptor(opClass, name);
    EXPECT_TRUE(d) << opClass << " " << name;
    return d;
  }
  bool Bold(const char* opClass) { return dlg->classHeader(opClass)->font().weight() == 75; }
  int ClassKey(const char* opClass) { return '0' + dlg->classNumber(opClass); }
  // The labels of a type's row: its name, then its shortcut letter when it has one.
  QList<tButtonLabel*> Labels(const tOpDescriptor* d) {
    return dlg->typeRow(d)->findChildren<tButtonLabel*>(QString(), Qt::FindDirectChildrenOnly);
  }
  // A type of the class that has a shortcut letter.
  const tOpDescriptor* WithShortcut(const char* opClass) {
    for (const tOpDescriptor& d : g_opDescriptors) {
      if (std::string(d.opClass) == opClass && d.shortcut != ' ') return &d;
    }
    ADD_FAILURE() << opClass << " has no shortcut";
    return nullptr;
  }

  tOpPage* page = nullptr;
  std::unique_ptr<tAddOpDlg> dlg;
};

TEST_F(AddOpDlgTest, ClassesAreNumberedByTheFirstTypeNameAndBitmapIsCurrent) {
  // The first names are the two "Adjust" types (Bitmap's, then Effect's), then "Alpha",
  // "Assemble" (Model), "Attractor" (Mesh) and so on.
  const std::pair<const char*, int> numbers[] = {{"Bitmap", 1},   {"Effect", 2}, {"Model", 3},
                                                 {"Mesh", 4},     {"Misc", 5},   {"City", 6},
                                                 {"Sequencer", 7}};
  std::set<int> seen;
  for (const auto& n : numbers) {
    EXPECT_EQ(dlg->classNumber(n.first), n.second) << n.first;
    seen.insert(dlg->classNumber(n.first));
    EXPECT_EQ(dlg->classHeader(n.first)->text(), QString("%1\t%2").arg(n.first).arg(n.second));
  }
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(dlg->windowTitle(), "Add operator");
  EXPECT_EQ(dlg->currentClassKey(), ClassKey("Bitmap"));
  for (const char* c : kClasses) EXPECT_EQ(Bold(c), std::string(c) == "Bitmap") << c;
}

TEST_F(AddOpDlgTest, RowsShowTheNameAndTheCapitalShortcut) {
  int withShortcut = 0, without = 0;
  for (const tOpDescriptor& d : g_opDescriptors) {
    ASSERT_TRUE(dlg->typeRow(&d)) << d.name;
    const QList<tButtonLabel*> labels = Labels(&d);
    ASSERT_FALSE(labels.isEmpty()) << d.name;
    EXPECT_EQ(labels[0]->text(), QString::fromUtf8(d.name));
    QHBoxLayout* layout = qobject_cast<QHBoxLayout*>(dlg->typeRow(&d)->layout());
    ASSERT_EQ(layout->count(), 2) << d.name;
    if (d.shortcut == ' ') {
      without++;
      EXPECT_EQ(labels.size(), 1) << d.name;
      ASSERT_TRUE(layout->itemAt(1)->spacerItem()) << d.name;
      EXPECT_EQ(layout->itemAt(1)->sizeHint().width(), 10) << d.name;
    } else {
      withShortcut++;
      ASSERT_EQ(labels.size(), 2) << d.name;
      EXPECT_EQ(labels[1]->text(), QString(QChar(d.shortcut).toUpper())) << d.name;
    }
    ASSERT_TRUE(dlg->subClassHeader(d.opClass, d.subClass)) << d.name;
  }
  EXPECT_GT(withShortcut, 0);
  EXPECT_GT(without, 0);
}

TEST_F(AddOpDlgTest, DigitsSelectClassesAndLettersChooseEvenHiddenTypes) {
  dlg->show();
  const tOpDescriptor* meshType = WithShortcut("Mesh");
  ASSERT_TRUE(meshType);
  // Filtered by nothing: only generators shown; the mesh type needs an input, so it is hidden.
  dlg->filterOps(nullptr);
  QTest::keyClick(dlg.get(), Qt::Key(ClassKey("Mesh")));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->currentClassKey(), ClassKey("Mesh"));
  EXPECT_TRUE(Bold("Mesh"));
  EXPECT_FALSE(Bold("Bitmap"));
  QTest::keyClick(dlg.get(), Qt::Key_9);  // no class: nothing
  EXPECT_EQ(dlg->currentClassKey(), ClassKey("Mesh"));
  EXPECT_TRUE(dlg->isVisible());
  // A letter of the current class, typed with Shift as well: chosen and accepted.
  QTest::keyClick(dlg.get(), Qt::Key(QChar(meshType->shortcut).toUpper().unicode()),
                  Qt::ShiftModifier);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
  EXPECT_EQ(dlg->getChosenOp(), meshType);
  // Escape rejects and keeps the last choice.
  dlg->show();
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_EQ(dlg->result(), int(QDialog::Rejected));
  EXPECT_EQ(dlg->getChosenOp(), meshType);
}

TEST_F(AddOpDlgTest, FiltersShowWhatFitsBelowTheOperator) {
  tOp* mesh = page->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(3, 1));
  tOp* bitmap = page->AddOp("Bitmap", "Fill", tPoint(10, 0), tPoint(3, 1));
  ASSERT_TRUE(mesh && bitmap);
  struct Case {
    const char* what;
    const tOp* op;
  };
  const Case cases[] = {{"none", nullptr}, {"mesh", mesh}, {"bitmap", bitmap}};
  for (const Case& c : cases) {
    dlg->showAllOps();
    dlg->filterOps(c.op);
    const tU32 type = c.op ? tU32(c.op->descriptor->outputType) : 0;
    std::set<std::string> classesShown;
    for (const tOpDescriptor& d : g_opDescriptors) {
      const bool fits = c.op ? d.maxInputs > 0 && (d.inputTypes[0] & type) != 0 : d.minInputs == 0;
      EXPECT_EQ(!dlg->typeRow(&d)->isHidden(), fits) << c.what << ": " << d.name;
      if (fits) classesShown.insert(d.opClass);
    }
    for (const char* cls : kClasses) {
      EXPECT_EQ(!dlg->classFrame(cls)->isHidden(), classesShown.count(cls) == 1)
          << c.what << ": " << cls;
    }
    // A sub-class header shows exactly when one of its rows does.
    for (const tOpDescriptor& d : g_opDescriptors) {
      bool any = false;
      for (const tOpDescriptor& e : g_opDescriptors) {
        any |= std::string(e.opClass) == d.opClass && std::string(e.subClass) == d.subClass &&
               !dlg->typeRow(&e)->isHidden();
      }
      EXPECT_EQ(!dlg->subClassHeader(d.opClass, d.subClass)->isHidden(), any)
          << c.what << ": " << d.opClass << "/" << d.subClass;
    }
  }
  // Everything again; the current class stays.
  dlg->filterOps(mesh);
  const int current = dlg->currentClassKey();
  dlg->showAllOps();
  EXPECT_EQ(dlg->currentClassKey(), current);
  for (const tOpDescriptor& d : g_opDescriptors) EXPECT_FALSE(dlg->typeRow(&d)->isHidden());
}

TEST_F(AddOpDlgTest, AHiddenCurrentClassGivesWayToTheFirstShown) {
  tOp* mesh = page->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(3, 1));
  ASSERT_TRUE(mesh);
  dlg->show();
  QTest::keyClick(dlg.get(), Qt::Key(ClassKey("Sequencer")));
  ASSERT_EQ(dlg->currentClassKey(), ClassKey("Sequencer"));
  dlg->filterOps(mesh);
  ASSERT_TRUE(dlg->classFrame("Sequencer")->isHidden());
  // The first shown class in class-name order.
  const char* first = nullptr;
  for (const char* c : kClasses) {
    if (!first && !dlg->classFrame(c)->isHidden()) first = c;
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(dlg->currentClassKey(), ClassKey(first));
  EXPECT_TRUE(Bold(first));
}

TEST_F(AddOpDlgTest, ClicksOnANameChooseAndOnALetterOnlyHighlight) {
  const tOpDescriptor* fill = Find("Bitmap", "Fill");
  const tOpDescriptor* keyed = Find("Bitmap", "Perlin");
  ASSERT_TRUE(fill && keyed);
  dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  // The letter label: its row takes the type's colour, nothing is chosen.
  tButtonLabel* letter = Labels(keyed)[1];
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(letter, &enter);
  const QColor color(int(keyed->color & 0xff), int((keyed->color >> 8) & 0xff),
                     int((keyed->color >> 16) & 0xff));
  EXPECT_EQ(dlg->typeRow(keyed)->styleSheet(), "color: white; background-color: " + color.name());
  EXPECT_EQ(tButtonLabel::highlighted(), letter);
  QTest::mouseClick(letter, Qt::LeftButton);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->getChosenOp(), nullptr);
  // Entering another label clears the old row; leaving clears its own.
  tButtonLabel* name = Labels(fill)[0];
  QApplication::sendEvent(name, &enter);
  EXPECT_EQ(dlg->typeRow(keyed)->styleSheet(), QString());
  EXPECT_FALSE(dlg->typeRow(fill)->styleSheet().isEmpty());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(name, &leave);
  EXPECT_EQ(dlg->typeRow(fill)->styleSheet(), QString());
  // Any button on the name chooses; a release outside the label does not.
  QTest::mousePress(name, Qt::RightButton);
  QTest::mouseRelease(name, Qt::RightButton, Qt::NoModifier, QPoint(-3, -3));
  EXPECT_TRUE(dlg->isVisible());
  QTest::mouseClick(name, Qt::RightButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
  EXPECT_EQ(dlg->getChosenOp(), fill);
  // The remembered label goes with its dialog.
  QApplication::sendEvent(name, &enter);
  dlg.reset();
  EXPECT_EQ(tButtonLabel::highlighted(), nullptr);
}

TEST_F(AddOpDlgTest, UnknownTypeIdsChooseNothing) {
  dlg->show();
  dlg->OnLabelBtnClick(255);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->getChosenOp(), nullptr);
  dlg->OnLabelBtnClick(int(g_opDescriptors[5].typeId));
  EXPECT_EQ(dlg->getChosenOp(), &g_opDescriptors[5]);
}

TEST_F(AddOpDlgTest, ItMovesUpAndLeftToStayOnTheScreen) {
  // Narrowed to the few types that take a demo, so that it is smaller than the screen.
  tOp* demo = page->AddOp("Misc", "Demo", tPoint(0, 0), tPoint(3, 1));
  ASSERT_TRUE(demo);
  dlg->filterOps(demo);
  dlg->show();
  dlg->layout()->activate();
  const QRect area = dlg->screen()->availableGeometry();
  const QSize size = dlg->frameGeometry().size();
  ASSERT_LT(size.width(), area.width() / 2);
  ASSERT_LT(size.height(), area.height() / 2);
  struct Case {
    QPoint at;
    QPoint expected;
  };
  const Case cases[] = {
      {QPoint(area.right() - 10, area.bottom() - 10),
       QPoint(area.right() - size.width(), area.bottom() - size.height())},
      {QPoint(area.left() + 5, area.bottom()),
       QPoint(area.left() + 5, area.bottom() - size.height())},
      {QPoint(area.left() - 40, area.top() - 30), QPoint(area.left() - 40, area.top() - 30)},
      {QPoint(area.left() + 3, area.top() + 4), QPoint(area.left() + 3, area.top() + 4)},
  };
  for (const Case& c : cases) {
    dlg->hide();
    dlg->move(c.at);
    dlg->show();
    EXPECT_EQ(dlg->pos(), c.expected) << c.at.x() << "," << c.at.y();
  }
}

}  // namespace
