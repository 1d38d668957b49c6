// What the tests of the real kdserver program on a desktop share: a private X display (Xvfb),
// optionally with a window manager (openbox) for close boxes and frames, a fresh home folder,
// and the program itself driven by keyboard with xdotool.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>

#include "support/TestEnvironment.h"

namespace desktop {

inline constexpr int kWindowTimeoutMs = 20000;

// The program's window titles, and the password the tests store.
inline const QString kLogin = QStringLiteral("KD Server Login");
inline const QString kMain = QStringLiteral("KD Server Settings");
inline const QString kMonitor = QStringLiteral("KD Activity Monitor");
inline const QString kUserList = QStringLiteral("KD User List");
inline const QString kFirstRun = QStringLiteral("Set Admin Password");
inline const QString kPassword = QStringLiteral("Opal-River7");

// Runs program with arguments in environment; its standard output, or nullopt when it failed.
inline std::optional<QString> runHelper(const QProcessEnvironment& environment,
                                        const QString& program, const QStringList& arguments,
                                        int timeoutMs = kWindowTimeoutMs) {
  QProcess helper;
  helper.setProcessEnvironment(environment);
  helper.start(program, arguments);
  if (!helper.waitForFinished(timeoutMs)) {
    helper.kill();
    helper.waitForFinished(5000);
    return std::nullopt;
  }
  if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) return std::nullopt;
  return QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
}

// Ends process: politely, then by force.
inline void endProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

// A private X display for one test, ended with it.
class VirtualDisplay {
 public:
  // Starts Xvfb on a free display number; false when it cannot start here. Xvfb takes the
  // first free number itself and tells it once it accepts connections: test processes that
  // start at once (ctest -j) would otherwise choose the same number and share a display. It
  // never resets: a reset when the last client leaves (an xdotool search) drops a client that
  // connected meanwhile, such as the program starting slowly on a busy machine.
  bool start() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return false;
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_.waitForStarted(5000)) return false;
    QByteArray told;
    testsupport::waitUntil(
        [&] {
          told += server_.readAllStandardOutput();
          return told.contains('\n') || server_.state() != QProcess::Running;
        },
        kWindowTimeoutMs);
    bool isNumber = false;
    const int number = told.trimmed().toInt(&isNumber);
    if (!told.contains('\n') || !isNumber || server_.state() != QProcess::Running) {
      endProcess(server_);
      return false;
    }
    name_ = QStringLiteral(":%1").arg(number);
    return true;
  }
  // Starts openbox on the display and waits until it manages windows; false when it cannot
  // (windowManagerTrouble() says why).
  bool startWindowManager(const QProcessEnvironment& environment) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
      windowManagerTrouble_ = QStringLiteral("openbox is missing");
      return false;
    }
    windowManager_.setProcessEnvironment(environment);
    windowManager_.start(openbox, {QStringLiteral("--sm-disable")});
    if (!windowManager_.waitForStarted(5000)) {
      windowManagerTrouble_ = QStringLiteral("openbox does not start");
      return false;
    }
    // The window manager is up once it answers for the desktops it manages.
    const auto running = [&] { return windowManager_.state() == QProcess::Running; };
    bool answers = false;
    testsupport::waitUntil(
        [&] {
          answers = running() && runHelper(environment, QStringLiteral("xdotool"),
                                           {QStringLiteral("get_num_desktops")}, 5000);
          return answers || !running();
        },
        kWindowTimeoutMs);
    if (answers) return true;
    windowManagerTrouble_ =
        (running() ? QStringLiteral("openbox does not manage the display in time: ")
                   : QStringLiteral("openbox ended: ")) +
        QString::fromLocal8Bit(windowManager_.readAllStandardError());
    return false;
  }
  const QString& windowManagerTrouble() const { return windowManagerTrouble_; }
  ~VirtualDisplay() {
    endProcess(windowManager_);
    endProcess(server_);
  }
  const QString& name() const { return name_; }

 private:
  QProcess server_;
  QProcess windowManager_;
  QString windowManagerTrouble_;
  QString name_;
};

