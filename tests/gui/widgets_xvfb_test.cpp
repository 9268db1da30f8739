// The colour picker and the parameter editors on real X11 windows in the test program's own
// Xvfb, with the built-in style: picking reads the real screen, the picker opens right-aligned
// below the colour frame's button. With TAVRIN_SCREENSHOT_DIR set, the picker and every editor's
// row are saved there as PNGs to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <vector>

#include "gui/dialogs/colorpickerdlg.hpp"
#include "gui/style.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/op.hpp"
#include "tests/gui/editor_op_type.hpp"
#include "tests/support/screenshot.hpp"

using namespace editortest;

namespace {

// The channels come back as plain integers in red, green, blue, alpha order, so a failed
// comparison prints all four numbers.
std::vector<int> Rgba(const QColor& c) { return {c.red(), c.green(), c.blue(), c.alpha()}; }

class WidgetsOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    style.reset(new Style(":/style/tbench.css", false));
    ASSERT_TRUE(style->load());
    op.reset(new tOp(&EditorType()));
  }
  // The style sheet is set on the application, which outlives the fixture; left in place, it would
  // also style the widgets of later tests in this process.
  void TearDown() override { qApp->setStyleSheet(QString()); }
  std::unique_ptr<Style> style;
  // The editors keep pointers into this operator's parameter storage. They are locals of the test
  // bodies, so they are gone before the fixture frees it.
  std::unique_ptr<tOp> op;
};

TEST_F(WidgetsOnX11, PickReadsTheScreenAndKeepsAlpha) {
  QWidget target;
  target.setWindowFlags(Qt::FramelessWindowHint);
  target.setStyleSheet(
      "background-color: rgb(200, 40, 90);");  // the style sheet wins over palettes
  // Kept well apart from the dialog, which is moved to (100, 100) below: picking reads what is
  // really on the screen, so an overlapping dialog would be read instead of the target.
  target.setGeometry(700, 500, 200, 200);
  target.show();
  tSettle();

  tColorPickerDlg dlg(nullptr, QColor(10, 20, 30, 77), true);
  std::vector<QColor> announced;
  QObject::connect(&dlg, &tColorPickerDlg::OnColorChanged,
                   [&](const QColor& c) { announced.push_back(c); });
  dlg.move(100, 100);
  dlg.show();
  tSettle();
  dlg.BtnPick->click();
  ASSERT_EQ(dlg.mode(), 1);
  // The middle of the 200 x 200 target, far from its edges. The event goes to the dialog although
  // the point lies outside it, so the position is given both in the dialog's coordinates and in
  // the screen's.
  const QPoint global = target.mapToGlobal(QPoint(100, 100));
  QMouseEvent move(QEvent::MouseMove, QPointF(dlg.mapFromGlobal(global)), QPointF(global),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &move);
  // One move gives exactly one announcement, so updating the dialog's own fields must not announce
  // the colour again. The check is fatal because the next line indexes the vector.
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(Rgba(announced[0]), (std::vector<int>{200, 40, 90, 77}));
  EXPECT_EQ(dlg.SbRed->value(), 200);
  // The alpha comes first in the hex text: 77 is 4d, then 200 is c8, 40 is 28 and 90 is 5a.
  EXPECT_EQ(dlg.EditHex->text().toStdString(), "#4dc8285a");

  // Escape while picking ends only the picking: the starting colour returns, the dialog stays open
  // and the override cursor is gone.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &escape);
  EXPECT_EQ(Rgba(dlg.color()), (std::vector<int>{10, 20, 30, 77}));
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  dlg.close();
}

