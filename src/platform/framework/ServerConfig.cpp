/*
 * Turns the INI text of kdserver.conf into a ServerConfig and keeps one installed copy for the
 * whole process. parse runs the text through parseIni, then checks every required key against a
 * pattern in a fixed order and stops at the first one that is missing or malformed, so only one
 * error is reported at a time. loadFile adds reading the file and naming it in the error, and
 * installFromApplicationFolder adds installing the result. current() reads the shared g_current,
 * which install() must have set first, or the process stops.
 */
#include "platform/framework/ServerConfig.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <optional>

#include "platform/framework/AppFolders.h"

namespace framework {
namespace {

// Empty until install(); current() stops the process while it is empty.
std::optional<ServerConfig> g_current;

// "section.key" -> value; ';' and '#' start comment lines. Values are taken verbatim
// (commas and quotes included), unlike QSettings' INI reader.
QHash<QString, QString> parseIni(const QByteArray& text) {
  QHash<QString, QString> out;
  QString section;
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
      continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      // A header sets the prefix for every key after it; keys before any header get an empty
      // section, as ".key".
      section = line.mid(1, line.size() - 2).trimmed();
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq <= 0 skips lines without '=' and lines starting with it, which have no key name. Only the
    // first '=' splits, so "a=b=c" gives key a the value "b=c".
    if (eq <= 0) continue;
    // A repeated key keeps its last value, since insert replaces the earlier one.
    out.insert(section + QLatin1Char('.') + line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return out;
}

bool matches(const QString& value, const char* pattern) {
  // The pattern is compiled anew on each call; parse calls this once per rule.
  return QRegularExpression(QString::fromLatin1(pattern)).match(value).hasMatch();
}

}  // namespace

std::variant<ServerConfig, QString> ServerConfig::parse(const QByteArray& iniText) {
  const QHash<QString, QString> ini = parseIni(iniText);
  struct Rule {
    const char* key;
    const char* pattern;
    const char* expected;
  };
  // Checked in this order; the first missing or mismatching key ends parse with its message, e.g.
  // a commandKey of 63 digits gives "the setting client.commandKey must be 64 hexadecimal digits".
  static const Rule rules[] = {
      {"tls.certificatePassPhrase", "^.{4,}$", "at least 4 characters"},
      {"client.commandKey", "^[0-9a-fA-F]{64}$", "64 hexadecimal digits"},
      {"preferences.keyConstant1", "^[0-9a-f]{16}$", "16 lowercase hexadecimal characters"},
      {"preferences.keyConstant2", "^[0-9a-f]{16}$", "16 lowercase hexadecimal characters"},
      {"salts.passwordSalt", "^[a-z]{21}$", "21 lowercase letters"},
      {"salts.signatureSalt", "^[a-z]{15}$", "15 lowercase letters"},
      {"organisation.name", "^.*$", "a text"},
      {"support.address", "^.+$", "an e-mail address"},
  };
  for (const Rule& rule : rules) {
    const QString key = QString::fromLatin1(rule.key);
    if (!ini.contains(key)) return QStringLiteral("the setting %1 is missing").arg(key);
    if (!matches(ini.value(key), rule.pattern))
      return QStringLiteral("the setting %1 must be %2")
          .arg(key, QString::fromLatin1(rule.expected));
  }
  ServerConfig c;
  c.certificatePassPhrase = ini.value(QStringLiteral("tls.certificatePassPhrase"));
  // The pattern allowed exactly 64 hex digits, so fromHex yields 32 bytes.
  c.commandKey = QByteArray::fromHex(ini.value(QStringLiteral("client.commandKey")).toLatin1());
  c.preferenceKeyConstant1 = ini.value(QStringLiteral("preferences.keyConstant1")).toLatin1();
  c.preferenceKeyConstant2 = ini.value(QStringLiteral("preferences.keyConstant2")).toLatin1();
  c.passwordSalt = ini.value(QStringLiteral("salts.passwordSalt"));
  c.signatureSalt = ini.value(QStringLiteral("salts.signatureSalt"));
  c.organisationName = ini.value(QStringLiteral("organisation.name"));
  c.supportAddress = ini.value(QStringLiteral("support.address"));
  return c;
}

std::variant<ServerConfig, QString> ServerConfig::loadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
  auto result = parse(file.readAll());
  // Prefixes the path so the message says which file failed; a successful result passes through
  // unchanged.
  if (auto* error = std::get_if<QString>(&result)) return path + QStringLiteral(": ") + *error;
  return result;
}

std::optional<QString> ServerConfig::installFromApplicationFolder() {
  auto result =
      loadFile(applicationFolder().child(QString::fromLatin1(kServerConfigFileName)).nativePath());
  if (auto* error = std::get_if<QString>(&result)) return *error;
  install(std::get<ServerConfig>(result));
  return std::nullopt;
}

const ServerConfig& ServerConfig::current() {
  // Reaching here without a configuration is a start-up bug, not a user error.
  if (!g_current) qFatal("kdserver.conf was not loaded before use");
  return *g_current;
}

void ServerConfig::install(const ServerConfig& config) { g_current = config; }

bool ServerConfig::isInstalled() { return g_current.has_value(); }

}  // namespace framework
