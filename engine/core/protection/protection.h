#pragma once
// Protection objects: the common base of the cipher library's ciphers and
// hashes. A protection object processes buffers, streams, files and strings
// under an action code and can hand every buffer on to a chained protection
// object, so that for instance a cipher can compress or hash what it encrypts.
//
// Protection objects are reference-counted. They live on the heap and are held
// through TProtectionPtr; the last reference frees the object. Every object is
// entered in a process-wide table of live objects while it exists, so that a
// bare pointer can be checked without ever being dereferenced.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace rtl {
class TStream;
}

namespace zeb {

// Raised for an invalid chain of protection objects.
RTL_DECLARE_EXCEPTION(EProtection, rtl::Exception);

// What a protection object does with the data handed to it.
enum class TPAction : std::uint8_t {
    Encode = 0,
    Decode = 1,
    OneWay = 2,  // one-way replacement: the data cannot be restored
    Calc = 3,    // the data is only read (hash, message authentication)
    Wipe = 4,
};

// Set of allowed actions: bit n stands for action n.
using TPActions = std::uint32_t;
constexpr TPActions ActionBit(TPAction action) {
    return TPActions{1} << static_cast<unsigned>(action);
}
constexpr TPActions kAllActions = 0x1F;

class TProtection;

// Counted reference to a protection object.
template <class T>
class TProtectionPtr {
  public:
    TProtectionPtr() = default;
    TProtectionPtr(std::nullptr_t) {}
    // Takes a reference to an object fresh from new, or to one already held.
    explicit TProtectionPtr(T* object) : object_(object) {
        if (object_) object_->AddReference();
    }
    TProtectionPtr(const TProtectionPtr& other) : TProtectionPtr(other.object_) {}
    TProtectionPtr(TProtectionPtr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> TProtectionPtr(const TProtectionPtr<U>& other)
        : TProtectionPtr(other.get()) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> TProtectionPtr(TProtectionPtr<U>&& other)
    noexcept : object_(other.release_reference()) {}
    ~TProtectionPtr() { reset(); }

    TProtectionPtr& operator=(TProtectionPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() noexcept {
        if (T* old = std::exchange(object_, nullptr)) old->ReleaseReference();
    }
    // Hands the reference over to the caller (for the converting move).
    T* release_reference() noexcept { return std::exchange(object_, nullptr); }

    friend bool operator==(const TProtectionPtr& a, const TProtectionPtr& b) {
        return a.object_ == b.object_;
    }
    friend bool operator==(const TProtectionPtr& a, std::nullptr_t) { return a.object_ == nullptr; }

  private:
    T* object_ = nullptr;
};

// Creates a protection object and returns the first reference to it.
template <class T, class... Args>
TProtectionPtr<T> MakeProtection(Args&&... args) {
    return TProtectionPtr<T>(new T(std::forward<Args>(args)...));
}

class TProtection {
  public:
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    virtual std::string_view ClassName() const { return "TProtection"; }

    // Called before and after a run of ProcessBuffer calls; the base hands them
    // on to the chained object.
    virtual void BeginAction(TPAction action);
    virtual void EndAction(TPAction action);
    // Processes size bytes in place; the base hands them on to the chained object.
    virtual void ProcessBuffer(void* buffer, std::int32_t size, TPAction action);
    // Processes count bytes of source (count < 0: all of it from position 0) in
    // chunks of 4096 bytes and writes them to dest (no dest: back into source at
    // the same places). Calc only reads. Progress goes to the process-wide hook.
    virtual void ProcessStream(rtl::TStream* source, rtl::TStream* dest, TPAction action,
                               std::int64_t count = -1);
    // Processes a file into another, or in place when the destination is empty
    // or the same file. Calc only reads the source.
    virtual void ProcessFile(const std::string& source_name, const std::string& dest_name,
                             TPAction action);
    // Decode: source is text in the given string format (-1: the default), the
    // result bytes. Other actions: source is bytes, the result text.
    virtual std::string ProcessString(std::string_view source, TPAction action,
                                      std::int32_t format = -1);
    // BeginAction, ProcessBuffer, EndAction (EndAction also when processing
    // fails); returns size.
    virtual std::int32_t ProcessWholeBuffer(void* buffer, std::int32_t size, TPAction action);

    // The chained object. Setting one whose own chain leads back to this object
    // raises EProtection "Circular Protection detected, Protection Object is invalid.".
    const TProtectionPtr<TProtection>& Protection() const { return protection_; }
    void SetProtection(TProtectionPtr<TProtection> protection);

    TPActions Actions() const { return actions_; }
    void SetActions(TPActions actions) { actions_ = actions; }
    bool HasAction(TPAction action) const { return (actions_ & ActionBit(action)) != 0; }

    std::int32_t ReferenceCount() const { return reference_count_.load(std::memory_order_acquire); }

  protected:
    explicit TProtection(TProtectionPtr<TProtection> protection = {});
    // Objects are freed by their last reference only.
    virtual ~TProtection();

  private:
    template <class T>
    friend class TProtectionPtr;
    friend std::int32_t AddProtectionRef(const void* pointer);
    friend std::int32_t ReleaseProtectionRef(const void* pointer);

    void AddReference() noexcept;
    void ReleaseReference() noexcept;
    // AddReference for an object found by its address: refuses one whose count
    // already fell to zero. Returns the new count or 0.
    std::int32_t TryAddReference() noexcept;

    std::atomic<std::int32_t> reference_count_{0};
    TProtectionPtr<TProtection> protection_;
    TPActions actions_ = kAllActions;
};

// Adds or drops one reference of a live protection object and returns the new
// count; 0 for a pointer that is not a live protection object. Dropping the last
// reference frees the object.
std::int32_t AddProtectionRef(const void* pointer);
std::int32_t ReleaseProtectionRef(const void* pointer);

namespace detail {
// Runs test on the live protection object at pointer, under the lock of the
// table of live objects; false when there is none.
bool TestLiveProtection(const void* pointer, bool (*test)(const TProtection&));
}  // namespace detail

// True when pointer is a live protection object of class T or a descendant. The
// pointer is only compared with the table of live objects, never dereferenced
// unless it is found there.
template <class T>
bool IsInstanceOfClass(const void* pointer) {
    return detail::TestLiveProtection(pointer, [](const TProtection& object) {
        if constexpr (std::is_same_v<T, TProtection>) {
            return true;
        } else {
            return dynamic_cast<const T*>(&object) != nullptr;
        }
    });
}

// Process-wide progress hook of ProcessStream: called with the processing
// object, the bytes done and the total. With an owner it is skipped once the
// owner is gone. An empty callback removes the hook.
using TProtectionProgress =
    std::function<void(TProtection& sender, std::int64_t current, std::int64_t maximum)>;
void SetProtectionProgress(TProtectionProgress callback, std::weak_ptr<const void> owner = {});

}  // namespace zeb
