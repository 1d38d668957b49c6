// Writes the seed inputs of every fuzz target into <corpus root>/<target>/seed-<name>. Built on
// request only (target fuzz_seeds); the envelopes depend on the keys of kdserver.conf.
#include <QDir>
#include <QFile>
#include <cstdio>

#include "FuzzSupport.h"
#include "common/Ciphers.h"
#include "common/CompressedText.h"

namespace {

// Corpus root from the command line. main sets it before the first seed call, and every seed path
// is built under it.
QString g_root;

// Writes one seed file after making the target's folder and any missing folders above it. A file
// that cannot be opened, or is written short, ends the whole program with status 1, so a failed
// corpus run shows in the exit status.
void seed(const char* target, const char* name, const QByteArray& bytes) {
  const QString folder = g_root + QLatin1Char('/') + QLatin1String(target);
  QDir().mkpath(folder);
  QFile file(folder + QStringLiteral("/seed-") + QLatin1String(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(file.fileName()));
    std::exit(1);
  }
}

// Puts one selector byte in front of the payload. For example, mode(1, "ab") gives the three bytes
// 1, 'a', 'b'.
QByteArray mode(int m, const QByteArray& rest) { return QByteArray(1, char(m)) + rest; }

QByteArray withTrailer(const QByteArray& bytes) {
  return CommonModule::compressText(bytes) + QByteArray(CommonModule::kCipherTrailerLength, '\r');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus root>\n");
    return 1;
  }
  // Runs only after the argument count has been checked, and before the first cipher call below.
  LLVMFuzzerInitialize(&argc, &argv);
  g_root = QString::fromLocal8Bit(argv[1]);

  const QByteArray request =
      "<KDCommand>ping</KDCommand>\r<KDIPAddress>192.168.1.20</KDIPAddress>\r";
  const QByteArray settings =
      "<NewsText>Caf\xc3\xa9 \xe2\x82\xac "
      "\xf0\x9f\x98\x80</NewsText>\r<SyncPeriod>15</SyncPeriod>\r";

  // Each tagged_text seed is a key-length byte, then that many key bytes, then the text. Here it
  // is 9 and the nine letters of KDCommand, followed by the request. The address seed uses 11 for
  // KDIPAddress, and empty-key uses 0, so all of "<></>" is text.
  seed("tagged_text", "request", QByteArray(1, 9) + "KDCommand" + request);
  seed("tagged_text", "address", QByteArray(1, 11) + "KDIPAddress" + request);
  seed("tagged_text", "letter-case", QByteArray(1, 4) + "Data" + "<data>abc</DATA>\r");
  seed("tagged_text", "closing-first", QByteArray(1, 1) + "x" + "</x><x>");
  seed("tagged_text", "empty-key", QByteArray(1, 0) + "<></>");

  const auto envelope = [](const QByteArray& plain) {
    return CommonModule::encryptKDSCommand(QString::fromUtf8(plain)).toLatin1();
  };
  seed("kds_envelope", "request", mode(0, envelope(request)));
  seed("kds_envelope", "empty", mode(0, envelope(QByteArray())));
  seed("kds_envelope", "not-base64", mode(0, "abc-.=="));
  seed("kds_envelope", "deciphered", mode(1, withTrailer(request)));
  QByteArray wrongLength = withTrailer(request);
  // Adds one to the first byte of the compressed form, so this seed differs from the deciphered
  // seed in that byte alone.
  wrongLength[0] = char(wrongLength[0] + 1);
  seed("kds_envelope", "deciphered-wrong-length", mode(1, wrongLength));
  seed("kds_envelope", "round-trip", mode(2, settings));

  seed("preferences_cipher", "base64",
       mode(0, CommonModule::encryptPreferences(QString::fromUtf8(settings), true)));
  seed("preferences_cipher", "raw",
       mode(1, CommonModule::encryptPreferences(QString::fromUtf8(settings), false)));
  seed("preferences_cipher", "deciphered", mode(2, withTrailer(settings)));
  seed("preferences_cipher", "round-trip", mode(3, settings));

  seed("compressed_text", "text", CommonModule::compressText(request));
  seed("compressed_text", "empty", CommonModule::compressText(QByteArray()));
  // Built with an explicit size of 3, because a literal read as a C string would stop at its first
  // zero byte.
  seed("compressed_text", "header-only", QByteArray("\x05\0\0", 3));
  // Drops the last four bytes of a complete compressed form.
  seed("compressed_text", "truncated", CommonModule::compressText(settings).chopped(4));

  QByteArray everyByte(256, Qt::Uninitialized);
  // The bytes 0 to 255, each once and in order.
  for (int i = 0; i < 256; ++i) everyByte[i] = static_cast<char>(i);
  seed("deflate_literals", "text", request);
  seed("deflate_literals", "one-value", QByteArray(300, 'a'));
  seed("deflate_literals", "every-byte", everyByte);

  seed("ip_address", "plain", mode(0, "192.168.1.20"));
  seed("ip_address", "range-port", mode(1, "192.168.*.*:8080"));
  seed("ip_address", "empty-port", mode(0, "10.0.0.1:"));
  seed("ip_address", "too-large", mode(1, "255.255.255.256:65536"));
  seed("ip_address", "leading-zeros", mode(0, "000000000000001.02..4:0000065535"));

  // The body Data=abc%2Bdef&x=1&x=2&y is 14 + 4 + 4 + 2 = 24 bytes, which matches its
  // Content-Length.
  const QByteArray post =
      "POST /kds.cmd HTTP/1.1\r\nHost: example.org\r\n"
      "Cookie: session-id=102; theme=dark%20blue\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 24\r\n\r\n"
      "Data=abc%2Bdef&x=1&x=2&y";
  // A path containing a space, a header line with no colon, a Content-Length padded with spaces
  // and leading zeros, and no body.
  const QByteArray get =
      "GET /folder/a b.txt?x=1 HTTP/1.1\r\nUser-Agent: fuzz\r\nNoColonLine\r\n"
      "Content-Length:  0042 \r\n\r\n";
  seed("request_context", "post", post);
  seed("request_context", "get", get);
  seed("request_framing", "post", post);
  seed("request_framing", "get", get);
  // 9223372036854775807 is the largest signed 64-bit value, yet only the three bytes b=2 follow
  // the headers.
  seed("request_framing", "length-wraps",
       "POST /kds.cmd HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\nb=2");
  seed("request_framing", "huge-length",
       "PUT / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n");
  return 0;
}
