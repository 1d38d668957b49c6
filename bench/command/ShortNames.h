// Requests that carry as many short names (one or two characters) as the input bound lets them,
// in each place a request carries names: the query, a form body, header lines, a cookie. The
// names are drawn at random from letters, digits, "-" and "_" (or from the letters U+00C0 to
// U+00FF, two bytes each in UTF-8), so every request differs, and most names are repeats in
// another order: a few dozen distinct one-character names (letters in either case are one
// name), about 1,400 of two.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <vector>

namespace shortnames {

enum class Place { Query, Form, HeaderLines, Cookie };

struct Kind {
  const char* name;
  Place place;
  int nameBytes;
  const char* afterName;     // between a name and its separator: "=", ":" or nothing
  bool withLength = false;   // header lines behind a "Content-Length: 0" line
  bool beyondAscii = false;  // names of the letters U+00C0 to U+00FF
};

inline const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"short: query a&b&c", Place::Query, 1, ""},
      {"short: query a=&b=", Place::Query, 1, "="},
      {"short: query ab=&cd=", Place::Query, 2, "="},
      {"short: form a&b&c", Place::Form, 1, ""},
      {"short: form a=&b=", Place::Form, 1, "="},
      {"short: form ab=&cd=", Place::Form, 2, "="},
      {"short: header lines a:", Place::HeaderLines, 1, ":"},
      {"short: header lines a (no colon)", Place::HeaderLines, 1, ""},
      {"short: header lines ab:", Place::HeaderLines, 2, ":"},
      {"short: header lines a: + length", Place::HeaderLines, 1, ":", true},
      {"short: cookie a=; b=", Place::Cookie, 1, "="},
      {"short: cookie a; b", Place::Cookie, 1, ""},
      {"short: query U+00C0-FF&U+00C0-FF", Place::Query, 1, "", false, true},
      {"short: form U+00C0-FF=&", Place::Form, 1, "=", false, true},
      {"short: header lines U+00C0-FF:", Place::HeaderLines, 1, ":", false, true},
      {"short: cookie U+00C0-FF=; ", Place::Cookie, 1, "=", false, true},
  };
  return all;
}

// The request of kind for path, at most largest bytes, its names drawn from random.
inline QByteArray request(const Kind& kind, const QByteArray& path, qsizetype largest,
                          QRandomGenerator& random) {
  static constexpr char kNameCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const QByteArray separator = kind.place == Place::HeaderLines ? "\r\n"
                               : kind.place == Place::Cookie    ? "; "
                                                                : "&";
  QByteArray head;
  QByteArray tail;
  switch (kind.place) {
    case Place::Query:
      head = "GET " + path + "?";
      tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      break;
    case Place::Form:
      // The length line's digits: seven at most for a body under a million bytes.
      head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0000000\r\n\r\n";
      break;
    case Place::HeaderLines:
      head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
             (kind.withLength ? "Content-Length: 0\r\n" : "");
      tail = "\r\n";
      break;
    case Place::Cookie:
      head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ";
      tail = "\r\n\r\n";
      break;
  }
  const qsizetype unitBytes = kind.nameBytes * (kind.beyondAscii ? 2 : 1) +
                              qsizetype(qstrlen(kind.afterName)) + separator.size();
  QByteArray units;
  units.reserve(largest);
  while (head.size() + units.size() + unitBytes + tail.size() <= largest) {
    for (int i = 0; i < kind.nameBytes; ++i) {
      if (kind.beyondAscii) {
        // U+00C0 + n in UTF-8: 0xC3, then 0x80 + n.
        units += char(0xC3);
        units += char(0x80 + random.bounded(64));
      } else {
        units += kNameCharacters[random.bounded(int(sizeof kNameCharacters - 1))];
      }
    }
    units += kind.afterName;
    units += separator;
  }
  if (kind.place != Place::Form) return head + units + tail;
  const QByteArray length = QByteArray::number(units.size()).rightJustified(7, '0');
  head.replace("0000000", length);
  return head + units;
}

}  // namespace shortnames
