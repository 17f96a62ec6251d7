/*
 * Keeps one last-error text per thread and writes option errors to the avutil log.
 * ReportOptionError does both, so the message is available as text and also appears in the log.
 */
#include "media/OptionError.h"

#include "media/Stubs.h"
#include "platform/Format.h"

std::string &LastOptionError() {
  thread_local std::string text;
  return text;
}

void LogOptionError(void *object, const std::string &text) {
  // The av_log pointer is checked on every call, so logging before avutil is bound does nothing.
  if (av::util.av_log) av::util.av_log(object, AV_LOG_ERROR, "%s\n", text.c_str());
}

void ReportOptionError(const std::string &text) {
  LastOptionError() = text;
  LogOptionError(nullptr, text);
}

void ReportUnrecognizedOption(const std::string &name) {
  ReportOptionError(Format("Unrecognized option \"%s\"", name.c_str()));
}
