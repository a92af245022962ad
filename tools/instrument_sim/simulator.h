#pragma once
// The simulated instrument without its line: it is told what the station
// sent and when, and says what goes back and when. The program puts it on a
// pseudo-terminal (pty.h, main.cpp); tests can drive it directly.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tools/instrument_sim/curve.h"
#include "tools/instrument_sim/profiles.h"
#include "tools/instrument_sim/script.h"

namespace instrument_sim {

struct Options {
    Profile profile;
    std::uint64_t interval_ms = 50;  // between the lines of a streaming instrument
    std::uint64_t delay_ms = 20;     // from a request to its reply
    Curve value = Curve::Parse("line:10,0.5");
    Curve second = Curve::Parse("line:0,1");
    double noise = 0;
    std::uint64_t seed = 1;
    std::vector<Step> script;
};

class Simulator {
  public:
    explicit Simulator(Options options);

    // Starts the script; `now` is in milliseconds of any steady clock.
    void Start(std::uint64_t now);
    // The station sent these bytes.
    void Received(std::string_view bytes, std::uint64_t now);
    // What goes to the station now.
    std::string Output(std::uint64_t now);
    // Milliseconds until something is due (at most `limit`).
    std::uint64_t Idle(std::uint64_t now, std::uint64_t limit) const;

    // The line is to be closed once nothing is pending any more.
    bool Unplugged() const { return unplugged_; }
    bool HasPending() const { return !pending_.empty(); }
    bool Finished() const { return finished_; }
    // Lines sent so far, good or spoiled.
    std::uint64_t Samples() const { return sample_; }
    // The value and second value of line n, as the curves and noise give them.
    double ValueOf(std::uint64_t n) const;

  private:
    struct Pending {
        std::uint64_t due;
        std::string bytes;
    };

    void Advance(std::uint64_t now);
    bool Silent(std::uint64_t now) const;
    void EmitLine(std::uint64_t now, std::uint64_t delay);
    void Queue(std::string bytes, std::uint64_t due);
    // The bytes of a noend or rubbish step, a block a millisecond from now.
    void QueueBytes(Step::Kind kind, std::uint64_t count, std::uint64_t now);
    void HeadCommand(char c, std::uint64_t now);

    Options options_;
    Noise noise_;
    std::vector<double> noise_values_;
    std::size_t step_ = 0;
    std::uint64_t remaining_ = 0;  // lines left of the current line step
    bool in_line_step_ = false;
    bool silent_forever_ = false;
    std::uint64_t silent_until_ = 0;
    bool silence_running_ = false;
    bool unplugged_ = false;
    bool finished_ = false;
    std::uint64_t sample_ = 0;
    bool streaming_ = false;
    std::uint64_t next_line_at_ = 0;
    std::string window_;        // the last bytes received, for spotting a request
    std::string head_command_;  // a torque head command being received
    bool head_escape_ = false;
    std::deque<Pending> pending_;
    std::uint64_t rubbish_ = 0;
};

}  // namespace instrument_sim
