/*
 * Exercises the shared text formats: compressText and decompressText with their 3-byte length
 * header, the command envelope under the configured command key, and the preferences cipher.
 * CipherTest routes monitor messages, beeps and message boxes into its fields in SetUp and
 * restores the earlier alert handlers in TearDown. That lets each test check which failures
 * report, and where. Some tests peel or build the layers by hand with the cryptokit classes and
 * Qt's zlib, to show the format is one a client can read and write.
 */
#include "common/Ciphers.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include "common/CommonModule.h"
#include "common/CompressedText.h"
#include "platform/cryptokit/AES_CBC.h"
#include "platform/cryptokit/Base64.h"
#include "platform/cryptokit/HMAC_SHA_256.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/UserAlert.h"

namespace {

using namespace CommonModule;

// Catches what the ciphers report: monitor lines, beeps and message boxes.
class CipherTest : public ::testing::Test {
 protected:
  // Only appended monitor messages are recorded, and writes with append false are ignored.
  void SetUp() override {
    neighbours::writeMessage = [this](bool append, const QString& text) {
      if (append) monitorLines << text;
    };
    // The handlers displaced here are kept so that TearDown can put them back after each test.
    previous_ = framework::installUserAlertHandlers(
        {[this] { ++beeps; }, [this](const QString& text) { boxes << text; }});
  }
  void TearDown() override {
    neighbours::writeMessage = nullptr;
    framework::installUserAlertHandlers(previous_);
  }

  QStringList monitorLines;
  QStringList boxes;
  int beeps = 0;

