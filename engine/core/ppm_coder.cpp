#include "engine/core/ppm_coder.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#define PPM_SSSE3 1
#endif

#include "engine/core/byte_order.h"

namespace zeb {
namespace {

// ---------------------------------------------------------------------------
// Constants of the stored format.

constexpr std::uint32_t kUnitSize = 12;
constexpr std::uint32_t kStateSize = 6;
constexpr int kIndexCount = 38;
constexpr int kMaxFreq = 124;
constexpr std::uint32_t kBinTotal = 1u << 14;
constexpr int kBinShift = 14;
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBot = 1u << 15;
constexpr std::uint32_t kReserveUnits = 16384;
constexpr std::uint32_t kReserveBlockUnits = 128;
constexpr std::uint32_t kVariantG = 6;
constexpr int kSeeRows = 43;
constexpr int kSeeColumns = 8;
constexpr int kPeriodBits = 7;

constexpr std::uint16_t kInitBinEscape[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                              0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                              0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr std::uint8_t kEscapeValues[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct Tables {
    std::uint8_t units[kIndexCount] = {};  // U: units of each size class
    std::uint8_t unit_class[129] = {};     // C: size class of n units
    std::uint8_t bin_column[256] = {};     // P: column of table B by suffix state count
    std::uint8_t see_row[256] = {};        // Q: row of table E by unmasked state count
};

constexpr Tables MakeTables() {
    Tables t;
    int i = 0;
    for (int u : {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24})
        t.units[i++] = static_cast<std::uint8_t>(u);
    for (int u = 28; u <= 128; u += 4) t.units[i++] = static_cast<std::uint8_t>(u);
    int k = 0;
    for (int n = 1; n <= 128; ++n) {
        while (t.units[k] < n) ++k;
        t.unit_class[n] = static_cast<std::uint8_t>(k);
    }
    for (int n = 0; n < 256; ++n) {
        t.bin_column[n] = static_cast<std::uint8_t>(n <= 5 ? 2 * n : (n <= 49 ? 12 : 14));
        if (n <= 3) {
            t.see_row[n] = static_cast<std::uint8_t>(n);
        } else if (n <= 11) {
            t.see_row[n] = static_cast<std::uint8_t>((n >> 1) + 2);
        } else if (n <= 43) {
            t.see_row[n] = static_cast<std::uint8_t>((n >> 2) + 5);
        } else {
            t.see_row[n] = static_cast<std::uint8_t>(((n - 44) >> 3) + 16);
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables.units[kIndexCount - 1] == 128);
static_assert(kTables.see_row[255] == kSeeRows - 1);

// The heap is working memory that never leaves a call, so its fields are
// read in the machine's own byte order. The small accessors are forced
// inline: the coder runs them for every bit of every byte, also in debug builds.
#define PPM_INLINE [[gnu::always_inline]] inline

PPM_INLINE std::uint16_t Get16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
PPM_INLINE std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
PPM_INLINE void Put16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}
PPM_INLINE void Put32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Loops over a context's state array. The large contexts of binary data hold
// hundreds of states, and these loops are most of the coder's time, so with
// SSE2 they take eight states (48 bytes, three vectors) at a time.

// Index of the first of n states from p whose symbol is symbol; n when none.
PPM_INLINE std::uint32_t FindSymbol(const std::uint8_t* p, std::uint32_t n, std::uint32_t symbol) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Bits 0, 6, ..., 42: the symbol bytes among 48.
    constexpr std::uint64_t kSymbolBits = 0x41041041041ull;
    const __m128i key = _mm_set1_epi8(static_cast<char>(symbol));
    for (; i + 8 <= n; i += 8, p += 8 * kStateSize) {
        const auto a = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), key)));
        const auto b = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), key)));
        const auto c = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), key)));
        const std::uint64_t hits =
            (a | (std::uint64_t{b} << 16) | (std::uint64_t{c} << 32)) & kSymbolBits;
        if (hits != 0) return i + static_cast<std::uint32_t>(__builtin_ctzll(hits)) / kStateSize;
    }
#endif
    for (; i < n; ++i, p += kStateSize) {
        if (p[0] == symbol) return i;
    }
    return n;
}

// Sum of the frequencies of whole blocks of 8 states from p (at most n
// states), stopping before a block that would take sum beyond limit; adds
// it to sum and answers the states passed.
PPM_INLINE std::uint32_t AddFreqBlocks(const std::uint8_t* p, std::uint32_t n, std::uint32_t limit,
                                       std::uint32_t& sum) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // The frequency bytes among 48: offsets 1, 7, 13 | 19, 25, 31 | 37, 43.
    const __m128i m0 = _mm_setr_epi8(0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0);
    const __m128i m1 = _mm_setr_epi8(0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1);
    const __m128i m2 = _mm_setr_epi8(0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8, p += 8 * kStateSize) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m0);
        const __m128i b =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), m1);
        const __m128i c =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), m2);
        // The three masks take disjoint bytes, so the sum of a block fits a lane pair.
        const __m128i sad = _mm_sad_epu8(_mm_or_si128(_mm_or_si128(a, b), c), zero);
        const std::uint32_t block =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(sad)) +
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sad, sad)));
        if (block > limit - sum) break;
        sum += block;
    }
#else
    (void)p;
    (void)n;
    (void)limit;
    (void)sum;
#endif
    return i;
}

// Sum of the frequencies of n states from p.
PPM_INLINE std::uint32_t SumFreqs(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t sum = 0;
    const std::uint32_t i = AddFreqBlocks(p, n, 0xFFFFFFFFu, sum);
    p += i * kStateSize;
    for (std::uint32_t k = i; k < n; ++k, p += kStateSize) sum += p[1];
    return sum;
}

#if defined(PPM_SSSE3)
// Shuffle controls that gather the symbol and frequency of 8 states (48
// bytes, three vectors) into the 16-bit lanes of one vector, from each of the
// three vectors in turn.
struct PairTable {
    alignas(16) std::uint8_t at[3][16] = {};
};
constexpr PairTable MakePairTable() {
    PairTable t;
    for (int j = 0; j < 3; ++j) {
        for (int lane = 0; lane < 16; ++lane) {
            const int at = 6 * (lane / 2) + lane % 2;
            t.at[j][lane] = static_cast<std::uint8_t>(at / 16 == j ? at % 16 : 0x80);
        }
    }
    return t;
}
constexpr PairTable kPairs = MakePairTable();

