/*
 * Implements the concrete ciphers of the framework on top of Crypto++ block ciphers. Each class
 * publishes a static class record with its sizes, factory and known answer, builds its schedules
 * in SetupKeySchedule from the framework's zero-padded key buffer, and answers the framework's
 * single-block, bulk and XorChain-run calls through SchedulePair, which holds one library
 * encryption and decryption object per key. Every transform first passes Ready, so a cipher whose
 * schedule is absent or dropped raises code 3 instead of touching it. The DES classes share one
 * schedule of three keys: 1DES uses the first, 3DES chains all three, and 3TDES does the same over
 * a 24-byte block of three sub-blocks with a byte exchange between stages.
 */
#include "engine/core/protection/ciphers.h"

#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/rijndael.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/protection/aes_ni.h"
#include "engine/core/protection/protection_bytes.h"
#include "platform/rtl/format.h"

namespace zeb {

namespace detail {

// The encryption and decryption schedules of one key. Dropping them (reset)
// zeroes them: Crypto++ keeps them in self-wiping blocks.
template <class BlockCipher>
struct SchedulePair {
    // Empty until SetKey and again after Reset; IsSet reports whether both are present.
    std::optional<typename BlockCipher::Encryption> encryption;
    std::optional<typename BlockCipher::Decryption> decryption;

