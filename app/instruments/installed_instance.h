#pragma once
// The program's one instance of a driver (TFormTaster5, TMotor1), made at
// first use by its accessor, and a test's stand-in put in its place for the
// lifetime of a ScopedInstance.

namespace app {

template <typename T>
T*& InstalledInstance() {
    static T* instance = nullptr;
    return instance;
}

template <typename T>
class ScopedInstance {
  public:
    explicit ScopedInstance(T& instance) : saved_(InstalledInstance<T>()) {
        InstalledInstance<T>() = &instance;
    }
    ~ScopedInstance() { InstalledInstance<T>() = saved_; }
    ScopedInstance(const ScopedInstance&) = delete;
    ScopedInstance& operator=(const ScopedInstance&) = delete;

  private:
    T* saved_;
};

}  // namespace app
