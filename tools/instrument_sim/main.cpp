// instrument_sim: a measuring instrument of a given device code on a
// pseudo-terminal. It prints the terminal's path as its first line on
// standard output, then answers the station as that instrument would, with
// values from a curve and the faults its script asks for. Everything it
// receives and sends is logged on standard error.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/visible_bytes.h"
#include "tools/instrument_sim/curve.h"
#include "tools/instrument_sim/pty.h"
#include "tools/instrument_sim/simulator.h"

namespace {

using instrument_sim::Curve;
using instrument_sim::Form;
using instrument_sim::Options;

const char kUsage[] =
    "usage: instrument_sim --code N [options]\n"
    "  --code N          the device code to answer as\n"
    "  --stream          send lines on its own, even where the code answers requests\n"
    "  --interval MS     between streamed lines (50)\n"
    "  --delay MS        from a request to its reply (20)\n"
    "  --curve SPEC      values: const:V, line:START,STEP, forcepath:PEAK,AT,FALL (line:10,0.5)\n"
    "  --second SPEC     second values, as --curve (line:0,1)\n"
    "  --noise A         uniform noise of +-A on the values (0)\n"
    "  --seed N          of the noise (1)\n"
    "  --do STEPS        script steps, separated by ';'\n"
    "  --script FILE     script steps from a file\n"
    "  --list            the device codes it knows\n"
    "Steps: send N, garble N, letters N, junk N, silence [MS], delay MS, interval MS,\n"
    "       curve SPEC, raw TEXT, unplug, quit\n";

// The steady clock is monotonic, so intervals do not jump when the wall clock is set. Its epoch is
// arbitrary, and only differences between readings matter.
std::uint64_t Milliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Only decimal digits are allowed, at most 12 of them, so stoull never sees a sign, a space or an
// overflowing value. Both "" and "-1" throw.
std::uint64_t Number(const std::string& option, const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 12) {
        throw std::invalid_argument(option + " needs a whole number");
    }
    return std::stoull(text);
}

Options ParseArguments(int argc, char** argv) {
    Options options;
    bool have_code = false;
    bool stream = false;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Takes the next argument and advances i so the loop skips it. An option given last with
        // no value throws.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
            return argv[++i];
        };
        if (option == "--code") {
            std::uint64_t code = Number(option, value());
            const instrument_sim::Profile* profile =
                instrument_sim::FindProfile(static_cast<std::uint32_t>(code));
            if (profile == nullptr) {
                throw std::invalid_argument("no instrument for device code " +
                                            std::to_string(code) + " (see --list)");
            }
            options.profile = *profile;
            have_code = true;
        } else if (option == "--stream") {
            stream = true;
        } else if (option == "--interval") {
            // An interval of 0 becomes 1 ms.
            options.interval_ms = std::max<std::uint64_t>(1, Number(option, value()));
        } else if (option == "--delay") {
            options.delay_ms = Number(option, value());
        } else if (option == "--curve") {
            options.value = Curve::Parse(value());
        } else if (option == "--second") {
            options.second = Curve::Parse(value());
        } else if (option == "--noise") {
            if (!instrument_sim::ReadNumber(value(), options.noise))
                throw std::invalid_argument(option + " needs a number");
        } else if (option == "--seed") {
            options.seed = Number(option, value());
        } else if (option == "--do") {
            // Repeated --do options add up in order, each followed by ';'. Script files are
            // appended to the same text.
            script += value() + ";";
        } else if (option == "--script") {
            std::string path = value();
            std::ifstream file(path);
            if (!file) throw std::invalid_argument("cannot read script file " + path);
            std::stringstream text;
            text << file.rdbuf();
            script += text.str() + "\n";
        } else if (option == "--list") {
            // Prints the table and exits as soon as --list is reached, before --code is checked
            // and without reading later options.
            for (const auto& profile : instrument_sim::Profiles()) {
                const char* form = profile.form == Form::Stream  ? "stream"
                                   : profile.form == Form::Reply ? "reply"
                                                                 : "torque head";
                std::cout << profile.code << "\t" << form << "\n";
            }
            std::exit(0);
        } else if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    if (!have_code) throw std::invalid_argument("--code is needed");
    // Runs after the loop, so --stream works in any position. It only turns a Reply profile into
    // Stream and leaves TorqueHead as it is.
    if (stream && options.profile.form == Form::Reply) options.profile.form = Form::Stream;
    // The combined script text from all --do and --script options is parsed once, here.
    options.script = instrument_sim::ParseScript(script);
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "instrument_sim: " << e.what() << "\n" << kUsage;
        // Exit status 2 is for bad arguments; failures while running return 1.
        return 2;
    }
    try {
        instrument_sim::PseudoTerminal line;
        // endl flushes, so a parent reading standard output gets the path before any traffic
        // starts.
        std::cout << line.Path() << std::endl;
        // Recorded once: when the starter exits the process gets a new parent, and the check at
        // the bottom of the loop sees the change.
        const pid_t parent = getppid();
        instrument_sim::Simulator simulator(options);
        simulator.Start(Milliseconds());
        std::uint64_t close_at = 0;
        for (;;) {
            std::uint64_t now = Milliseconds();
            pollfd p{line.Fd(), POLLIN, 0};
            // poll blocks for at most the milliseconds Idle returns. A read is tried only when
            // POLLIN is set, and since the master is non-blocking it cannot hang.
            int timeout = static_cast<int>(simulator.Idle(now, 50));
            if (poll(&p, 1, timeout) > 0 && (p.revents & POLLIN) != 0) {
                char buffer[512];
                ssize_t n = read(line.Fd(), buffer, sizeof buffer);
                if (n > 0) {
                    std::string bytes(buffer, static_cast<std::size_t>(n));
                    std::cerr << "< " << rtl::VisibleBytes(bytes) << std::endl;
                    // Passes the time taken after the read, not the time from before poll.
                    simulator.Received(bytes, Milliseconds());
                }
            }
            // Output is asked for on every turn of the loop, whether or not bytes arrived, so
            // streamed lines and delayed replies are not held back by a silent station.
            std::string out = simulator.Output(Milliseconds());
            if (!out.empty()) {
                std::cerr << "> " << rtl::VisibleBytes(out) << std::endl;
                line.Write(out);
            }
            // The last lines get a moment to reach the station before the line goes.
            if (simulator.Unplugged() && !simulator.HasPending()) {
                // close_at is set once, 200 ms after the first turn with nothing pending. Later
                // turns only compare against it.
                if (close_at == 0) close_at = Milliseconds() + 200;
                if (Milliseconds() >= close_at) {
                    line.Close();
                    std::cerr << "unplugged" << std::endl;
                    return 0;
                }
            }
            // Ends with its script, or when whoever started it is gone.
            if (simulator.Finished() || getppid() != parent) return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "instrument_sim: " << e.what() << "\n";
        // Errors from the terminal or the simulator end here. Leaving the try block has already
        // run the terminal's destructor, which closes both ends.
        return 1;
    }
}