    // Both directions are rebuilt from the same bytes, replacing any earlier key; length must be
    // one the library accepts for this cipher, which the callers arrange by padding or repeating
    // the key.
    void SetKey(const std::uint8_t* key, std::size_t length) {
        encryption.emplace();
        encryption->SetKey(key, length);
        decryption.emplace();
        decryption->SetKey(key, length);
    }
    void Reset() {
        encryption.reset();
        decryption.reset();
    }
    bool IsSet() const { return encryption.has_value() && decryption.has_value(); }
    // Works in place on one block; callers reach it only through Ready, so both objects exist.
    void Encrypt(void* block) const {
        encryption->ProcessBlock(static_cast<CryptoPP::byte*>(block));
    }
    void Decrypt(void* block) const {
        decryption->ProcessBlock(static_cast<CryptoPP::byte*>(block));
    }
    // Runs of whole blocks (bytes a multiple of the block size) in one library
    // call, which lets the library keep its state in registers and, where it
    // can, work on several blocks at once.
    // out = E(in xor x), block by block in order.
    void EncryptXorInput(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                         std::size_t bytes) const {
        // BT_XorInput makes the library xor each x block into the matching input block before
        // encrypting, so a chained step needs no separate copy; bytes must be a whole number of
        // blocks.
        encryption->AdvancedProcessBlocks(in, x, out, bytes,
                                          CryptoPP::BlockTransformation::BT_XorInput);
    }
    void EncryptMany(const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) const {
        // The blocks are independent here, so the library may encrypt several at once; in and out
        // may be the same buffer.
        encryption->AdvancedProcessBlocks(in, nullptr, out, bytes,
                                          CryptoPP::BlockTransformation::BT_AllowParallel);
    }
    // out = D(in) xor x (x null: no xor).
    void DecryptMany(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                     std::size_t bytes) const {
        // Without BT_XorInput the library xors x into each output after decryption. Each block
        // depends only on its own cipher text and its x, so decryption of a chained mode can run
        // in parallel once the chain values are laid out.
        decryption->AdvancedProcessBlocks(in, x, out, bytes,
                                          CryptoPP::BlockTransformation::BT_AllowParallel);
    }
};

// One named schedule type per cipher, each kept by its class behind a unique_ptr and built on the
// first key setup.
struct RijndaelSchedule : SchedulePair<CryptoPP::Rijndael> {};
struct BlowfishSchedule : SchedulePair<CryptoPP::Blowfish> {};
struct TwofishSchedule : SchedulePair<CryptoPP::Twofish> {};
struct SquareSchedule : SchedulePair<CryptoPP::Square> {};
// keys[0], keys[1] and keys[2] are the three stages of the triple ciphers in
// encrypt-decrypt-encrypt order; 1DES sets only keys[0].
struct DesSchedule {
    SchedulePair<CryptoPP::DES> keys[3];
    void Reset() {
        for (auto& k : keys) k.Reset();
    }
    // 1DES sets the first key only; the triple ciphers set all three together.
    bool IsSet() const { return keys[0].IsSet(); }
};

}  // namespace detail

namespace {

// The factory stored in each class record: it makes a C and returns it as a plain TCipher, setting
// the key at once when the text is not empty.
template <class C>
TProtectionPtr<TCipher> CreateCipher(std::string_view key_text,
                                     TProtectionPtr<TProtection> protection) {
    return TCipher::Create<C>(key_text, std::move(protection));
}

// Key length a cipher with key sizes 16, 24 and 32 is fed: the next of them.
std::size_t PaddedKeyLength(std::int32_t key_size) {
    // The key buffer is zero beyond key_size, so the extra bytes are zeros: a 20-byte key is fed
    // as 24 bytes ending in four zeros, an empty key as 16 zero bytes, and 25 to 32 bytes as 32.
    return key_size <= 16 ? 16 : (key_size <= 24 ? 24 : 32);
}

// Raises code 3 instead of touching a schedule that is not there.
template <class Schedule>
Schedule& Ready(const std::unique_ptr<Schedule>& schedule, const TCipher& cipher) {
    // Catches both a schedule never built and one built but dropped by WipeKeySchedule.
    if (!schedule || !schedule->IsSet()) {
        throw ECipherException(kCipherNotInitialized,
                               rtl::Format("%s is not initialized call Init() or InitKey() before.",
                                           {cipher.ClassName()}));
    }
    return *schedule;
}

// The XorChain encryption of count blocks of kBlock bytes: C = E(P xor F),
// F = C xor F. A class runs it with its own block transform inlined, so that a
// block costs the library's call and nothing more, as in the library's CBC.
template <std::size_t kBlock, class EncryptInPlace>
void EncryptXorChain(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                     std::uint8_t* feedback, EncryptInPlace encrypt) {
    // The block is handled as 64-bit words, so kBlock must be a multiple of 8; the classes use 8,
    // 16 and 24.
    constexpr std::size_t kWords = kBlock / 8;
    std::uint64_t f[kWords];
    // Copies through memcpy so the feedback and the data may sit at any alignment.
    std::memcpy(f, feedback, kBlock);
    for (std::size_t at = 0; at < count * kBlock; at += kBlock) {
        std::uint64_t x[kWords];
        // The plain block is read into x before out + at is written, which is what lets in and out
        // be the same buffer.
        std::memcpy(x, in + at, kBlock);
        for (std::size_t w = 0; w < kWords; ++w) x[w] ^= f[w];
        std::memcpy(out + at, x, kBlock);
        encrypt(out + at);
        std::memcpy(x, out + at, kBlock);
        // With F0 the incoming feedback: C1 = E(P1 xor F0), F1 = F0 xor C1, and block two is
        // whitened with F1.
        for (std::size_t w = 0; w < kWords; ++w) f[w] ^= x[w];
    }
    // The register is written back only at the end; the next run continues the chain from it.
    std::memcpy(feedback, f, kBlock);
}

// Exchanges bytes 4-7 with bytes 8-11, the second half of the first 8-byte sub-block with the
// first half of the second; bytes 0-3 and 12 onward stay put. Doing it twice restores the block,
// so decryption uses the same function.
void SwapMiddleWords(std::uint8_t* block) {
    std::uint8_t word[4];
    std::memcpy(word, block + 4, 4);
    std::memmove(block + 4, block + 8, 4);
    std::memcpy(block + 8, word, 4);
}

}  // namespace

// --- Rijndael ------------------------------------------------------------------

TCipher_Rijndael::TCipher_Rijndael(TProtectionPtr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {}

TCipher_Rijndael::~TCipher_Rijndael() = default;

// Built once on the first call: 16-byte blocks, keys up to 32 bytes, a 480-byte key schedule.
TCipherClass TCipher_Rijndael::Class() {
    static const TCipherClassInfo info{
        "TCipher_Rijndael",
        {16, 32, 480},
        &CreateCipher<TCipher_Rijndael>,
        {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "69C4E0D86A7B0430D8CDB78070B4C55A"}};
    return &info;
}

// The key is fed at 16, 24 or 32 bytes. When AES-NI is available a second schedule from the same
// key is kept in fast_, which then takes over whole XorChain runs in both directions.
void TCipher_Rijndael::SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) {
    if (!schedule_) schedule_ = std::make_unique<detail::RijndaelSchedule>();
    schedule_->SetKey(key, PaddedKeyLength(key_size));
    if (detail::AesNiXorChain::Available()) {
        if (!fast_) fast_ = std::make_unique<detail::AesNiXorChain>();
        fast_->SetKey(key, PaddedKeyLength(key_size));
    }
}

// fast_ is destroyed rather than re-keyed, so its presence alone shows that a key is set.
void TCipher_Rijndael::WipeKeySchedule() {
    if (schedule_) schedule_->Reset();
    fast_.reset();
}

bool TCipher_Rijndael::EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t count, std::uint8_t* feedback) {
    // fast_ exists only between SetupKeySchedule and WipeKeySchedule, so this road needs no Ready
    // check.
    if (fast_) {
        fast_->Encrypt(in, out, count, feedback);
        return true;
    }
    // Without AES-NI the run still takes the inlined loop with the library's block call.
    const auto& schedule = Ready(schedule_, *this);
    EncryptXorChain<16>(in, out, count, feedback,
                        [&schedule](std::uint8_t* block) { schedule.Encrypt(block); });
    return true;
}

