/*
 * Sets up and tears down the engine, raises its fatal errors, and routes option text through the
 * engine's own option table. Construction checks the encoder libraries and sets per-file defaults.
 * Destruction cleans up and then frees the option holders for good.
 */
#include "engine/FFmpeg.h"

#include <cstdarg>
#include <stdexcept>

#include "media/FFLoad.h"
#include "media/MyUtils.h"
#include "media/OptionError.h"
#include "media/OptionParser.h"
#include "media/OptionStreams.h"
#include "media/OptionValues.h"
#include "platform/Format.h"

TCustomFFmpeg::TCustomFFmpeg() {
  FFLoader().CheckLoaded(EncoderLibraries);
  ResetFileOptions(FFileOptions, false);
}

TCustomFFmpeg::~TCustomFFmpeg() {
  CleanUp();
  // With final set, the holders are only freed and not re-created.
  ResetFileOptions(FFileOptions, false, true);
}

void TCustomFFmpeg::FatalError(const std::string &message) {
  FLastErrorText = WithLibraryErrors(message);
  LogReport(this, llFatal, FLastErrorText);
  throw FFmpegException(FLastErrorText);
}

void TCustomFFmpeg::FatalErrorFmt(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string message = FormatV(fmt, args);
  va_end(args);
  FatalError(message);
}

void TCustomFFmpeg::ResetFileOptions(TFileOptions &context, bool keepRecordingTime, bool final) {
  // The table is built on first use, so the constructor's reset creates it once.
  if (FOptionTable.empty()) BuildOptionTable();
  // Saved before the defaults overwrite the context.
  const int64_t recordingTime = context.RecordingTime;
  context = TFileOptions();
  if (keepRecordingTime) context.RecordingTime = recordingTime;
  FreeOptionHolders(FHolders);
  if (!final) InitOptionHolders(FHolders, SWS_BICUBIC);
}

int TCustomFFmpeg::MatchSpecifier(AVFormatContext *s, AVStream *st, const std::string &specifier) {
  const int r = MatchStreamSpecifier(s, st, specifier);
  // A negative result is a library error, so an invalid specifier ends the task.
  if (r < 0) FatalError(ErrorText("check_stream_specifier", r));
  return r;
}

int TCustomFFmpeg::Parse(TFileOptions *context, const std::string &name, const char *arg) {
  return ParseOption(context, name, arg, FOptionTable);
}

int TCustomFFmpeg::Redirect(TFileOptions *context, const std::string &name, const char *arg) {
  const int r = Parse(context, name, arg);
  // Any non-negative result becomes 0, so a redirecting handler reports only success or failure.
  return r < 0 ? r : 0;
}

int TCustomFFmpeg::Refuse(const std::string &message, TLogLevel level) {
  LastOptionError() = message;
  LogReport(this, level, message);
  return -22;
}