TEST_F(WidgetsOnX11, PickerOpensBelowTheButtonRightAligned) {
  tColorFrame frame(op.get(), kTint);
  frame.setWindowTitle("Colour");
  frame.resize(420, 30);
  frame.move(300, 200);
  frame.show();
  tSettle();
  QToolButton* choose = frame.findChild<QToolButton*>();
  ASSERT_NE(choose, nullptr);
  QRect placed, expected;
  // The click below returns only once the picker has closed, so the checks on the open dialog must
  // run from a timer inside its event loop. The captured locals stay alive for that time.
  QTimer::singleShot(100, [&] {
    auto* dlg = frame.findChild<tColorPickerDlg*>();
    ASSERT_NE(dlg, nullptr);
    tSettle();
    const QPoint corner = choose->mapToGlobal(QPoint(choose->width(), choose->height()));
    // The corner is the button's bottom right, so subtracting the dialog's width lines up the
    // right edges: a corner at x = 700 puts a 400 wide dialog at x = 300. The size is given as
    // numbers so that it is checked too.
    expected = QRect(corner.x() - dlg->width(), corner.y() + 1, 400, 239);
    placed = dlg->frameGeometry();
    // Changed while the picker is open; the check after the click sees it in the operator as
    // component 2, blue.
    dlg->SbBlue->setValue(120);
    tSettle();
    tSaveScreenshot(*dlg, "37-widgets-picker.png");
    dlg->close();
  });
  choose->click();
  EXPECT_EQ(placed, expected);
  EXPECT_EQ(op->GetIntBase(kTint)[2], 120);
}

TEST_F(WidgetsOnX11, EveryEditorInItsRow) {
  QWidget panel;
  panel.setWindowTitle("Parameters");
  auto* form = new QFormLayout(&panel);
  tOp& o = *op;
  auto row = [&](const char* caption, QWidget* editor) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(caption);
    label->setFixedWidth(90);
    layout->addWidget(label);
    layout->addWidget(editor, 1);
    // Adding the line to the form makes the panel its owner, and the panel frees the label and the
    // editor with it.
    form->addRow(line);
    return line;
  };
  std::vector<std::pair<QString, QWidget*>> rows;
  auto* size = new QWidget;
  auto* sizeLayout = new QHBoxLayout(size);
  sizeLayout->setContentsMargins(0, 0, 0, 0);
  for (int c = 0; c < 2; c++) {
    // Both boxes name the same parameter, but each gets the address of its own component.
    sizeLayout->addWidget(
        new tParamIntTrackEdit(o.GetIntBase(kSize) + c, o.GetIntAnim(kSize) + c, &o, kSize));
  }
  auto* scale =
      new tParamFloatTrackEdit(o.GetFloatBase(kScale), o.GetFloatAnim(kScale), &o, kScale);
  *o.GetFloatAnim(kScale) = 2.75f;  // as a script would have it
  rows.push_back({"float", row("Scale", scale)});
  rows.push_back({"int2", row("Size", size)});
  rows.push_back({"enum", row("Mode", new tComboBox(&o, kMode))});
  rows.push_back({"flags-mixed", row("Mixed", new tFlagsFrame(&o, kMixed))});
  rows.push_back({"flags-toggles", row("Toggles", new tFlagsFrame(&o, kToggles))});
  rows.push_back({"bool", row("On", new tBoolButton(&o, kOn))});
  rows.push_back({"rgb", row("Color", new tColorFrame(&o, kColor))});
  rows.push_back({"rgba", row("Tint", new tColorFrame(&o, kTint))});
  rows.push_back({"string", row("Name", new tLineEdit(&o, kName))});
  rows.push_back({"text", row("Body", new tTextEdit(&o, kBody))});
  rows.push_back({"file", row("Song", new tFileSelector(&o, kSong))});
  panel.resize(460, 520);
  panel.show();
  tSettle();
  scale->poll();  // the script's value into the box
  tSettle();
  for (auto& r : rows) {
    // Each row shows its editor in full beside its caption.
    EXPECT_TRUE(r.second->isVisible()) << r.first.toStdString();
    // A row squeezed below its minimum hint would cut its editor off; the next check does the same
    // for the right edge, measured in the panel's coordinates.
    EXPECT_GE(r.second->height(), r.second->minimumSizeHint().height()) << r.first.toStdString();
    EXPECT_LE(r.second->mapTo(&panel, QPoint(r.second->width(), 0)).x(), panel.width());
    tSaveScreenshot(*r.second, ("37-widgets-row-" + r.first + ".png").toUtf8().constData());
  }
  tSaveScreenshot(panel, "37-widgets-rows.png");
}

}  // namespace