bool TCipher_Rijndael::DecryptXorChainRun(const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t count, std::uint8_t* feedback) {
    // false hands the run back to the framework's generic decryption loop.
    if (!fast_) return false;
    fast_->Decrypt(in, out, count, feedback);
    return true;
}

void TCipher_Rijndael::EncryptBlock(void* block) {
    Ready(schedule_, *this).Encrypt(block);
}

void TCipher_Rijndael::DecryptBlock(void* block) {
    Ready(schedule_, *this).Decrypt(block);
}

void TCipher_Rijndael::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                            std::uint8_t* out) {
    Ready(schedule_, *this).EncryptXorInput(in, x, out, 16);
}

// A count of zero does nothing, and raises nothing even without a key.
void TCipher_Rijndael::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(schedule_, *this).EncryptMany(in, out, count * 16);
}

void TCipher_Rijndael::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x,
                                     std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(schedule_, *this).DecryptMany(in, x, out, count * 16);
}

// --- Blowfish ------------------------------------------------------------------

TCipher_Blowfish::TCipher_Blowfish(TProtectionPtr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {}

TCipher_Blowfish::~TCipher_Blowfish() = default;

// Blocks of 8 bytes, keys up to 56 bytes.
TCipherClass TCipher_Blowfish::Class() {
    static const TCipherClassInfo info{
        "TCipher_Blowfish",
        {8, 56, 4168},
        &CreateCipher<TCipher_Blowfish>,
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"}};
    return &info;
}

void TCipher_Blowfish::SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) {
    if (!schedule_) schedule_ = std::make_unique<detail::BlowfishSchedule>();
    // Keys of four bytes or more go to the library as they are.
    if (key_size >= 4) {
        schedule_->SetKey(key, static_cast<std::size_t>(key_size));
        return;
    }
    // The key schedule runs through the key bytes cyclically, so a key repeated
    // to four bytes or more gives the same schedule as the short key.
    std::uint8_t repeated[6] = {};
    // An empty key becomes four zero bytes.
    std::size_t length = 4;
    if (key_size > 0) {
        // One- and two-byte keys repeat to four bytes (ab gives abab); a three-byte key repeats to
        // six (abcabc), since four bytes would break the cycle in mid-key.
        length = key_size == 3 ? 6 : 4;
        for (std::size_t i = 0; i < length; ++i)
            repeated[i] = key[i % static_cast<std::size_t>(key_size)];
    }
    schedule_->SetKey(repeated, length);
    // The repeated key is overwritten before the stack frame goes.
    SecureZero(repeated, sizeof repeated);
}

void TCipher_Blowfish::WipeKeySchedule() {
    if (schedule_) schedule_->Reset();
}

void TCipher_Blowfish::EncryptBlock(void* block) {
    Ready(schedule_, *this).Encrypt(block);
}

void TCipher_Blowfish::DecryptBlock(void* block) {
    Ready(schedule_, *this).Decrypt(block);
}

bool TCipher_Blowfish::EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t count, std::uint8_t* feedback) {
    const auto& schedule = Ready(schedule_, *this);
    EncryptXorChain<8>(in, out, count, feedback,
                       [&schedule](std::uint8_t* block) { schedule.Encrypt(block); });
    return true;
}

