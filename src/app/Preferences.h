// The preferences file KDServer.prf: sixteen settings as tagged text in a fixed order, kept
// through the preferences cipher. App::loadPrefs and App::savePrefs (Preferences.cpp) use these.
#pragma once

#include <QString>

namespace framework {
class Window;
}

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

// A preferences file larger than this is refused before it is read whole. The compressed
// text's 3-byte length caps a text that can be read back below 16 MiB; incompressible, that
// deflates to at most about 16.01 MiB, which with its trailer, padding and Base64 (4/3) makes
// about 21.4 MiB. No larger file can hold readable settings, so refusing it unread loses
// nothing, and a junk file of any size costs at most this much memory. (A save writes a few
// kilobytes plus the news text, which is free-form.)
inline constexpr qint64 kLargestPreferencesFile = qint64(22) * 1024 * 1024;
// A preferences file whose content cannot be used is moved aside to its name followed by this
// (then "-2", "-3", ... when that is taken), so the administrator can put it back once the cause
// is mended. No file kept aside is ever replaced by a later one.
inline constexpr const char* kUnreadableSuffix = ".unreadable";

// What reading the preferences file found.
struct StoredText {
  enum class Kind {
    // plain holds the settings.
    Read,
    // There is no file: the defaults apply.
    Missing,
    // What stands there can hold no settings: it is no regular file, is larger than
    // kLargestPreferencesFile (refused before it is read whole), does not decrypt under this
    // installation's keys (an empty file among them), or decrypts but does not decompress to a
    // text. It is kept aside.
    Unusable,
    // The file is there but could not be opened or read (no right to it, an I/O error, no
    // descriptor left): it may well hold good settings, so nothing may be written over it.
    CannotBeRead,
  };
  Kind kind = Kind::CannotBeRead;
  QString plain;
  // Why, unless Read or Missing.
  QString failure;
};

// Reads and decrypts the preferences file at path, showing nothing.
StoredText readStoredText(const QString& path);

// Keeps what window shows that the file stores, when it is one of the four placed windows: its
// position, and for the main window its three switches. The saves that come after the window
// has gone write these, never a new window's defaults. App installs it as the framework's
// window-closed handler; the loader and every save call it with the live windows.
void rememberWindow(const framework::Window& window);
// Puts a placed window made afresh (the user list or the login dialog after its close box)
// where the last one of its class stood. App installs it as the window-opened handler.
void placeLikeTheLast(framework::Window& window);

}  // namespace preferences
