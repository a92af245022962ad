/*
 * Simulates an instrument on a millisecond clock: the caller feeds station bytes to Received,
 * polls Output for what is due, and waits as long as Idle says. Replies, script bytes and
 * streaming lines all go through pending_, kept in order of due time. Advance walks the script,
 * running steps that take no time at once and stopping at one that lasts; EmitLine, Received and
 * Output call it again when that step is over. Start comes first, as it sets streaming and runs
 * the leading steps.
 */
#include "tools/instrument_sim/simulator.h"

#include <algorithm>

namespace instrument_sim {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kBs = 0x08;
// The bytes of a noend or rubbish step go out a block each millisecond.
constexpr std::size_t kBlockBytes = 1024;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// noise_ and rubbish_ read options_ after it was moved in, which holds because options_ is
// declared before them.
Simulator::Simulator(Options options)
    : options_(std::move(options)),
      noise_(options_.noise, options_.seed),
      // xorshift needs a state other than 0.
      rubbish_(options_.seed * 0x9E3779B97F4A7C15ULL | 1) {}

// noise_values_ grows by one per emitted line, so a line not yet sent gets the curve alone: after
// three lines, ValueOf(5) has no noise.
double Simulator::ValueOf(std::uint64_t n) const {
    double noise = n < noise_values_.size() ? noise_values_[n] : 0;
    return options_.value.At(n) + noise;
}

void Simulator::Start(std::uint64_t now) {
    streaming_ = options_.profile.form == Form::Stream;
    next_line_at_ = now + options_.interval_ms;
    Advance(now);
}

void Simulator::Advance(std::uint64_t now) {
    // Cleared first so that once the script runs out, lines are good and uncounted and nothing is
    // silent.
    in_line_step_ = false;
    silence_running_ = false;
    while (step_ < options_.script.size() && !unplugged_ && !finished_) {
        const Step& step = options_.script[step_++];
        switch (step.kind) {
            case Step::Kind::Send:
            case Step::Kind::Garble:
            case Step::Kind::Letters:
            case Step::Kind::Junk:
                if (step.count == 0) continue;
                in_line_step_ = true;
                remaining_ = step.count;
                return;
            case Step::Kind::Silence:
                silence_running_ = true;
                silent_forever_ = step.endless;
                silent_until_ = now + step.count;
                return;
            case Step::Kind::Delay:
                options_.delay_ms = step.count;
                break;
            case Step::Kind::Interval:
                // At least 1 ms, so next_line_at_ always moves on after a streaming line.
                options_.interval_ms = std::max<std::uint64_t>(1, step.count);
                break;
            case Step::Kind::Curve:
                options_.value = Curve::Parse(step.text);
                break;
            case Step::Kind::Raw:
                Queue(step.text, now);
                break;
            case Step::Kind::NoEnd:
            case Step::Kind::Rubbish:
                if (step.count == 0) continue;
                QueueBytes(step.kind, step.count, now);
                return;
            case Step::Kind::Unplug:
                unplugged_ = true;
                return;
            case Step::Kind::Quit:
                finished_ = true;
                return;
        }
    }
}

bool Simulator::Silent(std::uint64_t now) const {
    return silence_running_ && (silent_forever_ || now < silent_until_);
}

// Inserting before the first entry due later keeps pending_ ordered by due time, with equal due
// times in arrival order; Output and Idle only look at the front.
void Simulator::Queue(std::string bytes, std::uint64_t due) {
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const Pending& p) { return p.due > due; });
    pending_.insert(it, {due, std::move(bytes)});
}

void Simulator::QueueBytes(Step::Kind kind, std::uint64_t count, std::uint64_t now) {
    // After what is still to go out (the reply to the last request).
    std::uint64_t due = pending_.empty() ? now : std::max(now, pending_.back().due);
    // With count 2500 and nothing pending, blocks of 1024, 1024 and 452 bytes are due at now,
    // now+1 and now+2, and due ends at now+3, where the silence below ends.
    for (std::uint64_t sent = 0; sent < count; sent += kBlockBytes, ++due) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, count - sent));
        std::string block(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            if (kind == Step::Kind::NoEnd) {
                block[i] = static_cast<char>('0' + (sent + i) % 10);
                continue;
            }
            // xorshift: the same rubbish for the same seed; a digit is
            // taken for the next byte up, so nothing of it reads as a number.
            rubbish_ ^= rubbish_ << 13;
            rubbish_ ^= rubbish_ >> 7;
            rubbish_ ^= rubbish_ << 17;
            // Bits 24 to 31 of the state make the byte; a digit such as 53 becomes 63.
            auto byte = static_cast<unsigned char>(rubbish_ >> 24);
            if (byte >= '0' && byte <= '9') byte = static_cast<unsigned char>(byte + 10);
            block[i] = static_cast<char>(byte);
        }
        Queue(std::move(block), due);
    }
    // Busy sending: the next steps and the answers wait for the last block.
    silence_running_ = true;
    silent_forever_ = false;
    silent_until_ = due;
}