void TCipher_Blowfish::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                            std::uint8_t* out) {
    Ready(schedule_, *this).EncryptXorInput(in, x, out, 8);
}

void TCipher_Blowfish::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(schedule_, *this).EncryptMany(in, out, count * 8);
}

void TCipher_Blowfish::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x,
                                     std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(schedule_, *this).DecryptMany(in, x, out, count * 8);
}

// --- DES -----------------------------------------------------------------------

TCipher_1DES::TCipher_1DES(TProtectionPtr<TProtection> protection)
    : TCipher_1DES(Class(), std::move(protection)) {}

// Takes the class record from the caller so the triple ciphers can derive from this class and
// share des_ and its wipe.
TCipher_1DES::TCipher_1DES(TCipherClass cipher_class, TProtectionPtr<TProtection> protection)
    : TCipher(cipher_class, std::move(protection)) {}

TCipher_1DES::~TCipher_1DES() = default;

// One 8-byte block, one 8-byte key.
TCipherClass TCipher_1DES::Class() {
    static const TCipherClassInfo info{
        "TCipher_1DES",
        {8, 8, 256},
        &CreateCipher<TCipher_1DES>,
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"}};
    return &info;
}

void TCipher_1DES::SetupKeySchedule(const std::uint8_t* key, std::int32_t) {
    // key holds MaxKeySize bytes, zero beyond the given ones: the padding.
    if (!des_) des_ = std::make_unique<detail::DesSchedule>();
    des_->keys[0].SetKey(key, 8);
}

void TCipher_1DES::WipeKeySchedule() {
    if (des_) des_->Reset();
}

void TCipher_1DES::EncryptBlock(void* block) {
    Ready(des_, *this).keys[0].Encrypt(block);
}

void TCipher_1DES::DecryptBlock(void* block) {
    Ready(des_, *this).keys[0].Decrypt(block);
}

bool TCipher_1DES::EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                      std::uint8_t* feedback) {
    const auto& schedule = Ready(des_, *this);
    EncryptXorChain<8>(in, out, count, feedback,
                       [&schedule](std::uint8_t* block) { schedule.keys[0].Encrypt(block); });
    return true;
}

void TCipher_1DES::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                        std::uint8_t* out) {
    Ready(des_, *this).keys[0].EncryptXorInput(in, x, out, 8);
}

void TCipher_1DES::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(des_, *this).keys[0].EncryptMany(in, out, count * 8);
}

void TCipher_1DES::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                                 std::size_t count) {
    if (count > 0) Ready(des_, *this).keys[0].DecryptMany(in, x, out, count * 8);
}

// Built on TCipher_1DES, so it keeps des_ and WipeKeySchedule, which resets all three keys.
TCipher_3DES::TCipher_3DES(TProtectionPtr<TProtection> protection)
    : TCipher_3DES(Class(), std::move(protection)) {}

TCipher_3DES::TCipher_3DES(TCipherClass cipher_class, TProtectionPtr<TProtection> protection)
    : TCipher_1DES(cipher_class, std::move(protection)) {}

TCipherClass TCipher_3DES::Class() {
    // Three different keys (K1, K2, K3), the first block of the published example.
    static const TCipherClassInfo info{"TCipher_3DES",
                                       {8, 24, 768},
                                       &CreateCipher<TCipher_3DES>,
                                       {"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
                                        "5468652071756663", "A826FD8CE53B855F"}};
    return &info;
}

