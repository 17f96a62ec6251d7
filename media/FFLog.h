#pragma once
// One place for every message of the media layer: the libraries' own log
// lines and the reports of the system's components reach the application
// through the logger's OnLog event, with their level and thread.
#include <atomic>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "media/FFBaseComponent.h"

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// -8, 0, 8 ... 48: the libraries' level of a TLogLevel.
int LogLevelToAV(TLogLevel level);
// The TLogLevel of a library level (-8 -> llQuiet, 0..7 -> llPanic ... 48 and
// above -> llDebug).
TLogLevel AVToLogLevel(int level);
// "Quiet", "Panic" ... "Debug".
const char *LogLevelName(TLogLevel level);

using TLogEvent =
    std::function<void(TObject *sender, unsigned threadId, TLogLevel level, const std::string &msg)>;

// The logger. There is at most one: the application creates its own, or the
// first component that needs one gets an auto-created logger, which the
// application's logger replaces. Create and destroy loggers on the main
// thread; everything else may be used from any thread.
class TFFLogger : public TFFBaseComponent {
public:
  // Throws Exception "Allow creating only one instance of TFFLogger." when
  // an application logger exists already.
  TFFLogger();
  ~TFFLogger() override;
  TFFLogger(const TFFLogger &) = delete;
  TFFLogger &operator=(const TFFLogger &) = delete;

  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  TLogLevel LogLevel() const;
  // Also sets the libraries' level, so they do not even format what would
  // be dropped.
  void SetLogLevel(TLogLevel value);
  void SetOnLog(TLogEvent handler);
  TLogEvent OnLog() const;
  bool OnLogAssigned() const;

private:
  friend TFFLogger &GetLogger();
  friend void InstallLogCallback();
  bool FAutoCreated = false;
  bool FTriggerEventInMainThread = true;
  TLogLevel FLogLevel;
  TLogEvent FOnLog;
};

// The logger, auto-created when there is none.
TFFLogger &GetLogger();

// A component's report: delivered when OnLog is set and level is within the
// logger's LogLevel.
void LogReport(TObject *sender, TLogLevel level, const std::string &msg);
void LogReportFmt(TObject *sender, TLogLevel level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// While it lives, collects the error lines (AV_LOG_ERROR and worse) that
// the libraries log on the thread that made it, whatever the log level, so
// that the message of a failure can give the libraries' own reason. Only
// that thread logs into it and reads it, so it needs no lock; lines the
// libraries log on threads of their own are not a task's to claim. Made
// and destroyed on one thread, innermost first: the innermost collects.
class TLibraryErrors {
public:
  TLibraryErrors();
  ~TLibraryErrors();
  TLibraryErrors(const TLibraryErrors &) = delete;
  TLibraryErrors &operator=(const TLibraryErrors &) = delete;

  // Forgets what was collected: what follows belongs to a new step.
  void Clear();
  // The last few whole lines, oldest first, each as "NAME: text" with the
  // name of the library object that logged it ("matroska: Can't write
  // packet with unknown timestamp"), joined by "; "; empty when none.
  std::string Text() const;
  // Called by the log callback for a line piece of the thread's collector.
  void Add(void *object, const std::string &text);

private:
  TLibraryErrors *FOuter;
  std::vector<std::string> FLines; // whole lines, the newest last
  std::string FPending;            // a line not ended yet
};

// message, followed by " (" + the calling thread's collected library error
// lines + ")" when its collector holds any.
std::string WithLibraryErrors(const std::string &message);

// While an object lives, the messages of its thread are dropped (the
// engine runs of a size estimate, which measure and report by their
// result, and must not fill the log or wait for the main thread).
class TSilentLogThread {
public:
  TSilentLogThread();
  ~TSilentLogThread();
  TSilentLogThread(const TSilentLogThread &) = delete;
  TSilentLogThread &operator=(const TSilentLogThread &) = delete;

private:
  bool FWasSilent;
};

// Installs the library log callback and applies the logger's level; the
// loader calls it once avutil is bound.
void InstallLogCallback();

// The callback itself (public so that tests can feed it directly).
void LibraryLogCallback(void *object, int level, const char *fmt, va_list args);
