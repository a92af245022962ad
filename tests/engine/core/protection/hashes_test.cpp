/*
 * Checks the MD4, RipeMD-128 and RipeMD-256 hash classes against known digests, then checks that
 * piecewise hashing matches one-call hashing and how ProcessWholeBuffer handles each action. Each
 * Vector pairs a class reference with a message and its expected digest. Every check builds a
 * fresh object, through the class's Create({}) or through MakeProtection. Raw digest bytes pass
 * through Hex before they are compared, so a failure prints readable text.
 */
#include "engine/core/protection/hashes.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/text_encodings.h"

namespace zeb {
namespace hashes_test {

// PlainToFormat with base 16 turns raw digest bytes into hex text that can be compared directly
// with the upper-case strings in kVectors.
std::string Hex(std::string_view bytes) {
    return PlainToFormat(bytes, 16);
}

// One known-answer case: the class to instantiate, the input bytes, and the expected digest as hex
// text.
struct Vector {
    THashClass hash;
    std::string message;
    const char* digest;
};

// Eighty bytes, ten repetitions of "1234567890", so the message spans more than one 64-byte block.
// kAlnum has 62 bytes, past the 56-byte mark, so its padding needs a second block. kAbcdbcde has
// exactly 56 bytes.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kAbcdbcde = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// RFC 1320 and the RIPEMD authors' test suites.
const Vector kVectors[] = {
    {THash_MD4::Class(), "", "31D6CFE0D16AE931B73C59D7E0C089C0"},
    {THash_MD4::Class(), "a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
    {THash_MD4::Class(), "abc", "A448017AAF21D8525FC10AE87AA6729D"},
    {THash_MD4::Class(), "message digest", "D9130A8164549FE818874806E1C7014B"},
    {THash_MD4::Class(), "abcdefghijklmnopqrstuvwxyz", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
    {THash_MD4::Class(), kAlnum, "043F8582F241DB351CE627E153E7F0E4"},
    {THash_MD4::Class(), kDigits80, "E33B4DDC9C38F2199C3E7B164FCC0536"},
    {THash_RipeMD128::Class(), "", "CDF26213A150DC3ECB610F18F6B38B46"},
    {THash_RipeMD128::Class(), "a", "86BE7AFA339D0FC7CFC785E72F578D33"},
    {THash_RipeMD128::Class(), "abc", "C14A12199C66E4BA84636B0F69144C77"},
    {THash_RipeMD128::Class(), "message digest", "9E327B3D6E523062AFC1132D7DF9D1B8"},
    {THash_RipeMD128::Class(), "abcdefghijklmnopqrstuvwxyz", "FD2AA607F71DC8F510714922B371834E"},
    {THash_RipeMD128::Class(), kAbcdbcde, "A1AA0689D0FAFA2DDC22E88B49133A06"},
    {THash_RipeMD128::Class(), kAlnum, "D1E959EB179C911FAEA4624C60C5C702"},
    {THash_RipeMD128::Class(), kDigits80, "3F45EF194732C2DBB2C4A2C769795FA3"},
    {THash_RipeMD128::Class(), std::string(1000000, 'a'), "4A7F5723F954EBA1216C9D8F6320431F"},
    {THash_RipeMD256::Class(), "",
     "02BA4C4E5F8ECD1877FC52D64D30E37A2D9774FB1E5D026380AE0168E3C5522D"},
    {THash_RipeMD256::Class(), "a",
     "F9333E45D857F5D90A91BAB70A1EBA0CFB1BE4B0783C9ACFCD883A9134692925"},
    {THash_RipeMD256::Class(), "abc",
     "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65"},
    {THash_RipeMD256::Class(), "message digest",
     "87E971759A1CE47A514D5C914C392C9018C7C46BC14465554AFCDF54A5070C0E"},
    {THash_RipeMD256::Class(), "abcdefghijklmnopqrstuvwxyz",
     "649D3034751EA216776BF9A18ACC81BC7896118A5197968782DD1FD97D8D5133"},
    {THash_RipeMD256::Class(), kAbcdbcde,
     "3843045583AAC6C8C8D9128573E7A9809AFB2A0F34CCC36EA9E72F16F6368E3F"},
    {THash_RipeMD256::Class(), kAlnum,
     "5740A408AC16B720B84424AE931CBB1FE363D1D0BF4017F1A89F7EA6DE77A0B8"},
    {THash_RipeMD256::Class(), kDigits80,
     "06FDCC7A409548AAF91368C06A6275B553E3F099BF0EA4EDFD6778DF89A890DD"},
};

// For every vector, the new object's DigestSize must equal the size the class declares, and
// DigestOf must give the listed digest.
TEST(Hashes, ReproducePublishedDigests) {
    for (const Vector& v : kVectors) {
        // The trace names the class and at most 20 message characters, which keeps the
        // million-byte 'a' entry readable.
        SCOPED_TRACE(std::string(v.hash->ClassName) + " of " + v.message.substr(0, 20));
        TProtectionPtr<THash> hash = v.hash->Create({});
        EXPECT_EQ(hash->DigestSize(), v.hash->DigestSize);
        EXPECT_EQ(Hex(hash->DigestOf(v.message)), v.digest);
    }
}

// Splits each message into 7-byte AddData calls between StartDigest and FinishDigest, and expects
// DigestOf on the same prefix to give the same bytes.
TEST(Hashes, PiecesGiveTheSameDigestAsOneCall) {
    // Pieces that end on both sides of the 56-byte mark and of block ends.
    std::string message(300, '\0');
    // The byte i*31 wraps modulo 256, so the content varies and no two consecutive bytes are
    // equal.
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 31);
    for (THashClass c : {THash_MD4::Class(), THash_RipeMD128::Class(), THash_RipeMD256::Class()}) {
        // Length 55 still fits its padding in one 64-byte block and 56 does not. Lengths 63, 64
        // and 65 straddle the block end, 119 and 120 repeat the 55/56 case in the second block,
        // and 300 spans several blocks.
        for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
            SCOPED_TRACE(std::string(c->ClassName) + " " + std::to_string(length));
            TProtectionPtr<THash> whole = c->Create({});
            TProtectionPtr<THash> pieces = c->Create({});
            const std::string expected = whole->DigestOf(message.substr(0, length));
            pieces->StartDigest();
            // The last piece is whatever remains; length 55 gives seven pieces of 7 and one of 6.
            for (std::size_t pos = 0; pos < length; pos += 7) {
                pieces->AddData(message.data() + pos,
                                static_cast<std::int32_t>(std::min<std::size_t>(7, length - pos)));
            }
            pieces->FinishDigest();
            // DigestBytes is read only after FinishDigest, and exactly DigestSize bytes of it.
            EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(pieces->DigestBytes()),
                                      static_cast<std::size_t>(pieces->DigestSize()))),
                      Hex(expected));
        }
    }
}