// Splits the 24-byte key buffer into K1, K2, K3. Zero padding lands at the end: a 16-byte key
// gives a zero K3, an 8-byte key a zero K2 and K3.
void TCipher_3DES::SetupKeySchedule(const std::uint8_t* key, std::int32_t) {
    if (!des_) des_ = std::make_unique<detail::DesSchedule>();
    for (int i = 0; i < 3; ++i) des_->keys[i].SetKey(key + 8 * i, 8);
}

// Encrypt with K1, decrypt with K2, encrypt with K3.
void TCipher_3DES::EncryptBlock(void* block) {
    detail::DesSchedule& des = Ready(des_, *this);
    des.keys[0].Encrypt(block);
    des.keys[1].Decrypt(block);
    des.keys[2].Encrypt(block);
}

// Undoes EncryptBlock step by step in reverse: K3, then K2, then K1.
void TCipher_3DES::DecryptBlock(void* block) {
    detail::DesSchedule& des = Ready(des_, *this);
    des.keys[2].Decrypt(block);
    des.keys[1].Encrypt(block);
    des.keys[0].Decrypt(block);
}

// The same three stages as EncryptBlock, inlined into the chain loop.
bool TCipher_3DES::EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                      std::uint8_t* feedback) {
    const auto& schedule = Ready(des_, *this);
    EncryptXorChain<8>(in, out, count, feedback, [&schedule](std::uint8_t* block) {
        schedule.keys[0].Encrypt(block);
        schedule.keys[1].Decrypt(block);
        schedule.keys[2].Encrypt(block);
    });
    return true;
}

// x is xored in by the first stage only; the other two stages run in place on out.
void TCipher_3DES::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                        std::uint8_t* out) {
    detail::DesSchedule& des = Ready(des_, *this);
    des.keys[0].EncryptXorInput(in, x, out, 8);
    des.keys[1].Decrypt(out);
    des.keys[2].Encrypt(out);
}

// Each stage is a separate pass over the whole run; since every stage treats blocks independently,
// three passes give the same result as the three stages block by block.
void TCipher_3DES::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    if (count == 0) return;
    detail::DesSchedule& des = Ready(des_, *this);
    des.keys[0].EncryptMany(in, out, 8 * count);
    // The decryption object runs the middle stage in place.
    des.keys[1].DecryptMany(out, nullptr, out, 8 * count);
    des.keys[2].EncryptMany(out, out, 8 * count);
}

// x is applied only by the last pass, so out = D_K1(E_K2(D_K3(in))) xor x, and in is read only by
// the first pass.
void TCipher_3DES::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                                 std::size_t count) {
    if (count == 0) return;
    detail::DesSchedule& des = Ready(des_, *this);
    des.keys[2].DecryptMany(in, nullptr, out, 8 * count);
    des.keys[1].EncryptMany(out, out, 8 * count);
    des.keys[0].DecryptMany(out, x, out, 8 * count);
}

namespace {

// One 24-byte block: every stage runs on all three 8-byte sub-blocks, and SwapMiddleWords between
// stages mixes the first two sub-blocks.
void TripleDes24Encrypt(const detail::DesSchedule& des, std::uint8_t* b) {
    for (int i = 0; i < 3; ++i) des.keys[0].Encrypt(b + 8 * i);
    SwapMiddleWords(b);
    for (int i = 0; i < 3; ++i) des.keys[1].Decrypt(b + 8 * i);
    SwapMiddleWords(b);
    for (int i = 0; i < 3; ++i) des.keys[2].Encrypt(b + 8 * i);
}

}  // namespace

// Inherits the three-key setup of TCipher_3DES and the wipe of TCipher_1DES; only the block size
// and the transforms change.
TCipher_3TDES::TCipher_3TDES(TProtectionPtr<TProtection> protection)
    : TCipher_3DES(Class(), std::move(protection)) {}

TCipherClass TCipher_3TDES::Class() {
    // No published vector exists for the 24-byte block; this answer was computed
    // from three DES stages with the exchange of bytes 4-7 and 8-11, under the
    // keys of the TCipher_3DES example.
    static const TCipherClassInfo info{"TCipher_3TDES",
                                       {24, 24, 768},
                                       &CreateCipher<TCipher_3TDES>,
                                       {"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
                                        "54686520717566636B2062726F776E20666F78206A756D70",
                                        "3589C812F569375AF6A695076F2808B068D5C05DD9B6B900"}};
    return &info;
}

