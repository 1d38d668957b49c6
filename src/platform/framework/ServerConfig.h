// The settings read from kdserver.conf beside the application: the values that must not be
// compiled into the program (pass phrase, keys, salts) and the organisation's own texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace framework {

struct ServerConfig {
  QString certificatePassPhrase;
  QByteArray commandKey;              // 32 bytes, the client payload key
  QByteArray preferenceKeyConstant1;  // 16 characters, used as raw bytes
  QByteArray preferenceKeyConstant2;  // 16 characters, used as raw bytes
  QString passwordSalt;               // 21 lowercase letters
  QString signatureSalt;              // 15 lowercase letters
  QString organisationName;           // may be empty
  QString supportAddress;

  // Parses the INI text of kdserver.conf; the error text says which setting is missing or bad.
  static std::variant<ServerConfig, QString> parse(const QByteArray& iniText);
  // Reads and parses a file; the error names the file.
  static std::variant<ServerConfig, QString> loadFile(const QString& path);

  // Reads kdserver.conf beside the application and installs it; the error text (naming the
  // file and the setting) when it is missing or malformed, nothing on success.
  static std::optional<QString> installFromApplicationFolder();

  // The configuration in force; install() must have been called (at start-up).
  static const ServerConfig& current();
  static void install(const ServerConfig& config);
  static bool isInstalled();
};

// The file name looked up beside the application.
inline constexpr const char* kServerConfigFileName = "kdserver.conf";

}  // namespace framework
