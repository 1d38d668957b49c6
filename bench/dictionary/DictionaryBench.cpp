// The case-insensitive dictionary against names chosen ahead: names whose hashes under a key of
// zeros all fall on the index's first slot, beside as many random names of the same length,
// short ones (hashed by multiply-add-shift) and long ones (by qHashBits). Prints the CPU time
// to add them all to a dictionary and find each again, the median of the rounds, and the ratio
// of the two. Keyed at random, as every index is, the index costs the same for both; keyed with
// zeros (or qHashBits with seed 0, as Qt's global seed is under QT_HASH_SEED=0), every added
// name would walk the whole cluster, and the chosen names cost the square of their number.
// Not a test; run by hand:
//   build/bin/dictionary_bench [names] [rounds]
#include <time.h>

#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/framework/CIDictionary.h"

namespace {

constexpr int kDefaultNames = 4096;
constexpr int kDefaultRounds = 15;
// Names hashed by multiply-add-shift (up to 7 characters) and by qHashBits.
constexpr int kShortName = 6;
constexpr int kLongName = 12;

double cpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The smallest power of two the index reaches for count names (it doubles before it is three
// quarters full, from 64 slots).
quint32 finalSize(int count) {
  quint32 size = 64;
  while (quint64(count) * 4 > quint64(size) * 3) size *= 2;
  return size;
}

// A name of length characters: "x", then n in base 36, padded with zeros.
QString nameOf(qint64 n, int length) {
  return QLatin1Char('x') + QString::number(n, 36).rightJustified(length - 1, QLatin1Char('0'));
}

// Names of length characters whose hash under a key of zeros is 0 in the bits that choose a
// slot in the largest index count names make: under that key they share one slot at every
// size.
std::vector<QString> collidingUnderZeroKey(int count, int length) {
  const quint32 mask = finalSize(count) - 1;
  const framework::casefold::HashKey zeros;
  std::vector<QString> names;
  for (qint64 candidate = 0; int(names.size()) < count; ++candidate) {
    const QString name = nameOf(candidate, length);
    if ((quint32(framework::casefold::hash(name, zeros)) & mask) == 0) names.push_back(name);
  }
  return names;
}

// As many random names, each as long as the chosen one at its place.
std::vector<QString> randomLike(const std::vector<QString>& chosen) {
  QRandomGenerator random(1);
  std::vector<QString> names;
  for (const QString& like : chosen) {
    QString name = QStringLiteral("x");
    while (name.size() < like.size()) name += QChar(u'a' + random.bounded(26));
    names.push_back(name);
  }
  return names;
}

// CPU milliseconds to add names to a new dictionary and look each up again in another case.
double addAndFind(const std::vector<QString>& names, const std::vector<QString>& asked) {
  const double start = cpuMs();
  framework::CIDictionary<int> dictionary;
  for (size_t i = 0; i < names.size(); ++i) dictionary.setValue(names[i], int(i));
  qsizetype found = 0;
  for (const QString& name : asked) found += dictionary.indexOf(name) >= 0;
  const double spent = cpuMs() - start;
  if (found != qsizetype(asked.size())) std::fprintf(stderr, "a name was not found\n");
  return spent;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<QString> upper(const std::vector<QString>& names) {
  std::vector<QString> upperNames;
  for (const QString& name : names) upperNames.push_back(name.toUpper());
  return upperNames;
}

// Times the chosen names of one length against random ones, alternating, so that the load of
// others falls on both alike.
void compare(int count, int length, int rounds) {
  const double searchStart = cpuMs();
  const std::vector<QString> chosen = collidingUnderZeroKey(count, length);
  const double searchMs = cpuMs() - searchStart;
  const std::vector<QString> random = randomLike(chosen);
  const std::vector<QString> chosenAsked = upper(chosen);
  const std::vector<QString> randomAsked = upper(random);
  std::vector<double> chosenMs, randomMs;
  for (int round = 0; round < rounds; ++round) {
    randomMs.push_back(addAndFind(random, randomAsked));
    chosenMs.push_back(addAndFind(chosen, chosenAsked));
  }
  const double r = median(randomMs);
  const double c = median(chosenMs);
  std::printf(
      "%d names of %2d characters: random %8.3f ms, colliding under a zero key %8.3f ms "
      "(median of %d, %u slots, found in %.0f ms): %.2fx\n",
      count, length, r, c, rounds, finalSize(count), searchMs, c / std::max(r, 1e-9));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::clamp(atoi(argv[1]), 64, 1 << 16) : kDefaultNames;
  const int rounds = argc > 2 ? std::clamp(atoi(argv[2]), 1, 1000) : kDefaultRounds;
  compare(count, kShortName, rounds);
  compare(count, kLongName, rounds);
  return 0;
}
