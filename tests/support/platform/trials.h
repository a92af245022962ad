#pragma once
// How many rounds a randomized, crash or fault-injection test runs. CI runs
// the small seeded number the test names; TORVANE_LONG_TESTS=N multiplies it
// by N (TORVANE_LONG_TESTS=1 or any non-number: by 50) for a long run by hand.

#include <algorithm>
#include <cstdlib>

namespace testing_support {

inline int Trials(int ci_count) {
    const char* text = std::getenv("TORVANE_LONG_TESTS");
    if (text == nullptr || *text == '\0') return ci_count;
    char* end = nullptr;
    const long factor = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || factor <= 1) return ci_count * 50;
    return static_cast<int>(std::min<long>(factor, 100000) * ci_count);
}

}  // namespace testing_support
