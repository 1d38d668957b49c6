// What every fuzz target shares: the set-up a target needs before its first input (the
// settings, silent alerts and logs) and a check that stops the run with a message.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzsupport {

// The input as bytes, without copying.
inline QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Stops the process (so the fuzzer keeps the input) when a property of the parser fails.
// Not an assert: it holds in every build, the replay in the test run included.
void check(bool holds, const char* property);

}  // namespace fuzzsupport
