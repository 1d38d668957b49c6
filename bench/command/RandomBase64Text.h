// Upload text of the benchmarks, shaped as a vault client stores it: Base64 of enciphered data,
// so it barely compresses.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// length characters of the 64-character Base64 alphabet, drawn from random.
inline QByteArray randomBase64Text(qsizetype length, QRandomGenerator& random) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  QByteArray text(length, Qt::Uninitialized);
  for (char& c : text) c = kAlphabet[random.bounded(64)];
  return text;
}

// The same seed gives the same text.
inline QByteArray randomBase64Text(qsizetype length, quint64 seed) {
  QRandomGenerator random(seed);
  return randomBase64Text(length, random);
}
