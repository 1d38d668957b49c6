// The data folder holds the user database, the logs and the preferences, and kdserver.conf holds
// the certificate pass phrase and the command key: none of them is for other local users.
#pragma once

#include <QObject>
#include <QString>

class OwnerOnlyFiles : public QObject {
  Q_OBJECT
 public:
  // umask 077: every file and folder the process makes is its owner's only (the database and
  // its journal files, the logs, the preferences). Called first thing in main().
  static void restrictNewFiles();

  // At start-up, once the single-instance lock is held (or the program runs where there is no
  // lock to take) and before the preferences, the database or the logs are opened: the data
  // folder and its "Logs" and "Debug" folders lose every group and other right (0755 becomes
  // 0700), and so do the files directly in them (0644 becomes 0600): a folder or file left by an
  // older version or made by hand is narrowed. Then, when kdserver.conf is readable by others, a
  // warning goes to the system log and, each time the activity monitor is shown while that
  // holds, to the monitor.
  static void secureAtStartUp();

  // The warning about a kdserver.conf readable by others; empty when it is not (or is missing).
  static QString settingsFileWarning();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};
