#pragma once
// The operator view on screen with its page view over a fresh page at 96 DPI (cells 20 x 17),
// every signal of the page view written into a journal, and real mouse and key events sent
// to the view. Menus that open are answered from a timer; text questions by the test.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "gui/dockwidgets/opview/pageview.hpp"
#include "opview_fixture.hpp"
#include "page_mouse.hpp"
#include "tests/support/qt_print.hpp"

class tPageViewTest : public tOpViewTest {
 protected:
  void SetUp() override {
    tOpViewTest::SetUp();
    tGuiOpPage::setDpiOverride(96);
    view->resize(1200, 800);
    view->show();
    pv = view->getPageView();
    scene = NewPage("Page");
    QApplication::setActiveWindow(view);
    pv->setFocus();
    textAnswers().clear();
    textQuestions().clear();
    tSetTextInputHook(&TextAnswer);
    qApp->installEventFilter(&menuAnswerer);
    auto note = [this](const char* what) {
      return [this, what](tOp* op) { journal.push_back(std::string(what) + " " + Name(op)); };
    };
    QObject::connect(pv, &tPageView::onOpShow, note("show"));
    QObject::connect(pv, &tPageView::onOpAdded, note("added"));
    QObject::connect(pv, &tPageView::onOpSelected, note("selected"));
    QObject::connect(pv, &tPageView::onOpRemoved, note("removed"));
    QObject::connect(pv, &tPageView::onPathOpEdit, note("path"));
    QObject::connect(pv, &tPageView::onDemoOpEdit, note("demo"));
    QObject::connect(pv, &tPageView::onOpGoto,
                     [this](tID id) { journal.push_back("goto " + std::to_string(id)); });
    QObject::connect(pv, &tPageView::onOpChanged, [this](tOp* op, tInt param) {
      journal.push_back("changed " + Name(op) + " " + std::to_string(param));
    });
  }
  void TearDown() override {
    qApp->removeEventFilter(&menuAnswerer);
    tSetTextInputHook([](QWidget*, const QString&, const QString&, const QString&, bool* ok) {
      *ok = false;
      return QString();
    });
    tOpViewTest::TearDown();
  }

 public:
  // A new page shown in the page view.
  tGuiOpPage* NewPage(const char* name) {
    tGuiOpPage* s = AddPage(name);
    view->getPageTree()->selectPage(s->getPage());
    EXPECT_EQ(pv->scene(), s);
    return s;
  }
  // An operator's user name, else its type name; "null" for none.
  static std::string Name(const tOp* op) {
    if (!op) return "null";
    return op->userName.c_str()[0] ? op->userName.c_str() : op->descriptor->name;
  }
  tGuiOp* Op(const char* cls, const char* name, int x, int y, int w, const char* user = "") {
    tGuiOp* item = AddOp(scene, cls, name, x, y, w, 1);
    if (item) item->getOp()->userName.AssignCStr(user);
    return item;
  }
  // A point inside the cell, clear of the right and bottom resize zones of an operator
  // that starts there.
  static QPointF Cell(int x, int y) { return QPointF(x * 20 + 4, y * 17 + 6); }
  QPoint ToView(const QPointF& scenePos) const { return pv->mapFromScene(scenePos); }

  void Mouse(QEvent::Type type, const QPointF& scenePos, Qt::MouseButton button,
             Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    tPageMouse(pv, type, scenePos, button, buttons, mods);
  }
  void Drag(const QPointF& from, const QPointF& to, Qt::MouseButton button,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    tPageDrag(pv, from, to, button, mods);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(pv, key, mods);
  }
  // The next menu that opens: its visible entries are recorded, then the entry with that
  // text is triggered ("" closes it without a choice). A menu nobody expected is recorded as
  // "unexpected: ..." and closed, so a fault cannot leave a test waiting in it.
  void AnswerMenu(const QString& choice) { menuAnswers.push_back(choice); }

  class tMenuAnswerer : public QObject {
   public:
    explicit tMenuAnswerer(tPageViewTest* test) : m_test(test) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      QMenu* menu = qobject_cast<QMenu*>(watched);
      if (menu && event->type() == QEvent::Show) {
        QTimer::singleShot(0, menu, [this, menu] { m_test->Answer(menu); });
      }
      return false;
    }

   private:
    tPageViewTest* m_test;
  };
  void Answer(QMenu* menu) {
    if (!menu->isVisible()) return;
    const bool expected = !menuAnswers.empty();
    const QString choice = expected ? menuAnswers.front() : QString();
    if (expected) menuAnswers.erase(menuAnswers.begin());
    std::string seen = expected ? "" : "unexpected: ";
    QAction* pick = nullptr;
    bool first = true;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      seen += (first ? "" : ",") + a->text().toStdString();
      first = false;
      if (a->text() == choice) pick = a;
    }
    menus.push_back(seen);
    if (pick) {
      menu->setActiveAction(pick);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      menu->close();
    }
  }

  static std::vector<QString>& textAnswers() {
    static std::vector<QString> list;
    return list;
  }
  static std::vector<std::string>& textQuestions() {
    static std::vector<std::string> list;
    return list;
  }
  // Answers with the next text of textAnswers(); a null text cancels.
  static QString TextAnswer(QWidget*, const QString& title, const QString& label,
                            const QString& text, bool* ok) {
    textQuestions().push_back(title.toStdString() + "|" + label.toStdString() + "|" +
                              text.toStdString());
    QString answer;
    if (!textAnswers().empty()) {
      answer = textAnswers().front();
      textAnswers().erase(textAnswers().begin());
    }
    *ok = !answer.isNull();
    return answer;
  }

  tPageView* pv = nullptr;
  tGuiOpPage* scene = nullptr;
  std::vector<std::string> journal;
  std::vector<std::string> menus;
  std::vector<QString> menuAnswers;
  tMenuAnswerer menuAnswerer{this};
};
