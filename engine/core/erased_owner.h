#pragma once
// ErasedOwner<T>: a unique_ptr whose deleter is fixed where T is complete.
//
// The definitions and the cursor own objects whose classes live in layers
// built on top of this one (compiled expressions, record bitmaps). An
// ErasedOwner lets them hold and free such an object knowing only its
// declaration: whoever creates it (with AdoptErased or MakeErased, where the
// class is complete) hands over the routine that deletes it.

#include <memory>
#include <utility>

namespace zeb {

template <typename T>
struct ErasedDeleter {
    void (*Free)(T*) noexcept = nullptr;
    void operator()(T* object) const noexcept {
        if (object != nullptr && Free != nullptr) Free(object);
    }
};

template <typename T>
using ErasedOwner = std::unique_ptr<T, ErasedDeleter<T>>;

// Takes over an object made with new. Instantiate only where T is complete.
template <typename T>
ErasedOwner<T> AdoptErased(T* object) {
    return ErasedOwner<T>(object, ErasedDeleter<T>{[](T* p) noexcept { delete p; }});
}

template <typename T, typename... Args>
ErasedOwner<T> MakeErased(Args&&... args) {
    return AdoptErased(new T(std::forward<Args>(args)...));
}

}  // namespace zeb
