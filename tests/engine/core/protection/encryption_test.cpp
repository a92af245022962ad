/*
 * Tests page encryption selected by algorithm number, where EncryptBufferByAlgorithm and
 * DecryptBufferByAlgorithm transform a buffer in place with a key derived from a password.
 * ReferenceEncrypt rebuilds the same bytes with Crypto++ alone, which pins the key derivation and
 * the chaining independently of the library's own ciphers. Other tests freeze golden outputs and
 * check round trips for sizes that leave a partial block. They also require equal input and
 * password to give equal output, reject unknown algorithms and bad buffers, and match results
 * against a cipher set up afresh by CreateCipherForAlgorithm, across threads and after
 * ClearEncryptionKeyCache.
 */
#include "engine/core/protection/encryption.h"

#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/rijndael.h>
#include <crypto++/ripemd.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/text_encodings.h"

namespace zeb {
namespace encryption_test {

std::string Hex(std::string_view bytes) {
    return PlainToFormat(bytes, 16);
}

// Casts a raw number to the algorithm enum without a range check, which lets the tests pass
// numbers past the last algorithm.
TZEBEncryptionAlgorithm Algorithm(int number) {
    return static_cast<TZEBEncryptionAlgorithm>(number);
}

// Fills a deterministic page where byte i is (i*13 + seed*101) mod 251. For example, seed 1 gives
// 101, 114 and 127 as the first bytes; the seed varies the page per algorithm.
std::string Page(std::size_t size, int seed = 0) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + seed * 101) % 251);
    return s;
}

// Takes the data by value and encrypts that copy in place, so the caller's string stays untouched.
// A false return counts as a test failure, and the ciphertext is returned.
std::string Encrypted(int algorithm, std::string data, std::string_view password) {
    EXPECT_TRUE(EncryptBufferByAlgorithm(Algorithm(algorithm), data.data(),
                                         static_cast<std::int32_t>(data.size()), password));
    return data;
}