void TCipher_3TDES::EncryptBlock(void* block) {
    TripleDes24Encrypt(Ready(des_, *this), static_cast<std::uint8_t*>(block));
}

// Mirror of TripleDes24Encrypt: K3, swap, K2, swap, K1, each stage over all three sub-blocks.
void TCipher_3TDES::DecryptBlock(void* block) {
    detail::DesSchedule& des = Ready(des_, *this);
    auto* b = static_cast<std::uint8_t*>(block);
    for (int i = 0; i < 3; ++i) des.keys[2].Decrypt(b + 8 * i);
    SwapMiddleWords(b);
    for (int i = 0; i < 3; ++i) des.keys[1].Encrypt(b + 8 * i);
    SwapMiddleWords(b);
    for (int i = 0; i < 3; ++i) des.keys[0].Decrypt(b + 8 * i);
}

bool TCipher_3TDES::EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                       std::uint8_t* feedback) {
    const auto& schedule = Ready(des_, *this);
    EncryptXorChain<24>(in, out, count, feedback,
                        [&schedule](std::uint8_t* block) { TripleDes24Encrypt(schedule, block); });
    return true;
}

// The bulk forms run each stage over all sub-blocks of the run at once; the
// exchange between the stages stays inside each 24-byte block.
void TCipher_3TDES::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                         std::uint8_t* out) {
    // With 24 bytes the library treats the block as three DES blocks, xoring x into each before
    // the first stage.
    detail::DesSchedule& des = Ready(des_, *this);
    des.keys[0].EncryptXorInput(in, x, out, 24);
    SwapMiddleWords(out);
    des.keys[1].DecryptMany(out, nullptr, out, 24);
    SwapMiddleWords(out);
    des.keys[2].EncryptMany(out, out, 24);
}

// Each stage is one pass over the whole run, with the exchanges done between the passes.
void TCipher_3TDES::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    if (count == 0) return;
    detail::DesSchedule& des = Ready(des_, *this);
    const std::size_t bytes = 24 * count;
    des.keys[0].EncryptMany(in, out, bytes);
    // The exchange stays inside each 24-byte block, never across two blocks.
    for (std::size_t at = 0; at < bytes; at += 24) SwapMiddleWords(out + at);
    des.keys[1].DecryptMany(out, nullptr, out, bytes);
    for (std::size_t at = 0; at < bytes; at += 24) SwapMiddleWords(out + at);
    des.keys[2].EncryptMany(out, out, bytes);
}

void TCipher_3TDES::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                                  std::size_t count) {
    if (count == 0) return;
    detail::DesSchedule& des = Ready(des_, *this);
    const std::size_t bytes = 24 * count;
    des.keys[2].DecryptMany(in, nullptr, out, bytes);
    for (std::size_t at = 0; at < bytes; at += 24) SwapMiddleWords(out + at);
    des.keys[1].EncryptMany(out, out, bytes);
    for (std::size_t at = 0; at < bytes; at += 24) SwapMiddleWords(out + at);
    // x enters only at the K1 stage, after both exchanges have been undone.
    des.keys[0].DecryptMany(out, x, out, bytes);
}

// --- Twofish -------------------------------------------------------------------

