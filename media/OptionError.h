#pragma once
// How the command-option machinery reports: a shared text that the owner of
// the parse turns into its own failure, and a line in the library log.
#include <string>

// The text of the last option failure of the calling thread's parse. Each
// thread has its own, so that engines parsing on different threads (a task's
// worker, the main thread) never see each other's messages.
std::string &LastOptionError();

// Logs text and a line feed at the library error level, with object as the
// logging object (nullptr: none). Nothing is logged while avutil is unbound.
void LogOptionError(void *object, const std::string &text);

// Makes text the shared option-error text and logs it with no object.
void ReportOptionError(const std::string &text);

// Reports "Unrecognized option "%s"" (name) as above.
void ReportUnrecognizedOption(const std::string &name);
