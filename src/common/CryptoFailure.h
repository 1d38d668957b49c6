// Raised when the cryptography library itself fails (never for bad input): the enciphering and
// digest helpers let it pass to their callers, as the framework's errors would.
#pragma once

#include <stdexcept>

namespace CommonModule {

struct CryptoFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace CommonModule
