// The chained modes hand whole runs of blocks to the cipher classes; these
// tests hold every class's run forms to its single-block transform.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/protection/ciphers.h"
#include "engine/core/text_encodings.h"

namespace zeb {
namespace cipher_bulk_test {

// Hex text of the bytes via PlainToFormat with format 16, so mismatches print readably.
std::string Hex(std::string_view bytes) {
    return PlainToFormat(bytes, 16);
}

std::string Plain(std::size_t size) {
    std::string s(size, '\0');
    // Byte i is i * 13 + 5 modulo 256. Since 13 is odd, every byte of a 256-byte run differs.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 13 + 5);
    return s;
}

std::string Xor(std::string a, std::string_view b) {
    // Only a.size() bytes of b are read, so b must be at least as long as a.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
    return a;
}

const TCipherClass kClasses[] = {TCipher_Rijndael::Class(), TCipher_Blowfish::Class(),
                                 TCipher_1DES::Class(),     TCipher_3DES::Class(),
                                 TCipher_3TDES::Class(),    TCipher_Twofish::Class(),
                                 TCipher_Square::Class()};
// The literal is split so that the escape \xFC ends before the letter f, which would otherwise be
// read as another hex digit.
const std::string kKey =
    "Pr\xFC"
    "fstand-Schl\xFC"
    "ssel mit 32 Bytes!";

// key_size bytes of kKey; the class cuts or pads them.
TProtectionPtr<TCipher> Keyed(TCipherClass cipher_class, TCipherMode mode,
                              std::int32_t key_size = 32) {
    // Create gets empty arguments and Init gets a null vector, so the starting feedback depends
    // only on the class and the key bytes.
    TProtectionPtr<TCipher> cipher = cipher_class->Create({}, {});
    cipher->SetMode(mode);
    cipher->Init(kKey.data(), key_size, nullptr);
    return cipher;
}

std::string FeedbackOf(const TCipher& cipher) {
    // Copies BlockSize bytes from Feedback, the chaining value left by the last call.
    return std::string(reinterpret_cast<const char*>(cipher.Feedback()),
                       static_cast<std::size_t>(cipher.BlockSize()));
}

// Output and final feedback of XorChain, CBC or ECB written out one block at a
// time over EncryptBlock.
std::pair<std::string, std::string> Reference(TCipherClass cipher_class, TCipherMode mode,
                                              std::int32_t key_size, const std::string& plain) {
    TProtectionPtr<TCipher> cipher = Keyed(cipher_class, mode, key_size);
    const auto n = static_cast<std::size_t>(cipher->BlockSize());
    auto E = [&](std::string block) {
        cipher->EncryptBlock(block.data());
        return block;
    };
    std::string f = FeedbackOf(*cipher);
    std::string out = plain;
    std::size_t pos = 0;
    // For whole blocks, ECB encrypts the block alone, while XorChain and CBC encrypt it xored with
    // the feedback. The feedback then becomes c xor f for XorChain and c for CBC, and stays put
    // for ECB.
    for (; pos + n <= plain.size(); pos += n) {
        const std::string p = plain.substr(pos, n);
        const std::string c = mode == TCipherMode::ECB ? E(p) : E(Xor(p, f));
        out.replace(pos, n, c);
        f = mode == TCipherMode::XorChain ? Xor(c, f) : (mode == TCipherMode::CBC ? c : f);
    }
    // A partial tail, in all three modes including ECB, is xored with the encrypted feedback b.
    // The feedback then becomes b xor f.
    if (pos < plain.size()) {
        const std::string b = E(f);
        out.replace(pos, std::string::npos, Xor(plain.substr(pos), b));
        f = Xor(b, f);
    }
    return {out, f};
}

TEST(CipherRuns, EveryClassMatchesItsBlockTransformInTheChainedModes) {
    // A database page, a run of one block, and runs with a tail.
    const std::size_t sizes[] = {4096, 24, 4101, 100};
    const TCipherMode modes[] = {TCipherMode::XorChain, TCipherMode::CBC, TCipherMode::ECB};
    // Every key length AES has (the processor's AES has a key expansion of its own).
    const std::int32_t key_sizes[] = {32, 24, 16};
    for (TCipherClass cipher_class : kClasses) {
        for (std::int32_t key_size : key_sizes) {
            for (TCipherMode mode : modes) {
                for (std::size_t size : sizes) {
                    SCOPED_TRACE(std::string(cipher_class->ClassName) + " key " +
                                 std::to_string(key_size) + " mode " +
                                 std::to_string(static_cast<int>(mode)) + ", " +
                                 std::to_string(size) + " bytes");
                    const std::string plain = Plain(size);
                    const auto [expected, feedback] =
                        Reference(cipher_class, mode, key_size, plain);
                    const auto length = static_cast<std::int32_t>(size);

                    TProtectionPtr<TCipher> cipher = Keyed(cipher_class, mode, key_size);
                    std::string apart(size, '\0');
                    // Encrypting into a separate buffer must give the reference bytes and the
                    // reference final feedback.
                    cipher->EncryptBuffer(plain.data(), apart.data(), length);
                    EXPECT_EQ(Hex(apart), Hex(expected));
                    EXPECT_EQ(Hex(FeedbackOf(*cipher)), Hex(feedback));

                    // Decryption must start from the same feedback as encryption did.
                    cipher->ResetFeedback();
                    std::string in_place = expected;
                    cipher->DecryptBuffer(in_place.data(), in_place.data(), length);
                    EXPECT_EQ(Hex(in_place), Hex(plain));
                    // Decryption leaves the same feedback, so calls can follow each other.
                    EXPECT_EQ(Hex(FeedbackOf(*cipher)), Hex(feedback));

                    cipher->ResetFeedback();
                    std::string decrypted(size, '\0');
                    // Decrypting from a separate source buffer covers the path that is not in
                    // place.
                    cipher->DecryptBuffer(expected.data(), decrypted.data(), length);
                    EXPECT_EQ(Hex(decrypted), Hex(plain));
                }
            }
        }
    }
}

TEST(CipherRuns, OverlappingSourceAndDestGiveTheSameBytesAsSeparateBuffers) {
    const std::size_t size = 200;
    const std::string plain = Plain(size);
    for (TCipherClass cipher_class : kClasses) {
        // The first five mode values. cipher_test treats 5 to 7 as MAC modes, which write no
        // output.
        for (int m = 0; m <= 4; ++m) {
            const auto mode = static_cast<TCipherMode>(m);
            for (std::ptrdiff_t shift : {-3, 5}) {
                SCOPED_TRACE(std::string(cipher_class->ClassName) + " mode " + std::to_string(m) +
                             ", shift " + std::to_string(shift));
                std::string expected(size, '\0');
                Keyed(cipher_class, mode)
                    ->EncryptBuffer(plain.data(), expected.data(), static_cast<std::int32_t>(size));

                // Source at offset 8, dest a few bytes before or after it.
                std::string area(size + 16, '\0');
                area.replace(8, size, plain);
                // The source spans bytes 8..207 of the 216-byte area. A shift of -3 or 5 puts dest
                // at 5 or 13, overlapping the source from below or above while staying inside the
                // area.
                char* dest = area.data() + 8 + shift;
                Keyed(cipher_class, mode)
                    ->EncryptBuffer(area.data() + 8, dest, static_cast<std::int32_t>(size));
                EXPECT_EQ(Hex(std::string(dest, size)), Hex(expected));

                // Same layout in reverse: ciphertext at offset 8 must decrypt into the overlapping
                // dest.
                area.replace(8, size, expected);
                Keyed(cipher_class, mode)
                    ->DecryptBuffer(area.data() + 8, dest, static_cast<std::int32_t>(size));
                EXPECT_EQ(Hex(std::string(dest, size)), Hex(plain));
            }
        }
    }
}

}  // namespace cipher_bulk_test
}  // namespace zeb