// The road of one buffer written out with Crypto++ alone: key = the unsalted
// RIPEMD digest of the password cut to the algorithm's key, vector = the block
// of 0x55 bytes, full blocks C = E(P xor F), F = C xor F, a tail covered by E(F).
std::string ReferenceEncrypt(int algorithm, const std::string& password, std::string data) {
    // Hashes the password bytes exactly as given, with no salt or length prefix, into a string of
    // the hash's digest size.
    auto digest_of = [&](CryptoPP::HashTransformation&& h) {
        std::string d(h.DigestSize(), '\0');
        h.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(d.data()),
                          reinterpret_cast<const CryptoPP::byte*>(password.data()),
                          password.size());
        return d;
    };
    // Algorithms 1, 4 and 6 use the 32-byte RIPEMD-256 digest and the others the 16-byte
    // RIPEMD-128 one. Each case below keys its cipher with as many leading digest bytes as it
    // needs.
    const bool long_digest = algorithm == 1 || algorithm == 4 || algorithm == 6;
    const std::string digest =
        long_digest ? digest_of(CryptoPP::RIPEMD256()) : digest_of(CryptoPP::RIPEMD128());
    auto key = [&] { return reinterpret_cast<const CryptoPP::byte*>(digest.data()); };

    std::function<void(CryptoPP::byte*)> encrypt_block;
    // Block size, 16 unless a case below changes it. All cipher objects are declared before the
    // switch so that the lambda stored in encrypt_block can still refer to them after it.
    std::size_t n = 16;
    CryptoPP::Rijndael::Encryption aes;
    CryptoPP::DES::Encryption des[3];
    CryptoPP::DES::Decryption des_inverse;
    CryptoPP::Blowfish::Encryption blowfish;
    CryptoPP::Twofish::Encryption twofish;
    CryptoPP::Square::Encryption square;
    const CryptoPP::byte zero_key[8] = {};
    switch (algorithm) {
        case 0:
        case 1:
            aes.SetKey(key(), digest.size());
            encrypt_block = [&](CryptoPP::byte* b) { aes.ProcessBlock(b); };
            break;
        case 2:
            n = 8;
            // Single DES takes only the first 8 of the 16 digest bytes.
            des[0].SetKey(key(), 8);
            encrypt_block = [&](CryptoPP::byte* b) { des[0].ProcessBlock(b); };
            break;
        case 3:
            // 24-byte blocks: E(K1) on each third, D(K2), E(K3 = zeros), with
            // bytes 4-7 and 8-11 exchanged between the stages.
            n = 24;
            des[0].SetKey(key(), 8);
            des_inverse.SetKey(key() + 8, 8);
            des[2].SetKey(zero_key, 8);
            encrypt_block = [&](CryptoPP::byte* b) {
                // std::swap_ranges exchanges b[4..7] with b[8..11], the same word exchange that
                // the 24-byte-block test of the cipher tests builds by hand.
                auto swap = [&] { std::swap_ranges(b + 4, b + 8, b + 8); };
                for (int i = 0; i < 3; ++i) des[0].ProcessBlock(b + 8 * i);
                swap();
                for (int i = 0; i < 3; ++i) des_inverse.ProcessBlock(b + 8 * i);
                swap();
                for (int i = 0; i < 3; ++i) des[2].ProcessBlock(b + 8 * i);
            };
            break;
        case 4:
            n = 8;
            // Blowfish is keyed with all 32 bytes of the RIPEMD-256 digest.
            blowfish.SetKey(key(), 32);
            encrypt_block = [&](CryptoPP::byte* b) { blowfish.ProcessBlock(b); };
            break;
        case 5:
        case 6:
            // Twofish takes 16 digest bytes for algorithm 5 and 32 for algorithm 6, following the
            // digest chosen above.
            twofish.SetKey(key(), digest.size());
            encrypt_block = [&](CryptoPP::byte* b) { twofish.ProcessBlock(b); };
            break;
        case 7:
            square.SetKey(key(), 16);
            encrypt_block = [&](CryptoPP::byte* b) { square.ProcessBlock(b); };
            break;
    }
    // F starts as a block of 0x55 bytes and after each full block becomes F xor C, so every
    // ciphertext block depends on all the blocks before it in the buffer.
    std::string f(n, '\x55');
    std::size_t pos = 0;
    auto* d = reinterpret_cast<CryptoPP::byte*>(data.data());
    auto* fb = reinterpret_cast<CryptoPP::byte*>(f.data());
    for (; pos + n <= data.size(); pos += n) {
        for (std::size_t i = 0; i < n; ++i) d[pos + i] ^= fb[i];
        encrypt_block(d + pos);
        for (std::size_t i = 0; i < n; ++i) fb[i] ^= d[pos + i];
    }
    // A tail shorter than n is not padded: E(F) is computed on a copy and only its first bytes are
    // XORed in, so the output keeps the input size. For example, 43 bytes with n = 16 give two
    // full blocks and an 11-byte tail, and with n = 24 one block and a 19-byte tail.
    if (pos < data.size()) {
        std::string b = f;
        encrypt_block(reinterpret_cast<CryptoPP::byte*>(b.data()));
        for (std::size_t i = pos; i < data.size(); ++i)
            d[i] ^= static_cast<CryptoPP::byte>(b[i - pos]);
    }
    return data;
}

// The literal is split after the 0xFC byte because a hex escape would otherwise swallow the
// following hex-digit letter f.
const std::string kPassword =
    "Pr\xFC"
    "fstand";  // Windows-1252
const std::string kPlain = "The quick brown fox jumps over the lazy dog";

// Sizes 5 and 43 leave tails for every block size, and 256 and 4056 give longer runs. 4056 is a
// multiple of 8 and 24 but not of 16, so the 16-byte algorithms also end in an 8-byte tail.
TEST(EncryptionByAlgorithm, MatchesTheRoadWrittenOutWithCryptoPP) {
    for (int a = 0; a < kEncryptionAlgorithmCount; ++a) {
        for (std::size_t size : {5u, 43u, 256u, 4056u}) {
            SCOPED_TRACE(std::string(EncryptionAlgorithmNames[static_cast<std::size_t>(a)]) + ", " +
                         std::to_string(size));
            const std::string plain = Page(size, a);
            EXPECT_EQ(Hex(Encrypted(a, plain, kPassword)),
                      Hex(ReferenceEncrypt(a, kPassword, plain)));
        }
    }
}