 private:
  framework::UserAlertHandlers previous_;
};

// The fixed seed 7 gives the same lowercase letters on every run, a text that compresses but not
// trivially.
QByteArray letters(qsizetype n) {
  QByteArray bytes(n, Qt::Uninitialized);
  QRandomGenerator rng(7);
  for (qsizetype i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + rng.bounded(26));
  return bytes;
}

// The samples cover the empty string, a single character, tagged text, mixed CR and LF line ends,
// multi-byte UTF-8 including a character outside the BMP, and 2^20 letters.
QStringList samplePlainTexts() {
  return {QString(),
          "x",
          "<KDCommand>KDPing</KDCommand>\r<KDIPAddress>10.0.0.1</KDIPAddress>\r",
          "line one\rline two\r\nline three\n",
          QString::fromUtf8("Grüße, 東京, Ελλάδα 😀 <tag>é</tag>"),
          QString::fromLatin1(letters(1 << 20))};
}

// The header is the length mod 2^24, least significant byte first. So 300 gives 44, 1, 0, and
// 65540 gives 4, 0, 1. At 2^24 the header wraps to 0, 0, 0 and at 2^24 + 1 to 1, 0, 0, and these
// texts no longer read back.
TEST(CompressedText, HeaderIsLengthModulo2To24LittleEndian) {
  struct Case {
    qsizetype length;
    uchar b0, b1, b2;
    bool readsBack;
  } cases[] = {
      {0, 0, 0, 0, true},        {300, 44, 1, 0, true},           {(1 << 16) + 4, 4, 0, 1, true},
      {1 << 24, 0, 0, 0, false}, {(1 << 24) + 1, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const QByteArray plain(c.length, 'k');
    const QByteArray packed = compressText(plain);
    ASSERT_GT(packed.size(), 3);
    EXPECT_EQ(uchar(packed[0]), c.b0);
    EXPECT_EQ(uchar(packed[1]), c.b1);
    EXPECT_EQ(uchar(packed[2]), c.b2);
    EXPECT_EQ(decompressText(packed) == plain, c.readsBack);
  }
}

TEST(CompressedText, BadInputGivesEmptyText) {
  const QByteArray packed = compressText(letters(1000));
  const auto withLength = [&](uint length) {
    QByteArray bytes = packed;
    bytes[0] = char(length & 0xff);
    bytes[1] = char((length >> 8) & 0xff);
    bytes[2] = char((length >> 16) & 0xff);
    return bytes;
  };
  // The cases are: empty, three zero bytes, length 5 with no stream, announced lengths one below
  // and one above the real one, a stream cut by one byte, trailing junk, and a non-zlib stream.
  const QByteArray cases[] = {
      QByteArray(),
      QByteArray(3, '\0'),
      QByteArray("\x05\x00\x00", 3),
      withLength(999),
      withLength(1001),
      withLength(0xffffff),  // far more than the stream holds: fails, allocates nothing extra
      packed.left(packed.size() - 1),
      packed + "junk",
      QByteArray("\x03\x00\x00garbage", 10)};
  for (const QByteArray& input : cases) {
    SCOPED_TRACE(input.left(8).toHex().toStdString());
    EXPECT_TRUE(decompressText(input).isEmpty());
  }
}

// The second argument caps the announced length. A 5000-byte text reads back under a cap of 5000
// or kLargestCompressedText, but not under 4999 or 0.
TEST(CompressedText, AnnouncedLengthsAboveTheLargestAllowedAreNotInflated) {
  const QByteArray plain(5000, 'B');
  const QByteArray packed = compressText(plain);
  const struct {
    qsizetype largest;
    bool readsBack;
  } cases[] = {{5000, true}, {4999, false}, {0, false}, {kLargestCompressedText, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.largest);
    EXPECT_EQ(decompressText(packed, c.largest) == plain, c.readsBack);
  }
}

// A client request expands to kLargestRequestText at most: one byte more and its envelope reads
// as one whose stream does not decompress (the empty text, no monitor line), however well
// formed. The preferences file keeps every length its format holds.
TEST_F(CipherTest, EnvelopesExpandingPastTheRequestBoundReadAsUndecompressable) {
  const QByteArray atBound(kLargestRequestText, 'B');
  EXPECT_EQ(decryptKDSCommandUtf8(encryptKDSCommandUtf8(atBound)), atBound);
  const QByteArray overBound(kLargestRequestText + 1, 'B');
  EXPECT_TRUE(decryptKDSCommandUtf8(encryptKDSCommandUtf8(overBound)).isEmpty());
  EXPECT_TRUE(decryptKDSCommand(encryptKDSCommand(QString::fromLatin1(overBound))).isEmpty());
  EXPECT_TRUE(monitorLines.isEmpty());

  // Preferences at three times the request bound still round-trip, raising no box and no beep.
  const QString largePreferences(3 * kLargestRequestText, QLatin1Char('p'));
  EXPECT_EQ(decryptPreferences(encryptPreferences(largePreferences, true), true), largePreferences);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(beeps, 0);
}

// A preferences text is a single line ending in one CR, with no LF. A command envelope avoids '+',
// '/', CR and LF, and every sample reads back under both ciphers.
TEST_F(CipherTest, RoundTripsOfBothCiphers) {
  for (const QString& plain : samplePlainTexts()) {
    SCOPED_TRACE(plain.left(24).toStdString());
    const QByteArray prefs = encryptPreferences(plain, true);
    EXPECT_TRUE(prefs.endsWith('\r'));
    EXPECT_FALSE(prefs.chopped(1).contains('\r'));
    EXPECT_FALSE(prefs.contains('\n'));
    EXPECT_EQ(decryptPreferences(prefs, true), plain);
    EXPECT_EQ(decryptPreferences(encryptPreferences(plain, false), false), plain);

    const QString envelope = encryptKDSCommand(plain);
    EXPECT_FALSE(envelope.contains('+') || envelope.contains('/') || envelope.contains('\r') ||
                 envelope.contains('\n'));
    EXPECT_EQ(decryptKDSCommand(envelope), plain);
  }
  EXPECT_TRUE(monitorLines.isEmpty());
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(beeps, 0);
}

// Reads an envelope layer by layer with the kit alone, the way a desktop client does.
TEST_F(CipherTest, EnvelopeLayersAsAClientSeesThem) {
  const QString plain = QString::fromUtf8("<KDCommand>KDPing</KDCommand>\r<Name>Zoë</Name>\r");
  QByteArray text = encryptKDSCommand(plain).toLatin1();
  text.replace('-', '+').replace('.', '/');
  const auto cipher = cryptokit::Base64Decode(text);
  ASSERT_TRUE(cipher);
  const QByteArray key = framework::ServerConfig::current().commandKey;
  ASSERT_EQ(key.size(), 32);
  const auto padded = cryptokit::AES_CBC(key).decrypt(*cipher);
  ASSERT_TRUE(padded);
  EXPECT_TRUE(padded->endsWith(QByteArray(31, '\r')));
  EXPECT_NE(padded->at(padded->size() - 32), '\r');  // the stream's checksum, not a 32nd CR
  const QByteArray compressed = padded->chopped(31);
  const QByteArray utf8 = plain.toUtf8();
  // The text is under 256 bytes, so its UTF-8 size fits in the header's first byte and the other
  // two bytes are zero.
  EXPECT_EQ(uchar(compressed[0]), utf8.size());
  EXPECT_EQ(compressed[1], 0);
  EXPECT_EQ(compressed[2], 0);
  // Qt's qUncompress takes a 4-byte big-endian length before a zlib stream.
  QByteArray qtForm(4, '\0');
  // Big-endian, so a length under 256 goes in the last of the four bytes.
  qtForm[3] = char(utf8.size());
  EXPECT_EQ(qUncompress(qtForm + compressed.mid(3)), utf8);
}

// The same layers built by hand (Qt's zlib output, not ours) are read by the server.
TEST_F(CipherTest, HandMadeEnvelopesAreRead) {
  const QByteArray utf8 = QString::fromUtf8("<KDCommand>KDServerValidate</KDCommand>\r").toUtf8();
  // mid(4) strips qCompress's own length prefix, leaving a bare zlib stream made at level 9, not
  // the level compressText uses.
  const QByteArray stream = qCompress(utf8, 9).mid(4);
  const QByteArray padded =
      QByteArray(1, char(utf8.size())) + QByteArray(2, '\0') + stream + QByteArray(31, '\r');
  const auto cipher = cryptokit::AES_CBC(buildCommandKey()).encrypt(padded);
  ASSERT_TRUE(cipher);
  QByteArray envelope = cipher->toBase64();
  envelope.replace('+', '-').replace('/', '.');
  EXPECT_EQ(decryptKDSCommand(QString::fromLatin1(envelope)).toUtf8(), utf8);

  // The preferences key is the HMAC-SHA-256 of the two configured constants. The same padded bytes
  // under that key, in Base64 plus a CR, must be read by decryptPreferences.
  const auto prefsKey =
      cryptokit::HMAC_SHA_256::mac(framework::ServerConfig::current().preferenceKeyConstant1,
                                   framework::ServerConfig::current().preferenceKeyConstant2);
  ASSERT_TRUE(prefsKey);
  const auto prefsCipher = cryptokit::AES_CBC(*prefsKey).encrypt(padded);
  EXPECT_EQ(decryptPreferences(prefsCipher->toBase64() + "\r", true).toUtf8(), utf8);
}

// The envelope between a prefix and a suffix is the plain envelope between them; one call after
// another, large and small, each reads back whole (the buffers the steps reuse hold nothing of
// the call before).
TEST_F(CipherTest, EnvelopesInTurnAndBetweenTexts) {
  // The sizes go large, small, empty, medium, then large again, so buffers reused between calls
  // both shrink and grow.
  const QByteArray large = letters(300 * 1024);
  const QByteArray texts[] = {large, "<KDCommand>KDPing</KDCommand>\r", QByteArray(),
                              large.left(5000), large};
  for (const QByteArray& plain : texts) {
    SCOPED_TRACE(plain.size());
    const QByteArray envelope = encryptKDSCommandUtf8(plain);
    QByteArray between("<Data>");
    encryptKDSCommandUtf8Into(plain, between, "</Data>\r");
    EXPECT_EQ(between, "<Data>" + envelope + "</Data>\r");
    EXPECT_EQ(decryptKDSCommandUtf8(envelope), plain);
  }
  EXPECT_TRUE(monitorLines.isEmpty());
}

TEST_F(CipherTest, DamagedOrForeignEnvelopesGiveEmptyTextAndAMonitorLine) {
  const QString good = encryptKDSCommand("<KDCommand>KDPing</KDCommand>\r");
  const auto envelopeOf = [](QByteArray cipher) {
    return QString::fromLatin1(cipher.toBase64()).replace('+', '-').replace('/', '.');
  };
  QByteArray cipher =
      *cryptokit::Base64Decode(QString(good).replace('-', '+').replace('.', '/').toLatin1());
  // Flipping the final byte garbles the last decrypted block, where the padding sits. It is
  // flipped back before the next change so that only one block differs at a time.
  cipher[cipher.size() - 1] = char(cipher[cipher.size() - 1] ^ 0x01);
  const QString lastBlockChanged = envelopeOf(cipher);
  cipher[cipher.size() - 1] = char(cipher[cipher.size() - 1] ^ 0x01);
  cipher[2] = char(cipher[2] ^ 0x01);  // garbles the compressed header, padding stays valid
  const QString firstBlockChanged = envelopeOf(cipher);
  // A cipher made under another 32-byte key, which the table expects to be reported.
  const QString foreignKey =
      envelopeOf(*cryptokit::AES_CBC(QByteArray(32, 'z')).encrypt(QByteArray(64, '\r')));
  struct Case {
    const char* name;
    QString envelope;
    bool reported;
  } cases[] = {
      {"empty", QString(), true},
      {"not Base64", "abc def!", true},
      {"cut to a part block", good.left(good.size() - 8), true},
      {"last block changed", lastBlockChanged, true},
      {"first block changed", firstBlockChanged, false},
      {"foreign key", foreignKey, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so each case is judged on its own reports.
    monitorLines.clear();
    EXPECT_EQ(decryptKDSCommand(c.envelope), QString());
    // Only a stream that fails to decompress is silent.
    EXPECT_EQ(monitorLines,
              c.reported ? QStringList{"CommonModule.decryptKDSCommand"} : QStringList{});
  }
  // Request handling never raises a box or a beep.
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(beeps, 0);
}

// Every case gives empty text, exactly one box naming CommonModule.decryptPreferences, and one
// beep. The last case is a valid command envelope put into plain Base64 plus a CR, so it fails
// only because the preferences key differs.
TEST_F(CipherTest, DamagedOrForeignPreferencesGiveEmptyTextAndTheErrorBox) {
  const QByteArray good = encryptPreferences("<NewsText>hello</NewsText>\r", true);
  QString underCommandKey = encryptKDSCommand("<NewsText>hello</NewsText>\r");
  underCommandKey.replace('-', '+').replace('.', '/');
  const QByteArray commandKeyCipher = underCommandKey.toLatin1() + "\r";
  const QByteArray cases[] = {QByteArray(), "not base64 at all!", good.left(good.size() - 9),
                              commandKeyCipher};
  for (const QByteArray& input : cases) {
    SCOPED_TRACE(input.left(16).toStdString());
    boxes.clear();
    beeps = 0;
    EXPECT_EQ(decryptPreferences(input, true), QString());
    EXPECT_EQ(boxes, QStringList{"CommonModule.decryptPreferences"});
    EXPECT_EQ(beeps, 1);
  }
  EXPECT_TRUE(monitorLines.isEmpty());
}

TEST(Ciphers, CommandKeyIsTheConfiguredOne) {
  // The key must be exactly 32 bytes and equal to the configured command key.
  EXPECT_EQ(buildCommandKey().size(), 32);
  EXPECT_EQ(buildCommandKey(), framework::ServerConfig::current().commandKey);
}

}  // namespace