// Sums of the open frequencies of whole blocks of 16 states, where the
// frequencies are added masked state by state. open holds 256 bytes, 0xFF
// for an open symbol and 0x00 for a masked one; it is first packed into a
// 256-bit set looked up 16 symbols at a time by byte shuffles. From p, up to
// blocks blocks are added to sum and open_count, stopping before a block that
// would take sum beyond limit; answers the blocks added.
// Without a limit (Limited false) the sums stay in the vector until the end.
template <bool Limited>
[[gnu::target("ssse3")]] std::uint32_t AddOpenBlocks(const std::uint8_t* p, std::uint32_t blocks,
                                                     const std::uint8_t* open, std::uint32_t limit,
                                                     std::uint32_t& sum,
                                                     std::uint32_t& open_count) {
    // Bit h & 7 of low[l] (symbols below 128) or high[l] (from 128): symbol 16 h + l open.
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (int h = 0; h < 8; ++h) {
        const __m128i bit = _mm_set1_epi8(static_cast<char>(1 << h));
        low = _mm_or_si128(
            low,
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(open + 16 * h)), bit));
        high = _mm_or_si128(
            high, _mm_and_si128(
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(open + 128 + 16 * h)), bit));
    }
    const __m128i bit_of =
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i seven = _mm_set1_epi8(7);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i pick0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairs.at[0]));
    const __m128i pick1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairs.at[1]));
    const __m128i pick2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairs.at[2]));
    // Open states per lane, subtracting the 0xFF (-1) of each (at most 16 blocks).
    __m128i opened = zero;
    __m128i sums = zero;
    std::uint32_t done = 0;
    for (; done < blocks; ++done, p += 16 * kStateSize) {
        __m128i pairs[2];
        for (int half = 0; half < 2; ++half) {
            const std::uint8_t* q = p + 48 * half;
            __m128i v =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), pick0);
            v = _mm_or_si128(
                v,
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)), pick1));
            pairs[half] = _mm_or_si128(
                v,
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32)), pick2));
        }
        const __m128i symbols = _mm_packus_epi16(_mm_and_si128(pairs[0], low_bytes),
                                                 _mm_and_si128(pairs[1], low_bytes));
        const __m128i freqs =
            _mm_packus_epi16(_mm_srli_epi16(pairs[0], 8), _mm_srli_epi16(pairs[1], 8));
        const __m128i bits = _mm_or_si128(_mm_shuffle_epi8(low, symbols),
                                          _mm_shuffle_epi8(high, _mm_xor_si128(symbols, top)));
        const __m128i want =
            _mm_shuffle_epi8(bit_of, _mm_and_si128(_mm_srli_epi16(symbols, 4), seven));
        const __m128i is_open = _mm_cmpeq_epi8(_mm_and_si128(bits, want), want);
        const __m128i sad = _mm_sad_epu8(_mm_and_si128(freqs, is_open), zero);
        if constexpr (Limited) {
            const std::uint32_t block_sum =
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(sad)) +
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sad, sad)));
            if (block_sum > limit - sum) break;
            sum += block_sum;
        } else {
            sums = _mm_add_epi64(sums, sad);
        }
        opened = _mm_sub_epi8(opened, is_open);
    }
    if constexpr (!Limited) {
        sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
    const __m128i counted = _mm_sad_epu8(opened, zero);
    open_count +=
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(counted)) +
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(counted, counted)));
    return done;
}

const bool kHaveSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// Orders n (at most 256) states by falling frequency, those of equal
// frequency in the order they had. A counting sort: the states of a large
// context are far from ordered when they are rescaled.
void SortByFreq(std::uint8_t* first, std::uint32_t n) {
    std::uint32_t start[256] = {};
    bool ordered = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        ++start[first[i * kStateSize + 1]];
        if (i > 0 && first[i * kStateSize + 1] > first[(i - 1) * kStateSize + 1]) ordered = false;
    }
    if (ordered) return;
    std::uint32_t pos = 0;
    for (int f = 255; f >= 0; --f) {
        const std::uint32_t count = start[f];
        start[f] = pos;
        pos += count;
    }
    std::uint8_t sorted[256 * kStateSize];
    for (std::uint32_t i = 0; i < n; ++i) {
        std::memcpy(sorted + start[first[i * kStateSize + 1]]++ * kStateSize,
                    first + i * kStateSize, kStateSize);
    }
    std::memcpy(first, sorted, n * kStateSize);
}

// Thrown inside a call when the model meets a reference or count it cannot
// have made itself (damaged input driving it somewhere impossible) or when the
// output is full; the call then answers 0.
struct CodingFailure {};

// Escape-estimation context.
struct SeeContext {
    std::uint16_t sum = 0;
    std::uint8_t shift = 0;
    std::uint8_t count = 0;

    std::uint32_t Estimate() {
        std::uint32_t v = sum >> shift;
        sum = static_cast<std::uint16_t>(sum - v);
        v &= 0x3FF;
        return v != 0 ? v : 1;
    }
    void Update() {
        if (shift < kPeriodBits && --count == 0) {
            sum = static_cast<std::uint16_t>(sum * 2);
            count = static_cast<std::uint8_t>(3 << shift);
            ++shift;
        }
    }
};

// ---------------------------------------------------------------------------
// Range coder (carry-less).

class RangeEncoder {
  public:
    RangeEncoder(std::uint8_t* out, std::int64_t capacity) : out_(out), capacity_(capacity) {}

    void Encode(std::uint32_t low_count, std::uint32_t high_count, std::uint32_t total) {
        if (low_count >= high_count || high_count > total) throw CodingFailure{};
        range_ /= total;
        if (range_ == 0) throw CodingFailure{};
        low_ += low_count * range_;
        range_ *= high_count - low_count;
    }
    void EncodeShift(std::uint32_t low_count, std::uint32_t high_count, int shift) {
        range_ >>= shift;
        low_ += low_count * range_;
        range_ *= high_count - low_count;
    }
    void Normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBot) break;
                range_ = (0u - low_) & (kBot - 1);
            }
            Put(static_cast<std::uint8_t>(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
            // Guards against a coder state that could never leave this loop.
            if (range_ == 0) throw CodingFailure{};
        }
    }
    void Flush() {
        for (int i = 0; i < 4; ++i) {
            Put(static_cast<std::uint8_t>(low_ >> 24));
            low_ <<= 8;
        }
    }
    std::int64_t Written() const { return written_; }

  private:
    void Put(std::uint8_t byte) {
        // Guards against writing past the caller's output buffer.
        if (written_ >= capacity_) throw CodingFailure{};
        out_[written_++] = byte;
    }

    std::uint8_t* out_;
    std::int64_t capacity_;
    std::int64_t written_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
};

class RangeDecoder {
  public:
    RangeDecoder(const std::uint8_t* in, std::int64_t size) : in_(in), size_(size) {
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Next();
    }

    std::uint32_t GetCount(std::uint32_t total) {
        if (total == 0) throw CodingFailure{};
        range_ /= total;
        if (range_ == 0) throw CodingFailure{};
        return (code_ - low_) / range_;
    }
    std::uint32_t GetShiftCount(int shift) {
        range_ >>= shift;
        return (code_ - low_) / range_;
    }
    void Decode(std::uint32_t low_count, std::uint32_t high_count) {
        if (low_count >= high_count) throw CodingFailure{};
        low_ += range_ * low_count;
        range_ *= high_count - low_count;
    }
    void Normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBot) break;
                range_ = (0u - low_) & (kBot - 1);
            }
            code_ = (code_ << 8) | Next();
            range_ <<= 8;
            low_ <<= 8;
            // Guards against a coder state that could never leave this loop.
            if (range_ == 0) throw CodingFailure{};
        }
    }

  private:
    // Past the end of the input the code fills with ones.
    std::uint32_t Next() { return pos_ < size_ ? in_[pos_++] : 0xFFFFFFFFu; }

    const std::uint8_t* in_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
    std::uint32_t code_ = 0;
};

// ---------------------------------------------------------------------------
// Where the decoder puts its bytes: a caller's buffer of fixed size, or one
// that grows with what the stream produces. The expected size may come from a
// damaged header, so memory is taken as the output grows, never for the whole
// claim at once.

struct DecodeOutput {
    std::uint8_t* data = nullptr;
    std::int64_t capacity = 0;
    std::int64_t limit = 0;                            // expected size
    std::unique_ptr<std::uint8_t[]>* owner = nullptr;  // nullptr: fixed buffer

