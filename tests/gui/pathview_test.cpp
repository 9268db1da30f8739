// The path view: the combo of path operators (forwarding operators under their own names),
// following selection, PathOpEdit, removal and reset, the zoom sliders, the time both ways and
// the camera keys from the render view's editor camera.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gui/docking/containerwidget.hpp"
#include "gui/dockwidgets/pathview/pathview.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/uiprofile.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "tests/gui/pathwidget_fixture.hpp"

namespace {

// Keeps the events of one type in arrival order, so a test can check how many came and what they
// carried. Events sent before it is constructed are not recorded, so a test makes it after its
// preparatory broadcasts.
struct Received : tEventListener {
  explicit Received(tEventType type) { tEventManager::instance()->addListener(type, this); }
  std::vector<tEvent> events;
  void onEvent(tEvent event) override { events.push_back(event); }
};

// Sends an event that carries an operator, or null for none; an event that carries a time has to
// be built directly, as TimeTravelsBothWays does.
void Broadcast(tEventType type, tOp* op) { tEventManager::instance()->broadcast(tEvent(type, op)); }

// Two pages give three ways to reach a path: directly (fly, walk), through an operator stacked
// below one (nop under fly, store under walk) and through a link (load to store). The operator
// fill leads to no path and is the negative case.
class PathViewTest : public ::testing::Test {
 protected:
  // The operators, the link and the keys exist before the view does, and ProjectLoaded goes out
  // last, so the view is already there to fill its combo from a finished document.
  void SetUp() override {
    tDemoDoc::Create();
    cams = g_demoDoc->AddPage(0);
    cams->name = "Cams";
    tOpPage* misc = g_demoDoc->AddPage(0);  // unnamed
    fly = tAddNamedOp(cams, "Misc", "Path", 0, 0, "fly");
    nop = tAddNamedOp(cams, "Misc", "Nop", 0, 1, "relay");  // stacked below the path
    fill = tAddNamedOp(cams, "Bitmap", "Fill", 10, 0, "paint");
    walk = tAddNamedOp(misc, "Misc", "Path", 0, 0, "");
    store = tAddNamedOp(misc, "Misc", "Store", 0, 1, "kept");
    load = tAddNamedOp(cams, "Misc", "Load", 20, 0, "again");
    // The link is made by id and crosses pages, so it is set before ConnectPages resolves the
    // connections. The chain is load, then store, then walk.
    load->SetLink(0, store->id);
    g_demoDoc->ConnectPages();
    // Only the first of the two channels gets keys: value 0 at time 0 and value 5 at time 10, so
    // framing has a real extent to work with.
    tPathOf(fly)->channelCount = 2;
    tPathOf(fly)->channels[0].AddKey(0, 0, 1);
    tPathOf(fly)->channels[0].AddKey(10, 5, 1);
    view.reset(new PathView(nullptr));
    view->resize(842, 652);
    view->show();
    QApplication::processEvents();
    Broadcast(ProjectLoaded, nullptr);
  }
  // The view goes before the document whose operators it points to. A test may have reset it
  // already; a second reset of an empty pointer does nothing.
  void TearDown() override {
    view.reset();
    tDemoDoc::Destroy();
  }
  // Goes through the view, so it must not be called once a test has reset it.
  tPathWidget* Widget() { return view->m_pathView; }

