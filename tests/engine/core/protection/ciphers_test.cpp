/*
 * Checks the block ciphers of the protection library against fixed answers. It runs published
 * vectors through ECB encryption and back, the self-test data of each class, and the sizes each
 * class reports. It also covers how keys shorter or longer than the maximum are treated, the
 * 24-byte triple-DES block built from single DES stages, and the exception raised by a cipher used
 * before it has a key. Every keyed cipher here comes from CipherWithKey, which sets ECB mode
 * before Init, so each block is transformed on its own and the expected values need no chaining
 * state.
 */
#include "engine/core/protection/ciphers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/text_encodings.h"

namespace zeb {
namespace ciphers_test {

// Turns a hex string into raw bytes through the radix-16 text conversion, since every key,
// plaintext and ciphertext below is written as hex.
std::string Bytes(std::string_view hex) {
    return FormatToPlain(hex, 16);
}
// Inverse of Bytes, so results are compared as hex strings and a mismatch prints readably.
std::string Hex(std::string_view bytes) {
    return PlainToFormat(bytes, 16);
}

// One fixed answer: the label shown in the trace on failure, the cipher class, and the key,
// plaintext and ciphertext as hex. For Rijndael the key length alone selects 16, 24 or 32 key
// bytes in the three rows.
struct KnownAnswer {
    const char* source;
    TCipherClass cipher_class;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published test vectors, each block encrypted on its own (ECB).
const KnownAnswer kKnownAnswers[] = {
    {"FIPS-197 C.1", TCipher_Rijndael::Class(), "000102030405060708090A0B0C0D0E0F",
     "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {"FIPS-197 C.2", TCipher_Rijndael::Class(), "000102030405060708090A0B0C0D0E0F1011121314151617",
     "00112233445566778899AABBCCDDEEFF", "DDA97CA4864CDFE06EAF70A0EC0D7191"},
    {"FIPS-197 C.3", TCipher_Rijndael::Class(),
     "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
    {"Blowfish zero", TCipher_Blowfish::Class(), "0000000000000000", "0000000000000000",
     "4EF997456198DD78"},
    {"Blowfish ones", TCipher_Blowfish::Class(), "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF",
     "51866FD5B85ECB8A"},
    {"Blowfish 3000", TCipher_Blowfish::Class(), "3000000000000000", "1000000000000001",
     "7D856F9A613063F2"},
    {"Blowfish FEDC", TCipher_Blowfish::Class(), "FEDCBA9876543210", "0123456789ABCDEF",
     "0ACEAB0FC6A0A28D"},
    {"Blowfish 24-byte key", TCipher_Blowfish::Class(),
     "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    {"DES classic", TCipher_1DES::Class(), "133457799BBCDFF1", "0123456789ABCDEF",
     "85E813540F0AB405"},
    {"DES 'Now is t'", TCipher_1DES::Class(), "0123456789ABCDEF", "4E6F772069732074",
     "3FA40E8A984D4815"},
    {"DES parity bits ignored", TCipher_1DES::Class(), "12355678 9ABDDEF0", "0123456789ABCDEF",
     "85E813540F0AB405"},
    {"SP 800-67 block 1", TCipher_3DES::Class(), "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
     "5468652071756663", "A826FD8CE53B855F"},
    {"SP 800-67 block 2", TCipher_3DES::Class(), "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
     "6B2062726F776E20", "CCE21C8112256FE6"},
    {"SP 800-67 block 3", TCipher_3DES::Class(), "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
     "666F78206A756D70", "68D5C05DD9B6B900"},
    {"Twofish 128 zero", TCipher_Twofish::Class(), "00000000000000000000000000000000",
     "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
    {"Twofish 192", TCipher_Twofish::Class(), "0123456789ABCDEFFEDCBA98765432100011223344556677",
     "00000000000000000000000000000000", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
    {"Twofish 256", TCipher_Twofish::Class(),
     "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
     "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
    {"Square", TCipher_Square::Class(), "000102030405060708090A0B0C0D0E0F",
     "000102030405060708090A0B0C0D0E0F", "7C3491D94994E70F0EC2E7A5CCB5A14F"},
};

// Builds a cipher of the class with empty creation arguments, switches it to ECB and keys it with
// the raw bytes, passing null as the third Init argument. The key length is narrowed to a 32-bit
// int.
TProtectionPtr<TCipher> CipherWithKey(TCipherClass cipher_class, const std::string& key) {
    TProtectionPtr<TCipher> cipher = cipher_class->Create({}, {});
    cipher->SetMode(TCipherMode::ECB);
    cipher->Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr);
    return cipher;
}

// Encrypts each plaintext in place (source and target pointer are the same) and compares it with
// the vector. It then decrypts the same buffer and expects the plaintext back, so a failing row
// reports both directions under its label.
TEST(Ciphers, ReproducePublishedVectors) {
    for (const KnownAnswer& k : kKnownAnswers) {
        SCOPED_TRACE(k.source);
        TProtectionPtr<TCipher> cipher = CipherWithKey(k.cipher_class, Bytes(k.key));
        std::string data = Bytes(k.plain);
        cipher->EncryptBuffer(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
        EXPECT_EQ(Hex(data), k.cipher);
        cipher->DecryptBuffer(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
        EXPECT_EQ(Hex(data), k.plain);
    }
}

// Runs the library's own self-test table, which must list 7 cipher and 3 hash classes, so adding
// or removing a class means changing these counts.
TEST(Ciphers, EveryClassOfTheLibraryPassesItsSelfTestData) {
    const TSelfTestClasses classes = GetSelfTestData();
    EXPECT_EQ(classes.Ciphers.size(), 7u);
    EXPECT_EQ(classes.Hashes.size(), 3u);
    for (TCipherClass c : classes.Ciphers) {
        SCOPED_TRACE(std::string(c->ClassName));
        const TCipherTestData& data = c->SelfTestData;
        TProtectionPtr<TCipher> cipher = CipherWithKey(c, Bytes(data.KeyHex));
        std::string block = Bytes(data.PlainHex);
        // ASSERT rather than EXPECT: EncryptBlock works on BlockSize bytes at the pointer, so a
        // shorter plain string must stop the loop before the call.
        ASSERT_EQ(static_cast<std::int32_t>(block.size()), c->Sizes.BlockSize);
        cipher->EncryptBlock(block.data());
        EXPECT_EQ(Hex(block), data.CipherHex);
    }
    // Each hash is created with empty arguments, and its digest of the stored message is compared
    // as hex with the stored digest.
    for (THashClass h : classes.Hashes) {
        SCOPED_TRACE(std::string(h->ClassName));
        EXPECT_EQ(Hex(h->Create({})->DigestOf(h->SelfTestData.Message)), h->SelfTestData.DigestHex);
    }
}

// Each row gives the block size, longest key and key schedule size that a fresh, unkeyed instance
// must report, and the instance must give the same name as its class.
TEST(Ciphers, ReportTheirSizes) {
    struct Sizes {
        TCipherClass c;
        TCipherSizes expected;
    };
    const Sizes table[] = {
        {TCipher_Rijndael::Class(), {16, 32, 480}}, {TCipher_Blowfish::Class(), {8, 56, 4168}},
        {TCipher_1DES::Class(), {8, 8, 256}},       {TCipher_3DES::Class(), {8, 24, 768}},
        {TCipher_3TDES::Class(), {24, 24, 768}},    {TCipher_Twofish::Class(), {16, 32, 4256}},
        {TCipher_Square::Class(), {16, 16, 288}},
    };
    for (const Sizes& s : table) {
        SCOPED_TRACE(std::string(s.c->ClassName));
        TProtectionPtr<TCipher> cipher = s.c->Create({}, {});
        EXPECT_EQ(cipher->BlockSize(), s.expected.BlockSize);
        EXPECT_EQ(cipher->MaxKeySize(), s.expected.MaxKeySize);
        EXPECT_EQ(cipher->KeyScheduleSize(), s.expected.KeyScheduleSize);
        EXPECT_EQ(cipher->ClassName(), s.c->ClassName);
    }
}

// Short keys are padded with zeros (DES, triple DES, Rijndael, Twofish, Square)
// or repeated (Blowfish, whose schedule cycles through the key); longer keys are
// cut at the longest key.
TEST(Ciphers, PadShortKeysAndCutLongOnes) {
    // A key and a second key that must behave the same. For example, 20 Rijndael bytes must act
    // like the same 20 bytes plus 4 zeros, which is the 24-byte key size.
    struct KeyPair {
        const char* name;
        TCipherClass c;
        std::string short_key;
        std::string equivalent_key;
    };
    const std::string k24 = Bytes("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    const KeyPair pairs[] = {
        {"DES 3 bytes", TCipher_1DES::Class(), "abc", std::string("abc\0\0\0\0\0", 8)},
        {"3DES 16 bytes: K3 zero", TCipher_3DES::Class(), k24.substr(0, 16),
         k24.substr(0, 16) + std::string(8, '\0')},
        {"3DES 30 bytes cut", TCipher_3DES::Class(), k24 + "xxxxxx", k24},
        {"Rijndael 5 bytes", TCipher_Rijndael::Class(), "abcde",
         std::string("abcde") + std::string(11, '\0')},
        {"Rijndael 20 bytes", TCipher_Rijndael::Class(), std::string(20, 'k'),
         std::string(20, 'k') + std::string(4, '\0')},
        {"Rijndael 40 bytes cut", TCipher_Rijndael::Class(), std::string(40, 'k'),
         std::string(32, 'k')},
        {"Twofish 17 bytes", TCipher_Twofish::Class(), std::string(17, 't'),
         std::string(17, 't') + std::string(7, '\0')},
        {"Square 1 byte", TCipher_Square::Class(), "s", std::string("s") + std::string(15, '\0')},
        {"Blowfish 3 bytes", TCipher_Blowfish::Class(), "abc", "abcabc"},
        {"Blowfish 1 byte", TCipher_Blowfish::Class(), "z", "zzzz"},
        {"Blowfish empty", TCipher_Blowfish::Class(), "", std::string(4, '\0')},
        {"Blowfish 60 bytes cut", TCipher_Blowfish::Class(), std::string(60, 'b'),
         std::string(56, 'b')},
    };
    for (const KeyPair& p : pairs) {
        SCOPED_TRACE(p.name);
        TProtectionPtr<TCipher> a = CipherWithKey(p.c, p.short_key);
        TProtectionPtr<TCipher> b = CipherWithKey(p.c, p.equivalent_key);
        // Both ciphers encrypt one block of 0x5A bytes sized by the cipher's own BlockSize; equal
        // outputs are taken to show that the two keys are equivalent.
        std::string x(static_cast<std::size_t>(a->BlockSize()), '\x5A');
        std::string y = x;
        a->EncryptBlock(x.data());
        b->EncryptBlock(y.data());
        EXPECT_EQ(Hex(x), Hex(y));
    }
}

// Reference for the 24-byte block: single DES through the published DES of
// TCipher_1DES, stage by stage, with the exchange of bytes 4-7 and 8-11.
TEST(Ciphers, TripleDesOn24ByteBlocksExchangesTheMiddleWordsBetweenStages) {
    const std::string key = Bytes("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    TProtectionPtr<TCipher> k[3];
    for (int i = 0; i < 3; ++i) k[i] = CipherWithKey(TCipher_1DES::Class(), key.substr(8 * i, 8));
    // Exchanges bytes 4-7 with 8-11, which straddles the first two 8-byte DES blocks and so mixes
    // them between stages.
    auto swap_middle = [](std::string& b) {
        const std::string w = b.substr(4, 4);
        b.replace(4, 4, b.substr(8, 4));
        b.replace(8, 4, w);
    };
    const std::string plain = "The qufck brown fox jump";
    std::string expected = plain;
    // The expected block is built by hand in three stages: each 8-byte third is encrypted with K1,
    // then after the exchange decrypted with K2, then after a second exchange encrypted with K3.
    for (int s = 0; s < 24; s += 8) k[0]->EncryptBlock(expected.data() + s);
    swap_middle(expected);
    for (int s = 0; s < 24; s += 8) k[1]->DecryptBlock(expected.data() + s);
    swap_middle(expected);
    for (int s = 0; s < 24; s += 8) k[2]->EncryptBlock(expected.data() + s);

    // The whole 24-byte key given at once to the 24-byte-block class must reproduce the hand-built
    // result and decrypt back to the plain text.
    TProtectionPtr<TCipher> tdes = CipherWithKey(TCipher_3TDES::Class(), key);
    std::string block = plain;
    tdes->EncryptBlock(block.data());
    EXPECT_EQ(Hex(block), Hex(expected));
    // Without the exchange it would be three separate triple-DES blocks.
    EXPECT_NE(Hex(block), "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
    tdes->DecryptBlock(block.data());
    EXPECT_EQ(block, plain);
}

// A cipher created without Init must refuse EncryptBlock with an ECipherException. The test pins
// both the code 3 and the exact message text, so changing either breaks it.
TEST(Ciphers, BlockTransformWithoutKeyRaisesNotInitialized) {
    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Twofish>();
    std::string block(16, '\0');
    try {
        cipher->EncryptBlock(block.data());
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_EQ(e.Message(),
                  "TCipher_Twofish is not initialized call Init() or InitKey() before.");
    }
}

}  // namespace ciphers_test
}  // namespace zeb
