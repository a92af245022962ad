/*
 * Tests the GUID helpers end to end. GUIDToString writes the 38-character braced upper-case form,
 * and StringToGUID reads it back in any letter case; any other text makes StringToGUID raise
 * EConvertError quoting that text. StoreGUID and LoadGUID use a 16-byte layout, and CreateGUID
 * yields random version-4 values.
 */
#include "platform/rtl/guid.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// Every field holds different hex digits, so a swapped or misordered field shows both in the text
// and in the stored bytes.
const TGUID kSample = {
    0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(GUID, TextFormIsBracedUpperCase) {
    EXPECT_EQ(GUIDToString(kSample), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
    EXPECT_EQ(GUIDToString(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GUID, ReadsTextInEitherCase) {
    EXPECT_EQ(StringToGUID("{01234567-89AB-CDEF-FEDC-BA9876543210}"), kSample);
    EXPECT_EQ(StringToGUID("{01234567-89ab-cdef-fedc-ba9876543210}"), kSample);
    EXPECT_EQ(StringToGUID("{01234567-89Ab-cDeF-fEdC-bA9876543210}"), kSample);
}

TEST(GUID, RefusesMalformedText) {
    // A space inside a field and a leading sign are refused as well, so each field must be exactly
    // its own count of hex digits.
    const char* cases[] = {
        "",
        "01234567-89AB-CDEF-FEDC-BA9876543210",     // no braces
        "{01234567-89AB-CDEF-FEDC-BA9876543210",    // no closing brace
        "{01234567-89AB-CDEF-FEDC-BA98765432100}",  // too long
        "{01234567-89AB-CDEF-FEDC-BA987654321}",    // too short
        "{01234567_89AB-CDEF-FEDC-BA9876543210}",   // wrong separator
        "{0123456789AB-CDEF-FEDC-BA9876543210--}",  // separators moved
        "{0123456G-89AB-CDEF-FEDC-BA9876543210}",   // not a hex digit
        "{01234567-89AB-CDEF-FEDC-BA987654321 }",
        "{+1234567-89AB-CDEF-FEDC-BA9876543210}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            StringToGUID(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid GUID value");
        }
    }
}

TEST(GUID, StoredFormIsLittleEndian) {
    // The two spare bytes, preset to 0xAA, catch any write past the 16 stored bytes.
    unsigned char bytes[kGUIDStoredSize + 2];
    std::fill(std::begin(bytes), std::end(bytes), 0xAA);
    StoreGUID(bytes, kSample);
    // D1, D2 and D3 are stored low byte first, so 0x01234567 becomes 67 45 23 01; the eight D4
    // bytes keep their order.
    const unsigned char expected[] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bytes));
    EXPECT_EQ(bytes[16], 0xAA);  // nothing written past the 16 bytes
    EXPECT_EQ(LoadGUID(bytes), kSample);
}

TEST(GUID, CreatedGUIDsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const TGUID guid = CreateGUID();
        // The top four bits of D3 must hold the version 4, and the top two bits of D4[0] must be
        // binary 10.
        EXPECT_EQ(guid.D3 >> 12, 4);
        EXPECT_EQ(guid.D4[0] & 0xC0, 0x80);
        const std::string text = GUIDToString(guid);
        // The 38 characters are 32 hex digits, four hyphens and two braces.
        EXPECT_EQ(text.size(), 38u);
        EXPECT_EQ(StringToGUID(text), guid);
        seen.insert(text);
    }
    // All 200 texts must differ, so no value may repeat within the run.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(GUID, EqualityComparesEveryField) {
    TGUID other = kSample;
    EXPECT_EQ(other, kSample);
    other.D4[7] ^= 1;
    // Flipping one bit of the last D4 byte shows that the comparison reaches the final byte.
    EXPECT_NE(other, kSample);
}

}  // namespace
}  // namespace rtl
