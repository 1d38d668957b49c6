// A stand-in for the desktop's xdg-open, the only program on PATH while it lives: it notes the
// arguments of each run in a file beside it and ends as its script says, so a test decides how
// opening a file ends without a real desktop or web browser.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "support/FileBytes.h"

namespace testsupport {

class FakeOpener {
 public:
  // A script that notes its arguments and then runs ending ("exit 3", "kill -KILL $$").
  static QByteArray ending(const char* ending) {
    return QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n") + ending + '\n';
  }

  // script: the whole of xdg-open; nullopt: PATH holds no xdg-open at all.
  explicit FakeOpener(const std::optional<QByteArray>& script) : savedPath_(qgetenv("PATH")) {
    if (script) {
      const QString opener = dir_.filePath(QStringLiteral("xdg-open"));
      writeFileBytes(opener, *script);
      QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(dir_.path()));
  }
  ~FakeOpener() { qputenv("PATH", savedPath_); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // The arguments of every run so far, one a line, in order.
  QStringList arguments() const {
    QFile noted(dir_.filePath(QStringLiteral("xdg-open.args")));
    if (!noted.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(noted.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QTemporaryDir dir_;
  QByteArray savedPath_;
};

}  // namespace testsupport
