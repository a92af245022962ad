#pragma once
// The cipher classes: Rijndael (AES), Blowfish, DES, triple DES on 8-byte
// blocks, triple DES on 24-byte blocks, Twofish and Square. The block transforms
// and key schedules are the published algorithms, taken from Crypto++; each
// class pads a short key the way its algorithm expects.
//
// Sizes in bytes (block, longest key, key schedule):
//   Rijndael 16/32/480, Blowfish 8/56/4168, 1DES 8/8/256, 3DES 8/24/768,
//   3TDES 24/24/768, Twofish 16/32/4256, Square 16/16/288.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/protection/cipher.h"

namespace zeb {

namespace detail {
class AesNiXorChain;
struct RijndaelSchedule;
struct BlowfishSchedule;
struct DesSchedule;
struct TwofishSchedule;
struct SquareSchedule;
}  // namespace detail

// AES: 10 rounds for keys up to 16 bytes, 12 up to 24, else 14; a shorter key
// is padded with zeros to 16, 24 or 32 bytes.
class TCipher_Rijndael : public TCipher {
  public:
    explicit TCipher_Rijndael(TProtectionPtr<TProtection> protection = {});
    static TCipherClass Class();
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
    void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                              std::uint8_t* out) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) override;
    void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                       std::size_t count) override;

  protected:
    ~TCipher_Rijndael() override;
    void SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) override;
    void WipeKeySchedule() override;
    bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;
    bool DecryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;

  private:
    std::unique_ptr<detail::RijndaelSchedule> schedule_;
    // The same key for the processor's AES instructions, where it has them.
    std::unique_ptr<detail::AesNiXorChain> fast_;
};

// Blowfish with big-endian words; keys of 0 to 3 bytes repeat cyclically as the
// key schedule does with any key (an empty key acts as zero bytes).
class TCipher_Blowfish : public TCipher {
  public:
    explicit TCipher_Blowfish(TProtectionPtr<TProtection> protection = {});
    static TCipherClass Class();
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
    void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                              std::uint8_t* out) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) override;
    void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                       std::size_t count) override;

  protected:
    ~TCipher_Blowfish() override;
    void SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) override;
    void WipeKeySchedule() override;
    bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;

  private:
    std::unique_ptr<detail::BlowfishSchedule> schedule_;
};

// DES; parity bits ignored, key padded with zeros to 8 bytes.
class TCipher_1DES : public TCipher {
  public:
    explicit TCipher_1DES(TProtectionPtr<TProtection> protection = {});
    static TCipherClass Class();
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
    void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                              std::uint8_t* out) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) override;
    void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                       std::size_t count) override;

  protected:
    TCipher_1DES(TCipherClass cipher_class, TProtectionPtr<TProtection> protection);
    ~TCipher_1DES() override;
    void SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) override;
    void WipeKeySchedule() override;
    bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;

    // One DES encryption and decryption per key; 1DES uses the first.
    std::unique_ptr<detail::DesSchedule> des_;
};

// Triple DES encrypt-decrypt-encrypt on one 8-byte block with K1, K2, K3 = key
// bytes 0-7, 8-15, 16-23; the key is padded with zeros to 24 bytes (a 16-byte
// key therefore gives K3 = zero bytes, not K1).
class TCipher_3DES : public TCipher_1DES {
  public:
    explicit TCipher_3DES(TProtectionPtr<TProtection> protection = {});
    static TCipherClass Class();
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
    void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                              std::uint8_t* out) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) override;
    void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                       std::size_t count) override;

  protected:
    bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;
    TCipher_3DES(TCipherClass cipher_class, TProtectionPtr<TProtection> protection);
    ~TCipher_3DES() override = default;
    void SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) override;
};

// The three keys of TCipher_3DES on a 24-byte block of three DES sub-blocks:
// DES encryption with K1 on each sub-block, decryption with K2 on each,
// encryption with K3 on each; between the stages bytes 4-7 and 8-11 of the
// block change places. Decryption runs the inverse stages in reverse order.
class TCipher_3TDES : public TCipher_3DES {
  public:
    explicit TCipher_3TDES(TProtectionPtr<TProtection> protection = {});
    static TCipherClass Class();
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
    void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                              std::uint8_t* out) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) override;
    void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                       std::size_t count) override;

  protected:
    bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;
    ~TCipher_3TDES() override = default;
};

// Twofish; a shorter key is padded with zeros to 16, 24 or 32 bytes.
class TCipher_Twofish : public TCipher {
  public:
    explicit TCipher_Twofish(TProtectionPtr<TProtection> protection = {});
    static TCipherClass Class();
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
    void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                              std::uint8_t* out) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) override;
    void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                       std::size_t count) override;

  protected:
    ~TCipher_Twofish() override;
    void SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) override;
    void WipeKeySchedule() override;
    bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;

  private:
    std::unique_ptr<detail::TwofishSchedule> schedule_;
};

// Square; key padded with zeros to 16 bytes.
class TCipher_Square : public TCipher {
  public:
    explicit TCipher_Square(TProtectionPtr<TProtection> protection = {});
    static TCipherClass Class();
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
    void EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                              std::uint8_t* out) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) override;
    void DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                       std::size_t count) override;

  protected:
    ~TCipher_Square() override;
    void SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) override;
    void WipeKeySchedule() override;
    bool EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                            std::uint8_t* feedback) override;

  private:
    std::unique_ptr<detail::SquareSchedule> schedule_;
};

// The library's known answers: every cipher and hash class, each with its
// SelfTestData. Nothing in the engine runs them; the tests do.
struct TSelfTestClasses {
    std::vector<TCipherClass> Ciphers;
    std::vector<THashClass> Hashes;
};
TSelfTestClasses GetSelfTestData();

}  // namespace zeb
