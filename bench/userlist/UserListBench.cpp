// Times UserListDialog::refreshUserStyleGrid end to end (the select, the grid refill and one
// paint of the visible rows) on a user database of N users, and reports the process's peak
// resident memory. One N per process, so each peak is its own:
//   kd_bench_userlist 100000 [rounds]
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "platform/framework/ServerConfig.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "windows/UserListDialog.h"
#include "windows/WindowResources.h"

namespace {

constexpr int kDefaultRounds = 5;

// The process's CPU time (user and system) in milliseconds: on a shared machine it moves less
// with the load of others than the wall clock does.
double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Kilobytes of a "VmRSS:"-style line of /proc/self/status.
long statusKilobytes(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
  }
  return -1;
}

// Users with texts of the lengths real registrations have, registered one minute apart.
bool fillUsers(int count) {
  sqlitekit::SQLiteDatabase& db = *CommonModule::KDServerSQLiteDatabase;
  const QDateTime start(QDate(2014, 1, 5), QTime(9, 5));
  for (int i = 0; i < count; ++i) {
    const QString n = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
    const QDateTime first = start.addSecs(60LL * i);
    const bool ok = db.SQLExecute(
        QStringLiteral("INSERT INTO KD_User (UserDetailID, Name, Department, EmailAddress, "
                       "UserLogin, LastIPAddress, LastCompName, LastCompSign, LastInstallationID, "
                       "LastAccess, FirstAccess) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
        {QStringLiteral("D") + n, QStringLiteral("User ") + n + QStringLiteral(" Lastname"),
         QStringLiteral("Department %1").arg(i % 40),
         QStringLiteral("user") + n + QStringLiteral("@example.org"), QStringLiteral("user") + n,
         QStringLiteral("192.168.%1.%2").arg(i / 250 % 256).arg(i % 250 + 1),
         QStringLiteral("PC-") + n, QStringLiteral("0123456789abcdef0123456789ab") + n.right(4),
         QStringLiteral("I") + n, first.addDays(30), first});
    if (!ok) return false;
  }
  return db.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int users = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  loadWindowResources();
  QTemporaryDir dir;
  const framework::FolderItem folder(dir.path());
  CommonModule::neighbours::prefFolder = [folder] { return folder; };
  if (!CommonModule::openDatabase() || !fillUsers(users)) {
    std::fprintf(stderr, "cannot fill the user database\n");
    return 1;
  }
  const long beforeKb = statusKilobytes("VmRSS:");

  // The window's creation runs the first refresh, as at start-up.
  QElapsedTimer timer;
  timer.start();
  UserListDialog* list = UserListDialog::instance();
  const double createMs = timer.nsecsElapsed() / 1e6;
  list->Show();
  list->UsersStyleGrid()->viewport()->repaint();
  const double openMs = timer.nsecsElapsed() / 1e6;
  const long openPeakKb = statusKilobytes("VmHWM:");
  if (list->UsersStyleGrid()->Rows() != users + 1) {
    std::fprintf(stderr, "the grid shows %d rows\n", list->UsersStyleGrid()->Rows() - 1);
    return 1;
  }

  std::vector<double> ms;
  std::vector<double> cpu;
  for (int r = 0; r < rounds; ++r) {
    const double cpuStart = cpuMs();
    timer.restart();
    list->refreshUserStyleGrid();
    list->UsersStyleGrid()->viewport()->repaint();
    ms.push_back(timer.nsecsElapsed() / 1e6);
    cpu.push_back(cpuMs() - cpuStart);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf(
      "users=%d create_ms=%.1f open_ms=%.1f refresh_ms_min=%.1f refresh_ms_median=%.1f "
      "refresh_cpu_ms_min=%.1f "
      "rss_before_mb=%.1f "
      "peak_after_open_mb=%.1f rss_after_mb=%.1f peak_rss_mb=%.1f\n",
      users, createMs, openMs, ms.front(), ms[ms.size() / 2], cpu.front(), beforeKb / 1024.0,
      openPeakKb / 1024.0, statusKilobytes("VmRSS:") / 1024.0, statusKilobytes("VmHWM:") / 1024.0);
  return 0;
}
