#pragma once
// One object shared by several owners and destroyed with the last of them.
// The run has one thread, so the count is a plain integer; the object comes
// from operator new like any other.

#include <cstdint>
#include <utility>

namespace voksfx {

template <typename T>
class SharedRef {
 public:
  SharedRef() = default;
  SharedRef(const SharedRef& other) : box(other.box) {
    if (box != nullptr) box->owners++;
  }
  SharedRef(SharedRef&& other) noexcept : box(other.box) { other.box = nullptr; }
  SharedRef& operator=(SharedRef other) noexcept {
    std::swap(box, other.box);
    return *this;
  }
  ~SharedRef() { release(); }

  // A new object made from args, owned by the result alone.
  template <typename... Args>
  static SharedRef make(Args&&... args) {
    SharedRef made;
    made.box = new Box{T(std::forward<Args>(args)...), 1};
    return made;
  }

  void release() {
    if (box != nullptr && --box->owners == 0) delete box;
    box = nullptr;
  }
  T* get() const { return box != nullptr ? &box->value : nullptr; }
  T* operator->() const { return &box->value; }
  T& operator*() const { return box->value; }
  explicit operator bool() const { return box != nullptr; }
  int32_t owners() const { return box != nullptr ? box->owners : 0; }

 private:
  struct Box {
    T value;
    int32_t owners;
  };
  Box* box = nullptr;
};

}  // namespace voksfx