// A fresh home folder on a private display, and the kdserver program run in it.
class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.start()) GTEST_SKIP() << "Xvfb cannot start on this machine";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is missing: tools/install-deps.sh installs it";
    pictures_ = QCoreApplication::applicationDirPath() + QStringLiteral("/../e2e-screenshots");
    QDir().mkpath(pictures_);
    newHome();
  }

  void TearDown() override {
    if (server_.state() != QProcess::NotRunning) {
      server_.kill();
      server_.waitForFinished(10000);
    }
  }

  // Points the program at a new, empty home folder (data, configuration, runtime folders).
  void newHome() {
    home_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(home_->isValid());
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("DISPLAY"), display_.name());
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("HOME"), home_->path());
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_->filePath(QStringLiteral("data")));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"),
                        home_->filePath(QStringLiteral("config")));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_->filePath(QStringLiteral("run")));
    QDir().mkpath(home_->filePath(QStringLiteral("run")));
    QFile::setPermissions(home_->filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // The program's data folder in the present home folder.
  QString dataFolder() const {
    return home_->filePath(QStringLiteral("data/com.keldora.kdserver"));
  }

  // Runs a helper on the test's display; its standard output, or nullopt when it failed.
  std::optional<QString> run(const QString& program, const QStringList& arguments,
                             int timeoutMs = kWindowTimeoutMs) const {
    return runHelper(environment_, program, arguments, timeoutMs);
  }
  std::optional<QString> xdotool(const QStringList& arguments) const {
    return run(QStringLiteral("xdotool"), arguments);
  }

  // Starts the program; with SeparateChannels its standard error is kept for the test.
  void startServer(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    server_.setProcessEnvironment(environment_);
    server_.setProcessChannelMode(channels);
    server_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver"), {});
    ASSERT_TRUE(server_.waitForStarted(10000));
  }

  static QString titlePattern(const QString& title) {
    return QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
  }
  // The ids of the shown windows titled exactly title; nullopt when the search was cut short.
  // xdotool walks the window tree and ends at an X error when a window goes away under it, as
  // the window manager's frame of every window that hides does: such a search is made again.
  std::optional<QStringList> shownWindows(const QString& title) const {
    return searchShown({QStringLiteral("--name"), titlePattern(title)});
  }
  // The ids of the program's shown windows, whatever their titles (a message box has none of
  // its own); nullopt when the search was cut short.
  std::optional<QStringList> shownWindowsOfTheProgram() const {
    return searchShown({QStringLiteral("--pid"), QString::number(server_.processId())});
  }
  // xdotool's search among the shown windows by criteria.
  std::optional<QStringList> searchShown(const QStringList& criteria) const {
    QProcess search;
    search.setProcessEnvironment(environment_);
    search.start(QStringLiteral("xdotool"),
                 QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + criteria);
    if (!search.waitForFinished(kWindowTimeoutMs)) {
      search.kill();
      search.waitForFinished(5000);
      return std::nullopt;
    }
    if (search.exitStatus() != QProcess::NormalExit) return std::nullopt;
    const QString found = QString::fromLocal8Bit(search.readAllStandardOutput()).trimmed();
    // No window found ends the search with status 1 and nothing said.
    const bool noneFound = search.exitCode() == 1 && search.readAllStandardError().isEmpty();
    if (search.exitCode() != 0 && !noneFound) return std::nullopt;
    return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The id of the shown window titled exactly title, once it is shown; empty on time-out.
  QString waitForWindow(const QString& title) const {
    QString id;
    testsupport::waitUntil(
        [&] {
          const std::optional<QStringList> found = shownWindows(title);
          if (found && !found->isEmpty()) id = found->first();
          return !id.isEmpty();
        },
        kWindowTimeoutMs);
    return id;
  }
  // The id of a message box of the program (a shown window of it that bears none of the titles
  // of its own windows) once one is shown; empty when the program ends first, or on time-out.
  QString waitForABox() const {
    const QStringList ownTitles = {kLogin, kMain, kMonitor, kUserList, kFirstRun};
    QString id;
    testsupport::waitUntil(
        [&] {
          if (server_.state() == QProcess::NotRunning) return true;
          const std::optional<QStringList> found = shownWindowsOfTheProgram();
          for (const QString& window : found.value_or(QStringList())) {
            const std::optional<QString> title = xdotool({QStringLiteral("getwindowname"), window});
            if (title && !ownTitles.contains(*title)) id = window;
          }
          return !id.isEmpty();
        },
        kWindowTimeoutMs);
    return id;
  }
  bool isShown(const QString& title) const {
    std::optional<QStringList> found;
    testsupport::waitUntil([&] { return (found = shownWindows(title)).has_value(); },
                           kWindowTimeoutMs);
    return found && !found->isEmpty();
  }
  // Gives window the keyboard focus, then types text and presses each key.
  void typeInto(const QString& window, const QString& text, const QStringList& keys) const {
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    if (!text.isEmpty()) {
      ASSERT_TRUE(
          xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
    }
    for (const QString& key : keys) {
      ASSERT_TRUE(xdotool({QStringLiteral("key"), key}));
    }
  }
  // The window's position on the screen.
  QPoint positionOf(const QString& window) const {
    const auto shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!shell) return {};
    QPoint at;
    for (const QString& line : shell->split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1String("X="))) at.setX(line.mid(2).toInt());
      if (line.startsWith(QLatin1String("Y="))) at.setY(line.mid(2).toInt());
    }
    return at;
  }
  // Saves a picture of window (the whole screen for "0") under the build folder.
  void picture(const QString& window, const QString& name) const {
    const QString path = QDir(pictures_).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(
        run(QCoreApplication::applicationDirPath() + QStringLiteral("/kd_xgrab"), {path, window}))
        << "no picture of " << name.toStdString();
  }
  // The program has ended of itself, or ends within the time-out.
  bool serverEnds() {
    return (server_.state() == QProcess::NotRunning || server_.waitForFinished(kWindowTimeoutMs)) &&
           server_.exitStatus() == QProcess::NormalExit;
  }

  VirtualDisplay display_;
  std::unique_ptr<QTemporaryDir> home_;
  QProcessEnvironment environment_;
  QProcess server_;
  QString pictures_;
};

// A DesktopSession with a window manager, for close boxes, frames and the active window.
class ManagedDesktopSession : public DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(display_.startWindowManager(environment_))
        << display_.windowManagerTrouble().toStdString()
        << " (tools/install-deps.sh installs openbox)";
  }
};

}  // namespace desktop
