#pragma once
// While it lives, the calling thread is held to the permission bits of files
// and folders even when the tests run as root: it gives up the override of
// read, write and search permissions, so a folder without its write bits
// refuses a new file as it does for a tester. Other threads keep theirs.
// Nothing changes for a process that is not root.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

class ObeyFilePermissions {
  public:
    ObeyFilePermissions() {
        if (::geteuid() != 0) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, saved_) != 0) return;
        __user_cap_data_struct without[2] = {saved_[0], saved_[1]};
        without[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header, without) == 0;
    }
    ~ObeyFilePermissions() {
        if (!dropped_) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        (void)::syscall(SYS_capset, &header, saved_);
    }
    ObeyFilePermissions(const ObeyFilePermissions&) = delete;
    ObeyFilePermissions& operator=(const ObeyFilePermissions&) = delete;

  private:
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

}  // namespace testing_support
