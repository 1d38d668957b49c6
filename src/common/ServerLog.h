// The server log: one text file per local day, "KD_Server_Log " + date stamp + ".txt" in the
// Logs folder, one line per event, every event also echoed on the activity monitor.
#pragma once

#include <QString>

namespace CommonModule {

// Writes message as one line of today's log file (opening or starting it as needed), flushes,
// and echoes message on the activity monitor. Lines already in a file are never lost: a file
// that exists is appended to. Throws NilObjectException when a file must be chosen while
// logsFolder is still nil; nothing is written or echoed then.
void writeServerLog(const QString& message);

// Closes the run's log file (the shut-down does); the next writeServerLog starts a run's lines
// again. Nothing to do when none is open.
void closeServerLog();

// The shut-down's own line (a failed save), after the run's log is closed: adds message alone
// to today's file, with no "started at" header (it starts no run), and closes the file again.
// It goes to the file only: the quit has closed every window by then, and the activity
// monitor's echo would make one again. Throws NilObjectException while logsFolder is nil;
// nothing is written then.
void appendServerLogLine(const QString& message);

// "<" + code + "> " + the time text of now + " ": the start of every command line of the log.
QString logLinePrefix(const QString& code);

}  // namespace CommonModule
