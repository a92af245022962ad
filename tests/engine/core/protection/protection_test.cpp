/*
 * Exercises the shared TProtection machinery: chaining objects with SetProtection, reference
 * counts looked up by raw address, the Begin/EndAction bracket around buffer processing, and
 * processing strings, streams and files. Recorder is a minimal TProtection that logs its calls,
 * flips bit 0x20 of each byte and can throw on a chosen buffer. It can sit at the end of a chain
 * or be made to fail. ReadFile, WriteFile and PatternText build the byte fixtures.
 */
#include "engine/core/protection/protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/protection/cipher.h"
#include "engine/core/protection/ciphers.h"
#include "engine/core/protection/hashes.h"
#include "platform/rtl/stream.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace {

// Records the calls it gets and can fail on the n-th buffer.
class Recorder : public TProtection {
  public:
    // fail_on_buffer is a zero-based buffer index; -1 never matches because the counter starts at
    // 0 and only grows. Any protection passed in becomes the next object in the chain.
    explicit Recorder(std::vector<std::string>* log, int fail_on_buffer = -1,
                      TProtectionPtr<TProtection> protection = {})
        : TProtection(std::move(protection)), log_(log), fail_on_buffer_(fail_on_buffer) {}

    // The action is logged as its integer value; Encode appears as "begin 0" in the expected logs.
    void BeginAction(TPAction action) override {
        log_->push_back("begin " + std::to_string(static_cast<int>(action)));
        TProtection::BeginAction(action);
    }
    void EndAction(TPAction action) override {
        log_->push_back("end " + std::to_string(static_cast<int>(action)));
        TProtection::EndAction(action);
    }
    void ProcessBuffer(void* buffer, std::int32_t size, TPAction action) override {
        // The post-increment compares the old count, so fail_on_buffer 0 throws on the first
        // buffer before anything is logged or changed.
        if (buffers_++ == fail_on_buffer_) throw rtl::Exception("processing failed");
        log_->push_back("buffer " + std::to_string(size));
        auto* p = static_cast<char*>(buffer);
        // XOR with 0x20 undoes itself, so Encode and Decode apply the same step. The base call
        // then passes the buffer on to any chained object.
        for (std::int32_t i = 0; i < size; ++i) p[i] = static_cast<char>(p[i] ^ 0x20);
        TProtection::ProcessBuffer(buffer, size, action);
    }

  protected:
    // The destructor is protected, so a Recorder cannot be deleted directly; its lifetime runs
    // through TProtectionPtr.
    ~Recorder() override = default;

  private:
    std::vector<std::string>* log_;
    int fail_on_buffer_;
    int buffers_ = 0;
};

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
}

