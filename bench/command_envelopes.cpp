// Request bodies for outside load tools: client commands sealed with the project's own envelope
// code under the command key of kdserver.conf beside this program, one "Data=<envelope>" body
// per file (00000.body, 00001.body, ...), so a tool that cannot encipher can still post real
// commands. Uploads get a payload of their own in every file. Also opens a reply body, to
// check what the server answered.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QVariant>
#include <cstdio>

#include "command/BenchUsers.h"
#include "command/RandomBase64Text.h"
#include "common/Ciphers.h"
#include "common/TaggedText.h"
#include "platform/framework/CIDictionary.h"
#include "platform/framework/ServerConfig.h"

namespace {

constexpr int kMaxCount = 100000;
constexpr int kMaxUsers = 1000000;
constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

struct Batch {
  QString command;
  QString prefix;       // logins are prefix + user number
  int count = 0;        // bodies to write
  int users = 1;        // logins used, spread over the bodies
  qsizetype bytes = 0;  // KDData of each upload
  quint64 seed = 0;
};

// The user of body i: every user in turn when there are at least as many bodies as users,
// otherwise users spread evenly over the whole range.
int userOf(const Batch& batch, int i) {
  if (batch.count >= batch.users) return i % batch.users;
  return static_cast<int>(static_cast<qint64>(i) * batch.users / batch.count);
}

QByteArray requestText(const Batch& batch, int i) {
  framework::CIDictionary<QVariant> fields;
  fields.setValue(QStringLiteral("KDCommand"), batch.command);
  fields.setValue(QStringLiteral("KDIPAddress"), benchusers::kIPAddress);
  if (batch.command == QLatin1String("KDPing")) return CommonModule::dictionaryToTagsUtf8(fields);
  const QString login = batch.prefix + QString::number(userOf(batch, i));
  if (batch.command == QLatin1String("KDUserLogin")) {
    // The first three fields again, in place and with the same values.
    for (const auto& [key, value] : benchusers::registration(login)) fields.setValue(key, value);
  } else {
    fields.setValue(QStringLiteral("KDUserLogin"), login);
    if (batch.command == QLatin1String("KDWriteData"))
      fields.setValue(QStringLiteral("KDData"),
                      randomBase64Text(batch.bytes, batch.seed * kMaxCount + i));
  }
  return CommonModule::dictionaryToTagsUtf8(fields);
}

int writeBodies(const Batch& batch, const QString& folder) {
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot make %s\n", qUtf8Printable(folder));
    return 1;
  }
  for (int i = 0; i < batch.count; ++i) {
    const QByteArray body = "Data=" + CommonModule::encryptKDSCommandUtf8(requestText(batch, i));
    QFile file(QStringLiteral("%1/%2.body").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
      std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(file.fileName()));
      return 1;
    }
  }
  return 0;
}

// Prints "KDSCmdReply KDSStatus bytes-of-KDSData" of a reply body; 1 when it does not open.
int openReply(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(path));
    return 1;
  }
  const CommonModule::TaggedBytes body(file.readAll());
  const QByteArray envelope = body.valueUtf8(QLatin1StringView("Data"));
  const CommonModule::TaggedBytes reply(
      envelope.isEmpty() ? QByteArray() : CommonModule::decryptKDSCommandUtf8(envelope));
  if (reply.utf8().isEmpty()) {
    std::printf("not a sealed reply\n");
    return 1;
  }
  std::printf("%s %s %lld\n", reply.valueUtf8(QLatin1StringView("KDSCmdReply")).constData(),
              reply.valueUtf8(QLatin1StringView("KDSStatus")).constData(),
              static_cast<long long>(reply.valueUtf8(QLatin1StringView("KDSData")).size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Writes sealed command bodies to --out, or opens the reply body --open."));
  parser.addOption(
      {QStringLiteral("out"), QStringLiteral("folder for the bodies"), QStringLiteral("path")});
  parser.addOption({QStringLiteral("command"),
                    QStringLiteral("KDPing, KDUserLogin, KDWriteData or KDReadData"),
                    QStringLiteral("name")});
  parser.addOption({QStringLiteral("count"), QStringLiteral("bodies to write"), QStringLiteral("n"),
                    QStringLiteral("1")});
  parser.addOption({QStringLiteral("prefix"), QStringLiteral("logins are prefix + number"),
                    QStringLiteral("text"), benchusers::kLoginPrefix});
  parser.addOption({QStringLiteral("users"), QStringLiteral("logins spread over the bodies"),
                    QStringLiteral("n"), QStringLiteral("1")});
  parser.addOption({QStringLiteral("bytes"), QStringLiteral("KDData bytes of each upload"),
                    QStringLiteral("n"), QStringLiteral("0")});
  parser.addOption({QStringLiteral("seed"), QStringLiteral("seed of the upload payloads"),
                    QStringLiteral("n"), QStringLiteral("1")});
  parser.addOption(
      {QStringLiteral("open"), QStringLiteral("a reply body to open"), QStringLiteral("path")});
  parser.addHelpOption();
  parser.process(app);

  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  if (parser.isSet(QStringLiteral("open"))) return openReply(parser.value(QStringLiteral("open")));

  Batch batch;
  batch.command = parser.value(QStringLiteral("command"));
  batch.prefix = parser.value(QStringLiteral("prefix"));
  batch.count = parser.value(QStringLiteral("count")).toInt();
  batch.users = parser.value(QStringLiteral("users")).toInt();
  batch.bytes = parser.value(QStringLiteral("bytes")).toLongLong();
  batch.seed = parser.value(QStringLiteral("seed")).toULongLong();
  const QStringList commands = {QStringLiteral("KDPing"), QStringLiteral("KDUserLogin"),
                                QStringLiteral("KDWriteData"), QStringLiteral("KDReadData")};
  if (!parser.isSet(QStringLiteral("out")) || !commands.contains(batch.command) ||
      batch.count < 1 || batch.count > kMaxCount || batch.users < 1 || batch.users > kMaxUsers ||
      batch.bytes < 0 || batch.bytes > kMaxBytes) {
    std::fprintf(stderr,
                 "usage: kd_command_envelopes --out DIR --command NAME [--count N] [--prefix P] "
                 "[--users N] [--bytes N] [--seed N]\n"
                 "       kd_command_envelopes --open REPLY-BODY\n");
    return 2;
  }
  return writeBodies(batch, parser.value(QStringLiteral("out")));
}