// Frozen results: the stored pages of every encrypted database depend on them.
TEST(EncryptionByAlgorithm, GoldenVectors) {
    // Password "Pr\xFCfstand", plain kPlain (43 bytes: full blocks and a tail for
    // every block size).
    const char* const golden[kEncryptionAlgorithmCount] = {
        "A6027B094C26CE5CEDCB548171945A10646973A14AF4FC717B77F282AE5B9DFFC3E53711AFAE83F598C64D",
        "8F40E9C4A116DFC1AB1FA36D45A052E52C4099E2D413451E0667EB2F13FF3D7D48D11CF62579F71808E83E",
        "4907CC845A32141304AB526D3DB5BBCA16839294F50BDB1AD878EA0AD3F5E0103F1261F40F1A713DCD3471",
        "6B18DF2E6B90E00172A3CFE2D0755E7DE1709B2820FA29626EEBB7C7B5B3425F0EF03949FEFA779E231BE5",
        "7FB252C33CD99A5519B43C381CF93B05E2E4578D4CFF70766E2B40A03F0582C82B588601D5568032F57CB1",
        "BF10CD535CF63085D9C4E3076F3D6C3FFE52AEA957A06ADF856D6AEE1B66EF543B879105CA0EF6B255B60D",
        "9E33D5C6031616DE3911D07CC518A089C618F78787987CA414AE24D895BD71CFA3C098748F2C05BAD52E0A",
        "5C494041F383871C1B4160A67462366EEA0CBD4B866C1B52187CAA823D98D5A68A941F1D193A86ABBF7FD8",
    };
    // Beside matching the frozen bytes, decrypting the result must restore kPlain exactly.
    for (int a = 0; a < kEncryptionAlgorithmCount; ++a) {
        SCOPED_TRACE(EncryptionAlgorithmNames[static_cast<std::size_t>(a)]);
        const std::string encrypted = Encrypted(a, kPlain, kPassword);
        EXPECT_EQ(Hex(encrypted), golden[a]);
        std::string data = encrypted;
        ASSERT_TRUE(DecryptBufferByAlgorithm(Algorithm(a), data.data(),
                                             static_cast<std::int32_t>(data.size()), kPassword));
        EXPECT_EQ(data, kPlain);
    }
}

// Sizes 5 and 1 are shorter than any block. The GUARD suffix catches any write past the given
// size, and the encrypted part must differ from the plain one even for a single byte.
TEST(EncryptionByAlgorithm, RoundTripsAnySizeWithoutGrowing) {
    struct Case {
        int algorithm;
        std::size_t size;
    };
    std::vector<Case> cases;
    for (int a = 0; a < kEncryptionAlgorithmCount; ++a) {
        for (std::size_t size : {4096u, 4056u, 5u, 1u}) cases.push_back({a, size});
    }
    cases.push_back({3, 256});  // ten 24-byte blocks and a 16-byte tail
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.algorithm) + ", " + std::to_string(c.size));
        const std::string plain = Page(c.size, c.algorithm);
        std::string data = plain + "GUARD";
        const auto size = static_cast<std::int32_t>(c.size);
        ASSERT_TRUE(EncryptBufferByAlgorithm(Algorithm(c.algorithm), data.data(), size, kPassword));
        EXPECT_NE(data.substr(0, c.size), plain);
        EXPECT_EQ(data.substr(c.size), "GUARD");
        ASSERT_TRUE(DecryptBufferByAlgorithm(Algorithm(c.algorithm), data.data(), size, kPassword));
        EXPECT_EQ(data, plain + "GUARD");
    }
}

// The same algorithm, password and bytes must repeat the same result, while changing one character
// or only its letter case must change it.
TEST(EncryptionByAlgorithm, EqualInputsGiveEqualOutputsAndOnePasswordCharacterChangesThem) {
    const std::string plain = Page(4096);
    for (int a = 0; a < kEncryptionAlgorithmCount; ++a) {
        SCOPED_TRACE(EncryptionAlgorithmNames[static_cast<std::size_t>(a)]);
        const std::string first = Encrypted(a, plain, "Passwort1");
        EXPECT_EQ(Encrypted(a, plain, "Passwort1"), first);
        EXPECT_NE(Encrypted(a, plain, "Passwort2"), first);
        EXPECT_NE(Encrypted(a, plain, "passwort1"), first);
        // Pages are independent: the same bytes in another buffer give the same result.
        const std::string two_pages =
            Encrypted(a, plain, "Passwort1") + Encrypted(a, plain, "Passwort1");
        EXPECT_EQ(two_pages, first + first);
    }
}

