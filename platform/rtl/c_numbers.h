#pragma once
// The C library's number formatting and reading (printf, strtod and the
// libraries that use them) in the "C" locale on the calling thread, while an
// object lives, whatever locale the process took from its environment: a
// file or a line another program reads holds "50.345", never a German
// station's "50,345".

#include <locale.h>

namespace rtl {

class ScopedCNumbers {
  public:
    ScopedCNumbers();
    ~ScopedCNumbers();
    ScopedCNumbers(const ScopedCNumbers&) = delete;
    ScopedCNumbers& operator=(const ScopedCNumbers&) = delete;

  private:
    locale_t previous_{};
};

}  // namespace rtl
