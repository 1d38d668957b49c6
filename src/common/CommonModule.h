// CommonModule: the application-wide state that every subsystem reads and writes directly,
// and (in the headers beside this one) the shared helpers of the common services.
// Everything here lives on the one event-loop thread; nothing is locked.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/framework/FolderItem.h"
#include "platform/framework/TextStream.h"

namespace sqlitekit {
class SQLiteDatabase;
}

namespace CommonModule {

// The framework's nil-object error: an operation needed an object that is not there yet (the
// data folder before start-up chose it, the "Logs" folder before start-up set it). Raised to
// the caller, who is wrong to call that early.
class NilObjectException : public std::runtime_error {
 public:
  explicit NilObjectException(const char* what) : std::runtime_error(what) {}
};

// Character constants and platform values, set by App::Event_Open at start-up.
inline QString chrNull;
inline QString chrCR;
inline QString chrLF;
inline QString chrCRLF;
inline QString chrBackspace;
inline QString chrDelete;
inline QString chrLeftArrow;
inline QString chrRightArrow;
inline QString platformEOL;
inline QString platformPathSeparator;

// Facts fixed at start-up.
inline bool isAnotherInstanceRunning = false;
inline QString versionString;
inline framework::FolderItem logsFolder;
inline framework::FolderItem userManualFile;
inline bool hasUserManual = false;

// Text mirrors of the four saved settings.
inline QString newsText;
inline QString lockIPRange;
inline QString syncPeriod;
inline QString serverSocketPort;

// Further configuration.
inline bool isPrefsLoaded = false;
inline QString organisationName;  // from kdserver.conf; sent to clients as KDSOrganization

// Administrator.
inline QString adminPasswordHash;
inline bool isAdminLoggedIn = false;

// Open resources.
inline std::shared_ptr<sqlitekit::SQLiteDatabase> KDServerSQLiteDatabase;
inline std::shared_ptr<framework::TextOutputStream> serverLogStream;
inline framework::FolderItem serverLogFile;
inline bool isWindowMoved = false;

// What the common services use of their neighbours, installed by the application shell and the
// windows at start-up; common links no widgets, so it reaches them through these.
namespace neighbours {
// App.PrefFolderFolderItem: the data folder; nil until start-up has chosen it.
inline std::function<framework::FolderItem()> prefFolder;
// MonitorDialog.WriteMessage(append, text): the activity monitor's line writer.
inline std::function<void(bool, const QString&)> writeMessage;
}  // namespace neighbours

// App.PrefFolderFolderItem, or nil when no shell is installed.
inline framework::FolderItem appPrefFolder() {
  return neighbours::prefFolder ? neighbours::prefFolder() : framework::FolderItem();
}
// MonitorDialog.WriteMessage(append, text); dropped when no monitor is installed.
inline void monitorWriteMessage(bool append, const QString& text) {
  if (neighbours::writeMessage) neighbours::writeMessage(append, text);
}
inline void monitorWriteMessage(const QString& text) { monitorWriteMessage(true, text); }

// The two shut-down steps of the open resources, in this order: commit and close the user
// database (the property keeps the closed connection), then close the server log stream and
// clear the property. The application shell calls it before it saves the preferences.
void closeOpenResources();

}  // namespace CommonModule
