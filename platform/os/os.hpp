#pragma once
// Operating-system services behind the core runtime: debugger output, the message box hook,
// quit signals, the high-resolution counter, threads, a recursive lock, memory figures and
// file times.
// Linux implementation; nothing above platform/ includes a system header for these.

#include <cstdint>
#include <cstdio>

namespace tOs {

// Writes raw text to the debugger output (standard error here). Any thread.
void DebugOutput(const char* text);

// Message box: title, text, flags as the caller gives them (0x2010 = task-modal error).
// The GUI installs a handler that shows a real box; without one the title and text go to
// standard error and the result is 1 (OK).
typedef int (*tMessageBoxHandler)(const char* title, const char* text, unsigned flags);
void SetMessageBoxHandler(tMessageBoxHandler handler);
int MessageBox(const char* title, const char* text, unsigned flags);

// Quit requests (process.cpp): SIGINT and SIGTERM become a byte on a pipe and do nothing else,
// so the program's own event loop can end in order; SIGABRT keeps its default action.
// InstallQuitSignals: once, first thing in main; false when the pipe or a handler failed.
bool InstallQuitSignals();
// The pipe's read end (non-blocking) for the caller's event loop to watch; -1 before install.
int QuitSignalDescriptor();
// Empties the pipe; true when a request was waiting. The thread that watches the pipe.
bool TakeQuitSignals();

// Heap (process.cpp): freed memory stays with the process instead of going back to the system
// at every free of a large block (a system call each time, which the software rasteriser pays
// on every draw). Call once at start-up, before threads start.
void TuneHeap();

// Ends the process at once with the given code, running no destructors or atexit handlers.
[[noreturn]] void ExitNow(int code);

// Monotonic counter in ticks of 1 ns (frequency 1e9); never fails.
int64_t CounterTicks();
int64_t CounterFrequency();

// Threads. A handle is opaque; null means no thread.
typedef void* tThreadHandle;
typedef unsigned (*tThreadEntry)(void* arg);
// Creates a thread that waits until ResumeThreadAfter lets it run, so the creator can publish
// the thread's context first. Returns null on failure.
tThreadHandle CreateSuspendedThread(tThreadEntry entry, void* arg);
// Stores the kernel thread id into *idOut, then lets the thread run; returns the id.
unsigned ResumeThreadAfter(tThreadHandle handle, unsigned* idOut);
// Best effort: time critical asks for a real-time policy and silently stays normal when the
// user lacks the privilege.
void SetThreadTimeCritical(tThreadHandle handle, bool timeCritical);
void JoinThread(tThreadHandle handle);  // waits, then frees the handle
unsigned CurrentThreadId();
void YieldThread();
void SleepMs(double ms);

// Recursive lock (a critical section).
struct tLock;
tLock* CreateLock();
void DestroyLock(tLock* lock);
void EnterLock(tLock* lock);
void LeaveLock(tLock* lock);

struct tMemoryFigures {
  uint64_t totalVirtual;
  uint64_t availVirtual;
  uint64_t totalPhysical;
  uint64_t availPhysical;
};
bool QueryMemory(tMemoryFigures* out);

// Files (files.cpp). Last modification of a file in seconds since 1970, or -1 when it cannot
// be examined.
int64_t FileModifiedSeconds(const char* path);
// Calls visit(name, isDirectory, folderId, context) for every entry of a folder except "." and
// "..", in byte order of the names (the order of the system's listing is not fixed). Symbolic
// links count as what they point at; folderId tells folders apart however they are reached
// (device and inode), 0 for files. False when the folder cannot be opened.
typedef bool (*tDirectoryVisitor)(const char* name, bool isDirectory, uint64_t folderId,
                                  void* context);
// visit returns false to stop the listing early.
bool ListDirectory(const char* path, tDirectoryVisitor visit, void* context);
// The folderId of a folder path, 0 when it is no folder.
uint64_t FolderId(const char* path);
// Writes the stream's buffer out and waits until the system holds the bytes on disk, so a
// rename that follows cannot publish a file whose contents are still in flight.
bool SyncFile(FILE* file);

}  // namespace tOs
