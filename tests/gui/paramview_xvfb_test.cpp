// The parameter view on a real X11 window in the test program's own Xvfb, with the built-in
// style: a Perlin operator's rows fit the view side by side, the script panes use a monospaced
// face, and with TAVRIN_SCREENSHOT_DIR set the view is saved there as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <memory>

#include "gui/dockwidgets/paramview/paramview.hpp"
#include "gui/dockwidgets/paramview/paramwidget.hpp"
#include "gui/dockwidgets/paramview/scripteditor.hpp"
#include "gui/style.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/support/screenshot.hpp"

namespace {

TEST(ParamViewOnX11, PerlinOperator) {
  Style style(":/style/tbench.css", false);
  ASSERT_TRUE(style.load());
  tDemoDoc::Create();
  {
    tOpPage* page = g_demoDoc->AddPage(0);
    tOp* perlin = page->AddOp("Bitmap", "Perlin", tPoint(0, 0), tPoint(3, 1));
    ASSERT_TRUE(perlin);
    perlin->CompileScript("// wobble\nAmplify = 1.5 + sin(time);\n");
    ASSERT_EQ(perlin->script.errors.Length(), 0u) << perlin->script.errors.c_str();
    g_demoDoc->ConnectPages();
    ParamView view(nullptr);
    view.resize(460, 720);
    view.show();
    tEventManager::instance()->broadcast(tEvent(OpSelected, perlin));
    tSettle();
    tParamWidget& params = *view.m_paramView;
    ASSERT_EQ(params.getOp(), perlin);
    // Every editor lies inside the content frame, right of the label column.
    const QRect frame = params.contentFrame()->rect();
    for (QWidget* w : params.contentFrame()->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->parentWidget() != params.contentFrame()) continue;
      EXPECT_TRUE(frame.contains(w->geometry())) << w->metaObject()->className();
    }
    EXPECT_GE(params.contentFrame()->findChildren<tParamIntTrackEdit*>().size() +
                  params.contentFrame()->findChildren<tParamFloatTrackEdit*>().size(),
              2);
    tScriptEditor* editor = params.scriptEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(QFontInfo(editor->sourceEdit()->font()).fixedPitch());
    EXPECT_TRUE(editor->isVisible());
    tSaveScreenshot(view, "38-params-perlin.png");
    tEventManager::instance()->broadcast(tEvent(OpSelected, static_cast<tOp*>(nullptr)));
  }
  tDemoDoc::Destroy();
  qApp->setStyleSheet(QString());
}

}  // namespace
