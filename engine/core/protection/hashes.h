#pragma once
// Hash functions of the cipher library: MD4, RIPEMD-128 and RIPEMD-256. The
// compression functions are the published ones (taken from Crypto++); the
// buffering and message completion are ours: a 0x80 byte, zeros, and the
// message length in bits as a little-endian 64-bit value.
//
// A cipher turns a key text into a key through one of these hashes; as
// protection objects they can also hash, scramble or wipe the data handed
// through them.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/protection/protection.h"

namespace zeb {

class THash;

// A published known answer: the digest of a message.
struct THashTestData {
    std::string_view Message;
    std::string_view DigestHex;  // upper-case hex digits
};

// The class of a hash, as ciphers and the registry see it.
struct THashClassInfo {
    std::string_view ClassName;
    std::int32_t DigestSize;
    TProtectionPtr<THash> (*Create)(TProtectionPtr<TProtection> protection);
    THashTestData SelfTestData;
};
using THashClass = const THashClassInfo*;

class THash : public TProtection {
  public:
    std::string_view ClassName() const override { return class_->ClassName; }
    THashClass ClassType() const { return class_; }

    // Begin starts a digest (for Wipe the digest is then overwritten with
    // pseudo-random bytes); End finishes it after Calc and restarts it otherwise.
    void BeginAction(TPAction action) override;
    void EndAction(TPAction action) override;
    // Calc hashes the buffer; OneWay and Wipe replace each chunk of the digest
    // size by its digest; Encode and Decode XOR the chunks with successive
    // digests (the digest hashed again for each chunk). Decode hands the buffer
    // on to the chained object afterwards, the other actions before.
    void ProcessBuffer(void* buffer, std::int32_t size, TPAction action) override;

    virtual const THashTestData& SelfTestData() const { return class_->SelfTestData; }
    virtual void StartDigest() {}
    virtual void AddData(const void* /*buffer*/, std::int32_t /*size*/) {}
    virtual void FinishDigest() {}
    // The digest; writable because a cipher encrypts it in place once it has
    // taken its key from it.
    virtual std::uint8_t* DigestBytes() { return nullptr; }
    virtual std::int32_t DigestSize() const { return 0; }

    // StartDigest, AddData, FinishDigest; the digest as bytes.
    std::string DigestOf(std::string_view data);

  protected:
    THash(THashClass hash_class, TProtectionPtr<TProtection> protection);
    ~THash() override = default;

  private:
    THashClass class_;
};

class THash_MD4 : public THash {
  public:
    explicit THash_MD4(TProtectionPtr<TProtection> protection = {})
        : THash_MD4(Class(), std::move(protection)) {
        StartDigest();
    }
    static THashClass Class();

    void StartDigest() override;
    void AddData(const void* buffer, std::int32_t size) override;
    void FinishDigest() override;
    std::uint8_t* DigestBytes() override { return digest_; }
    std::int32_t DigestSize() const override { return 16; }
    // One 64-byte block into the chaining value held in the digest.
    virtual void CompressBlock(const std::uint8_t* block);

  protected:
    THash_MD4(THashClass hash_class, TProtectionPtr<TProtection> protection);
    // The digest (and the last message bytes) are zeroed before the memory goes.
    ~THash_MD4() override;
    virtual void InitialState(std::uint32_t* state) const;

    // The chaining value, little-endian; the digest once finished.
    std::uint8_t digest_[32] = {};

  private:
    std::uint8_t block_[64] = {};
    std::int32_t block_fill_ = 0;
    std::uint64_t count_ = 0;
};

class THash_RipeMD128 : public THash_MD4 {
  public:
    explicit THash_RipeMD128(TProtectionPtr<TProtection> protection = {})
        : THash_MD4(Class(), std::move(protection)) {
        StartDigest();
    }
    static THashClass Class();
    void CompressBlock(const std::uint8_t* block) override;

  protected:
    ~THash_RipeMD128() override = default;
    void InitialState(std::uint32_t* state) const override;
};

class THash_RipeMD256 : public THash_MD4 {
  public:
    explicit THash_RipeMD256(TProtectionPtr<TProtection> protection = {})
        : THash_MD4(Class(), std::move(protection)) {
        StartDigest();
    }
    static THashClass Class();
    std::int32_t DigestSize() const override { return 32; }
    void CompressBlock(const std::uint8_t* block) override;

  protected:
    ~THash_RipeMD256() override = default;
    void InitialState(std::uint32_t* state) const override;
};

}  // namespace zeb
