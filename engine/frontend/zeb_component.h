#pragma once
// TZEBComponent: what the engine's components (sessions, databases, datasets)
// need of the platform's component model: a name, an owner (the form or data
// module) that knows its components, the loading phase of a stored form, and
// notifications when a component joins the owner or goes away.
//
// The owner does not own: every component is freed by whoever made it (a
// std::unique_ptr or a member). Whichever of owner and component goes first
// detaches the other, and components that asked for a free notification hear
// of the end of the other one before it is gone.
//
// A derived class calls InsertIntoOwner() at the end of its constructor (so
// that the others see it fully made) and SendRemoveNotifications() at the
// start of its destructor (so that they see it whole while they let go).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

enum class TZEBOperation : std::uint8_t { Insert, Remove };

class TZEBComponent {
  public:
    explicit TZEBComponent(TZEBComponent* owner = nullptr);
    virtual ~TZEBComponent();
    TZEBComponent(const TZEBComponent&) = delete;
    TZEBComponent& operator=(const TZEBComponent&) = delete;

    TZEBComponent* Owner() const { return owner_; }
    const std::vector<TZEBComponent*>& Components() const { return components_; }

    const std::string& Name() const { return name_; }
    virtual void SetName(std::string_view name) { name_ = std::string(name); }

    // The stored properties of a form are being read: setters only store,
    // Loaded applies them. EndLoading calls Loaded of this component and of
    // the components it owns.
    bool Loading() const { return loading_; }
    void BeginLoading();
    void EndLoading();
    bool Destroying() const { return destroying_; }

    // other hears of this component's removal (both ways: the first to go
    // tells the other).
    void FreeNotification(TZEBComponent& other);
    void RemoveFreeNotification(TZEBComponent& other);

  protected:
    virtual void Loaded() {}
    // component joined (Insert) or is leaving (Remove) the owner of this one,
    // or is a component this one asked to hear of.
    virtual void Notification(TZEBComponent& component, TZEBOperation operation) {
        (void)component;
        (void)operation;
    }
    void InsertIntoOwner();
    // Once: tells the owner's components and the free-notification partners
    // that this component is going, and leaves the owner.
    void SendRemoveNotifications() noexcept;

  private:
    TZEBComponent* owner_;
    std::string name_;
    std::vector<TZEBComponent*> components_;
    std::vector<TZEBComponent*> free_notifies_;
    bool loading_ = false;
    bool destroying_ = false;
    bool removed_ = false;
};

}  // namespace zeb
