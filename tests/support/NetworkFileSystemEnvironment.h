// The environment of a program a test starts whose flock(2) behaves as on a network file system
// (NetworkFileSystemLocks.h), wherever the test's folders lie: the shim the test build makes
// (KD_NFS_FLOCK_SHIM) is preloaded. With readOnlyFileName, a file of that name is opened and
// looked at as on the read-only file system readOnly (ReadOnlyFileSystem.h).
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include "support/ReadOnlyFileSystem.h"

namespace testsupport {

inline QProcessEnvironment onANetworkFileSystem(QProcessEnvironment environment,
                                                const QString& shim,
                                                const QString& readOnlyFileName = QString(),
                                                FileSystem readOnly = FileSystem::ReadOnly) {
  environment.insert(QStringLiteral("LD_PRELOAD"), shim);
  if (!readOnlyFileName.isEmpty() && readOnly != FileSystem::Writable) {
    environment.insert(QStringLiteral("KD_READ_ONLY_FILE_NAME"), readOnlyFileName);
    if (readOnly == FileSystem::ReadOnlyBindMount)
      environment.insert(QStringLiteral("KD_READ_ONLY_BIND_MOUNT"), QStringLiteral("1"));
  }
  // A sanitized program wants its runtime first among the libraries; the preloaded one only
  // stands in for flock.
  const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) +
                         QStringLiteral("verify_asan_link_order=0"));
  return environment;
}

}  // namespace testsupport