void Simulator::EmitLine(std::uint64_t now, std::uint64_t delay) {
    // A noise value is drawn for every line, spoiled or not, so noise_values_[n] belongs to line
    // n.
    const std::uint64_t n = sample_++;
    noise_values_.push_back(noise_.Next());
    Rendered line = Render(options_.profile.line, ValueOf(n), options_.second.At(n));
    std::string text = line.text;
    const bool counted = in_line_step_;
    if (counted) {
        // Advance already moved step_ past the running line step.
        const Step::Kind kind = options_.script[step_ - 1].kind;
        if (kind == Step::Kind::Garble) text = Spoil(line, '-');
        if (kind == Step::Kind::Letters) text = Spoil(line, 'A');
        if (kind == Step::Kind::Junk) text = Junk(line);
    }
    Queue(std::move(text), now + delay);
    // The steps after this line come after it.
    if (counted && --remaining_ == 0) Advance(now);
}

void Simulator::Received(std::string_view bytes, std::uint64_t now) {
    if (unplugged_ || finished_) return;
    // A timed silence or byte burst that has run out lets the script go on before these bytes are
    // looked at.
    if (silence_running_ && !Silent(now)) Advance(now);
    for (char c : bytes) {
        if (options_.profile.form == Form::TorqueHead) {
            HeadCommand(c, now);
            continue;
        }
        window_ += c;
        // Only the last 64 bytes are kept, so a longer command or request never matches.
        if (window_.size() > 64) window_.erase(0, window_.size() - 64);
        bool acknowledged = false;
        // Acks are matched first in every form and the first match wins; a match clears the window
        // so the same bytes do not match again, and during silence the ack is lost.
        for (const auto& [command, answer] : options_.profile.acks) {
            if (!EndsWith(window_, command)) continue;
            window_.clear();
            if (!Silent(now)) Queue(answer, now + options_.delay_ms);
            acknowledged = true;
            break;
        }
        if (acknowledged || options_.profile.form != Form::Reply) continue;
        for (const std::string& request : options_.profile.requests) {
            if (!EndsWith(window_, request)) continue;
            window_.clear();
            // A silent instrument does not answer; the request is lost.
            if (!Silent(now)) EmitLine(now, options_.delay_ms);
            break;
        }
    }
}

void Simulator::HeadCommand(char c, std::uint64_t now) {
    if (head_escape_) {
        head_escape_ = false;  // the byte of a limit command
        return;
    }
    // Letters of a u, x, v, a or c command are gathered up to CR; only x gets an answer, the
    // prompt 200 ms later.
    if (!head_command_.empty()) {
        if (c != '\r') {
            head_command_ += c;
            return;
        }
        const char command = head_command_[0];
        head_command_.clear();
        // A move ends with the head's prompt.
        if ((command == 'x') && !Silent(now)) Queue(">", now + 200);
        return;
    }
    // While silent only ESC is taken, so the byte after it is still skipped.
    if (Silent(now) && c != kEsc) return;
    switch (c) {
        case '?':
            streaming_ = true;
            next_line_at_ = now + options_.interval_ms;
            break;
        case 'r':
            streaming_ = false;
            break;
        case 'm': {
            Rendered position = Render("{s:8.3f}#{p:+09.0f}\r", 0, options_.second.At(sample_));
            Queue(position.text, now + options_.delay_ms);
            break;
        }
        case 'h':
            Queue(">", now + 300);
            break;
        case ' ':
            Queue(">", now + 50);
            break;
        case kBs:
            Queue("12.345\r", now + options_.delay_ms);
            break;
        case kEsc:
            head_escape_ = true;
            break;
        case 'u':
        case 'x':
        case 'v':
        case 'a':
        case 'c':
            head_command_ = std::string(1, c);
            break;
        default:
            break;  // CR, zero and the rest need no answer
    }
}

std::string Simulator::Output(std::uint64_t now) {
    std::string out;
    // After quit nothing goes out, not even what is still pending.
    if (finished_) return out;
    if (silence_running_ && !Silent(now)) {
        Advance(now);
        next_line_at_ = std::max(next_line_at_, now);
    }
    // At most one streaming line per call: with interval 50, next 1000 and now 1120, one line goes
    // out and the next is due at 1170.
    if (streaming_ && !unplugged_ && !finished_ && !Silent(now) && now >= next_line_at_) {
        EmitLine(now, 0);
        next_line_at_ += options_.interval_ms;
        // Behind by more than a line (the host was slow): no burst of old lines.
        if (next_line_at_ <= now) next_line_at_ = now + options_.interval_ms;
    }
    while (!pending_.empty() && pending_.front().due <= now) {
        out += pending_.front().bytes;
        pending_.pop_front();
    }
    return out;
}

// The shortest of limit and the waits for the first pending entry, the next streaming line and the
// end of a timed silence; anything overdue gives 0, and an endless silence sets no bound.
std::uint64_t Simulator::Idle(std::uint64_t now, std::uint64_t limit) const {
    std::uint64_t wait = limit;
    if (!pending_.empty())
        wait = std::min(wait, pending_.front().due > now ? pending_.front().due - now : 0);
    if (streaming_) wait = std::min(wait, next_line_at_ > now ? next_line_at_ - now : 0);
    if (silence_running_ && !silent_forever_) {
        wait = std::min(wait, silent_until_ > now ? silent_until_ - now : 0);
    }
    return wait;
}

}  // namespace instrument_sim
