/*
 * Tests rtl::OnFailure and rtl::OnExit. A failure guard runs its action only when an exception
 * leaves its own scope, and an exit guard runs on any exit unless Dismiss was called. An action
 * that throws during unwinding must not replace the exception already on its way.
 */
#include "platform/rtl/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ScopeGuard, OnFailureRunsOnlyWhenAnExceptionLeavesTheScope) {
    int undone = 0;
    {
        auto undo = rtl::OnFailure([&] { ++undone; });
    }
    EXPECT_EQ(undone, 0);
    EXPECT_THROW(
        {
            auto undo = rtl::OnFailure([&] { ++undone; });
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 1);
}

TEST(ScopeGuard, OnExitRunsEitherWayAndDismissCancels) {
    int closed = 0;
    {
        auto close = rtl::OnExit([&] { ++closed; });
    }
    EXPECT_THROW(
        {
            auto close = rtl::OnExit([&] { ++closed; });
            throw std::runtime_error("x");
        },
        std::runtime_error);
    {
        auto close = rtl::OnExit([&] { ++closed; });
        close.Dismiss();
    }
    // Only the first two exits count, because the dismissed guard never ran.
    EXPECT_EQ(closed, 2);
}

TEST(ScopeGuard, AFailingCleanUpDoesNotReplaceTheFailureOnItsWay) {
    try {
        // The clean-up's logic_error must stay inside the guard, so the catch below sees the
        // original runtime_error.
        auto undo = rtl::OnFailure([] { throw std::logic_error("clean-up failed"); });
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

TEST(ScopeGuard, AGuardMadeWhileUnwindingStillSeesItsOwnScope) {
    // A destructor running during unwinding may itself use a failure guard;
    // it must fire only for a failure inside its own scope.
    struct Cleaner {
        int* undone;
        ~Cleaner() {
            // This guard is made while the outer exception is already in flight, but its own scope
            // ends normally, so it must not fire. A guard judging only by whether any exception is
            // in flight would count one here.
            auto undo = rtl::OnFailure([this] { ++*undone; });
        }
    };
    int undone = 0;
    try {
        Cleaner cleaner{&undone};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(undone, 0);
}

}  // namespace