    // Makes room behind used bytes; a stream that would produce more than the
    // expected size is damaged.
    void Grow(std::int64_t used) {
        if (owner == nullptr || capacity >= limit) throw CodingFailure{};
        const std::int64_t grown = capacity > limit / 2 ? limit : capacity * 2;
        auto bigger =
            std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(grown));
        if (used > 0) std::memcpy(bigger.get(), data, static_cast<std::size_t>(used));
        *owner = std::move(bigger);
        data = owner->get();
        capacity = grown;
    }
};

// ---------------------------------------------------------------------------
// The model. References are byte offsets into the heap buffer; the buffer has
// one unused unit in front so that offset 0 means "none".
//
// Context (12 bytes): 0 state count (u16); 2..7 the single state, or the total
// frequency (u16) at 2 and the state array at 4; 8 the suffix. A raw context
// (state count 0) keeps the byte that followed its place at 2 and the next raw
// context at 4.
// State (6 bytes): 0 symbol, 1 frequency, 2 successor.

class Model {
  public:
    // Takes the zero-filled heap; the model is started by Start(). The heap
    // is an anonymous mapping: its pages are zero and cost nothing until the
    // model touches them, which matters for the 100 MB of the high levels.
    // Large pages where the system grants them: the model follows references
    // all over the heap, and with small pages most of them miss the TLB.
    Model(int max_order, std::uint32_t memory_mb)
        : max_order_(max_order), heap_size_(memory_mb << 20), end_(kUnitSize + heap_size_) {
        void* p = ::mmap(nullptr, end_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, end_, MADV_HUGEPAGE);
        base_ = static_cast<std::uint8_t*>(p);
    }
    ~Model() { ::munmap(base_, end_); }
    void Start() { StartModel(); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    std::int64_t Restarts() const { return restarts_; }

    void Encode(const std::uint8_t* in, std::int64_t in_size, RangeEncoder& rc);
    std::int64_t Decode(RangeDecoder& rc, DecodeOutput& out);

  private:
    // --- heap access ---------------------------------------------------------
    PPM_INLINE std::uint8_t* At(std::uint32_t ref, std::uint32_t len) const {
        // Guards against following a reference outside the heap (one unsigned
        // compare: a reference below the first unit wraps to a huge value).
        if (ref - kUnitSize > end_ - kUnitSize - len) [[unlikely]]
            throw CodingFailure{};
        return base_ + ref;
    }
    // The state array of a context with n states, checked once as a whole so
    // that the loops over it read and write the states directly.
    PPM_INLINE std::uint8_t* StatesOf(std::uint32_t c, std::uint32_t n) const {
        return At(Stats(c), n * kStateSize);
    }
    // Starts loading a context that will be read soon: the model's contexts
    // lie all over a heap of up to 256 MB, and waiting for them is much of
    // the coder's time.
    PPM_INLINE void Prefetch(std::uint32_t ref) const {
        if (ref < end_) __builtin_prefetch(base_ + ref);
    }
    PPM_INLINE std::uint32_t RefOf(const std::uint8_t* p) const {
        return static_cast<std::uint32_t>(p - base_);
    }
    PPM_INLINE std::uint16_t NumStats(std::uint32_t c) const { return Get16(At(c, 2)); }
    PPM_INLINE void SetNumStats(std::uint32_t c, std::uint32_t n) {
        Put16(At(c, 2), static_cast<std::uint16_t>(n));
    }
    PPM_INLINE std::uint16_t SummFreq(std::uint32_t c) const { return Get16(At(c + 2, 2)); }
    PPM_INLINE void SetSummFreq(std::uint32_t c, std::uint32_t v) {
        Put16(At(c + 2, 2), static_cast<std::uint16_t>(v));
    }
    PPM_INLINE std::uint32_t Stats(std::uint32_t c) const { return Get32(At(c + 4, 4)); }
    PPM_INLINE void SetStats(std::uint32_t c, std::uint32_t s) { Put32(At(c + 4, 4), s); }
    PPM_INLINE std::uint32_t Suffix(std::uint32_t c) const { return Get32(At(c + 8, 4)); }
    PPM_INLINE void SetSuffix(std::uint32_t c, std::uint32_t s) { Put32(At(c + 8, 4), s); }
    PPM_INLINE static std::uint32_t OneState(std::uint32_t c) { return c + 2; }

    PPM_INLINE std::uint8_t Symbol(std::uint32_t s) const { return *At(s, 1); }
    PPM_INLINE void SetSymbol(std::uint32_t s, std::uint32_t v) {
        *At(s, 1) = static_cast<std::uint8_t>(v);
    }
    PPM_INLINE std::uint8_t Freq(std::uint32_t s) const { return *At(s + 1, 1); }
    PPM_INLINE void SetFreq(std::uint32_t s, std::uint32_t v) {
        *At(s + 1, 1) = static_cast<std::uint8_t>(v);
    }
    PPM_INLINE std::uint32_t Successor(std::uint32_t s) const { return Get32(At(s + 2, 4)); }
    PPM_INLINE void SetSuccessor(std::uint32_t s, std::uint32_t v) { Put32(At(s + 2, 4), v); }
    PPM_INLINE void SetState(std::uint32_t s, std::uint32_t symbol, std::uint32_t freq,
                             std::uint32_t successor) {
        std::uint8_t* p = At(s, kStateSize);
        p[0] = static_cast<std::uint8_t>(symbol);
        p[1] = static_cast<std::uint8_t>(freq);
        Put32(p + 2, successor);
    }
    PPM_INLINE void SwapStates(std::uint32_t a, std::uint32_t b) {
        std::uint8_t* pa = At(a, kStateSize);
        std::uint8_t* pb = At(b, kStateSize);
        std::uint8_t tmp[kStateSize];
        std::memcpy(tmp, pa, kStateSize);
        std::memcpy(pa, pb, kStateSize);
        std::memcpy(pb, tmp, kStateSize);
    }
    // The state of symbol in a context with several states; none is a damaged model.
    std::uint32_t FindState(std::uint32_t c, std::uint32_t symbol) const {
        std::uint32_t n = NumStats(c);
        if (n == 1) {
            if (Symbol(OneState(c)) != symbol) throw CodingFailure{};
            return OneState(c);
        }
        const std::uint8_t* p = StatesOf(c, n);
        const std::uint32_t i = FindSymbol(p, n, symbol);
        if (i == n) throw CodingFailure{};
        return RefOf(p + i * kStateSize);
    }

    // --- allocator -----------------------------------------------------------
    PPM_INLINE static std::uint32_t UnitBytes(int index) {
        return kTables.units[index] * kUnitSize;
    }
    PPM_INLINE static int ClassOf(std::uint32_t units) {
        if (units == 0 || units > 128) throw CodingFailure{};
        return kTables.unit_class[units];
    }

    void InitAllocator() {
        std::memset(free_list_, 0, sizeof free_list_);
        reserve_held_ = true;
        low_mark_ = kUnitSize + kReserveUnits * kUnitSize;
        high_mark_ = kUnitSize + (heap_size_ / kUnitSize) * kUnitSize;
    }
    PPM_INLINE void InsertNode(std::uint32_t p, int index) {
        Put32(At(p, 4), free_list_[index]);
        free_list_[index] = p;
    }
    PPM_INLINE std::uint32_t RemoveNode(int index) {
        std::uint32_t p = free_list_[index];
        free_list_[index] = Get32(At(p, 4));
        return p;
    }
    // Returns the first U[new] units of a block of class old and files the rest.
    void SplitBlock(std::uint32_t p, int old_index, int new_index) {
        std::uint32_t d = kTables.units[old_index] - kTables.units[new_index];
        p += UnitBytes(new_index);
        int k = ClassOf(d);
        if (kTables.units[k] != d) {
            InsertNode(p, k - 1);
            p += UnitBytes(k - 1);
            d -= kTables.units[k - 1];
        }
        InsertNode(p, ClassOf(d));
    }
    std::uint32_t AllocIndex(int index) {
        if (free_list_[index] != 0) return RemoveNode(index);
        std::uint32_t bytes = UnitBytes(index);
        if (high_mark_ - low_mark_ >= bytes) {
            std::uint32_t p = low_mark_;
            low_mark_ += bytes;
            return p;
        }
        if (reserve_held_) {
            for (std::uint32_t k = 0; k < kReserveUnits / kReserveBlockUnits; ++k) {
                InsertNode(kUnitSize + k * kReserveBlockUnits * kUnitSize, kIndexCount - 1);
            }
            reserve_held_ = false;
        }
        for (int j = index + 1; j < kIndexCount; ++j) {
            if (free_list_[j] != 0) {
                std::uint32_t p = RemoveNode(j);
                SplitBlock(p, j, index);
                return p;
            }
        }
        return 0;
    }
    PPM_INLINE std::uint32_t AllocUnits(std::uint32_t n) { return AllocIndex(ClassOf(n)); }
    std::uint32_t AllocContext() {
        if (high_mark_ != low_mark_) {
            high_mark_ -= kUnitSize;
            return high_mark_;
        }
        return AllocIndex(0);
    }
    std::uint32_t ExpandUnits(std::uint32_t old, std::uint32_t n) {
        int i0 = ClassOf(n);
        int i1 = ClassOf(n + 1);
        if (i0 == i1) return old;
        std::uint32_t p = AllocIndex(i1);
        if (p == 0) return 0;
        std::uint32_t bytes = UnitBytes(i0);
        std::memcpy(At(p, bytes), At(old, bytes), bytes);
        InsertNode(old, i0);
        return p;
    }
    std::uint32_t ShrinkUnits(std::uint32_t old, std::uint32_t n, std::uint32_t m) {
        int i0 = ClassOf(n);
        int i1 = ClassOf(m);
        if (i0 == i1) return old;
        if (free_list_[i1] != 0) {
            std::uint32_t p = RemoveNode(i1);
            std::uint32_t bytes = UnitBytes(i1);
            std::memcpy(At(p, bytes), At(old, bytes), bytes);
            InsertNode(old, i0);
            return p;
        }
        SplitBlock(old, i0, i1);
        return old;
    }
    void FreeUnits(std::uint32_t p, std::uint32_t n) { InsertNode(p, ClassOf(n)); }

    // --- model start -----------------------------------------------------------
    void StartModel();
    void RestartModel() {
        ++restarts_;
        StartModel();
    }

    // --- coding rules ----------------------------------------------------------
    std::uint16_t& BinProbability(std::uint32_t s) {
        std::uint32_t freq = Freq(s);
        std::uint32_t suffix = Suffix(min_context_);
        std::uint32_t suffix_states = NumStats(suffix);
        if (freq == 0 || freq > 128 || suffix_states == 0 || suffix_states > 256)
            throw CodingFailure{};
        return bin_summ_[freq - 1][prev_success_ + kTables.bin_column[suffix_states - 1]];
    }
    void BinFound(std::uint32_t s, std::uint16_t& b) {
        found_state_ = s;
        Prefetch(Successor(s));
        if (Freq(s) < 128) SetFreq(s, Freq(s) + 1);
        b = static_cast<std::uint16_t>(b - ((b + 32) >> 7) + 128);
        prev_success_ = 1;
    }
    void BinEscape(std::uint32_t s, std::uint16_t& b) {
        b = static_cast<std::uint16_t>(b - ((b + 32) >> 7));
        init_esc_ = kEscapeValues[(b >> 10) & 15];
        num_masked_ = 1;
        Mask(Symbol(s));
        prev_success_ = 0;
        found_state_ = 0;
    }
    // First state found in a context with several states.
    void FirstFound(std::uint32_t p, std::uint32_t total) {
        Prefetch(Successor(p));
        prev_success_ = (2u * Freq(p) > total) ? 1 : 0;
        found_state_ = p;
        SetFreq(p, Freq(p) + 4);
        SetSummFreq(min_context_, SummFreq(min_context_) + 4);
        if (Freq(p) > kMaxFreq) Rescale();
    }
    // A later state found on the first attempt.
    void Promote(std::uint32_t p) {
        found_state_ = p;
        Prefetch(Successor(p));
        SetFreq(p, Freq(p) + 4);
        SetSummFreq(min_context_, SummFreq(min_context_) + 4);
        if (Freq(p) > Freq(p - kStateSize)) {
            SwapStates(p, p - kStateSize);
            found_state_ = p - kStateSize;
            if (Freq(found_state_) > kMaxFreq) Rescale();
        }
    }
    // With no more masked symbols than this, sums take all frequencies at
    // once and look the masked ones up (where whole blocks are summed masked
    // by byte shuffles, that is slower with more than one).
    static std::uint32_t FewMasked() {
#if defined(PPM_SSSE3)
        if (kHaveSsse3) return 1;
#endif
        return 8;
    }
    // Only a few masked symbols are listed; past them the list is given up
    // (masked_count_ kUnlisted) and all symbols are opened again at once.
    static constexpr std::uint32_t kListed = 16;
    static constexpr std::uint32_t kUnlisted = 0xFFFF;
    // Masks symbol (if still open) and lists it.
    PPM_INLINE void Mask(std::uint32_t symbol) {
        if (masked_count_ < kListed) {
            masked_[masked_count_] = static_cast<std::uint8_t>(symbol);
            masked_count_ += open_[symbol] & 1;
        } else {
            masked_count_ = kUnlisted;
        }
        open_[symbol] = 0;
    }
    PPM_INLINE void MaskStates(const std::uint8_t* p, std::uint32_t n) {
        if (masked_count_ + n <= kListed) {
            for (std::uint32_t i = 0; i < n; ++i, p += kStateSize) {
                masked_[masked_count_] = p[0];
                masked_count_ += open_[p[0]] & 1;
                open_[p[0]] = 0;
            }
            return;
        }
        masked_count_ = kUnlisted;
        std::uint32_t i = 0;
        for (; i + 4 <= n; i += 4, p += 4 * kStateSize) {
            open_[p[0]] = 0;
            open_[p[kStateSize]] = 0;
            open_[p[2 * kStateSize]] = 0;
            open_[p[3 * kStateSize]] = 0;
        }
        for (; i < n; ++i, p += kStateSize) open_[p[0]] = 0;
    }
    // The sum of the open frequencies of n states from p, masking them all.
    PPM_INLINE std::uint32_t SumOpenAndMask(const std::uint8_t* p, std::uint32_t n) {
        std::uint32_t unused;
        const std::uint32_t sum = SumOpen(p, n, unused);
        MaskStates(p, n);
        return sum;
    }
    // Opens every masked symbol again.
    PPM_INLINE void OpenAll() {
        if (masked_count_ > kListed) {
            std::memset(open_, 0xFF, sizeof open_);
        } else {
            for (std::uint32_t i = 0; i < masked_count_; ++i) open_[masked_[i]] = 0xFF;
        }
        masked_count_ = 0;
    }
    // Sum of the frequencies of the open states among n states from p, and
    // their count; with high, the same sum over the first k + 1 of them.
    // When few symbols are masked, all frequencies are summed at once and the
    // masked ones looked up and taken off; otherwise each state's frequency
    // is added masked (two lanes, so that the loads of both run side by side).
    PPM_INLINE std::uint32_t SumOpen(const std::uint8_t* p, std::uint32_t n,
                                     std::uint32_t& open_count, std::uint32_t k = 0,
                                     std::uint32_t* high = nullptr) const {
        if (masked_count_ <= FewMasked()) {
            std::uint32_t sum;
            if (high != nullptr) {
                *high = SumFreqs(p, k + 1);
                sum = *high + SumFreqs(p + (k + 1) * kStateSize, n - k - 1);
            } else {
                sum = SumFreqs(p, n);
            }
            open_count = n;
            for (std::uint32_t m = 0; m < masked_count_; ++m) {
                const std::uint32_t j = FindSymbol(p, n, masked_[m]);
                if (j == n) continue;
                const std::uint32_t freq = p[j * kStateSize + 1];
                sum -= freq;
                --open_count;
                if (high != nullptr && j <= k) *high -= freq;
            }
            return sum;
        }
        if (high == nullptr) return SumOpenEach(p, n, open_count);
        std::uint32_t unused;
        *high = SumOpenEach(p, k + 1, unused);
        return *high + SumOpenEach(p + (k + 1) * kStateSize, n - k - 1, unused);
    }
    PPM_INLINE std::uint32_t SumOpenEach(const std::uint8_t* p, std::uint32_t n,
                                         std::uint32_t& open_count) const {
        std::uint32_t sum0 = 0, sum1 = 0, open0 = 0, open1 = 0;
        std::uint32_t i = 0;
        std::uint32_t block_open = 0;
#if defined(PPM_SSSE3)
        if (n >= 16 && kHaveSsse3) {
            i = 16 * AddOpenBlocks<false>(p, n / 16, open_, 0xFFFFFFFFu, sum0, block_open);
            p += i * kStateSize;
        }
#endif
        for (; i + 2 <= n; i += 2, p += 2 * kStateSize) {
            const std::uint32_t o0 = open_[p[0]];
            const std::uint32_t o1 = open_[p[kStateSize]];
            sum0 += p[1] & o0;
            sum1 += p[kStateSize + 1] & o1;
            open0 += o0;
            open1 += o1;
        }
        if (i < n) {
            const std::uint32_t o0 = open_[p[0]];
            sum0 += p[1] & o0;
            open0 += o0;
        }
        open_count = block_open + (open0 + open1) / 0xFF;
        return sum0 + sum1;
    }
    void MaskAll(std::uint32_t c) {
        std::uint32_t n = NumStats(c);
        const std::uint8_t* p = StatesOf(c, n);
        MaskStates(p, n);
        num_masked_ = n;
        found_state_ = 0;
    }
    // Escape estimate of the coding context after an escape.
    SeeContext* MakeEscFreq(std::uint32_t diff, std::uint32_t& estimate) {
        std::uint32_t ns = NumStats(min_context_);
        if (ns == 256) {
            estimate = 1;
            return &dummy_see_;
        }
        if (diff == 0 || diff > 256) throw CodingFailure{};
        int suffix_states = NumStats(Suffix(min_context_));
        int column = (static_cast<int>(diff) < suffix_states - static_cast<int>(ns) ? 1 : 0) +
                     (SummFreq(min_context_) < 11 * ns ? 2 : 0) + (num_masked_ > diff ? 4 : 0);
        SeeContext* see = &see_[kTables.see_row[diff - 1]][column];
        estimate = see->Estimate();
        return see;
    }
    void FoundAfterEscape(std::uint32_t p, SeeContext* see) {
        see->Update();
        found_state_ = p;
        Prefetch(Successor(p));
        SetFreq(p, Freq(p) + 4);
        SetSummFreq(min_context_, SummFreq(min_context_) + 4);
        if (Freq(p) > kMaxFreq) Rescale();
        // The escapes of this symbol are over: nothing is masked for the next.
        OpenAll();
    }

    void EncodeBin(int symbol, RangeEncoder& rc);
    void EncodeSymbol1(int symbol, RangeEncoder& rc);
    void EncodeSymbol2(int symbol, RangeEncoder& rc);
    int DecodeBin(RangeDecoder& rc);
    int DecodeSymbol1(RangeDecoder& rc);
    int DecodeSymbol2(RangeDecoder& rc);

    void Rescale();
    bool CreateSuccessors(int skip, std::uint32_t p1);
    void UpdateModel();
    // Moves to the suffix after an escape; false when the order-0 context was left.
    bool EscapeToSuffix();
    // After a symbol was found: follow its successor or update the model.
    void NextContext();

    int max_order_;
    std::uint32_t heap_size_;
    std::uint32_t end_;
    std::uint8_t* base_ = nullptr;

    std::uint32_t free_list_[kIndexCount] = {};
    bool reserve_held_ = true;
    std::uint32_t low_mark_ = 0;
    std::uint32_t high_mark_ = 0;

    std::uint32_t min_context_ = 0;  // coding context
    std::uint32_t max_context_ = 0;  // top context
    std::uint32_t pending_raw_ = 0;
    std::uint32_t found_state_ = 0;
    int order_fall_ = 0;
    std::uint32_t init_esc_ = 0;
    std::uint32_t prev_success_ = 0;
    std::uint32_t num_masked_ = 0;
    // Symbols masked by the escapes of the symbol being coded: 0x00 masked,
    // 0xFF open, so that loops add a state's frequency as freq & open_[symbol].
    // (Equivalent to masking with an escape counter that moves on after every
    // symbol found after an escape.)
    std::uint8_t open_[256] = {};
    // The masked symbols, in the order they were masked.
    std::uint8_t masked_[256] = {};
    std::uint32_t masked_count_ = 0;
    std::uint16_t bin_summ_[128][16] = {};
    SeeContext see_[kSeeRows][kSeeColumns];
    SeeContext dummy_see_;
    std::int64_t restarts_ = 0;
};

void Model::StartModel() {
    InitAllocator();
    std::uint32_t root = AllocContext();
    if (root == 0) throw CodingFailure{};
    pending_raw_ = root;
    SetNumStats(root, 256);
    SetSuffix(root, 0);
    SetSummFreq(root, 257);
    std::uint32_t stats = AllocUnits(128);
    if (stats == 0) throw CodingFailure{};
    SetStats(root, stats);
    for (std::uint32_t i = 0; i < 256; ++i) SetState(stats + i * kStateSize, i, 1, 0);
    prev_success_ = 0;

    // A chain of one-state contexts up to the model order, so that coding
    // starts at the top.
    order_fall_ = 1;
    std::uint32_t s = stats;
    for (int i = 1;; ++i) {
        std::uint32_t c = AllocContext();
        if (c == 0) throw CodingFailure{};
        SetSuccessor(s, c);
        SetNumStats(c, 1);
        SetSuffix(c, pending_raw_);
        pending_raw_ = c;
        if (i == max_order_) break;
        s = OneState(c);
        SetSymbol(s, 0);
        SetFreq(s, 1);
    }
    SetNumStats(pending_raw_, 0);
    min_context_ = max_context_ = Suffix(pending_raw_);

    for (int i = 0; i < 128; ++i) {
        for (int k = 0; k < 16; ++k) {
            bin_summ_[i][k] = static_cast<std::uint16_t>(kBinTotal - kInitBinEscape[k] / (i + 2));
        }
    }
    for (int i = 0; i < kSeeRows; ++i) {
        for (int k = 0; k < kSeeColumns; ++k) {
            see_[i][k].sum = static_cast<std::uint16_t>(32 * i + 80);
            see_[i][k].shift = 3;
            see_[i][k].count = 3;
        }
    }
    dummy_see_ = SeeContext{};
    dummy_see_.shift = kPeriodBits;
    std::memset(open_, 0xFF, sizeof open_);
    masked_count_ = 0;
}

void Model::Rescale() {
    std::uint32_t ctx = min_context_;
    std::uint32_t stats = Stats(ctx);
    std::uint32_t old_ns = NumStats(ctx);
    if (old_ns < 2 || old_ns > 256 || found_state_ < stats ||
        found_state_ >= stats + old_ns * kStateSize || (found_state_ - stats) % kStateSize != 0)
        throw CodingFailure{};
    std::uint8_t* const first = StatesOf(ctx, old_ns);

    for (std::uint8_t* p = first + (found_state_ - stats); p != first; p -= kStateSize) {
        std::uint8_t tmp[kStateSize];
        std::memcpy(tmp, p, kStateSize);
        std::memcpy(p, p - kStateSize, kStateSize);
        std::memcpy(p - kStateSize, tmp, kStateSize);
    }
    first[1] = static_cast<std::uint8_t>(first[1] + 4);
    SetSummFreq(ctx, SummFreq(ctx) + 4);
    int esc_freq = SummFreq(ctx) - first[1];
    int adder = order_fall_ != 0 ? 1 : 0;
    first[1] = static_cast<std::uint8_t>((first[1] + adder) >> 1);
    std::uint32_t summ = first[1];

    std::uint8_t* p = first;
    for (std::uint32_t i = old_ns - 1; i > 0; --i) {
        p += kStateSize;
        esc_freq -= p[1];
        p[1] = static_cast<std::uint8_t>((p[1] + adder) >> 1);
        summ += p[1];
    }
    SortByFreq(first, old_ns);

    std::uint32_t ns = old_ns;
    if (p[1] == 0) {
        std::uint32_t zeros = 0;
        do {
            ++zeros;
            p -= kStateSize;
        } while (p != first && p[1] == 0);
        esc_freq += static_cast<int>(zeros);
        ns = old_ns - zeros;
        SetNumStats(ctx, ns);
        if (ns == 1) {
            std::uint32_t symbol = first[0];
            std::uint32_t freq = first[1];
            std::uint32_t successor = Get32(first + 2);
            do {
                freq -= freq >> 1;
                esc_freq >>= 1;
            } while (esc_freq > 1);
            FreeUnits(stats, (old_ns + 1) >> 1);
            found_state_ = OneState(ctx);
            SetState(found_state_, symbol, freq, successor);
            return;
        }
    }
    summ += static_cast<std::uint32_t>(esc_freq - (esc_freq >> 1));
    SetSummFreq(ctx, summ);
    std::uint32_t n0 = (old_ns + 1) >> 1;
    std::uint32_t n1 = (ns + 1) >> 1;
    if (n0 != n1) SetStats(ctx, ShrinkUnits(stats, n0, n1));
    found_state_ = Stats(ctx);
}

bool Model::CreateSuccessors(int skip, std::uint32_t p1) {
    std::uint32_t pc = min_context_;
    std::uint32_t up = Successor(found_state_);
    std::uint32_t symbol = Symbol(found_state_);
    std::uint32_t list[kPPMMaxOrder + 2] = {};
    std::size_t listed = 0;
    std::uint32_t p = 0;

    bool walk = true;
    if (skip == 0) {
        list[listed++] = found_state_;
        if (Suffix(pc) == 0) walk = false;
    } else if (skip == 2) {
        pc = Suffix(pc);
    }
    if (walk) {
        bool test_first = false;
        if (p1 != 0) {
            p = p1;
            pc = Suffix(pc);
            test_first = true;
        }
        for (;;) {
            if (!test_first) {
                pc = Suffix(pc);
                p = NumStats(pc) == 1 ? OneState(pc) : FindState(pc, symbol);
            }
            test_first = false;
            if (Successor(p) != up) {
                pc = Successor(p);
                break;
            }
            // Guards against a suffix chain longer than any model order.
            if (listed >= kPPMMaxOrder + 2) throw CodingFailure{};
            list[listed++] = p;
            if (Suffix(pc) == 0) break;
        }
    }

    // The new state: the byte that followed the raw context, leading to the
    // next raw context.
    if (NumStats(up) != 0) throw CodingFailure{};
    std::uint32_t up_symbol = *At(up + 2, 1);
    std::uint32_t up_successor = Get32(At(up + 4, 4));
    std::uint32_t up_freq;
    if (NumStats(pc) != 1) {
        std::uint32_t q = FindState(pc, up_symbol);
        std::uint32_t cf = Freq(q) - 1u;
        std::uint32_t s0 = SummFreq(pc) - NumStats(pc) - cf;
        if (2 * cf > s0) {
            if (s0 == 0) throw CodingFailure{};
            up_freq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
        } else {
            up_freq = 1 + (5 * cf > s0 ? 1 : 0);
        }
    } else {
        up_freq = Freq(OneState(pc));
    }

    while (listed > 0) {
        std::uint32_t c = AllocContext();
        if (c == 0) return false;
        SetNumStats(c, 1);
        SetState(OneState(c), up_symbol, up_freq, up_successor);
        SetSuffix(c, pc);
        SetSuccessor(list[--listed], c);
        pc = c;
    }
    if (order_fall_ == 0) {
        SetNumStats(up, 1);
        SetFreq(OneState(up), up_freq);
        SetSuffix(up, pc);
    }
    return true;
}

void Model::UpdateModel() {
    const std::uint32_t fs = found_state_;
    const std::uint32_t fc = Symbol(fs);
    const std::uint32_t ff = Freq(fs);
    const std::uint32_t fsucc = Successor(fs);
    Prefetch(fsucc);

    std::uint32_t p = 0;
    std::uint32_t sc = Suffix(min_context_);
    if (ff < kMaxFreq / 4 && sc != 0) {
        if (NumStats(sc) == 1) {
            p = OneState(sc);
            if (Freq(p) < 32) SetFreq(p, Freq(p) + 1);
        } else {
            p = FindState(sc, fc);
            if (p != Stats(sc) && Freq(p) >= Freq(p - kStateSize)) {
                SwapStates(p, p - kStateSize);
                p -= kStateSize;
            }
            if (Freq(p) < kMaxFreq - 16) {
                SetFreq(p, Freq(p) + 2);
                SetSummFreq(sc, SummFreq(sc) + 2);
            }
        }
    }

    if (order_fall_ == 0) {
        if (!CreateSuccessors(2, 0)) {
            RestartModel();
            return;
        }
        min_context_ = max_context_ = fsucc;
        return;
    }

    --order_fall_;
    std::uint32_t successor;
    int skip;
    if (order_fall_ == 0) {
        successor = fsucc;
        skip = 1;
    } else {
        successor = AllocContext();
        if (successor == 0) {
            RestartModel();
            return;
        }
        SetNumStats(successor, 0);
        skip = 0;
    }
    if (pending_raw_ != 0 && NumStats(pending_raw_) == 0) {
        *At(pending_raw_ + 2, 1) = static_cast<std::uint8_t>(fc);
        Put32(At(pending_raw_ + 4, 4), successor);
    }

    const std::uint32_t ns = NumStats(min_context_);
    const std::uint32_t s0 = SummFreq(min_context_) - ns - (ff - 1);
    int depth = 0;
    std::uint32_t next;
    for (std::uint32_t c = max_context_; c != min_context_; c = next) {
        // Guards against a suffix chain that never reaches the coding context.
        if (++depth > kPPMMaxOrder + 2) throw CodingFailure{};
        // The context is checked once and its fields then read directly.
        std::uint8_t* const cp = At(c, kUnitSize);
        const std::uint32_t ns1 = Get16(cp);
        std::uint32_t stats;
        std::uint32_t summ;
        if (ns1 != 1) {
            if (ns1 == 0 || ns1 >= 256) throw CodingFailure{};
            stats = Get32(cp + 4);
            if ((ns1 & 1) == 0) {
                stats = ExpandUnits(stats, ns1 >> 1);
                if (stats == 0) {
                    RestartModel();
                    return;
                }
                Put32(cp + 4, stats);
            }
            summ = Get16(cp + 2);
            summ += (2 * ns1 < ns ? 1 : 0) + 2 * ((4 * ns1 <= ns && summ <= 8 * ns1) ? 1 : 0);
            summ &= 0xFFFF;
        } else {
            stats = AllocUnits(1);
            if (stats == 0) {
                RestartModel();
                return;
            }
            std::uint8_t* const sp = At(stats, kStateSize);
            std::memcpy(sp, cp + 2, kStateSize);
            Put32(cp + 4, stats);
            std::uint32_t freq = sp[1];
            freq = freq < kMaxFreq / 4 - 1 ? freq * 2 : kMaxFreq - 4;
            sp[1] = static_cast<std::uint8_t>(freq);
            summ = (freq + init_esc_ + (ns > 3 ? 1 : 0)) & 0xFFFF;
        }
        std::uint32_t cf = 2 * ff * (summ + 6);
        std::uint32_t sf = s0 + summ;
        std::uint32_t freq;
        if (cf < 6 * sf) {
            freq = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
            summ += 3;
        } else {
            freq = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
            summ += freq;
        }
        Put16(cp + 2, static_cast<std::uint16_t>(summ));
        SetState(Get32(cp + 4) + ns1 * kStateSize, fc, freq, successor);
        Put16(cp, static_cast<std::uint16_t>(ns1 + 1));
        next = Get32(cp + 8);
    }

    if (fsucc != 0) {
        if (NumStats(fsucc) == 0 && !CreateSuccessors(skip, p)) {
            RestartModel();
            return;
        }
        min_context_ = Successor(fs);
    } else {
        SetSuccessor(fs, successor);
        ++order_fall_;
    }
    max_context_ = min_context_;
    pending_raw_ = successor;
}

bool Model::EscapeToSuffix() {
    int depth = 0;
    do {
        // Guards against a suffix chain longer than any model order.
        if (++depth > kPPMMaxOrder + 2) throw CodingFailure{};
        ++order_fall_;
        min_context_ = Suffix(min_context_);
        if (min_context_ == 0) return false;
    } while (NumStats(min_context_) == num_masked_);
    return true;
}

void Model::NextContext() {
    std::uint32_t successor = Successor(found_state_);
    if (order_fall_ == 0 && successor != 0 && NumStats(successor) != 0) {
        min_context_ = max_context_ = successor;
    } else {
        UpdateModel();
    }
}

// --- encoder -------------------------------------------------------------------

void Model::EncodeBin(int symbol, RangeEncoder& rc) {
    std::uint32_t s = OneState(min_context_);
    std::uint16_t& b = BinProbability(s);
    if (Symbol(s) == symbol) {
        rc.EncodeShift(0, b, kBinShift);
        BinFound(s, b);
    } else {
        rc.EncodeShift(b, kBinTotal, kBinShift);
        BinEscape(s, b);
    }
}

void Model::EncodeSymbol1(int symbol, RangeEncoder& rc) {
    std::uint32_t ctx = min_context_;
    std::uint32_t ns = NumStats(ctx);
    std::uint32_t total = SummFreq(ctx);
    const std::uint8_t* p = StatesOf(ctx, ns);
    if (p[0] == symbol) {
        rc.Encode(0, p[1], total);
        FirstFound(RefOf(p), total);
        return;
    }
    prev_success_ = 0;
    // The end mark (-1) matches no state.
    const std::uint32_t k = symbol < 0 ? ns : FindSymbol(p, ns, static_cast<std::uint32_t>(symbol));
    const std::uint32_t sum = SumFreqs(p, k);
    if (k < ns) {
        p += k * kStateSize;
        rc.Encode(sum, sum + p[1], total);
        Promote(RefOf(p));
        return;
    }
    rc.Encode(sum, total, total);
    MaskAll(ctx);
}

void Model::EncodeSymbol2(int symbol, RangeEncoder& rc) {
    std::uint32_t ctx = min_context_;
    std::uint32_t ns = NumStats(ctx);
    if (num_masked_ >= ns) throw CodingFailure{};
    std::uint32_t estimate;
    SeeContext* see = MakeEscFreq(ns - num_masked_, estimate);

    // The visited states that do not match are masked, but when the symbol
    // is found every mask is dropped at once (FoundAfterEscape), so masking
    // matters only on an escape, where it covers every state.
    const std::uint8_t* const first = StatesOf(ctx, ns);
    // The end mark (-1) matches no state; a masked symbol was coded in a
    // context before and has no other state here.
    std::uint32_t k = symbol < 0 ? ns : FindSymbol(first, ns, static_cast<std::uint32_t>(symbol));
    if (k < ns && open_[symbol] == 0) k = ns;
    const std::uint8_t* const found = k < ns ? first + k * kStateSize : nullptr;
    std::uint32_t unused;
    std::uint32_t high = 0;
    std::uint32_t sum;
    if (found != nullptr) {
        sum = SumOpen(first, ns, unused, k, &high);
    } else {
        sum = SumOpenAndMask(first, ns);
    }
    std::uint32_t total = estimate + sum;
    if (found != nullptr) {
        rc.Encode(high - found[1], high, total);
        FoundAfterEscape(RefOf(found), see);
    } else {
        rc.Encode(sum, total, total);
        see->sum = static_cast<std::uint16_t>(see->sum + total);
        num_masked_ = ns;
        found_state_ = 0;
    }
}

void Model::Encode(const std::uint8_t* in, std::int64_t in_size, RangeEncoder& rc) {
    for (std::int64_t i = 0; i <= in_size; ++i) {
        // One more round after the data codes the end mark, which matches no symbol.
        const int symbol = i < in_size ? in[i] : -1;
        if (NumStats(min_context_) != 1) {
            EncodeSymbol1(symbol, rc);
        } else {
            EncodeBin(symbol, rc);
        }
        while (found_state_ == 0) {
            rc.Normalize();
            if (!EscapeToSuffix()) {
                // Every byte is in the order-0 context; only the end mark leaves it.
                if (symbol >= 0) throw CodingFailure{};
                rc.Flush();
                return;
            }
            EncodeSymbol2(symbol, rc);
        }
        NextContext();
        rc.Normalize();
    }
    throw CodingFailure{};
}

// --- decoder -------------------------------------------------------------------

int Model::DecodeBin(RangeDecoder& rc) {
    std::uint32_t s = OneState(min_context_);
    std::uint16_t& b = BinProbability(s);
    if (rc.GetShiftCount(kBinShift) < b) {
        rc.Decode(0, b);
        int symbol = Symbol(s);
        BinFound(s, b);
        return symbol;
    }
    rc.Decode(b, kBinTotal);
    BinEscape(s, b);
    return -1;
}

int Model::DecodeSymbol1(RangeDecoder& rc) {
    std::uint32_t ctx = min_context_;
    std::uint32_t ns = NumStats(ctx);
    std::uint32_t total = SummFreq(ctx);
    const std::uint8_t* p = StatesOf(ctx, ns);
    std::uint32_t count = rc.GetCount(total);
    std::uint32_t high = p[1];
    if (count < high) {
        rc.Decode(0, high);
        int symbol = p[0];
        FirstFound(RefOf(p), total);
        return symbol;
    }
    prev_success_ = 0;
    // Whole blocks short of the count first.
    std::uint32_t i = 1 + AddFreqBlocks(p + kStateSize, ns - 1, count, high);
    for (p += i * kStateSize; i < ns; ++i, p += kStateSize) {
        high += p[1];
        if (high > count) {
            rc.Decode(high - p[1], high);
            int symbol = p[0];
            Promote(RefOf(p));
            return symbol;
        }
    }
    rc.Decode(high, total);
    MaskAll(ctx);
    return -1;
}

int Model::DecodeSymbol2(RangeDecoder& rc) {
    std::uint32_t ctx = min_context_;
    std::uint32_t ns = NumStats(ctx);
    if (num_masked_ >= ns) throw CodingFailure{};
    // A context has at most one state per byte value.
    if (ns > 256) throw CodingFailure{};
    std::uint32_t diff = ns - num_masked_;
    std::uint32_t estimate;
    SeeContext* see = MakeEscFreq(diff, estimate);

    // One pass sums the unmasked frequencies for the total (few states are
    // masked, so it runs without branches); the search then stops at the
    // decoded state, and only an escape masks them all.
    const std::uint8_t* const first = StatesOf(ctx, ns);
    std::uint32_t n = 0;
    const std::uint32_t sum = SumOpen(first, ns, n);
    if (n != diff) throw CodingFailure{};
    std::uint32_t total = estimate + sum;
    std::uint32_t count = rc.GetCount(total);
    if (count < sum) {
        std::uint32_t high = 0;
        std::uint32_t i = 0;
#if defined(PPM_SSSE3)
        if (ns >= 16 && kHaveSsse3) {
            // Whole blocks short of the count first.
            std::uint32_t unused = 0;
            i = 16 * AddOpenBlocks<true>(first, ns / 16, open_, count, high, unused);
        }
#endif
        const std::uint8_t* s = first + i * kStateSize;
        for (; i < ns; ++i, s += kStateSize) {
            // A masked state adds nothing and so can never be the one.
            high += s[1] & open_[s[0]];
            if (high > count) {
                rc.Decode(high - s[1], high);
                int symbol = s[0];
                FoundAfterEscape(RefOf(s), see);
                return symbol;
            }
        }
        throw CodingFailure{};
    }
    rc.Decode(sum, total);
    MaskStates(first, ns);
    see->sum = static_cast<std::uint16_t>(see->sum + total);
    num_masked_ = ns;
    found_state_ = 0;
    return -1;
}

std::int64_t Model::Decode(RangeDecoder& rc, DecodeOutput& out) {
    std::int64_t produced = 0;
    for (;;) {
        int symbol = NumStats(min_context_) != 1 ? DecodeSymbol1(rc) : DecodeBin(rc);
        while (found_state_ == 0) {
            rc.Normalize();
            if (!EscapeToSuffix()) return produced;
            symbol = DecodeSymbol2(rc);
        }
        if (produced >= out.capacity) out.Grow(produced);
        out.data[produced++] = static_cast<std::uint8_t>(symbol);
        NextContext();
        rc.Normalize();
    }
}

}  // namespace

