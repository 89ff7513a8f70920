#pragma once
// A process-wide implementation of an interface that a higher layer installs
// at start-up, with a built-in fallback until it does (or after it removes
// its own).

namespace voksfx {

template <class Interface, class Fallback = Interface>
class Installed {
 public:
  Interface& get() { return current ? *current : fallback; }
  void set(Interface* implementation) { current = implementation; }

 private:
  Fallback fallback;
  Interface* current = nullptr;
};

}  // namespace voksfx
