// Real-time bounds in tests (how long a wait may take, how fast a hostile input must finish) are
// set for a plain build. AddressSanitizer runs the same code several times slower, so a bound
// that holds there is multiplied by testTimeScale(): 1 in a plain build, 5 in a build with
// AddressSanitizer. TOLVEK_TEST_TIME_SCALE in the environment sets it for a slower or busier
// machine. Bounds that guard against growth with the square of the input stay meaningful: the
// factor is a constant.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace tolvek::testing {

inline double testTimeScale() {
  static const double scale = [] {
    if (const char* set = std::getenv("TOLVEK_TEST_TIME_SCALE")) {
      char* end = nullptr;
      const double v = std::strtod(set, &end);
      if (end != set && v >= 1.0 && v <= 100.0) return v;
    }
#ifdef __SANITIZE_ADDRESS__
    return 5.0;
#else
    return 1.0;
#endif
  }();
  return scale;
}

// A bound in milliseconds, scaled.
inline int64_t scaledMs(int64_t ms) { return static_cast<int64_t>(static_cast<double>(ms) * testTimeScale()); }

// A duration bound, scaled.
template <class Rep, class Period>
std::chrono::duration<double, std::milli> scaled(std::chrono::duration<Rep, Period> bound) {
  return std::chrono::duration<double, std::milli>(bound) * testTimeScale();
}

}  // namespace tolvek::testing
