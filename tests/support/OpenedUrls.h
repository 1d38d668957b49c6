// Catches what the program hands the desktop to open: set as QDesktopServices' handler of a
// URL scheme, it notes each URL in place of opening it.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace testsupport {

class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

}  // namespace testsupport
