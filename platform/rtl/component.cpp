/*
 * Keeps the component model's links: the owner's list of components, the two-way free-notification
 * lists and the loading flags. InsertIntoOwner appends this component to the owner's list and
 * sends opInsert to the owner, then to the components that were already there.
 * SendRemoveNotifications runs once per component. It first unlinks this component from every
 * partner's list and from its owner, then sends opRemove to the free-notification partners, the
 * owner's remaining components and finally the owner. Notifications go over copied lists, so a
 * handler that adds or removes components does not disturb the loop.
 */
#include "platform/rtl/component.h"

#include <algorithm>

namespace rtl {

namespace {

// Removes every occurrence of item, so a pointer listed twice is gone after one call.
void Erase(std::vector<TComponent*>& list, const TComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

bool Contains(const std::vector<TComponent*>& list, const TComponent* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// When the derived destructor has already called SendRemoveNotifications, the removed_ flag makes
// this call return at once.
TComponent::~TComponent() {
    SendRemoveNotifications();
    // The components of a form outlive it only detached.
    for (TComponent* component : components_) component->owner_ = nullptr;
}

void TComponent::BeginLoading() {
    state_ |= csLoading;
    for (TComponent* component : components_) component->state_ |= csLoading;
}

void TComponent::EndLoading() {
    // The owner's components first, as a form finishes loading them.
    const std::vector<TComponent*> components = components_;
    state_ &= static_cast<TComponentState>(~csLoading);
    for (TComponent* component : components)
        component->state_ &= static_cast<TComponentState>(~csLoading);
    for (TComponent* component : components) component->Loaded();
    Loaded();
}

void TComponent::FreeNotification(TComponent& other) {
    // Contains keeps each pair listed once on each side, however often FreeNotification is called.
    if (&other == this) return;
    if (!Contains(free_notifies_, &other)) free_notifies_.push_back(&other);
    if (!Contains(other.free_notifies_, this)) other.free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent& other) {
    Erase(free_notifies_, &other);
    Erase(other.free_notifies_, this);
}

void TComponent::InsertIntoOwner() {
    if (owner_ == nullptr) return;
    // The snapshot is taken before the push, so the new component is not told of its own
    // insertion.
    const std::vector<TComponent*> others = owner_->components_;
    owner_->components_.push_back(this);
    owner_->Notification(*this, TOperation::opInsert);
    for (TComponent* other : others) other->Notification(*this, TOperation::opInsert);
}

void TComponent::SendRemoveNotifications() noexcept {
    if (removed_) return;
    removed_ = true;
    state_ |= csDestroying;
    // Both sides are unlinked before any notification, so a partner that reacts cannot reach this
    // component through the lists any more.
    std::vector<TComponent*> partners = free_notifies_;
    for (TComponent* partner : partners) Erase(partner->free_notifies_, this);
    free_notifies_.clear();
    if (owner_ != nullptr) {
        Erase(owner_->components_, this);
        // This component was erased just above, so it is never notified of itself;
        // free-notification partners that are also siblings are notified once.
        for (TComponent* other : owner_->components_) {
            if (!Contains(partners, other)) partners.push_back(other);
        }
        // The owner hears last, after its other components.
        partners.push_back(owner_);
        owner_ = nullptr;
    }
    for (TComponent* partner : partners) {
        try {
            partner->Notification(*this, TOperation::opRemove);
        } catch (...) {
            // A partner that fails to let go must not stop this one's end.
        }
    }
}

}  // namespace rtl
