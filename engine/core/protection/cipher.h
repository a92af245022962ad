#pragma once
// TCipher: the block-cipher framework of the cipher library. A cipher class
// supplies the block transform and its key schedule; the framework supplies the
// key setup from a text (through a hash), the initialisation vector and feedback
// register, and eight modes that encrypt buffers of any length without growing
// them.
//
// Life of a cipher: created (optionally with a key text), InitKey or Init sets
// the key and makes it ready, EncryptBuffer/DecryptBuffer run in the current
// mode with the feedback carried from call to call, and ResetFeedback starts a
// new message from the vector again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/protection/hashes.h"
#include "engine/core/protection/protection.h"
#include "platform/rtl/exceptions.h"

namespace zeb {

// A cipher error with its code. Code 3: the cipher has no key yet.
class ECipherException : public rtl::Exception {
  public:
    ECipherException(std::int32_t error_code, std::string message)
        : rtl::Exception(std::move(message)), error_code_(error_code) {}
    std::int32_t ErrorCode() const noexcept { return error_code_; }

  private:
    std::int32_t error_code_;
};

constexpr std::int32_t kCipherNotInitialized = 3;
// A mode number outside 0-7.
constexpr std::int32_t kCipherInvalidMode = 4;

// The modes. F is the feedback register, B the work buffer, E/D the block
// transform, n the block size.
enum class TCipherMode : std::uint8_t {
    // Full block: C = E(P xor F), F = C xor F. Tail of k < n bytes:
    // B = E(F), C = P xor B, F = B xor F. The mode of the engine's pages.
    XorChain = 0,
    // CBC: C = E(P xor F), F = C; tail as XorChain.
    CBC = 1,
    // CFB with 8-bit feedback: per byte B = E(F), C = P xor B[0], F shifted
    // left one byte with C appended.
    CFB8 = 2,
    // OFB with 8-bit feedback: as CFB8 with B[0] appended; its own inverse.
    OFB8 = 3,
    // ECB: each full block alone; tail as XorChain.
    ECB = 4,
    // The next three write no output; F becomes a message authentication value.
    // Full block: F = E(P xor F) xor F. Tail: F = E(T xor F) xor F with T the
    // tail padded with zeros.
    XorChainMAC = 5,
    // Full block: F = E(P xor F). Tail as XorChainMAC.
    CBCMAC = 6,
    // Per byte: B = E(F), F shifted left one byte with P xor B[0] appended.
    CFB8MAC = 7,
};

// Block size, longest key and key-schedule size of a cipher class, in bytes.
struct TCipherSizes {
    std::int32_t BlockSize;
    std::int32_t MaxKeySize;
    std::int32_t KeyScheduleSize;
};

// A published known answer of a cipher: one block under one key (hex digits).
struct TCipherTestData {
    std::string_view KeyHex;
    std::string_view PlainHex;
    std::string_view CipherHex;
};

class TCipher;

// The class of a cipher, as the registry and the factories see it.
struct TCipherClassInfo {
    std::string_view ClassName;
    TCipherSizes Sizes;
    // A new cipher of the class; key setup as TCipher::Create.
    TProtectionPtr<TCipher> (*Create)(std::string_view key_text,
                                      TProtectionPtr<TProtection> protection);
    TCipherTestData SelfTestData;
};
using TCipherClass = const TCipherClassInfo*;

class TCipher : public TProtection {
  public:
    // State flags.
    static constexpr int kFlagKeyFromText = 0;
    static constexpr int kFlagReady = 1;

    // A new cipher of class C chained to protection; with a key text its key
    // is set at once (InitKey without a vector).
    template <class C>
    static TProtectionPtr<C> Create(std::string_view key_text = {},
                                    TProtectionPtr<TProtection> protection = {}) {
        TProtectionPtr<C> cipher(new C(std::move(protection)));
        if (!key_text.empty()) cipher->InitKey(key_text, nullptr);
        return cipher;
    }

    std::string_view ClassName() const override { return class_->ClassName; }
    TCipherClass ClassType() const { return class_; }

    // Raise code 3 unless ready. Calc: nothing more; Wipe: the feedback is
    // overwritten with pseudo-random bytes; other actions restart the feedback.
    void BeginAction(TPAction action) override;
    void EndAction(TPAction action) override;
    // Decode decrypts in place and then hands the buffer on; every other action
    // hands it on first and then encrypts it in place.
    void ProcessBuffer(void* buffer, std::int32_t size, TPAction action) override;

