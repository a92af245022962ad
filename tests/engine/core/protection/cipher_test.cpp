/*
 * Checks TCipher's modes and setup, mostly on Rijndael. Each mode is compared byte for byte with
 * ReferenceEncrypt, a plain restatement over EncryptBlock. Further tests pin how feedback carries
 * between calls, how MAC modes fold tail bytes, key derivation from text, vector setup, action
 * filtering and the cipher registry. Every cipher made by Rijndael starts from kKey and kVector.
 */
#include "engine/core/protection/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/protection/cipher_registry.h"
#include "engine/core/protection/ciphers.h"
#include "engine/core/protection/hashes.h"
#include "engine/core/text_encodings.h"

namespace zeb {
namespace cipher_test {

std::string Hex(std::string_view bytes) {
    return PlainToFormat(bytes, 16);
}

const std::string kKey = "0123456789ABCDEF";
// Sixteen bytes, one Rijndael block, used as the initial vector.
const std::string kVector = "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF";

TProtectionPtr<TCipher> Rijndael(TCipherMode mode) {
    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Rijndael>();
    cipher->SetMode(mode);
    // Init with the 16-byte key and kVector, so the feedback starts at kVector.
    cipher->Init(kKey.data(), static_cast<std::int32_t>(kKey.size()), kVector.data());
    return cipher;
}

std::string Xor(std::string a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
    return a;
}

// The rows of the mode table written out plainly over a bare block transform:
// the output and the final feedback of one encryption from kVector.
struct ModeResult {
    std::string output;
    std::string feedback;
};

// Uses an ECB cipher only for its block transform E and keeps the feedback f by hand. For MAC
// modes, out is returned equal to plain.
ModeResult ReferenceEncrypt(TCipherMode mode, const std::string& plain) {
    TProtectionPtr<TCipher> block_cipher = Rijndael(TCipherMode::ECB);
    auto E = [&](std::string block) {
        block_cipher->EncryptBlock(block.data());
        return block;
    };
    const std::size_t n = 16;
    std::string f = kVector;
    std::string out = plain;
    std::size_t pos = 0;
    // Drops the oldest byte of f and appends c, the 8-bit shift used by CFB8, OFB8 and CFB8MAC.
    auto shift_in = [&](char c) { f = f.substr(1) + c; };
    // For a partial tail in XorChain, CBC and ECB: xor the tail with E(f), then fold it into the
    // feedback as E(f) xor f.
    auto chained_tail = [&] {
        if (pos == plain.size()) return;
        const std::string b = E(f);
        out.replace(pos, std::string::npos, Xor(plain.substr(pos), b));
        f = Xor(b, f);
    };
    // MAC modes pad the tail with zeros to a full block and fold it as E(padded xor f) xor f, the
    // same form for XorChainMAC and CBCMAC.
    auto mac_tail = [&] {
        if (pos == plain.size()) return;
        std::string padded = plain.substr(pos);
        padded.resize(n, '\0');
        f = Xor(E(Xor(padded, f)), f);
    };
    switch (mode) {
        case TCipherMode::XorChain:
            for (; pos + n <= plain.size(); pos += n) {
                const std::string c = E(Xor(plain.substr(pos, n), f));
                out.replace(pos, n, c);
                f = Xor(c, f);
            }
            chained_tail();
            break;
        case TCipherMode::CBC:
            for (; pos + n <= plain.size(); pos += n) {
                f = E(Xor(plain.substr(pos, n), f));
                out.replace(pos, n, f);
            }
            chained_tail();
            break;
        case TCipherMode::CFB8:
            for (; pos < plain.size(); ++pos) {
                // CFB8 shifts the ciphertext byte into f. OFB8 below shifts the keystream byte
                // instead.
                out[pos] = static_cast<char>(plain[pos] ^ E(f)[0]);
                shift_in(out[pos]);
            }
            break;
        case TCipherMode::OFB8:
            for (; pos < plain.size(); ++pos) {
                const char b0 = E(f)[0];
                out[pos] = static_cast<char>(plain[pos] ^ b0);
                shift_in(b0);
            }
            break;
        case TCipherMode::ECB:
            for (; pos + n <= plain.size(); pos += n) out.replace(pos, n, E(plain.substr(pos, n)));
            chained_tail();
            break;
        case TCipherMode::XorChainMAC:
            // XorChainMAC keeps E(p xor f) xor f as feedback, while CBCMAC keeps just E(p xor f).
            for (; pos + n <= plain.size(); pos += n) f = Xor(E(Xor(plain.substr(pos, n), f)), f);
            mac_tail();
            break;
        case TCipherMode::CBCMAC:
            for (; pos + n <= plain.size(); pos += n) f = E(Xor(plain.substr(pos, n), f));
            mac_tail();
            break;
        case TCipherMode::CFB8MAC:
            // CFB8MAC runs CFB8 on the feedback only and produces no output.
            for (; pos < plain.size(); ++pos) shift_in(static_cast<char>(plain[pos] ^ E(f)[0]));
            break;
    }
    return {out, f};
}

std::string Plain(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

std::string FeedbackOf(const TCipher& cipher) {
    return std::string(reinterpret_cast<const char*>(cipher.Feedback()),
                       static_cast<std::size_t>(cipher.BlockSize()));
}

TEST(CipherModes, EncryptAsTheirRowsSayAndWriteNothingBeyondTheBuffer) {
    // Zero, whole blocks, and sizes with 1- to 8-byte tails: 5, 17 (16 + 1) and 40 (32 + 8).
    const std::size_t sizes[] = {0, 5, 16, 17, 40, 48};
    for (int m = 0; m <= 7; ++m) {
        const auto mode = static_cast<TCipherMode>(m);
        // Modes 0 to 4 write output. Modes 5 to 7 only update the feedback and must leave dest at
        // its 0x11 filler.
        const bool writes = m <= 4;
        for (std::size_t size : sizes) {
            SCOPED_TRACE("mode " + std::to_string(m) + ", " + std::to_string(size) + " bytes");
            const std::string plain = Plain(size);
            const ModeResult expected = ReferenceEncrypt(mode, plain);
            TProtectionPtr<TCipher> cipher = Rijndael(mode);
            // Five guard bytes after dest show that no mode writes past size bytes.
            std::string dest = std::string(size, '\x11') + "GUARD";
            cipher->EncryptBuffer(plain.data(), dest.data(), static_cast<std::int32_t>(size));
            EXPECT_EQ(dest.substr(size), "GUARD");
            EXPECT_EQ(Hex(dest.substr(0, size)),
                      Hex(writes ? expected.output : std::string(size, '\x11')));
            EXPECT_EQ(Hex(FeedbackOf(*cipher)), Hex(expected.feedback));
        }
    }
}

TEST(CipherModes, DecryptionRestoresThePlainBytesInPlace) {
    // 4056 is 253 blocks plus an 8-byte tail.
    const std::size_t sizes[] = {1, 15, 16, 17, 33, 4056};
    for (int m = 0; m <= 4; ++m) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE("mode " + std::to_string(m) + ", " + std::to_string(size) + " bytes");
            const std::string plain = Plain(size);
            std::string data = plain;
            TProtectionPtr<TCipher> cipher = Rijndael(static_cast<TCipherMode>(m));
            cipher->EncryptBuffer(data.data(), data.data(), static_cast<std::int32_t>(size));
            EXPECT_NE(data, plain);
            // Decryption starts from kVector again, as encryption did.
            cipher->ResetFeedback();
            cipher->DecryptBuffer(data.data(), data.data(), static_cast<std::int32_t>(size));
            EXPECT_EQ(Hex(data), Hex(plain));
        }
    }
}

TEST(CipherModes, FeedbackCarriesOverFromOneCallToTheNext) {
    const std::string plain = Plain(64);
    for (int m = 0; m <= 7; ++m) {
        SCOPED_TRACE("mode " + std::to_string(m));
        TProtectionPtr<TCipher> whole = Rijndael(static_cast<TCipherMode>(m));
        TProtectionPtr<TCipher> pieces = Rijndael(static_cast<TCipherMode>(m));
        std::string a = plain;
        std::string b = plain;
        whole->EncryptBuffer(a.data(), a.data(), 64);
        // 32 bytes is two whole blocks, so the first call ends without a tail and the second
        // continues from its feedback.
        pieces->EncryptBuffer(b.data(), b.data(), 32);
        pieces->EncryptBuffer(b.data() + 32, b.data() + 32, 32);
        EXPECT_EQ(Hex(a), Hex(b));
        EXPECT_EQ(Hex(FeedbackOf(*whole)), Hex(FeedbackOf(*pieces)));
    }
}

TEST(CipherModes, MessageAuthenticationCoversTheTailBytes) {
    for (TCipherMode mode : {TCipherMode::XorChainMAC, TCipherMode::CBCMAC, TCipherMode::CFB8MAC}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::string data = Plain(21);
        TProtectionPtr<TCipher> a = Rijndael(mode);
        // 21 bytes are one block plus a 5-byte tail. Flipping the last tail byte must change the
        // final feedback.
        a->EncryptBuffer(data.data(), data.data(), 21);
        data[20] = static_cast<char>(data[20] ^ 1);
        TProtectionPtr<TCipher> b = Rijndael(mode);
        b->EncryptBuffer(data.data(), data.data(), 21);
        EXPECT_NE(Hex(FeedbackOf(*a)), Hex(FeedbackOf(*b)));
    }
}

TEST(CipherModes, TailOfZerosInTheXorChainMacGivesTheEncryptedFeedback) {
    // F = E(F) xor F for a zero tail, as for a tail that is left out of the value.
    TProtectionPtr<TCipher> cipher = Rijndael(TCipherMode::XorChainMAC);
    const std::string zeros(5, '\0');
    // MAC modes write nothing, so a null dest is passed.
    cipher->EncryptBuffer(zeros.data(), nullptr, 5);
    std::string expected = kVector;
    Rijndael(TCipherMode::ECB)->EncryptBlock(expected.data());
    // The expected value is built by hand: encrypt kVector with an ECB cipher of the same key,
    // then xor it with kVector.
    EXPECT_EQ(Hex(FeedbackOf(*cipher)), Hex(Xor(expected, kVector)));
}

TEST(Cipher, RaisesNotInitializedWithoutKey) {
    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Blowfish>();
    std::string data = "abc";
    try {
        cipher->EncryptBuffer(data.data(), data.data(), 3);
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), kCipherNotInitialized);
        EXPECT_EQ(e.Message(),
                  "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(cipher->DecryptBuffer(data.data(), data.data(), 3), ECipherException);
    EXPECT_THROW(cipher->ProcessWholeBuffer(data.data(), 3, TPAction::Encode), ECipherException);
    // None of the three calls touched the data before raising.
    EXPECT_EQ(data, "abc");
}

TEST(Cipher, RefusesAnUnknownMode) {
    TProtectionPtr<TCipher> cipher = Rijndael(TCipherMode::CBC);
    try {
        cipher->SetMode(static_cast<TCipherMode>(8));
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), kCipherInvalidMode);
        EXPECT_EQ(e.Message(), "Invalid cipher mode 8");
    }
    // The refused mode leaves the previous mode in place.
    EXPECT_EQ(cipher->Mode(), TCipherMode::CBC);
}

