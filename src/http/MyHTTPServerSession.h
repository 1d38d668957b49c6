// A numbered server-side session with a store of named values, found again on later requests
// through the "session-id" cookie. Sessions live until the process ends.
#pragma once

#include <QString>
#include <QVariant>

#include "platform/framework/CIDictionary.h"

class MyHTTPServerSession {
 public:
  // Takes the next number (the first session of a run is 101) and writes its "Construct" line.
  MyHTTPServerSession();
  ~MyHTTPServerSession();
  MyHTTPServerSession(const MyHTTPServerSession&) = delete;
  MyHTTPServerSession& operator=(const MyHTTPServerSession&) = delete;

  // The low 32 bits of the session's number.
  qint32 Identifier() const;
  // The value stored under name (case ignored); a variant holding "" when there is none.
  QVariant Value(const QString& name) const;
  // Stores value under name, replacing an earlier one.
  void Value(const QString& name, const QVariant& value);

 private:
  friend void resetSessionNumberingForTesting();

  framework::CIDictionary<QVariant> Data;
  qint64 uid = 0;
  // The last number given out, shared by all sessions.
  inline static qint64 Lastuid = 100;
};
