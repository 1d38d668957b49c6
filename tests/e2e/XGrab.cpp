// Saves a picture of one X window (or the whole screen) as PNG: kd_xgrab OUTPUT [WINDOW-ID].
// Run with QT_QPA_PLATFORM=xcb on the display the window lives on.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: kd_xgrab OUTPUT [WINDOW-ID]\n");
    return 2;
  }
  const WId window = argc > 2 ? static_cast<WId>(QByteArray(argv[2]).toULongLong()) : 0;
  const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
  return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
