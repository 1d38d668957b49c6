// The command service's start-up state for a benchmark server: what the application's start-up
// would set, with the data folder given and the IP range filter off.
#pragma once

#include <QString>

#include "command/CommandNeighbours.h"
#include "common/CommonModule.h"
#include "platform/framework/FolderItem.h"
#include "platform/framework/MemoryReuse.h"

inline void prepareBenchCommandService(const QString& dataFolder) {
  framework::keepFreedMemoryForReuse();
  CommonModule::chrCR = QStringLiteral("\r");
  CommonModule::platformEOL = QStringLiteral("\r");
  CommonModule::neighbours::prefFolder = [dataFolder] { return framework::FolderItem(dataFolder); };
  CommonModule::logsFolder = framework::FolderItem(dataFolder + QStringLiteral("/Logs"));
  CommonModule::syncPeriod = QStringLiteral("24");
  commandservice::neighbours::isIPRangeFilterOn = [] { return false; };
}
