/*
 * Resolves the application's folders: the binary's own folder, unless a test set an override, and
 * the per-user folders from QStandardPaths writable locations. An empty location becomes a default
 * FolderItem. requestQuit() posts quit to the event loop.
 */
#include "platform/framework/AppFolders.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStandardPaths>

namespace framework {
namespace {

// Empty means no override is set.
QString g_applicationFolderOverride;

FolderItem standardFolder(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  return path.isEmpty() ? FolderItem() : FolderItem(path);
}

}  // namespace

FolderItem applicationFolder() {
  if (!g_applicationFolderOverride.isEmpty()) return FolderItem(g_applicationFolderOverride);
  return FolderItem(QCoreApplication::applicationDirPath());
}

void setApplicationFolderForTesting(const QString& path) { g_applicationFolderOverride = path; }

FolderItem applicationDataFolder() { return standardFolder(QStandardPaths::GenericDataLocation); }

// The same location as applicationDataFolder(), so both give one folder.
FolderItem applicationSupportFolder() {
  return standardFolder(QStandardPaths::GenericDataLocation);
}

FolderItem preferencesFolder() { return standardFolder(QStandardPaths::GenericConfigLocation); }

// Does nothing when no QCoreApplication exists yet.
void requestQuit() {
  // Queued, so a quit asked for before the loop runs (or inside a nested one) still lands.
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace framework