std::string PatternText(std::size_t size) {
    std::string s(size, '\0');
    // The text repeats 'a' to 'z', so size 28 gives the alphabet followed by "ab".
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST(ProtectionChain, RefusesACircle) {
    TProtectionPtr<THash> a = MakeProtection<THash_MD4>();
    TProtectionPtr<THash> b = MakeProtection<THash_MD4>();
    a->SetProtection(b);
    try {
        b->SetProtection(a);
        FAIL() << "no exception";
    } catch (const EProtection& e) {
        EXPECT_EQ(e.Message(), "Circular Protection detected, Protection Object is invalid.");
    }
    EXPECT_THROW(a->SetProtection(a), EProtection);
    EXPECT_EQ(b->Protection(), nullptr);
    EXPECT_EQ(a->Protection(), b);
}

TEST(ProtectionChain, HandsEveryCallOnAndDecodesInReverseOrder) {
    std::vector<std::string> log;
    TProtectionPtr<TProtection> inner = MakeProtection<Recorder>(&log);
    // The Blowfish cipher keyed with "Kette" gets the recorder as its chained object.
    TProtectionPtr<TCipher> outer = TCipher::Create<TCipher_Blowfish>("Kette", inner);
    const std::string plain = PatternText(20);
    std::string data = plain;
    outer->ProcessWholeBuffer(data.data(), 20, TPAction::Encode);
    // One 20-byte buffer reaches the recorder between its begin and end entries.
    EXPECT_EQ(log, (std::vector<std::string>{"begin 0", "buffer 20", "end 0"}));
    // Encoding ran the inner object first, then the cipher; decoding undoes it.
    outer->ProcessWholeBuffer(data.data(), 20, TPAction::Decode);
    EXPECT_EQ(data, plain);
}

// AddProtectionRef and ReleaseProtectionRef return the new count for a live object and 0 for any
// address that is not one, including nullptr.
TEST(ProtectionReferences, CountLiveObjectsOnly) {
    TProtectionPtr<THash> hash = MakeProtection<THash_RipeMD128>();
    THash* raw = hash.get();
    EXPECT_EQ(hash->ReferenceCount(), 1);
    EXPECT_EQ(AddProtectionRef(raw), 2);
    EXPECT_EQ(ReleaseProtectionRef(raw), 1);

    int not_an_object = 0;
    EXPECT_EQ(AddProtectionRef(&not_an_object), 0);
    EXPECT_EQ(ReleaseProtectionRef(&not_an_object), 0);
    EXPECT_EQ(AddProtectionRef(nullptr), 0);

    EXPECT_TRUE(IsInstanceOfClass<THash>(raw));
    // IsInstanceOfClass also accepts a base class: the RipeMD-128 object is reported as a
    // THash_MD4.
    EXPECT_TRUE(IsInstanceOfClass<THash_MD4>(raw));  // a descendant counts
    EXPECT_FALSE(IsInstanceOfClass<TCipher>(raw));
    EXPECT_FALSE(IsInstanceOfClass<TProtection>(&not_an_object));

    // The last reference, dropped by address, frees the object.
    EXPECT_EQ(AddProtectionRef(raw), 2);
    // After the reset, only the manual reference holds the object, so releasing it returns 0,
    // frees the object, and later lookups no longer recognize the address.
    hash.reset();
    EXPECT_EQ(ReleaseProtectionRef(raw), 0);
    EXPECT_FALSE(IsInstanceOfClass<TProtection>(raw));
    EXPECT_EQ(AddProtectionRef(raw), 0);
}

TEST(ProtectionBuffers, EndActionRunsWhenProcessingFails) {
    std::vector<std::string> log;
    // Recorder fails on buffer 0. The log has no "buffer" entry, and the "end 0" entry shows that
    // EndAction still ran while the exception unwound.
    TProtectionPtr<TProtection> recorder = MakeProtection<Recorder>(&log, 0);
    std::string data = "abc";
    EXPECT_THROW(recorder->ProcessWholeBuffer(data.data(), 3, TPAction::Encode), rtl::Exception);
    EXPECT_EQ(log, (std::vector<std::string>{"begin 0", "end 0"}));
}

TEST(ProtectionStrings, EncodeToTextAndDecodeBack) {
    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Rijndael>("Zeichenkette");
    // Format -1 yields Base64 text, and 16 yields hex. The 11 input bytes come back as 11 bytes,
    // so 16 Base64 characters (4 groups of 4) and 22 hex digits.
    const std::string text = cipher->ProcessString(
        "Pr\xFC"
        "fstand 7",
        TPAction::Encode, -1);
    EXPECT_EQ(text.size(), 16u);  // 11 bytes in Base64
    EXPECT_EQ(cipher->ProcessString(text, TPAction::Decode, 4196),
              "Pr\xFC"
              "fstand 7");
    const std::string hex = cipher->ProcessString(
        "Pr\xFC"
        "fstand 7",
        TPAction::Encode, 16);
    EXPECT_EQ(hex.size(), 22u);
    EXPECT_EQ(cipher->ProcessString(hex, TPAction::Decode, 16),
              "Pr\xFC"
              "fstand 7");
}

TEST(ProtectionStreams, ProcessInChunksWithProgress) {
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    auto owner = std::make_shared<int>(0);
    // The hook is tied to owner. Once owner is destroyed, the hook is no longer called.
    SetProtectionProgress([&](TProtection&, std::int64_t current,
                              std::int64_t maximum) { progress.emplace_back(current, maximum); },
                          owner);

    const std::string plain = PatternText(10000);
    rtl::TMemoryStream stream;
    stream.WriteBuffer(plain.data(), 10000);
    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Twofish>("Strom");
    // A null destination means in place, and size -1 means the whole stream from its start.
    cipher->ProcessStream(&stream, nullptr, TPAction::Encode, -1);  // in place, from the start

    std::string expected = plain;
    // ResetFeedback starts EncryptBuffer from the same state the stream run started from, so both
    // produce identical bytes.
    cipher->ResetFeedback();
    cipher->EncryptBuffer(expected.data(), expected.data(), 10000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 10000), expected);
    // The run works in 4096-byte chunks: 10000 = 4096 + 4096 + 1808. Progress is reported before
    // the first chunk, after each chunk, and as {0, 0} once the run is done.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                            {0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}}));

    // Decoded into another stream; the hook of an owner that is gone stays silent.
    owner.reset();
    progress.clear();
    rtl::TMemoryStream plain_stream;
    stream.SetPosition(0);
    cipher->ProcessStream(&stream, &plain_stream, TPAction::Decode, 10000);
    // Clearing the hook keeps later code from calling into this test's captured locals.
    SetProtectionProgress(nullptr);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain_stream.Memory()), 10000), plain);
}

