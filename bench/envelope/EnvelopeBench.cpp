// CPU time of the client envelope's steps, without the network: a reply's envelope built from
// its fields (as a KDReadData reply carries the user's data) and an upload's envelope read back
// (as KDWriteData receives it), for data of 64 KB and 900 KB shaped as vault clients store it
// (Base64 of enciphered data). Prints the median and the best of the rounds, in microseconds of
// this thread's CPU time per call. Not a test; run by hand, pinned:
//   taskset -c 1 build/bin/kd_bench_envelope [rounds]
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../command/RandomBase64Text.h"
#include "command/KDTestClient.h"
#include "common/Ciphers.h"
#include "common/CompressedText.h"
#include "common/TaggedText.h"
#include "platform/cryptokit/Base64.h"
#include "platform/framework/CIDictionary.h"
#include "platform/framework/ServerConfig.h"

namespace {

constexpr int kDefaultRounds = 50;
constexpr int kMaxRounds = 10000;
constexpr quint64 kDataSeed = 11;

double threadCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The fields of a KDReadData reply, the data as the database hands it over (UTF-8 bytes).
framework::CIDictionary<QVariant> readReply(const QByteArray& data) {
  framework::CIDictionary<QVariant> fields;
  fields.setValue(QStringLiteral("KDSData"), data);
  fields.setValue(QStringLiteral("KDSWriteDate"), QStringLiteral("12/12/2026 20:00:00"));
  fields.setValue(QStringLiteral("KDSNextSyncPeriod"), QStringLiteral("4"));
  fields.setValue(QStringLiteral("KDSStatus"), QStringLiteral("ReadSuccess"));
  fields.setValue(QStringLiteral("KDSCmdReply"), QStringLiteral("KDReadData"));
  fields.setValue(QStringLiteral("KDSTime"), QStringLiteral("12/12/2026 20:00:01"));
  return fields;
}

void measure(const char* name, int rounds, const std::function<qsizetype()>& step) {
  std::vector<double> spent;
  qsizetype size = 0;
  for (int i = 0; i < rounds; ++i) {
    const double before = threadCpuMicroseconds();
    size = step();
    spent.push_back(threadCpuMicroseconds() - before);
  }
  std::sort(spent.begin(), spent.end());
  std::printf("%-34s median %8.0f us  best %8.0f us  (%lld bytes out)\n", name,
              spent[spent.size() / 2], spent.front(), static_cast<long long>(size));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, kMaxRounds) : kDefaultRounds;
  for (const qsizetype size : {qsizetype(64 * 1024), qsizetype(900 * 1024)}) {
    const QByteArray data = randomBase64Text(size, kDataSeed);
    const auto fields = readReply(data);
    const QByteArray label = QByteArray::number(size / 1024) + " KB ";
    measure(label + "reply: tagged text", rounds,
            [&] { return CommonModule::dictionaryToTagsUtf8(fields).size(); });
    const QByteArray tags = CommonModule::dictionaryToTagsUtf8(fields);
    measure(label + "reply: compressed text", rounds, [&] {
      return CommonModule::compressText(tags, CommonModule::CompressionLevel::Fastest).size();
    });
    measure(label + "reply: envelope", rounds,
            [&] { return CommonModule::encryptKDSCommandUtf8(tags).size(); });
    measure(label + "reply: fields to envelope", rounds, [&] {
      return CommonModule::encryptKDSCommandUtf8(CommonModule::dictionaryToTagsUtf8(fields)).size();
    });

    // An upload as a client seals it (zlib's default level).
    const kdclient::Fields upload = {{"KDCommand", "KDWriteData"},
                                     {"KDUserLogin", "bench"},
                                     {"KDData", QString::fromLatin1(data)}};
    const QByteArray envelope = kdclient::sealEnvelope(
        kdclient::taggedText(upload), framework::ServerConfig::current().commandKey);
    measure(label + "upload: Base64 decoded", rounds,
            [&] { return cryptokit::Base64Decode(envelope, '-', '.')->size(); });
    measure(label + "upload: envelope read", rounds,
            [&] { return CommonModule::decryptKDSCommandUtf8(envelope).size(); });
  }
  return 0;
}
