#pragma once
// The engine error that a call raises, for tests that check which error a
// damaged input or a wrong use gives: the native code of the lower layers'
// exception, or the message of the dataset layer's database error.

#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/zeb_exception.h"
#include "platform/dataset/database_error.h"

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

// The message of the database error that f raises, empty when it raises none.
template <typename F>
std::string DatabaseErrorText(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const db::EDatabaseError& error) {
        return error.Message();
    }
    return {};
}

}  // namespace testing_support
