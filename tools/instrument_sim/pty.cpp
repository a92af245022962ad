/*
 * Opens a pseudo-terminal pair. The simulator reads and writes the master descriptor, and the
 * station opens the slave by its path. The constructor runs posix_openpt, grantpt, unlockpt and
 * ptsname in the order POSIX requires. It then opens the slave itself to set raw mode and makes
 * the master non-blocking. Any failing step throws with errno's text. Close sets both descriptors
 * to -1, so the destructor after an explicit Close closes nothing twice.
 */
#include "tools/instrument_sim/pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace instrument_sim {

namespace {

// errno is read when the exception is built, so Fail must be called right after the call that
// failed.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) Fail("posix_openpt");
    if (grantpt(master_) != 0) Fail("grantpt");
    if (unlockpt(master_) != 0) Fail("unlockpt");
    const char* name = ptsname(master_);
    if (name == nullptr) Fail("ptsname");
    path_ = name;
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) Fail("open the terminal's end");
    // Raw: no echo of what the instrument sends, no line editing, no CR/LF changes.
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) Fail("tcgetattr");
    cfmakeraw(&settings);
    if (tcsetattr(slave_, TCSANOW, &settings) != 0) Fail("tcsetattr");
    int flags = fcntl(master_, F_GETFL);
    // Non-blocking, so Write never stalls on a full buffer and a read after poll cannot hang.
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

void PseudoTerminal::Write(const std::string& bytes) {
    std::size_t done = 0;
    // Stops at once once Close has set the master to -1.
    while (done < bytes.size() && master_ >= 0) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN on a full buffer, or any other error, drops whatever is left.
            break;
        }
    }
}

void PseudoTerminal::Close() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    // Resetting both descriptors to -1 keeps a repeated Close, or the destructor, from closing
    // them again.
    slave_ = master_ = -1;
}

}  // namespace instrument_sim
