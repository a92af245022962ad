#pragma once
// Helpers of the definition, cursor and container tests: the native code an
// action raises, and the bytes a stream form writes.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/sql/expression_hooks.h"
#include "engine/core/storage_hooks.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"
#include "tests/support/engine/engine_error.h"

namespace zeb::test {

using testing_support::EngineErrorCode;

inline std::vector<std::uint8_t> StreamBytes(TZEBMemoryStream& stream) {
    return std::vector<std::uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

template <typename T>
std::vector<std::uint8_t> SavedBytes(const T& object) {
    TZEBMemoryStream stream;
    object.SaveToStream(stream);
    return StreamBytes(stream);
}

// A stream holding the given bytes, positioned at the start.
inline std::unique_ptr<TZEBMemoryStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
    auto stream = std::make_unique<TZEBMemoryStream>();
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream->Seek(0, rtl::soBeginning);
    return stream;
}

// Installs hooks (nullptr: none) for one test and puts back what was there.
class ScopedExpressionHooks {
  public:
    explicit ScopedExpressionHooks(TZEBExpressionHooks* hooks) : previous_(GetExpressionHooks()) {
        SetExpressionHooks(hooks);
    }
    ~ScopedExpressionHooks() { SetExpressionHooks(previous_); }
    ScopedExpressionHooks(const ScopedExpressionHooks&) = delete;
    ScopedExpressionHooks& operator=(const ScopedExpressionHooks&) = delete;

  private:
    TZEBExpressionHooks* previous_;
};

class ScopedStorageHooks {
  public:
    explicit ScopedStorageHooks(TZEBStorageHooks* hooks) : previous_(GetStorageHooks()) {
        SetStorageHooks(hooks);
    }
    ~ScopedStorageHooks() { SetStorageHooks(previous_); }
    ScopedStorageHooks(const ScopedStorageHooks&) = delete;
    ScopedStorageHooks& operator=(const ScopedStorageHooks&) = delete;

  private:
    TZEBStorageHooks* previous_;
};

// Byte builder for golden forms.
class Bytes {
  public:
    Bytes& U8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& I32(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& I64(std::int64_t v) {
        for (int i = 0; i < 8; ++i)
            data.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& Text(const std::string& s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    // Length byte, then the characters.
    Bytes& Short(const std::string& s) { return U8(static_cast<std::uint8_t>(s.size())).Text(s); }

    std::vector<std::uint8_t> data;
};

}  // namespace zeb::test