// Calc feeds the buffer into the digest without writing it, and the result equals the RipeMD-128
// "message digest" entry in kVectors.
TEST(HashActions, CalcDigestsTheBufferAndLeavesItAlone) {
    TProtectionPtr<THash> hash = MakeProtection<THash_RipeMD128>();
    std::string data = "message digest";
    hash->ProcessWholeBuffer(data.data(), static_cast<std::int32_t>(data.size()), TPAction::Calc);
    EXPECT_EQ(data, "message digest");
    // 16 is the RipeMD-128 digest length in bytes.
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(hash->DigestBytes()), 16)),
              "9E327B3D6E523062AFC1132D7DF9D1B8");
}

// With one MD4 object, Decode restores what Encode changed. OneWay then replaces the data chunk by
// chunk and cannot be reversed.
TEST(HashActions, EncodeAndDecodeAreInverseAndOneWayReplacesByDigests) {
    TProtectionPtr<THash> hash = MakeProtection<THash_MD4>();
    const std::string plain(40, 'x');
    std::string data = plain;
    hash->ProcessWholeBuffer(data.data(), 40, TPAction::Encode);
    EXPECT_NE(data, plain);
    hash->ProcessWholeBuffer(data.data(), 40, TPAction::Decode);
    EXPECT_EQ(data, plain);

    // 40 bytes: two chunks of 16 and one of 8, each replaced by its own digest.
    hash->ProcessWholeBuffer(data.data(), 40, TPAction::OneWay);
    TProtectionPtr<THash> check = MakeProtection<THash_MD4>();
    // Every plain byte is 'x', so both 16-byte chunks hash to the same d16.
    const std::string d16 = check->DigestOf(plain.substr(0, 16));
    // The final 8-byte chunk becomes the first 8 bytes of the digest of those 8 bytes, so the
    // output stays 40 bytes long.
    const std::string d8 = check->DigestOf(plain.substr(0, 8));
    EXPECT_EQ(Hex(data), Hex(d16 + d16 + d8.substr(0, 8)));
}

}  // namespace hashes_test
}  // namespace zeb
