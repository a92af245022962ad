#pragma once
// The native code of the engine error that a call raises, for tests that
// check which error a damaged input or a wrong use gives.

#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/zeb_exception.h"

namespace testing_support {

// The native code of the EZEBException that f raises, 0 when it raises none.
// With a message pointer the exception's text is stored there too.
template <typename F>
std::int32_t EngineErrorCode(F&& f, std::string* message = nullptr) {
    try {
        std::forward<F>(f)();
    } catch (const zeb::EZEBException& e) {
        if (message) *message = e.Message();
        return e.NativeError();
    }
    return 0;
}

}  // namespace testing_support
