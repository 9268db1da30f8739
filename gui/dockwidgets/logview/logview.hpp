#pragma once
// The log view: shows every line written through the log (tWriteLog) as plain text, one
// paragraph per line, the newest at the bottom and scrolled into view; it keeps the newest
// kMaxLines. Registered as "LogView" with the display name "Log". GUI thread only.
//
// The newest view is the log's receiver: creating one installs it with tSetLogHandler, and
// destroying it removes it only while it is still the installed one. Lines written on other
// threads are queued by the log; the view has them flushed on the GUI thread as soon as the
// event loop runs.

#include <QString>

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "ui_logview.h"

tUI_MODULE_BASE(LogView)

    class LogView : public LogViewUiModule,
                    public Ui::LogView,
                    public tEventListener {
  Q_OBJECT
 public:
  explicit LogView(QWidget* parent);
  ~LogView() override;
  void onEvent(tEvent event) override;

  // The view keeps the newest lines up to this many; older ones drop off the top.
  static constexpr int kMaxLines = 10000;

  // Appends one line as a paragraph of plain text and shows it from its start.
  void append(const QString& text);
  // The log handler: text is 8-bit UTF-8 (bad bytes show as U+FFFD), context the view.
  static void lineHandler(const char* text, void* context);

 private slots:
  void _clearButtonClicked();

  tUI_MODULE(LogView)

      bool m_showsNewest = true;  // the vertical scroll bar is at its end
  bool m_saidLimit = false;       // the view has said once that old lines drop off
};
