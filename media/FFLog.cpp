#include "media/FFLog.h"

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "media/Stubs.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/MainThread.h"

namespace {

// Guards the logger reference and the logger's settings. Recursive, because
// replacing the auto-created logger destroys it while the lock is held.
std::recursive_mutex GLoggerLock;
TFFLogger *GLogger = nullptr;
std::unique_ptr<TFFLogger> GAutoLogger;

// One handler call at a time, whichever thread makes it.
std::recursive_mutex GDeliveryLock;

// Lines on their way to the main thread, in the order they were logged.
// Threads that may wait for the main thread (component threads) queue
// their line and wait until the main thread has run the queue; threads the
// libraries start only queue it and go on.
struct TQueuedLine {
  TLogEvent Handler;
  TObject *Sender;
  unsigned ThreadId;
  TLogLevel Level;
  std::string Text;
};
std::mutex GQueueLock;
std::deque<TQueuedLine> GQueue;

// Runs the queued lines in order, on the calling thread.
void RunQueue() {
  std::lock_guard<std::recursive_mutex> delivering(GDeliveryLock);
  for (;;) {
    TQueuedLine line;
    {
      std::lock_guard<std::mutex> lock(GQueueLock);
      if (GQueue.empty()) return;
      line = std::move(GQueue.front());
      GQueue.pop_front();
    }
    // A handler's failure stays with the handler: the lines after it are
    // still delivered, and no library call sees it.
    try {
      line.Handler(line.Sender, line.ThreadId, line.Level, line.Text);
    } catch (...) {
    }
  }
}

// Library messages with a higher level number (less severe) are ignored.
std::atomic<int> GThreshold{AV_LOG_INFO};

// The log lock: line assembly of library messages.
struct TLineAssembly {
  std::mutex Lock;
  std::unordered_map<unsigned, std::string> Pending; // per thread: the line so far
  std::string PreviousText;
  int RepeatCount = 0;
};
TLineAssembly GLines;

struct TLine {
  unsigned ThreadId;
  int Level;
  std::string Text;
};

thread_local bool GSilentThread = false;

void Deliver(TObject *sender, unsigned threadId, TLogLevel level, const std::string &msg,
             bool libraryLine) {
  if (GSilentThread) return;
  TLogEvent handler;
  bool inMainThread;
  {
    std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
    if (!GLogger || !GLogger->OnLogAssigned()) return;
    if (!libraryLine && level > GLogger->LogLevel()) return;
    handler = GLogger->OnLog();
    inMainThread = GLogger->TriggerEventInMainThread();
    if (libraryLine) sender = GLogger;
  }
  // No lock of the log is held here: the main thread may be inside a library
  // call that logs while this thread waits for it.
  if (!inMainThread) {
    std::lock_guard<std::recursive_mutex> lock(GDeliveryLock);
    handler(sender, threadId, level, msg);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(GQueueLock);
    GQueue.push_back({std::move(handler), sender, threadId, level, msg});
  }
  if (libraryLine && !IsComponentThread()) {
    // Without a dispatcher there is no main thread to hand the lines to.
    if (!PostToMainThread(RunQueue)) RunQueue();
  } else {
    CallInMainThread(RunQueue);
  }
}

std::string ItemName(void *object, const AVClass *cls) {
  const char *name = cls->item_name ? cls->item_name(object) : cls->class_name;
  return name ? name : "";
}

// "[parent @ 0x...] [name @ 0x...]" for a library object.
std::string Prefix(void *object) {
  const AVClass *cls = *static_cast<AVClass **>(object);
  if (!cls) return {};
  std::string prefix;
  if (cls->parent_log_context_offset) {
    void *parent = *reinterpret_cast<void **>(static_cast<char *>(object) + cls->parent_log_context_offset);
    if (parent && *static_cast<AVClass **>(parent))
      prefix = Format("[%s @ %p] ", ItemName(parent, *static_cast<AVClass **>(parent)).c_str(), parent);
  }
  return prefix + Format("[%s @ %p]", ItemName(object, cls).c_str(), object);
}

// Assembles one library message into whole lines; returns the lines to
// deliver. Runs under the log lock.
std::vector<TLine> Assemble(void *object, int level, const char *fmt, va_list args) {
  std::vector<TLine> out;
  const unsigned tid = CurrentThreadId();
  std::string &pending = GLines.Pending[tid];
  std::string text = object && pending.empty() ? Prefix(object) : std::string();
  text += FormatV(fmt, args);

  // Only a whole line can repeat: a chunk that completes this thread's line
  // must not be taken for another thread's identical ending and dropped.
  const bool wholeLine = pending.empty() && !text.empty() && text.back() == '\n';
  if (wholeLine && text == GLines.PreviousText) {
    ++GLines.RepeatCount;
    return out;
  }
  if (GLines.RepeatCount > 1)
    out.push_back({tid, level, Format("    Last message repeated %d times", GLines.RepeatCount)});
  GLines.RepeatCount = 0;
  GLines.PreviousText = text;

  pending += text;
  size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    out.push_back({tid, level, pending.substr(0, end)});
    pending.erase(0, end + 1);
  }
  return out;
}

// The library error collector of this thread (innermost), if any.
thread_local TLibraryErrors *tLibraryErrors = nullptr;

// How many of the last error lines a failure's message gives.
constexpr size_t kLibraryErrorLines = 3;

