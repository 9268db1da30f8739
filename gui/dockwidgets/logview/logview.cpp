#include "gui/dockwidgets/logview/logview.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QScrollBar>

#include "gui/widgets/codefont.hpp"
#include "system/log.hpp"

tUI_MODULE_REGISTER(LogView, "Log")

    namespace {
  // Runs on the writing thread: only posts, the flush itself runs on the GUI thread.
  void WakeGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app)
      QMetaObject::invokeMethod(
          app, [] { tFlushLog(); }, Qt::QueuedConnection);
  }
}  // namespace

LogView::LogView(QWidget* parent) : LogViewUiModule(parent) {
  setObjectName(typeName());
  setupUi(this);
  // The face the project installs, then whatever the system calls monospace.
  m_logEdit->setStyleSheet(QString("font-family: \"%1\", monospace;").arg(kCodeFace));
  m_logEdit->setFont(tCodeFont(kCodeFace, m_logEdit->font().pointSize()));
  // A long city or ray-trace session logs for hours: the view holds what a reader scrolls back.
  m_logEdit->setMaximumBlockCount(kMaxLines);
  connect(_clearLogButton, &QPushButton::clicked, this, &LogView::_clearButtonClicked);
  // The horizontal bar appears one event-loop pass after the first wide line and takes the
  // bottom line's place; a view showing the newest line keeps showing it.
  QScrollBar* bar = m_logEdit->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { m_showsNewest = value == bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (m_showsNewest) bar->setValue(maximum);
  });
  tSetLogHandler(&LogView::lineHandler, this);
  tSetLogWakeup(&WakeGuiThread);
}

LogView::~LogView() {
  void* context = nullptr;
  if (tGetLogHandler(&context) == &LogView::lineHandler && context == this) {
    tSetLogWakeup(nullptr);
    tSetLogHandler(nullptr, nullptr);
  }
}

void LogView::onEvent(tEvent) {}

void LogView::lineHandler(const char* text, void* context) {
  static_cast<LogView*>(context)->append(QString::fromUtf8(text));
}

void LogView::append(const QString& text) {
  // The first line to push one off the top says so, once: a reader scrolling back then knows
  // why the session's start is gone.
  if (!m_saidLimit && m_logEdit->blockCount() >= kMaxLines) {
    m_saidLimit = true;
    m_logEdit->appendPlainText(
        QString("The log keeps its newest %1 lines; older ones drop off the top.").arg(kMaxLines));
  }
  // Plain text: log lines carry code, paths and compiler output, never markup.
  m_logEdit->appendPlainText(text);
  m_logEdit->verticalScrollBar()->setValue(m_logEdit->verticalScrollBar()->maximum());
  m_logEdit->horizontalScrollBar()->setValue(m_logEdit->horizontalScrollBar()->minimum());
  // Hand pending window-system requests to the display (what the deprecated
  // QCoreApplication::flush does), so the line appears even while the GUI thread stays busy.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    dispatcher->flush();
  }
}

void LogView::_clearButtonClicked() { m_logEdit->clear(); }