TEST(Cipher, KeyFromTextIsTheDigestCutToTheLongestKey) {
    const std::string text(40, 'x');
    struct Case {
        const char* name;
        TCipherClass cipher;
        THashClass hash;  // nullptr: the default RIPEMD-256
        std::int32_t key_size;
    };
    // Each expected key length is the digest size cut to the class's longest key. RIPEMD-128 gives
    // 16 bytes, which DES cuts to 8; RIPEMD-256 gives 32, which Square cuts to 16.
    const Case cases[] = {
        {"Rijndael, RIPEMD-128: 16 bytes", TCipher_Rijndael::Class(), THash_RipeMD128::Class(), 16},
        {"Rijndael, default hash: 32 bytes", TCipher_Rijndael::Class(), nullptr, 32},
        {"DES, RIPEMD-128: 8 bytes", TCipher_1DES::Class(), THash_RipeMD128::Class(), 8},
        {"Square, RIPEMD-256: 16 bytes", TCipher_Square::Class(), nullptr, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProtectionPtr<TCipher> from_text = c.cipher->Create({}, {});
        from_text->SetHashAlgorithm(c.hash);
        from_text->InitKey(text, nullptr);
        // InitKey from text leaves StateFlags at 3, and Init from bytes below leaves 2. The tests
        // pin both values.
        EXPECT_EQ(from_text->StateFlags(), 3u);

        TProtectionPtr<THash> hash = (c.hash ? c.hash : THash_RipeMD256::Class())->Create({});
        const std::string digest = hash->DigestOf(text);
        TProtectionPtr<TCipher> from_bytes = c.cipher->Create({}, {});
        from_bytes->Init(digest.data(), c.key_size, nullptr);
        EXPECT_EQ(from_bytes->StateFlags(), 2u);

        std::string a(64, 'p');
        std::string b = a;
        from_text->EncryptBuffer(a.data(), a.data(), 64);
        from_bytes->EncryptBuffer(b.data(), b.data(), 64);
        // Equal output shows that InitKey used exactly the cut digest as its key.
        EXPECT_EQ(Hex(a), Hex(b));
        // No plain key stays behind in the cipher's hash object.
        EXPECT_NE(Hex(std::string(reinterpret_cast<const char*>(from_text->Hash().DigestBytes()),
                                  digest.size())),
                  Hex(digest));
    }
}

TEST(Cipher, CreateWithKeyTextUsesRipeMD256) {
    TProtectionPtr<TCipher_Twofish> created = TCipher::Create<TCipher_Twofish>("Passwort");
    TProtectionPtr<TCipher> explicit_key = TCipher::Create<TCipher_Twofish>();
    // Create with key text must match Init with the 32-byte RIPEMD-256 digest of that text.
    const std::string digest = THash_RipeMD256::Class()->Create({})->DigestOf("Passwort");
    explicit_key->Init(digest.data(), 32, nullptr);
    std::string a(32, 'q');
    std::string b = a;
    created->EncryptBuffer(a.data(), a.data(), 32);
    explicit_key->EncryptBuffer(b.data(), b.data(), 32);
    EXPECT_EQ(Hex(a), Hex(b));
}

TEST(Cipher, KeySetupWithItsOwnVectorKeepsTheWipePattern) {
    TProtectionPtr<TCipher> own = TCipher::Create<TCipher_Square>();
    // Passing the cipher's own Vector keeps the vector at the 0x55 pattern, and the feedback
    // starts from the same 16 bytes.
    own->InitKey("Geheim", own->Vector());
    const std::string pattern(16, '\x55');
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(own->Vector()), 16)), Hex(pattern));
    EXPECT_EQ(Hex(FeedbackOf(*own)), Hex(pattern));

    // Without a vector the pattern is encrypted with the new key.
    TProtectionPtr<TCipher> none = TCipher::Create<TCipher_Square>();
    none->InitKey("Geheim", nullptr);
    std::string encrypted = pattern;
    // own and none share the key, so own's block transform shows the vector that none derived.
    own->EncryptBlock(encrypted.data());
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(none->Vector()), 16)), Hex(encrypted));
}

