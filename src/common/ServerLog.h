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

// Adds message as one line to today's log file and echoes it, as writeServerLog does, but
// writes no "started at" header when the file must be opened: for a line after the run's log
// was closed (a failed save at shut-down), which starts no run. The file is closed again then.
void appendServerLogLine(const QString& message);

// "<" + code + "> " + the time text of now + " ": the start of every command line of the log.
QString logLinePrefix(const QString& code);

}  // namespace CommonModule