std::int64_t PPMCompress(const void* input, std::int64_t in_size, void* output,
                         std::int64_t out_capacity, int order, int memory_mb,
                         PPMCodingInfo* info) noexcept {
    if (info != nullptr) *info = PPMCodingInfo{};
    if ((input == nullptr && in_size > 0) || in_size < 0 || output == nullptr ||
        out_capacity < static_cast<std::int64_t>(kPPMHeaderSize) || order < kPPMMinOrder ||
        order > kPPMMaxOrder || memory_mb < 1 || memory_mb > kPPMMaxMemoryMB) {
        return 0;
    }
    try {
        auto* out = static_cast<std::uint8_t*>(output);
        const std::uint32_t header = static_cast<std::uint32_t>(order - 1) |
                                     (static_cast<std::uint32_t>(memory_mb - 1) << 4) |
                                     (kVariantG << 12);
        StoreU32(out, header);
        Model model(order, static_cast<std::uint32_t>(memory_mb));
        model.Start();
        RangeEncoder rc(out + kPPMHeaderSize, out_capacity - kPPMHeaderSize);
        model.Encode(static_cast<const std::uint8_t*>(input), in_size, rc);
        if (info != nullptr) info->Restarts = model.Restarts();
        return kPPMHeaderSize + rc.Written();
    } catch (...) {
        return 0;
    }
}

