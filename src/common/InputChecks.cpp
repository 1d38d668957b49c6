#include "common/InputChecks.h"

#include <QStringList>
#include <array>

#include "common/CommonModule.h"
#include "platform/framework/AppFolders.h"

namespace CommonModule {
namespace {

constexpr int kMaxOctet = 255;
constexpr int kMaxPort = 65535;

// The editing keys as the framework reports them.
constexpr char16_t kBackspaceKey = 8;
constexpr char16_t kDeleteKey = 127;
constexpr char16_t kLeftArrowKey = 28;
constexpr char16_t kRightArrowKey = 29;

// allowed is ASCII. Checked through a table: the text may be a client's megabytes, and
// searching allowed for every character cost some 80 instructions a character.
bool allCharactersIn(const QString& text, QLatin1String allowed) {
  std::array<bool, 128> isAllowed{};
  for (const char c : allowed) isAllowed[static_cast<uchar>(c)] = true;
  for (const QChar c : text) {
    if (c.unicode() >= isAllowed.size() || !isAllowed[c.unicode()]) return false;
    framework::backgroundYield();
  }
  return true;
}

// text is digits only (checked by the caller); its decimal value is compared without
// overflowing however many digits it has.
bool decimalAtMost(const QString& digits, int limit) {
  qsizetype first = 0;
  while (first < digits.size() && digits[first] == QLatin1Char('0')) ++first;
  const QString significant = digits.mid(first);
  if (significant.size() > 9) return false;
  return significant.isEmpty() || significant.toInt() <= limit;
}

bool isOctet(const QString& part) { return isAllDigits(part) && decimalAtMost(part, kMaxOctet); }

}  // namespace

bool isAllDigits(const QString& text) { return allCharactersIn(text, QLatin1String("1234567890")); }

bool isIPAddressText(const QString& text) {
  return allCharactersIn(text, QLatin1String("1234567890.:"));
}

bool isEditingKey(const QString& key) {
  if (key.size() != 1) return false;
  const char16_t c = key.at(0).unicode();
  return c == kBackspaceKey || c == kDeleteKey || c == kLeftArrowKey || c == kRightArrowKey;
}

bool parseIPAddress(const QString& text, bool allowWildcards, QString& octet1, QString& octet2,
                    QString& octet3, QString& octet4, QString& port) {
  if (!allCharactersIn(text, QLatin1String("1234567890.:*"))) return false;
  if (text.count(QLatin1Char('.')) != 3 || text.count(QLatin1Char(':')) > 1) return false;

  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  const QString portText = colon < 0 ? QString() : text.mid(colon + 1);
  if (colon >= 0 &&
      (portText.isEmpty() || !isAllDigits(portText) || !decimalAtMost(portText, kMaxPort)))
    return false;
  port = portText;

  // The port holds digits only, so every dot stands before the colon.
  const qsizetype dot1 = text.indexOf(QLatin1Char('.'));
  const qsizetype dot2 = text.indexOf(QLatin1Char('.'), dot1 + 1);
  const qsizetype dot3 = text.indexOf(QLatin1Char('.'), dot2 + 1);
  const qsizetype end = colon < 0 ? text.size() : colon;
  const QString part1 = text.left(dot1);
  const QString part2 = text.mid(dot1 + 1, dot2 - dot1 - 1);
  const QString part3 = text.mid(dot2 + 1, dot3 - dot2 - 1);
  const QString part4 = text.mid(dot3 + 1, end - dot3 - 1);

  const auto isLastPart = [&](const QString& part) {
    return isOctet(part) || (allowWildcards && part == QLatin1String("*"));
  };
  if (!isOctet(part1) || !isOctet(part2) || !isLastPart(part3) || !isLastPart(part4)) return false;

  octet1 = part1;
  octet2 = part2;
  octet3 = part3;
  octet4 = part4;
  return true;
}

void markWindowMoved() {
  if (isPrefsLoaded) isWindowMoved = true;
}

}  // namespace CommonModule
