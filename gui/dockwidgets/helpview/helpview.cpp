/*
 * Shows the HTML page from the program's resources, read once when the view is built and cut at
 * the first NUL byte, if any.
 */
#include "gui/dockwidgets/helpview/helpview.hpp"

#include <QFile>

tUI_MODULE_REGISTER(HelpView, "Help")

    HelpView::HelpView(QWidget* parent)
    : HelpViewUiModule(parent) {
  setObjectName(typeName());
  setupUi(this);
  QFile page(":/html/help.html");
  if (!page.open(QIODevice::ReadOnly)) return;
  QByteArray bytes = page.readAll();
  const int zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  m_txtHelp->setHtml(QString::fromUtf8(bytes));
}

void HelpView::onEvent(tEvent) {}
