// The program refuses to start without its settings file: a message and a failure status,
// never a silent default.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(Main, MissingSettingsFileStopsTheProgramWithItsMessage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString binary = folder.filePath(QStringLiteral("kdserver"));
  ASSERT_TRUE(
      QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver"), binary));

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(binary, {});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(program.exitCode(), 0);
  EXPECT_TRUE(program.readAllStandardError().contains("kdserver.conf"));
}

}  // namespace
