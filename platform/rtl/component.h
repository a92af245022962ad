#pragma once
// TComponent: what the components of a form or data module (sessions,
// databases, datasets) need of the classic component model: a name, an owner
// that knows its components, the loading phase of a stored form, and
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

namespace rtl {

// The component's state flags (a bit set).
enum TComponentStateFlag : std::uint8_t {
    csLoading = 1u << 0,     // the stored properties of its form are being read
    csDestroying = 1u << 1,  // the component is going away
};
using TComponentState = std::uint8_t;

enum class TOperation : std::uint8_t { opInsert, opRemove };

class TComponent {
  public:
    explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {}
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }

    const std::string& Name() const { return name_; }
    virtual void SetName(std::string_view name) { name_ = std::string(name); }

    TComponentState ComponentState() const { return state_; }
    // While the stored properties of a form are read, setters only store and
    // Loaded applies them. EndLoading calls Loaded of the components the
    // owner holds, then its own.
    bool Loading() const { return (state_ & csLoading) != 0; }
    bool IsDestroying() const { return (state_ & csDestroying) != 0; }
    void BeginLoading();
    void EndLoading();

    // other hears of this component's removal (both ways: the first to go
    // tells the other).
    void FreeNotification(TComponent& other);
    void RemoveFreeNotification(TComponent& other);

  protected:
    virtual void Loaded() {}
    // component joined (opInsert) or is leaving (opRemove) the owner of this
    // one, or is a component this one asked to hear of.
    virtual void Notification(TComponent& component, TOperation operation) {
        (void)component;
        (void)operation;
    }
    void InsertIntoOwner();
    // Once: tells the owner's components and the free-notification partners
    // that this component is going, and leaves the owner.
    void SendRemoveNotifications() noexcept;
    // Marks the component as going away (before its own clean-up runs).
    void SetDestroying() noexcept { state_ |= csDestroying; }

  private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> free_notifies_;
    TComponentState state_ = 0;
    bool removed_ = false;
};

}  // namespace rtl
