#pragma once
// Encryption of database pages and buffers by algorithm number. A database with
// a password stores its pages and its password-check block encrypted with one of
// eight algorithms; the number is stored in the file and in every encrypted
// page header.
//
// Every buffer is encrypted from the same start: key = digest of the password
// (unsalted), the fixed initialisation vector (one block of 0x55 bytes, what the
// cipher's wipe leaves in its vector), mode XorChain. Equal plain
// buffers therefore give equal encrypted buffers, and pages can be encrypted and
// decrypted independently and in any order. The key, the vector and the triple
// DES choices are part of the stored file format and must never change.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/protection/cipher.h"

namespace zeb {

// One byte in the file. Cipher, hash for the key and key length:
//   0 Rijndael_128  AES       RIPEMD-128  16 bytes
//   1 Rijndael_256  AES       RIPEMD-256  32 bytes
//   2 DES_Single    DES       RIPEMD-128  the first 8 digest bytes
//   3 DES_Triple    3TDES     RIPEMD-128  K1 = digest 0-7, K2 = 8-15, K3 = zero bytes
//   4 Blowfish      Blowfish  RIPEMD-256  32 bytes
//   5 Twofish_128   Twofish   RIPEMD-128  16 bytes
//   6 Twofish_256   Twofish   RIPEMD-256  32 bytes
//   7 Square        Square    RIPEMD-128  16 bytes
enum class TZEBEncryptionAlgorithm : std::uint8_t {
    Rijndael_128 = 0,
    Rijndael_256 = 1,
    DES_Single = 2,
    DES_Triple = 3,
    Blowfish = 4,
    Twofish_128 = 5,
    Twofish_256 = 6,
    Square = 7,
};

constexpr int kEncryptionAlgorithmCount = 8;

inline constexpr std::array<std::string_view, kEncryptionAlgorithmCount> EncryptionAlgorithmNames =
    {"Rijndael_128", "Rijndael_256", "DES_Single",  "DES_Triple",
     "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};

// The protection of a database: its password (Windows-1252 bytes) and the
// algorithm. An empty password means the database is not encrypted. The
// password bytes are wiped when the record goes.
struct TZEBPassword {
    std::string Password;
    TZEBEncryptionAlgorithm Algorithm = TZEBEncryptionAlgorithm::Rijndael_128;

    TZEBPassword() = default;
    TZEBPassword(std::string password, TZEBEncryptionAlgorithm algorithm)
        : Password(std::move(password)), Algorithm(algorithm) {}
    TZEBPassword(const TZEBPassword&) = default;
    TZEBPassword(TZEBPassword&&) = default;
    TZEBPassword& operator=(const TZEBPassword&) = default;
    TZEBPassword& operator=(TZEBPassword&&) = default;
    ~TZEBPassword();
};

// Encrypts or decrypts size bytes of buffer in place; the length never changes,
// whatever the block size. Returns false, with the buffer unchanged, for an
// algorithm number above 7, a negative size or a missing buffer; false also when
// anything inside fails. Never raises. A wrong password is not detected here:
// it yields other bytes, which the caller finds by its checksums.
bool EncryptBufferByAlgorithm(TZEBEncryptionAlgorithm algorithm, void* buffer, std::int32_t size,
                              std::string_view password) noexcept;
bool DecryptBufferByAlgorithm(TZEBEncryptionAlgorithm algorithm, void* buffer, std::int32_t size,
                              std::string_view password) noexcept;

// The cipher of an algorithm with its key set from the password and its feedback
// at the start: what every buffer is encrypted with. Raises ECipherException for
// an algorithm number above 7.
TProtectionPtr<TCipher> CreateCipherForAlgorithm(TZEBEncryptionAlgorithm algorithm,
                                                 std::string_view password);

// The buffer functions keep the key schedules of the last few (algorithm,
// password) pairs so that a page does not pay for a key setup; this drops and
// wipes them (for instance when a database with a password is closed).
void ClearEncryptionKeyCache() noexcept;

}  // namespace zeb
