#pragma once
// The change bracket of a series held by a scope: BeforeTableChange when the
// scope opens, AfterTableChange when it is left, however that happens. The
// closing half recomputes the statistics, judges the series, redraws and
// shows the values again; a change that raised half-way would otherwise
// leave the editor with stale statistics and verdicts and its grid hidden.
//
//   SeriesChangeScope change(bracket);
//   ... change the series' rows ...
//   change.Close();   // a failure of the closing half is raised here
//
// Left by an exception, the scope closes the bracket in its destructor and
// drops a failure of the closing half: the exception on its way is the one
// to report.

#include <exception>
#include <functional>
#include <initializer_list>

#include "app/testplans/evaluation/series_tables.h"

namespace app {

class SeriesChangeScope {
  public:
    // Open: the scope runs BeforeTableChange. AlreadyOpen: the caller did
    // the opening steps itself; the scope only closes.
    enum class Opening { Open, AlreadyOpen };

    explicit SeriesChangeScope(SeriesChangeBracket& bracket, Opening opening = Opening::Open)
        : bracket_(bracket) {
        if (opening == Opening::AlreadyOpen) return;
        try {
            bracket_.BeforeTableChange();
        } catch (...) {
            // The opening half may have hidden or switched off part of the
            // display before it failed: the closing half puts it back.
            try {
                bracket_.AfterTableChange();
            } catch (...) {  // the opening failure is the one to report
            }
            throw;
        }
    }
    ~SeriesChangeScope() {
        if (closed_) return;
        try {
            bracket_.AfterTableChange();
        } catch (...) {  // the failure already unwinding is the one to report
        }
    }
    SeriesChangeScope(const SeriesChangeScope&) = delete;
    SeriesChangeScope& operator=(const SeriesChangeScope&) = delete;

    void Close() {
        closed_ = true;
        bracket_.AfterTableChange();
    }

  private:
    SeriesChangeBracket& bracket_;
    bool closed_ = false;
};

// Runs every step even when one fails, and raises the first failure at the
// end: the closing half of the bracket must show the values again whatever
// its computing steps did.
inline void RunEveryStep(std::initializer_list<std::function<void()>> steps) {
    std::exception_ptr first;
    for (const auto& step : steps) {
        try {
            step();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace app
