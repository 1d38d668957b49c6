// Test main: private folders first (Qt reads them once), then the application object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "platform/framework/ServerConfig.h"
#include "support/TestEnvironment.h"

namespace testsupport {
// Defined in TestEnvironment.cpp; homeFolder() returns what main stores here.
extern QString g_homeFolder;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);

  // The folder and everything in it are removed when home goes out of scope, after RUN_ALL_TESTS
  // returns; exit code 2 marks a setup failure apart from the 1 that failing tests give.
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kdtest-XXXXXX"));
  if (!home.isValid()) return 2;
  const QByteArray h = home.path().toUtf8();
  ::setenv("HOME", h.constData(), 1);
  ::setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
  ::setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
  ::setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
  ::setenv("XDG_RUNTIME_DIR", (h + "/runtime").constData(), 1);
  QDir().mkpath(home.path() + QStringLiteral("/.local/share"));
  QDir().mkpath(home.path() + QStringLiteral("/.config"));
  QDir().mkpath(home.path() + QStringLiteral("/runtime"));
  // Only the owner may use the runtime folder, as the XDG base directory rules ask of
  // XDG_RUNTIME_DIR.
  QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  testsupport::g_homeFolder = home.path();
  // A caller's own choice of platform is kept; otherwise the tests need no display.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  // A returned error means the server configuration could not be installed, so no test is run.
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  return RUN_ALL_TESTS();
}
