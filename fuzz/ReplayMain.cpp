// Runs every file of the given corpus folders through a fuzz target once: built with the normal
// compiler, it keeps the inputs the fuzzer found (and the seeds) in the ordinary test run.
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "FuzzSupport.h"

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);

  QStringList files;
  for (int i = 1; i < argc; ++i) {
    const QString root = QString::fromLocal8Bit(argv[i]);
    if (QFileInfo(root).isFile()) {
      files << root;
      continue;
    }
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
  }
  // An empty or misspelt corpus folder must not pass as a clean run.
  if (files.isEmpty()) {
    std::fprintf(stderr, "no corpus files found\n");
    return 1;
  }
  std::sort(files.begin(), files.end());

  for (const QString& name : files) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(name));
      return 1;
    }
    const QByteArray input = file.readAll();
    // A crash names the input that caused it.
    std::fprintf(stderr, "%s\n", qUtf8Printable(name));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                           static_cast<size_t>(input.size()));
  }
  std::printf("%lld inputs replayed\n", static_cast<long long>(files.size()));
  return 0;
}
