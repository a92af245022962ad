#pragma once
// AES through the processor's AES instructions, for the XorChain mode in which
// the engine's pages are encrypted. The library's AES is as fast per block, but
// XorChain (F = C xor F after every block) is no mode of the library: block by
// block through it every block pays a library call, and decryption needs a pass
// of its own to lay out the feedback. Here the chain runs inside the block loop.
// Used only where the processor has the instructions; elsewhere the library runs.

#include <cstddef>
#include <cstdint>

namespace zeb::detail {

class AesNiXorChain {
  public:
    // True when this processor can run it.
    static bool Available();

    AesNiXorChain() = default;
    // The round keys are zeroed before the memory goes.
    ~AesNiXorChain() { Wipe(); }
    AesNiXorChain(const AesNiXorChain&) = delete;
    AesNiXorChain& operator=(const AesNiXorChain&) = delete;

    // key_length 16, 24 or 32 bytes.
    void SetKey(const std::uint8_t* key, std::size_t key_length);
    // Zeroes the round keys.
    void Wipe();

    // count full 16-byte blocks in XorChain mode: C = E(P xor F), F = C xor F
    // (decryption P = D(C) xor F, F = C xor F); feedback (16 bytes) ends as after
    // the last block. in may be out.
    void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                 std::uint8_t* feedback) const;
    void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                 std::uint8_t* feedback) const;

  private:
    alignas(16) std::uint8_t encrypt_keys_[15 * 16] = {};
    alignas(16) std::uint8_t decrypt_keys_[15 * 16] = {};
    int rounds_ = 0;
};

}  // namespace zeb::detail
