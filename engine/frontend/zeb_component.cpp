/*
 * Keeps an owner's list of its components and symmetric free-notification links between
 * components. Insert and Remove notifications go to partners when a component joins or leaves.
 * SendRemoveNotifications runs once, from the destructor or earlier, and then the owned components
 * are detached. The loading flags are set and cleared for an owner and its components together.
 */
#include "engine/frontend/zeb_component.h"

#include <algorithm>

namespace zeb {

namespace {

// Removes every occurrence of item; a missing item leaves the list unchanged.
void Erase(std::vector<TZEBComponent*>& list, const TZEBComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TZEBComponent::TZEBComponent(TZEBComponent* owner) : owner_(owner) {}

TZEBComponent::~TZEBComponent() {
    // The removed_ guard keeps an earlier call from being repeated here.
    SendRemoveNotifications();
    // The components of a form outlive it only detached.
    for (TZEBComponent* component : components_) component->owner_ = nullptr;
}

void TZEBComponent::BeginLoading() {
    loading_ = true;
    for (TZEBComponent* component : components_) component->loading_ = true;
}

void TZEBComponent::EndLoading() {
    // The owner's components first, as a form finishes loading them.
    const std::vector<TZEBComponent*> components = components_;
    loading_ = false;
    for (TZEBComponent* component : components) component->loading_ = false;
    // Every component is out of loading before any Loaded runs, and the owner's own Loaded comes
    // last.
    for (TZEBComponent* component : components) component->Loaded();
    Loaded();
}

void TZEBComponent::FreeNotification(TZEBComponent& other) {
    // Links are made on both sides and without duplicates, so one RemoveFreeNotification undoes
    // any number of these calls.
    if (&other == this) return;
    if (std::find(free_notifies_.begin(), free_notifies_.end(), &other) == free_notifies_.end())
        free_notifies_.push_back(&other);
    if (std::find(other.free_notifies_.begin(), other.free_notifies_.end(), this) ==
        other.free_notifies_.end())
        other.free_notifies_.push_back(this);
}

void TZEBComponent::RemoveFreeNotification(TZEBComponent& other) {
    Erase(free_notifies_, &other);
    Erase(other.free_notifies_, this);
}

void TZEBComponent::InsertIntoOwner() {
    if (owner_ == nullptr) return;
    // The snapshot leaves out the new component, so it is not told of its own insertion; the owner
    // hears first.
    const std::vector<TZEBComponent*> others = owner_->components_;
    owner_->components_.push_back(this);
    owner_->Notification(*this, TZEBOperation::Insert);
    for (TZEBComponent* other : others) other->Notification(*this, TZEBOperation::Insert);
}

void TZEBComponent::SendRemoveNotifications() noexcept {
    if (removed_) return;
    removed_ = true;
    destroying_ = true;
    std::vector<TZEBComponent*> partners = free_notifies_;
    for (TZEBComponent* partner : partners) Erase(partner->free_notifies_, this);
    free_notifies_.clear();
    if (owner_ != nullptr) {
        Erase(owner_->components_, this);
        // The owner's remaining components are added only when they are not already partners, so
        // each hears Remove once; the owner is added last.
        for (TZEBComponent* other : owner_->components_) {
            if (std::find(partners.begin(), partners.end(), other) == partners.end())
                partners.push_back(other);
        }
        partners.push_back(owner_);
        owner_ = nullptr;
    }
    for (TZEBComponent* partner : partners) {
        // Failures are swallowed because the function is noexcept and runs from the destructor.
        try {
            partner->Notification(*this, TZEBOperation::Remove);
        } catch (...) {
            // A partner that fails to let go must not stop this one's end.
        }
    }
}

}  // namespace zeb
