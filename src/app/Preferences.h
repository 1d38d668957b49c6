// The preferences file KDServer.prf: sixteen settings as tagged text in a fixed order, kept
// through the preferences cipher. App::loadPrefs and App::savePrefs (Preferences.cpp) use these.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/framework/FolderItem.h"

namespace preferences {

inline constexpr const char* kPreferencesFileName = "KDServer.prf";
// A window position read from the file is moved to at least this, so no window is lost
// off the top or left of the screen.
inline constexpr int kLowestWindowPosition = 20;
// The filter range without a file when this computer's address says nothing better.
inline constexpr const char* kFallbackLockIPRange = "192.168.1.*";
inline constexpr const char* kDefaultSyncPeriod = "4";
// Only the owner may read the settings and the administrator password hash.
inline constexpr int kPreferencesFilePermissions = 0600;

// The range of this computer's own network: "192.168.7.20" gives "192.168.7.*"; an address
// without "." or a loopback address (127.x.x.x, what a computer without a network reports)
// gives kFallbackLockIPRange.
QString defaultLockIPRange(const QString& localAddress);

// A stored position: the leading whole number of text (0 when none), at least
// kLowestWindowPosition.
int readWindowPosition(const QString& text);

// Replaces file with content, so that a crash or a full disk leaves either the old or the new
// file whole: written to a temporary file beside it, flushed to disk, then renamed over it.
// The file gets the given permissions. Returns the reason on failure; the old file stays.
std::optional<QString> replaceFile(const framework::FolderItem& file, const QByteArray& content,
                                   int unixPermissions);

}  // namespace preferences