TCipher_Twofish::TCipher_Twofish(TProtectionPtr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {}

TCipher_Twofish::~TCipher_Twofish() = default;

// 16-byte blocks, keys up to 32 bytes.
TCipherClass TCipher_Twofish::Class() {
    static const TCipherClassInfo info{
        "TCipher_Twofish",
        {16, 32, 4256},
        &CreateCipher<TCipher_Twofish>,
        {"00000000000000000000000000000000", "00000000000000000000000000000000",
         "9F589F5CF6122C32B6BFEC2F2AE8C35A"}};
    return &info;
}

// Same padding rule as Rijndael: fed at 16, 24 or 32 bytes.
void TCipher_Twofish::SetupKeySchedule(const std::uint8_t* key, std::int32_t key_size) {
    if (!schedule_) schedule_ = std::make_unique<detail::TwofishSchedule>();
    schedule_->SetKey(key, PaddedKeyLength(key_size));
}

void TCipher_Twofish::WipeKeySchedule() {
    if (schedule_) schedule_->Reset();
}

void TCipher_Twofish::EncryptBlock(void* block) {
    Ready(schedule_, *this).Encrypt(block);
}

void TCipher_Twofish::DecryptBlock(void* block) {
    Ready(schedule_, *this).Decrypt(block);
}

bool TCipher_Twofish::EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out,
                                         std::size_t count, std::uint8_t* feedback) {
    const auto& schedule = Ready(schedule_, *this);
    EncryptXorChain<16>(in, out, count, feedback,
                        [&schedule](std::uint8_t* block) { schedule.Encrypt(block); });
    return true;
}

void TCipher_Twofish::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                           std::uint8_t* out) {
    Ready(schedule_, *this).EncryptXorInput(in, x, out, 16);
}

void TCipher_Twofish::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(schedule_, *this).EncryptMany(in, out, count * 16);
}

void TCipher_Twofish::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x,
                                    std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(schedule_, *this).DecryptMany(in, x, out, count * 16);
}

// --- Square --------------------------------------------------------------------

TCipher_Square::TCipher_Square(TProtectionPtr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {}

TCipher_Square::~TCipher_Square() = default;

// 16-byte blocks and a single key size of 16 bytes.
TCipherClass TCipher_Square::Class() {
    static const TCipherClassInfo info{
        "TCipher_Square",
        {16, 16, 288},
        &CreateCipher<TCipher_Square>,
        {"000102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0F",
         "7C3491D94994E70F0EC2E7A5CCB5A14F"}};
    return &info;
}

// The key is always fed as 16 bytes, shorter keys padded with the zeros of the key buffer.
void TCipher_Square::SetupKeySchedule(const std::uint8_t* key, std::int32_t) {
    if (!schedule_) schedule_ = std::make_unique<detail::SquareSchedule>();
    schedule_->SetKey(key, 16);
}

void TCipher_Square::WipeKeySchedule() {
    if (schedule_) schedule_->Reset();
}

void TCipher_Square::EncryptBlock(void* block) {
    Ready(schedule_, *this).Encrypt(block);
}

void TCipher_Square::DecryptBlock(void* block) {
    Ready(schedule_, *this).Decrypt(block);
}

bool TCipher_Square::EncryptXorChainRun(const std::uint8_t* in, std::uint8_t* out,
                                        std::size_t count, std::uint8_t* feedback) {
    const auto& schedule = Ready(schedule_, *this);
    EncryptXorChain<16>(in, out, count, feedback,
                        [&schedule](std::uint8_t* block) { schedule.Encrypt(block); });
    return true;
}

void TCipher_Square::EncryptBlockXorInput(const std::uint8_t* in, const std::uint8_t* x,
                                          std::uint8_t* out) {
    Ready(schedule_, *this).EncryptXorInput(in, x, out, 16);
}

void TCipher_Square::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    if (count > 0) Ready(schedule_, *this).EncryptMany(in, out, count * 16);
}

void TCipher_Square::DecryptBlocks(const std::uint8_t* in, const std::uint8_t* x, std::uint8_t* out,
                                   std::size_t count) {
    if (count > 0) Ready(schedule_, *this).DecryptMany(in, x, out, count * 16);
}

// --- Known answers -------------------------------------------------------------

TSelfTestClasses GetSelfTestData() {
    // Seven cipher classes in the first list and three hash classes in the second.
    return {{TCipher_Rijndael::Class(), TCipher_Blowfish::Class(), TCipher_1DES::Class(),
             TCipher_3DES::Class(), TCipher_3TDES::Class(), TCipher_Twofish::Class(),
             TCipher_Square::Class()},
            {THash_MD4::Class(), THash_RipeMD128::Class(), THash_RipeMD256::Class()}};
}

}  // namespace zeb