void ApplyLevel(TLogLevel level) {
  if (!av::util.av_log_set_level) return;
  GThreshold = LogLevelToAV(level);
  av::util.av_log_set_level(GThreshold);
}

} // namespace

int LogLevelToAV(TLogLevel level) { return (int(level) - 1) * 8; }

TLogLevel AVToLogLevel(int level) {
  const int l = level / 8 + 1;
  return TLogLevel(l < 0 ? 0 : l > 7 ? 7 : l);
}

const char *LogLevelName(TLogLevel level) {
  static const char *const names[] = {"Quiet", "Panic", "Fatal", "Error", "Warning", "Info", "Verbose", "Debug"};
  return names[level];
}

TFFLogger::TFFLogger() : FLogLevel(AVToLogLevel(GThreshold)) {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  if (GLogger && GLogger->FAutoCreated) {
    GLogger = nullptr;
    GAutoLogger.reset();
  }
  if (GLogger) throw Exception("Allow creating only one instance of TFFLogger.");
  GLogger = this;
}

TFFLogger::~TFFLogger() {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  if (GLogger != this) return;
  GLogger = nullptr;
  // Lines still on their way would reach the handlers of a logger that is gone.
  std::lock_guard<std::mutex> queueLock(GQueueLock);
  GQueue.clear();
}

bool TFFLogger::TriggerEventInMainThread() const {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  return FTriggerEventInMainThread;
}

void TFFLogger::SetTriggerEventInMainThread(bool value) {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  FTriggerEventInMainThread = value;
}

TLogLevel TFFLogger::LogLevel() const {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  return FLogLevel;
}

void TFFLogger::SetLogLevel(TLogLevel value) {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  if (value == FLogLevel) return;
  FLogLevel = value;
  if (GLogger == this) ApplyLevel(value);
}

TLogEvent TFFLogger::OnLog() const {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  return FOnLog;
}

bool TFFLogger::OnLogAssigned() const {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  return bool(FOnLog);
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  FOnLog = std::move(handler);
}

TFFLogger &GetLogger() {
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  if (!GLogger) {
    auto logger = std::make_unique<TFFLogger>();
    logger->FAutoCreated = true;
    GAutoLogger = std::move(logger);
  }
  return *GLogger;
}

void LogReport(TObject *sender, TLogLevel level, const std::string &msg) {
  Deliver(sender, CurrentThreadId(), level, msg, false);
}

void LogReportFmt(TObject *sender, TLogLevel level, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string msg = FormatV(fmt, args);
  va_end(args);
  LogReport(sender, level, msg);
}

void LibraryLogCallback(void *object, int level, const char *fmt, va_list args) {
  // Nothing may leave this function by exception: the library called it.
  try {
    if (level <= AV_LOG_ERROR && tLibraryErrors) {
      va_list copy;
      va_copy(copy, args);
      const std::string text = FormatV(fmt, copy);
      va_end(copy);
      tLibraryErrors->Add(object, text);
    }
    if (level > GThreshold) return;
    std::vector<TLine> lines;
    {
      std::lock_guard<std::mutex> lock(GLines.Lock);
      lines = Assemble(object, level, fmt, args);
    }
    for (const TLine &line : lines) Deliver(nullptr, line.ThreadId, AVToLogLevel(line.Level), line.Text, true);
  } catch (...) {
  }
}

void InstallLogCallback() {
  av::util.av_log_set_callback(&LibraryLogCallback);
  std::lock_guard<std::recursive_mutex> lock(GLoggerLock);
  ApplyLevel(GLogger ? GLogger->FLogLevel : AVToLogLevel(AV_LOG_INFO));
}

TLibraryErrors::TLibraryErrors() : FOuter(tLibraryErrors) { tLibraryErrors = this; }

TLibraryErrors::~TLibraryErrors() { tLibraryErrors = FOuter; }

void TLibraryErrors::Clear() {
  FLines.clear();
  FPending.clear();
}

void TLibraryErrors::Add(void *object, const std::string &text) {
  if (FPending.empty() && object && *static_cast<AVClass **>(object)) {
    // A demuxer is named by the first of its names ("mov" of
    // "mov,mp4,m4a,3gp,3g2,mj2").
    std::string name = ItemName(object, *static_cast<AVClass **>(object));
    name = name.substr(0, name.find(','));
    // A muxer context that found no format calls itself "NULL".
    if (!name.empty() && name != "NULL") FPending = name + ": ";
  }
  FPending += text;
  size_t end;
  while ((end = FPending.find('\n')) != std::string::npos) {
    std::string line = FPending.substr(0, end);
    FPending.erase(0, end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (line.empty() || (!FLines.empty() && FLines.back() == line)) continue;
    if (FLines.size() == kLibraryErrorLines) FLines.erase(FLines.begin());
    FLines.push_back(std::move(line));
  }
}

std::string TLibraryErrors::Text() const {
  std::string text;
  for (const std::string &line : FLines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

std::string WithLibraryErrors(const std::string &message) {
  const std::string reason = tLibraryErrors ? tLibraryErrors->Text() : std::string();
  return reason.empty() ? message : message + " (" + reason + ")";
}
TSilentLogThread::TSilentLogThread() : FWasSilent(GSilentThread) { GSilentThread = true; }

TSilentLogThread::~TSilentLogThread() { GSilentThread = FWasSilent; }