TEST(Cipher, ActionsRestartTheFeedbackAndChainDecodesInReverse) {
    TProtectionPtr<THash> inner = MakeProtection<THash_RipeMD128>();
    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Rijndael>("Schluessel", inner);
    const std::string plain = Plain(100);
    std::string a = plain;
    std::string b = plain;
    // Each ProcessWholeBuffer call restarts the feedback, so encoding the same data twice gives
    // the same bytes.
    cipher->ProcessWholeBuffer(a.data(), 100, TPAction::Encode);
    cipher->ProcessWholeBuffer(b.data(), 100, TPAction::Encode);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, plain);
    cipher->ProcessWholeBuffer(a.data(), 100, TPAction::Decode);
    EXPECT_EQ(Hex(a), Hex(plain));
}

TEST(Cipher, ActionOutsideTheActionSetOnlyPassesThrough) {
    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Rijndael>("Schluessel");
    // With only Decode in the action set, an Encode request leaves the data unchanged.
    cipher->SetActions(ActionBit(TPAction::Decode));
    std::string data = Plain(20);
    cipher->ProcessWholeBuffer(data.data(), 20, TPAction::Encode);
    EXPECT_EQ(data, Plain(20));
}

TEST(CipherRegistry, StartsWithRijndaelAndReplacesEntriesOfTheSameClass) {
    std::vector<TRegisteredCipher> list = RegisteredCipherList();
    ASSERT_FALSE(list.empty());
    // Entries read name=description. Rijndael is first, with an empty description.
    EXPECT_EQ(list.front().Entry, "Rijndael=");
    EXPECT_EQ(list.front().Class, TCipher_Rijndael::Class());

    RegisterCipherClass(TCipher_3TDES::Class());
    list = RegisteredCipherList();
    EXPECT_EQ(list.back().Entry, "3TDES=");
    // Registering a class again replaces its entry, so each class keeps one entry, now with the
    // new name and description.
    RegisterCipherClass(TCipher_3TDES::Class(), "TDES24", "Triple DES, 24-byte blocks");
    const auto same_class = [](const TRegisteredCipher& r) {
        return r.Class == TCipher_3TDES::Class();
    };
    list = RegisteredCipherList();
    EXPECT_EQ(std::count_if(list.begin(), list.end(), same_class), 1);
    EXPECT_EQ(std::find_if(list.begin(), list.end(), same_class)->Entry,
              "TDES24=Triple DES, 24-byte blocks");
    // Unregistering removes the class's entry.
    UnregisterCipherClass(TCipher_3TDES::Class());
    list = RegisteredCipherList();
    EXPECT_EQ(std::count_if(list.begin(), list.end(), same_class), 0);
}

}  // namespace cipher_test
}  // namespace zeb