namespace {

std::int64_t DecodeStream(const void* input, std::int64_t in_size, DecodeOutput& out,
                          PPMCodingInfo* info) noexcept {
    if (info != nullptr) *info = PPMCodingInfo{};
    if (input == nullptr || in_size < static_cast<std::int64_t>(kPPMHeaderSize) || out.limit < 0) {
        return 0;
    }
    const auto* in = static_cast<const std::uint8_t*>(input);
    const std::uint32_t header = LoadU32(in);
    if ((header >> 12) != kVariantG) return 0;
    const int order = static_cast<int>(header & 15) + 1;
    const int memory_mb = static_cast<int>((header >> 4) & 255) + 1;
    // Order 1 is never written and cannot build the model's starting chain.
    if (order < kPPMMinOrder) return 0;
    try {
        Model model(order, static_cast<std::uint32_t>(memory_mb));
        model.Start();
        RangeDecoder rc(in + kPPMHeaderSize, in_size - kPPMHeaderSize);
        std::int64_t produced = model.Decode(rc, out);
        if (info != nullptr) info->Restarts = model.Restarts();
        return produced;
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::int64_t PPMDecompress(const void* input, std::int64_t in_size, void* output,
                           std::int64_t expected_size, PPMCodingInfo* info) noexcept {
    if (output == nullptr) return 0;
    DecodeOutput out;
    out.data = static_cast<std::uint8_t*>(output);
    out.capacity = expected_size;
    out.limit = expected_size;
    return DecodeStream(input, in_size, out, info);
}

std::int64_t PPMDecompress(const void* input, std::int64_t in_size,
                           std::unique_ptr<std::uint8_t[]>& output, std::int64_t expected_size,
                           PPMCodingInfo* info) noexcept {
    output.reset();
    if (expected_size < 0) return 0;
    try {
        // A first guess from the input size (PPM rarely packs tighter than
        // 1:4 outside long runs), grown by doubling up to the expected size.
        constexpr std::int64_t kFirst = 1 << 16;
        const std::int64_t guess = in_size > expected_size / 4 ? expected_size : in_size * 4;
        DecodeOutput out;
        out.limit = expected_size;
        out.capacity = std::min(expected_size, std::max(guess, kFirst));
        output = std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(std::max<std::int64_t>(out.capacity, 1)));
        out.data = output.get();
        out.owner = &output;
        const std::int64_t produced = DecodeStream(input, in_size, out, info);
        if (produced <= 0) output.reset();
        return produced;
    } catch (...) {
        output.reset();
        return 0;
    }
}

}  // namespace zeb
