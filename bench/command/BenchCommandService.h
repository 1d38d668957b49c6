// The command service's start-up state for a benchmark server: what the application's start-up
// would set, with the data folder given and the IP range filter off.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdlib>

#include "command/CommandNeighbours.h"
#include "common/CommonModule.h"
#include "platform/framework/FolderItem.h"
#include "platform/framework/MemoryReuse.h"

// Points HOME and the XDG data and configuration folders into home, so the debug log, the
// settings and the data stay out of the user's own.
inline void useBenchHome(const QString& home) {
  const QByteArray h = home.toUtf8();
  ::setenv("HOME", h.constData(), 1);
  ::setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
  ::setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
}

inline void prepareBenchCommandService(const QString& dataFolder) {
  framework::keepFreedMemoryForReuse();
  CommonModule::chrCR = QStringLiteral("\r");
  CommonModule::platformEOL = QStringLiteral("\r");
  CommonModule::neighbours::prefFolder = [dataFolder] { return framework::FolderItem(dataFolder); };
  CommonModule::logsFolder = framework::FolderItem(dataFolder + QStringLiteral("/Logs"));
  CommonModule::syncPeriod = QStringLiteral("24");
  commandservice::neighbours::isIPRangeFilterOn = [] { return false; };
}
