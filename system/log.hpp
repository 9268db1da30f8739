#pragma once
// The one log output of the system and the fatal error path.

typedef void (*tLogHandler)(const char* text, void* context);

// Installs the receiver of log lines (the editor's log view); null removes it. The handler is
// called only on the thread that installed it: it touches widgets. Lines written on other
// threads go to the debugger output at once and reach the handler at that thread's next
// tWriteLog or tFlushLog.
void tSetLogHandler(tLogHandler handler, void* context);
// The installed handler and its context (null, null when none).
tLogHandler tGetLogHandler(void** context);

// Called on a writing thread other than the handler's, outside the log's lock, when its line
// was queued and no line was waiting before: the handler's thread should call tFlushLog soon.
// One call per burst, so it may post an event. Null (the default): lines wait for the handler
// thread's next tWriteLog or tFlushLog.
typedef void (*tLogWakeup)();
void tSetLogWakeup(tLogWakeup wakeup);

// One line without a line end: handler first (when installed and on its thread), then the
// debugger output as two writes, the text and "\n".
void tWriteLog(const char* text);

// Hands lines queued from other threads to the handler; call on the handler's thread.
void tFlushLog();

// Task-modal error box titled "Tavrin - Error" (flags 0x2010); returns the box's answer.
// Does not end the process.
int tShowError(const char* text);

// Ends the process at once with exit code -1 (255 as Linux reports it), no clean-up.
[[noreturn]] void tExit();
