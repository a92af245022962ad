#include "engine/core/session.h"

#include <gtest/gtest.h>

#include "tests/support/engine/test_session.h"

namespace zeb {
namespace {

using testing_support::TestSession;

std::unique_ptr<TZEBSessionNamedObject> Named(std::int32_t id, const char* name) {
    auto object = std::make_unique<TZEBSessionNamedObject>(id);
    object->SetName(name);
    return object;
}

TEST(BaseSession, StartsUnconnectedWithoutObjects) {
    // A session no database has given an id yet.
    TestSession session(std::nullopt);
    EXPECT_EQ(session.SessionID, -1);
    EXPECT_FALSE(session.InTransaction);
    EXPECT_TRUE(session.NamedObjects.empty());
}

TEST(BaseSession, SequenceValueWithTheSameObjectIdReplacesTheOldOne) {
    // A session no database has given an id yet.
    TestSession session(std::nullopt);
    session.AddNamedObject(std::make_unique<TZEBSessionNamedObjectSequenceValue>(7, 10));
    session.AddNamedObject(std::make_unique<TZEBSessionNamedObjectSequenceValue>(8, 1));
    session.AddNamedObject(std::make_unique<TZEBSessionNamedObjectSequenceValue>(7, 11));
    ASSERT_EQ(session.NamedObjects.size(), 2u);
    auto* value =
        dynamic_cast<TZEBSessionNamedObjectSequenceValue*>(session.FindNamedObjectById(7));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->LastValue, 11);
    EXPECT_EQ(session.NamedObjects.back().get(), value);  // appended at the end
}

TEST(BaseSession, ObjectWithoutIdReplacesOneOfTheSameNameIgnoringCase) {
    // A session no database has given an id yet.
    TestSession session(std::nullopt);
    session.AddNamedObject(Named(3, "Counter"));
    session.AddNamedObject(Named(-1, "COUNTER"));
    ASSERT_EQ(session.NamedObjects.size(), 1u);
    EXPECT_EQ(session.FindNamedObjectByName("counter")->ObjectID, -1);
    // With an id, a name match does not replace.
    session.AddNamedObject(Named(4, "counter"));
    EXPECT_EQ(session.NamedObjects.size(), 2u);
    EXPECT_EQ(session.FindNamedObjectByName("Counter")->ObjectID, -1);  // the first in order
}

TEST(BaseSession, RemoveNamedObjectById) {
    // A session no database has given an id yet.
    TestSession session(std::nullopt);
    session.AddNamedObject(Named(1, "a"));
    session.AddNamedObject(Named(2, "b"));
    session.RemoveNamedObjectById(9);  // nothing there: nothing happens
    EXPECT_EQ(session.NamedObjects.size(), 2u);
    session.RemoveNamedObjectById(1);
    ASSERT_EQ(session.NamedObjects.size(), 1u);
    EXPECT_EQ(session.FindNamedObjectById(1), nullptr);
    EXPECT_EQ(session.FindNamedObjectByName("b")->ObjectID, 2);
}

}  // namespace
}  // namespace zeb
