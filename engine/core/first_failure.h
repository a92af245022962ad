#pragma once
// Clean-up steps that must all run even when one of them fails: each step's
// failure is kept when it is the first, and raised after the last step. A
// close that fails half-way so still frees what the later steps free, and the
// caller hears of the failure that came first.
//
//   FirstFailure failure;
//   failure.Run([&] { CloseCursor(); });
//   failure.Run([&] { DestroyHandle(); });
//   failure.Raise();

#include <exception>

namespace zeb {

class FirstFailure {
  public:
    template <typename Step>
    void Run(Step&& step) noexcept {
        try {
            step();
        } catch (...) {
            Keep();
        }
    }
    // Inside a catch block of the caller's own: keeps the exception being
    // handled unless an earlier one is kept.
    void Keep() noexcept {
        if (!failure_) failure_ = std::current_exception();
    }
    bool Failed() const noexcept { return static_cast<bool>(failure_); }
    void Raise() const {
        if (failure_) std::rethrow_exception(failure_);
    }

  private:
    std::exception_ptr failure_;
};

}  // namespace zeb
