// The main window's fixed texts: the design text of the news area (also the default news
// text) and the help tags.
#pragma once

#include <QColor>
#include <QString>

namespace mainwindowtexts {

// Behind the Start/Stop button: green while stopped, red while the listener was asked to run.
inline const QColor kStoppedColor(99, 217, 88);
inline const QColor kRunningColor(255, 99, 94);

// Seven lines joined by single carriage returns; two stand between the paragraphs.
inline QString defaultNewsText() {
  const QChar cr(13);
  return QStringLiteral("NEWS") + cr +
         QStringLiteral(
             "14Jul2014 - Place your security news here. The latest news should be added to the "
             "top of the list, ensuring new items are most prominent to users. Old items may be "
             "removed when no longer needed.") +
         cr + cr +
         QStringLiteral(
             "Whenever you update this text, each user will receive a news update when they next "
             "log in to Keldora. Users can also manually display the news dialog by selecting "
             "'Get Latest News...' from the 'Help' menu.") +
         cr + cr + QStringLiteral("SECURITY POLICY") + cr +
         QStringLiteral(
             "Place your security policy information here. This may include advice on password "
             "strength, regularly changing passwords, ways to mitigate risk when viewing email "
             "messages, etc.");
}

inline constexpr const char* kNewsTextAreaHelp =
    "Whenever you update this text, each user will receive a news update when they next log in "
    "to Keldora";
inline constexpr const char* kLockIPRangeTextFieldHelp =
    "Enter an IP address range, such as 192.168.1.* or 192.168.*.*";
inline constexpr const char* kSaveButtonHelp = "Save the KD Server settings to disk";
inline constexpr const char* kSyncPeriodTextFieldHelp =
    "Each user is synced regularly with the KD Server, based on this interval (the suggested "
    "interval is 4 hours)";
inline constexpr const char* kServerSocketPortTextFieldHelp =
    "Enter a port for the server (the suggested default port of 11400)";
inline constexpr const char* kStartStopPushButtonHelp =
    "Start and stop listening for incoming network connections from users";

}  // namespace mainwindowtexts