  tOpPage* cams;
  tOp *fly, *nop, *fill, *walk, *store, *load;
  std::unique_ptr<PathView> view;
};

TEST_F(PathViewTest, ListsPathsAndForwardersUnderTheirOwnNamesAndPages) {
  // Pages in order; within a page the operators' (id) order.
  QStringList items;
  for (int i = 0; i < view->m_pathCombo->count(); i++) items << view->m_pathCombo->itemText(i);
  ASSERT_EQ(6, items.size());
  EXPECT_EQ("none", items[0]);
  // The order inside a page depends on ids, so each page's entries are sorted separately: entries
  // 1 to 3 for Cams, 4 and 5 for the unnamed page. An entry listed under the wrong page group
  // would still show up.
  std::sort(items.begin() + 1, items.begin() + 4);
  std::sort(items.begin() + 4, items.end());
  EXPECT_EQ((QStringList{"none", "Name: again - Page: Cams", "Name: fly - Page: Cams",
                         "Name: relay - Page: Cams", "Name: <noname> - Page: <noname>",
                         "Name: kept - Page: <noname>"}),
            items);
  const tArray<tOp*>& listed = view->getPathOps();
  ASSERT_EQ(5u, listed.count);
  // Entry 0 is "none", so the operator at index i belongs to combo entry i + 1. The space after
  // the name keeps a longer name with the same beginning from matching.
  for (tU32 i = 0; i < listed.count; i++) {
    const QString name = listed[i]->userName.Length() ? listed[i]->userName.c_str() : "<noname>";
    EXPECT_TRUE(view->m_pathCombo->itemText(int(i) + 1).startsWith("Name: " + name + " "));
  }
  EXPECT_EQ(0, view->m_pathCombo->currentIndex());
  EXPECT_EQ(nullptr, Widget()->getPathOp());

  // The Load edits the path behind the Store.
  view->m_pathCombo->setCurrentIndex(listed.Find(load) + 1);
  // The edited operator is the one picked in the combo; the path operator is the one found by
  // following it to its path.
  EXPECT_EQ(load, Widget()->getEditedOp());
  EXPECT_EQ(walk, Widget()->getPathOp());
}

TEST_F(PathViewTest, FollowsSelectionOfListedOperatorsOnly) {
  const int nopEntry = view->getPathOps().Find(nop) + 1;
  Broadcast(OpSelected, nop);
  EXPECT_EQ(nopEntry, view->m_pathCombo->currentIndex());
  EXPECT_EQ(fly, Widget()->getPathOp());
  // An operator that is not listed, or an empty selection, leaves the combo and the widget as they
  // were; only PathOpEdit with null clears them.
  Broadcast(OpSelected, fill);
  EXPECT_EQ(nopEntry, view->m_pathCombo->currentIndex());
  EXPECT_EQ(nop, Widget()->getEditedOp());
  Broadcast(OpSelected, nullptr);
  EXPECT_EQ(nop, Widget()->getEditedOp());
}

TEST_F(PathViewTest, PathOpEditWithAndWithoutOperator) {
  Broadcast(PathOpEdit, fly);
  EXPECT_EQ(view->getPathOps().Find(fly) + 1, view->m_pathCombo->currentIndex());
  EXPECT_EQ(fly, Widget()->getPathOp());
  Broadcast(PathOpEdit, nullptr);  // as New sends it before the document goes
  EXPECT_EQ(0, view->m_pathCombo->currentIndex());
  EXPECT_EQ(nullptr, Widget()->getPathOp());
  // The key edits must be gone as soon as the broadcast returns, since no events are processed in
  // between.
  EXPECT_TRUE(view->m_pathEditWidgetsCont->widget()->findChildren<QWidget*>().isEmpty());
}

TEST_F(PathViewTest, SlidersRunTo99UntilTheFirstFramingAndIgnoreAltZoom) {
  EXPECT_EQ(99, view->m_horizontalZoom->maximum());
  EXPECT_EQ(99, view->m_verticalZoom->maximum());
  Broadcast(PathOpEdit, fly);  // frames
  EXPECT_EQ(1000, view->m_horizontalZoom->maximum());
  EXPECT_EQ(1000, view->m_verticalZoom->maximum());
  EXPECT_EQ(int(Widget()->getZoom().x), view->m_horizontalZoom->value());
  EXPECT_EQ(int(Widget()->getZoom().y), view->m_verticalZoom->value());
  const int h = view->m_horizontalZoom->value(), v = view->m_verticalZoom->value();
  // The exact zoom is kept because the sliders hold it cut to a whole number.
  const tF32 before = Widget()->getZoom().x;

  QWidget* vp = Widget()->viewport();
  tSendMouse(vp, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton,
             Qt::AltModifier);
  tSendMouse(vp, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::LeftButton,
             Qt::AltModifier);
  tSendMouse(vp, QEvent::MouseButtonRelease, QPoint(300, 300), Qt::LeftButton, Qt::NoButton,
             Qt::AltModifier);
  EXPECT_FLOAT_EQ(3 * before, Widget()->getZoom().x);
  EXPECT_EQ(h, view->m_horizontalZoom->value());
  EXPECT_EQ(v, view->m_verticalZoom->value());

  view->m_horizontalZoom->setSliderPosition(40);  // as a handle drag reports it
  // Qt emits sliderMoved by itself only while the handle is held down, so the test emits it after
  // setting the position.
  emit view->m_horizontalZoom->sliderMoved(40);
  EXPECT_EQ(40, Widget()->getZoom().x);

  // The Alt drag left the sliders behind the zoom; fitting brings them back in step.
  view->m_autoFitButton->click();
  EXPECT_EQ(int(Widget()->getZoom().x), view->m_horizontalZoom->value());
}

TEST_F(PathViewTest, TimeTravelsBothWays) {
  Broadcast(PathOpEdit, fly);
  Received times(TimeChanged);
  QWidget* vp = Widget()->viewport();
  const QPoint zero = Widget()->mapFromScene(QPointF(0, 0));
  // The horizontal zoom is the number of pixels per unit of time.
  const tF32 hs = Widget()->getZoom().x;
  tSendMouse(vp, QEvent::MouseButtonPress, zero + QPoint(int(hs * 2), 0), Qt::MiddleButton,
             Qt::MiddleButton);
  tSendMouse(vp, QEvent::MouseButtonRelease, zero + QPoint(int(hs * 2), 0), Qt::MiddleButton,
             Qt::NoButton);
  ASSERT_EQ(1u, times.events.size());
  // The click lands on a whole pixel, so the expected time is computed from that pixel. With a
  // zoom of 30.7, time 2 is at 61.4, the click is at 61 and the time is about 1.987.
  EXPECT_NEAR(double(int(hs * 2)) / hs, times.events[0].value, 1e-4);
  EXPECT_EQ(nullptr, times.events[0].op);

  tEventManager::instance()->broadcast(tEvent(TimeChanged, 7.5f));
  EXPECT_EQ(7.5f, Widget()->getTime());
}

TEST_F(PathViewTest, KeyEditsAreAnnouncedSoTheProjectKnowsIt) {
  Broadcast(PathOpEdit, nop);
  Received changes(OpChanged);
  Widget()->_onSelectAll();
  Widget()->_onFramePath();
  EXPECT_TRUE(changes.events.empty());
  Widget()->_onAddKey();
  Widget()->_onAddKey();  // already marked changed: announced again all the same
  ASSERT_EQ(2u, changes.events.size());
  EXPECT_EQ(fly, changes.events[0].op);  // the operator that holds the path
}

TEST_F(PathViewTest, RemovingTheEditedOperatorEmptiesTheWidget) {
  Broadcast(PathOpEdit, nop);
  ASSERT_EQ(fly, Widget()->getPathOp());
  // The removal is announced while the operator still exists; only then is it deleted and the
  // stack below it reconnected, which leaves the Nop without a path.
  Broadcast(OpRemoved, fly);  // the path behind the edited Nop goes
  cams->RemoveOp(fly->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(nullptr, Widget()->getPathOp());
  for (tOp* listed : view->getPathOps()) EXPECT_NE(fly, listed);
  // Nothing of the deleted operator is touched again: paint, menus, combo.
  QImage image(Widget()->viewport()->size(), QImage::Format_ARGB32);
  Widget()->viewport()->render(&image);
  for (int i = 0; i < view->m_pathCombo->count(); i++) view->m_pathCombo->setCurrentIndex(i);
  // The loop ends on an entry of the unnamed page, so these two commands work on walk, which is
  // still alive.
  Widget()->_onSelectAll();
  Widget()->_onAddKey();
}

TEST_F(PathViewTest, CameraKeysTakeTheRenderViewsEyeAndTarget) {
  Broadcast(PathOpEdit, fly);
  // A camera key fills six channels: the eye in 0 to 2, the target in 3 to 5.
  tPathOf(fly)->channelCount = 6;
  Widget()->setTime(1);
  Widget()->_onAddCamPosLookAtKey();  // no render view: zeros
  for (tU32 c = 0; c < 6; c++) EXPECT_EQ(0.0f, tPathOf(fly)->channels[c].Evaluate(1)) << c;

  tUiProfileManager* profiles = tUiProfileManager::instance();
  ADS::ContainerWidget container;
  container.resize(400, 300);
  tUiProfile* withRender = profiles->addProfile("PathCamera");
  withRender->addEntry(RenderView::typeId(), nullptr, 4);
  profiles->setContainer(&container);
  ASSERT_TRUE(profiles->activateProfile("PathCamera"));
  RenderView* render = qobject_cast<RenderView*>(profiles->findModule("Renderview"));
  ASSERT_NE(nullptr, render);
  // The up vector has no channel, so only eye and target are expected back.
  render->getRenderWidget()->setCamera(tVector3(1, 2, 3), tVector3(-4, -5, -6), tVector3(0, 1, 0));
  Widget()->setTime(2);
  Widget()->_onAddCamPosLookAtKey();
  const tF32 expected[6] = {1, 2, 3, -4, -5, -6};
  for (tU32 c = 0; c < 6; c++) EXPECT_EQ(expected[c], tPathOf(fly)->channels[c].Evaluate(2)) << c;
  // The view and its engine go before the document does.
  view.reset();
  // The manager is a singleton that outlives this local container, so it must let go of it before
  // the test returns.
  profiles->setContainer(nullptr);
  container.close();
}

}  // namespace
