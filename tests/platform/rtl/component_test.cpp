/*
 * Tests the ownership and notification rules of TComponent through LoggingComponent, which appends
 * each Loaded call and each insert or remove notice to a vector the test owns, so every test can
 * assert the exact order of events. A component joins its owner in its constructor and announces
 * its leaving in its destructor. The cases cover notices to the owner and its other components,
 * the loading phase across an owner's components, free-notification links between unowned
 * components, and an owner that ends before its components.
 */
#include "platform/rtl/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using rtl::TComponent;
using rtl::TOperation;

// Writes every Loaded and Notification it hears into a shared log.
class LoggingComponent : public TComponent {
  public:
    // SetName runs before InsertIntoOwner, so any notice sent while joining already logs this
    // component's name.
    LoggingComponent(std::string name, std::vector<std::string>& log, TComponent* owner = nullptr)
        : TComponent(owner), log_(log) {
        SetName(std::move(name));
        InsertIntoOwner();
    }
    // The remove notices go out here, while this object is still a LoggingComponent, so the
    // others' Notification calls can still reach log_ and this object's overrides.
    ~LoggingComponent() override { SendRemoveNotifications(); }

    bool loading_seen_in_loaded = false;

  protected:
    void Loaded() override {
        loading_seen_in_loaded = Loading();
        log_.push_back(Name() + ".Loaded");
    }
    // A notice is logged as receiver, sign and sender: "a -b" means a heard that b leaves. Any
    // operation other than opInsert counts as a minus.
    void Notification(TComponent& component, TOperation operation) override {
        log_.push_back(Name() + (operation == TOperation::opInsert ? " +" : " -") +
                       component.Name());
    }

  private:
    // The log is held by reference, so the vector must outlive every component. Each test declares
    // it first, and locals are destroyed in reverse order.
    std::vector<std::string>& log_;
};

TEST(Component, OwnerAndItsComponentsHearOfJoiningAndLeaving) {
    std::vector<std::string> log;
    LoggingComponent form("form", log);
    LoggingComponent a("a", log, &form);
    {
        LoggingComponent b("b", log, &form);
        EXPECT_EQ(form.ComponentCount(), 2);
        EXPECT_EQ(b.Owner(), &form);
        // Cleared so that only the leaving notices are compared below.
        log.clear();
    }
    // b's end: the other component and the owner are told while b is whole.
    EXPECT_EQ(log, (std::vector<std::string>{"a -b", "form -b"}));
    EXPECT_EQ(form.Components(), (std::vector<TComponent*>{&a}));
}

TEST(Component, LoadingEndsWithLoadedOfTheComponentsThenTheOwner) {
    std::vector<std::string> log;
    LoggingComponent form("form", log);
    LoggingComponent a("a", log, &form);
    LoggingComponent b("b", log, &form);
    form.BeginLoading();
    EXPECT_TRUE(a.Loading());
    // ComponentState is a bit set. The owner's BeginLoading has set csLoading on its owned
    // component.
    EXPECT_NE(b.ComponentState() & rtl::csLoading, 0);
    log.clear();
    form.EndLoading();
    EXPECT_EQ(log, (std::vector<std::string>{"a.Loaded", "b.Loaded", "form.Loaded"}));
    // Every component of the form is out of loading before the first Loaded
    // runs, so that Loaded may use the others.
    EXPECT_FALSE(a.loading_seen_in_loaded);
    EXPECT_FALSE(b.Loading());
}

TEST(Component, FreeNotificationWorksBothWaysAndCanBeWithdrawn) {
    std::vector<std::string> log;
    auto session = std::make_unique<LoggingComponent>("session", log);
    auto database = std::make_unique<LoggingComponent>("database", log);
    // Asks that database be told when session ends; the first name in a log entry is the component
    // that was told.
    database->FreeNotification(*session);
    session.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"database -session"}));
    log.clear();

    session = std::make_unique<LoggingComponent>("session", log);
    session->FreeNotification(*database);
    // The first session is already gone, so only the second one appears in the log; the earlier
    // link ended with it.
    database.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"session -database"}));
    log.clear();

    database = std::make_unique<LoggingComponent>("database", log);
    database->FreeNotification(*session);
    database->RemoveFreeNotification(*session);
    session.reset();
    EXPECT_TRUE(log.empty());
}

TEST(Component, ComponentsOutliveTheirOwnerDetached) {
    std::vector<std::string> log;
    auto form = std::make_unique<LoggingComponent>("form", log);
    LoggingComponent a("a", log, form.get());
    // a is a stack object, so the owner's end may only detach it; a is destroyed later by its own
    // scope.
    form.reset();
    EXPECT_EQ(a.Owner(), nullptr);
    EXPECT_FALSE(a.IsDestroying());
}

}  // namespace
