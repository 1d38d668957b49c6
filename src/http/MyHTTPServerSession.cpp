/*
 * Sessions and the module's session registry: each session takes the next number from the shared
 * Lastuid counter and logs its construction and destruction; newSession appends to the module's
 * sessions list, findSession walks that list by identifier, and resetSessionsForTesting empties it
 * and restarts numbering.
 */
#include "http/MyHTTPServerSession.h"

#include "http/HTTPServerModule.h"

namespace {

QString logPrefix(qint64 uid) {
  return QStringLiteral("HTTPServSession(") + QString::number(uid) + QStringLiteral("): ");
}

}  // namespace

void resetSessionNumberingForTesting() { MyHTTPServerSession::Lastuid = 100; }

MyHTTPServerSession::MyHTTPServerSession() {
  // Pre-increment, so with Lastuid at 100 the first session gets 101.
  uid = ++Lastuid;
  HTTPServerModule::writeLog(HTTPServerModule::kLogDebug,
                             logPrefix(uid) + QStringLiteral("Construct"));
}

MyHTTPServerSession::~MyHTTPServerSession() {
  HTTPServerModule::writeLog(HTTPServerModule::kLogDebug,
                             logPrefix(uid) + QStringLiteral("Destruct"));
}

qint32 MyHTTPServerSession::Identifier() const { return static_cast<qint32>(uid); }

QVariant MyHTTPServerSession::Value(const QString& name) const {
  // A missing name yields a variant holding an empty string rather than an invalid QVariant.
  return Data.value(name, QVariant(QString()));
}

void MyHTTPServerSession::Value(const QString& name, const QVariant& value) {
  Data.setValue(name, value);
}

namespace HTTPServerModule {

std::shared_ptr<MyHTTPServerSession> newSession() {
  auto session = std::make_shared<MyHTTPServerSession>();
  // The registry keeps its own shared_ptr, so a session outlives every request that held it.
  sessions.push_back(session);
  return session;
}

std::shared_ptr<MyHTTPServerSession> findSession(qint32 identifier) {
  // A linear walk over every session of the run; the list is never shortened.
  for (const auto& session : sessions) {
    if (session->Identifier() == identifier) return session;
    framework::backgroundYield();
  }
  return nullptr;
}

void resetSessionsForTesting() {
  // Sessions still held elsewhere survive the clear, and the next session is numbered 101 again.
  sessions.clear();
  resetSessionNumberingForTesting();
}

}  // namespace HTTPServerModule