TEST(ProtectionStreams, CalcOnlyReads) {
    const std::string data = PatternText(5000);
    rtl::TMemoryStream stream;
    stream.WriteBuffer(data.data(), 5000);
    TProtectionPtr<THash> hash = MakeProtection<THash_RipeMD256>();
    // Calc only reads the stream: its bytes stay untouched, and the digest matches a one-call
    // DigestOf over the same data.
    hash->ProcessStream(&stream, nullptr, TPAction::Calc, -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 5000), data);
    const std::string digest(reinterpret_cast<const char*>(hash->DigestBytes()), 32);
    EXPECT_EQ(digest, MakeProtection<THash_RipeMD256>()->DigestOf(data));
}

TEST(ProtectionFiles, ProcessInPlaceAndIntoAnotherFile) {
    testing_support::TempDir dir;
    const std::string source = dir.File("data.bin");
    const std::string dest = dir.File("data.enc");
    const std::string plain = PatternText(9000);
    WriteFile(source, plain);
    // The destination starts out longer than the output; after encoding, it holds exactly the 9000
    // output bytes.
    WriteFile(dest, std::string(20000, 'x'));  // longer than the output: cut

    TProtectionPtr<TCipher> cipher = TCipher::Create<TCipher_Square>("Datei");
    cipher->ProcessFile(source, dest, TPAction::Encode);
    const std::string encrypted = ReadFile(dest);
    EXPECT_EQ(encrypted.size(), 9000u);
    EXPECT_NE(encrypted, plain);
    EXPECT_EQ(ReadFile(source), plain);

    // An empty destination name makes the file be processed in place.
    cipher->ProcessFile(dest, "", TPAction::Decode);  // in place
    EXPECT_EQ(ReadFile(dest), plain);

    // Calc leaves the file alone.
    TProtectionPtr<THash> hash = MakeProtection<THash_MD4>();
    // Calc with a destination only reads the source; dest, which holds plain after the decode, is
    // not written.
    hash->ProcessFile(source, dest, TPAction::Calc);
    EXPECT_EQ(ReadFile(dest), plain);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hash->DigestBytes()), 16),
              MakeProtection<THash_MD4>()->DigestOf(plain));
}

TEST(ProtectionFiles, FailureHalfWayLeavesTheFileAsItWas) {
    testing_support::TempDir dir;
    const std::string name = dir.File("data.bin");
    const std::string plain = PatternText(9000);
    WriteFile(name, plain);
    std::vector<std::string> log;
    // Failing on buffer 1 means the first chunk of the 9000 bytes was already processed when the
    // second chunk throws.
    TProtectionPtr<TProtection> failing = MakeProtection<Recorder>(&log, 1);
    EXPECT_THROW(failing->ProcessFile(name, name, TPAction::Encode), rtl::Exception);
    EXPECT_EQ(ReadFile(name), plain);
    // No half-written replacement is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // A source that does not exist throws, and the existing destination file stays intact.
    EXPECT_THROW(failing->ProcessFile(dir.File("missing.bin"), name, TPAction::Encode),
                 rtl::Exception);
    EXPECT_EQ(ReadFile(name), plain);
}

}  // namespace
}  // namespace zeb
