#pragma once
// Deterministic inputs for the compression tests and their golden streams.
// They must never change: the golden files were written from them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace compression_test_inputs {

// xorshift32; the same numbers on every platform.
class Sequence {
  public:
    explicit Sequence(std::uint32_t seed) : x_(seed != 0 ? seed : 1) {}
    std::uint32_t Next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }

  private:
    std::uint32_t x_;
};

// Lines of a measurement log in Windows-1252 ("Prüfer Müller", "Härte").
inline std::vector<std::uint8_t> MeasurementText(std::size_t size, std::uint32_t seed = 7) {
    static const char* const kTesters[] = {"M\xFCller", "Schmidt", "Wei\xDF", "B\344cker",
                                           "Hoffmann"};
    static const char* const kResults[] = {"i.O.", "n.i.O.", "Nacharbeit"};
    Sequence seq(seed);
    std::vector<std::uint8_t> out;
    int line = 1;
    while (out.size() < size) {
        char buffer[200];
        const int n = std::snprintf(
            buffer, sizeof buffer,
            "Probe %d; Messreihe %u; Kraft %u,%02u N; Weg %u,%03u mm; H\xE4rte %u HV; "
            "Pr\374fer %s; %s\r\n",
            line++, seq.Below(40) + 1, seq.Below(900) + 100, seq.Below(100), seq.Below(20),
            seq.Below(1000), seq.Below(300) + 200, kTesters[seq.Below(5)], kResults[seq.Below(3)]);
        out.insert(out.end(), buffer, buffer + n);
    }
    out.resize(size);
    return out;
}

// 16-bit little-endian readings of a force curve with noise.
inline std::vector<std::uint8_t> SensorSamples(std::size_t size, std::uint32_t seed = 11) {
    Sequence seq(seed);
    std::vector<std::uint8_t> out;
    std::uint32_t value = 0;
    while (out.size() < size) {
        value = (value + 37 + seq.Below(9)) % 40000;
        const std::uint32_t sample = value + seq.Below(64);
        out.push_back(static_cast<std::uint8_t>(sample));
        out.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    out.resize(size);
    return out;
}

// Words of 1-10 characters from about 190 printable Windows-1252 characters:
// text whose order-2 statistics outgrow a 2 MB model.
inline std::vector<std::uint8_t> MixedWords(std::size_t size, std::uint32_t seed = 3) {
    std::vector<std::uint8_t> alphabet;
    for (int c = 33; c < 127; ++c) alphabet.push_back(static_cast<std::uint8_t>(c));
    for (int c = 0xA1; c <= 0xFF; ++c) alphabet.push_back(static_cast<std::uint8_t>(c));
    Sequence seq(seed);
    std::vector<std::uint8_t> out;
    while (out.size() < size) {
        const std::uint32_t length = seq.Below(10) + 1;
        for (std::uint32_t i = 0; i < length; ++i)
            out.push_back(alphabet[seq.Below(alphabet.size())]);
        out.push_back(' ');
    }
    out.resize(size);
    return out;
}

// Measurement log in pieces of 48 KB with 16 KB of mixed words between them:
// several megabytes of text that exhaust the 2 MB model of level 1 a few times.
inline std::vector<std::uint8_t> LogWithMixedWords(std::size_t size) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; out.size() < size; ++i) {
        const auto log = MeasurementText(48 * 1024, 100 + i);
        out.insert(out.end(), log.begin(), log.end());
        const auto words = MixedWords(16 * 1024, 200 + i);
        out.insert(out.end(), words.begin(), words.end());
    }
    out.resize(size);
    return out;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed = 5) {
    Sequence seq(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(seq.Next() >> 24);
    return out;
}

// The same short record again and again.
inline std::vector<std::uint8_t> Repetitive(std::size_t size) {
    static const char kRecord[] = "WerteStat;1;0,000;";
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(kRecord[i % (sizeof kRecord - 1)]);
    return out;
}

}  // namespace compression_test_inputs