    virtual void SetStateFlag(int index, bool value);
    // Vector given: it is copied into the vector; otherwise the vector is
    // encrypted in place with the new key. Then feedback = vector, and ready.
    virtual void FinishKeySetup(const void* ivector);
    // One block in place; the base does nothing.
    virtual void EncryptBlock(void* block);
    virtual void DecryptBlock(void* block);
    // Blocks in bulk, so that a cipher can hand a whole run to its library in
    // one call instead of paying a call per block. The base goes block by block
    // through EncryptBlock and DecryptBlock.
    // out = E(in xor x) for one block; in, x and out may be the same.
    virtual void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                      std::uint8_t* out);
    // out[i] = E(in[i]) for count blocks; in may be out.
    virtual void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count);
    // out[i] = D(in[i]) xor x[i] for count blocks, without the xor when x is
    // null; in may be out, x overlaps neither.
    virtual void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                               std::size_t count);
    // Key setup from key_size key bytes: a longer key is cut, a shorter one
    // padded as the class pads it. ivector: see FinishKeySetup.
    virtual void Init(const void* key, std::int32_t key_size, const void* ivector);
    // When feedback and vector differ, the work buffer takes the feedback and the
    // feedback the vector.
    virtual void ResetFeedback();
    // Clears both state flags and overwrites vector, feedback, work buffer and
    // key schedule with fixed patterns. What it leaves in the vector is the
    // initialisation vector of a key set up with the cipher's own vector.
    virtual void WipeState();

    // The key from a text: the hash digests the text's bytes, the key is the
    // digest cut to the longest key, and the digest is encrypted in place
    // afterwards so that no plain key stays in the hash object.
    void InitKey(std::string_view key_text, const void* ivector);
    // Replaces the hash class (nullptr: RIPEMD-256); the hash object is dropped
    // when the class changes.
    void SetHashAlgorithm(THashClass hash_class);
    THashClass HashAlgorithm() const { return hash_class_; }
    // The hash object, created on first use.
    THash& Hash();

    // Source and dest may be the same. Raise code 3 when not ready. Modes 0-4
    // write exactly size bytes; modes 5-7 write nothing.
    void EncryptBuffer(const void* source, void* dest, std::int32_t size);
    void DecryptBuffer(const void* source, void* dest, std::int32_t size);

    TCipherMode Mode() const { return mode_; }
    // A number outside 0-7 raises kCipherInvalidMode "Invalid cipher mode %d".
    void SetMode(TCipherMode mode);
    std::int32_t BlockSize() const { return block_size_; }
    std::int32_t MaxKeySize() const { return max_key_size_; }
    std::int32_t KeyScheduleSize() const { return key_schedule_size_; }
    std::uint32_t StateFlags() const { return flags_; }
    bool IsReady() const { return (flags_ & (1u << kFlagReady)) != 0; }
    const std::uint8_t* Vector() const { return vector_.data(); }
    const std::uint8_t* Feedback() const { return feedback_.data(); }
    const TCipherTestData& SelfTestData() const { return class_->SelfTestData; }

  protected:
    TCipher(TCipherClass cipher_class, TProtectionPtr<TProtection> protection);
    // Vector, feedback, work buffer and key schedule are wiped before the memory goes.
    ~TCipher() override;

    // Clears the ready flag, wipes the state and clamps the key size to
    // 0..MaxKeySize.
    void StartKeySetup(std::int32_t& key_size);
    // Builds the key schedule from key (MaxKeySize bytes, zero beyond key_size).
    virtual void SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size);
    // Drops the key schedule so that no key material stays in memory.
    virtual void WipeKeySchedule() {}
    // The XorChain mode over count full blocks with the feedback register, for
    // a class that has a faster road than the generic loop; false leaves the
    // run to the generic loop. in may be out.
    virtual bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                    std::uint8_t* feedback);
    virtual bool DecryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                    std::uint8_t* feedback);

  private:
    // Raises code 3 unless ready.
    void CheckReady() const;
    void ActionStep(TPAction action);
    // The tail of k bytes in the XorChain, CBC and ECB modes.
    void EncryptTail(const std::uint8_t* source, std::uint8_t* dest, std::int32_t k);
    // The tail of the MAC modes XorChainMAC and CBCMAC.
    void MacTail(const std::uint8_t* source, std::int32_t k);
    void ShiftFeedback(std::uint8_t appended);

    TCipherClass class_;
    TCipherMode mode_ = TCipherMode::XorChain;
    TProtectionPtr<THash> hash_;
    THashClass hash_class_;
    std::int32_t max_key_size_;
    std::int32_t block_size_;
    std::int32_t key_schedule_size_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> vector_;
    std::vector<std::uint8_t> feedback_;
    // The feedback before each block of a buffer being decrypted, so that all
    // its blocks go through the block transform in one run. It holds only
    // values derived from the cipher text and the vector.
    std::vector<std::uint8_t> chain_;
    std::uint32_t flags_ = 0;
};

}  // namespace zeb
