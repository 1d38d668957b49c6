// A folder bound over itself read-only (mount --bind, then mount -o remount,bind,ro) while the
// object lives: a read-only bind mount of a writable file system, as an administrator makes one.
// Only the superuser may mount; where the mount cannot be made, trouble() says why.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>

namespace testsupport {

class ReadOnlyBindMount {
 public:
  explicit ReadOnlyBindMount(const QString& folder) : path_(QFile::encodeName(folder)) {
    if (::geteuid() != 0) {
      trouble_ = QStringLiteral("only the superuser may mount");
      return;
    }
    if (::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0) {
      trouble_ = QStringLiteral("the bind mount fails: ") + QString::fromLocal8Bit(strerror(errno));
      return;
    }
    bound_ = true;
    if (::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0)
      trouble_ =
          QStringLiteral("the remount read-only fails: ") + QString::fromLocal8Bit(strerror(errno));
  }
  ~ReadOnlyBindMount() {
    if (bound_) ::umount2(path_.constData(), MNT_DETACH);
  }
  ReadOnlyBindMount(const ReadOnlyBindMount&) = delete;
  ReadOnlyBindMount& operator=(const ReadOnlyBindMount&) = delete;

  // Empty once the folder is bound read-only.
  const QString& trouble() const { return trouble_; }

 private:
  QByteArray path_;
  bool bound_ = false;
  QString trouble_;
};

}  // namespace testsupport