// Numbers 8, 9 and 255 lie past the last algorithm, and both directions must return false without
// touching the buffer. A negative size, or a null buffer with a nonzero size, also fails. A null
// buffer of size 0 is accepted, and CreateCipherForAlgorithm throws for an unknown algorithm
// instead of returning false.
TEST(EncryptionByAlgorithm, UnknownAlgorithmOrBadBufferFailsAndLeavesTheBufferInClear) {
    for (int number : {8, 9, 255}) {
        SCOPED_TRACE(number);
        std::string data = kPlain;
        EXPECT_FALSE(EncryptBufferByAlgorithm(Algorithm(number), data.data(), 43, kPassword));
        EXPECT_FALSE(DecryptBufferByAlgorithm(Algorithm(number), data.data(), 43, kPassword));
        EXPECT_EQ(data, kPlain);
    }
    std::string data = kPlain;
    EXPECT_FALSE(EncryptBufferByAlgorithm(Algorithm(0), data.data(), -1, kPassword));
    EXPECT_FALSE(EncryptBufferByAlgorithm(Algorithm(0), nullptr, 16, kPassword));
    EXPECT_TRUE(EncryptBufferByAlgorithm(Algorithm(0), nullptr, 0, kPassword));
    EXPECT_EQ(data, kPlain);
    EXPECT_THROW(CreateCipherForAlgorithm(Algorithm(8), kPassword), ECipherException);
}

TEST(EncryptionByAlgorithm, KeptKeysGiveTheSameBytesAsAFreshKeySetup) {
    // Interleaved passwords and algorithms, more pairs than are kept, and a
    // cleared cache: every result must be the one of a cipher set up afresh.
    const std::string plain = Page(4056, 3);
    // Rounds 0 and 1 run on whatever keys the library keeps; clearing after round 1 makes round 2
    // start without them. Every result is compared with a new cipher from CreateCipherForAlgorithm
    // encrypting the same 4056 bytes directly.
    for (int round = 0; round < 3; ++round) {
        for (int a = 0; a < kEncryptionAlgorithmCount; ++a) {
            for (const char* password : {"eins", "zwei", "drei"}) {
                SCOPED_TRACE(std::to_string(a) + " " + password);
                std::string expected = plain;
                CreateCipherForAlgorithm(Algorithm(a), password)
                    ->EncryptBuffer(expected.data(), expected.data(), 4056);
                EXPECT_EQ(Encrypted(a, plain, password), expected);
            }
        }
        if (round == 1) ClearEncryptionKeyCache();
    }
}

TEST(EncryptionByAlgorithm, ThreadsEncryptSideBySide) {
    const std::string plain = Page(4056, 9);
    // The expected results are computed once on the main thread, one per password, for algorithm
    // 4.
    const std::string expected[2] = {Encrypted(4, plain, "erste"), Encrypted(4, plain, "zweite")};
    // One failure counter per thread, so no two threads ever write the same element.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // (t + i) % 2 alternates the passwords, with neighbouring threads out of step:
                // thread 0 starts with "erste" and thread 1 with "zweite".
                const int which = (t + i) % 2;
                std::string data = plain;
                if (!EncryptBufferByAlgorithm(Algorithm(4), data.data(), 4056,
                                              which == 0 ? "erste" : "zweite") ||
                    data != expected[which]) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// A copy keeps both password and algorithm, a default-constructed password is empty, and entry 3
// of the names is the triple-DES one.
TEST(TZEBPassword, KeepsPasswordAndAlgorithm) {
    TZEBPassword p("Geheim", TZEBEncryptionAlgorithm::Twofish_256);
    TZEBPassword copy = p;
    EXPECT_EQ(copy.Password, "Geheim");
    EXPECT_EQ(copy.Algorithm, TZEBEncryptionAlgorithm::Twofish_256);
    EXPECT_EQ(TZEBPassword().Password, "");
    EXPECT_EQ(EncryptionAlgorithmNames[3], "DES_Triple");
}

}  // namespace encryption_test
}  // namespace zeb
