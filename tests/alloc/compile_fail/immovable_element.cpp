// A container of a type that can be neither moved nor copied must not
// compile, and the diagnostic must say why. CASE 0 is the control: the same
// code with a movable type compiles.
#include "alloc/src/vec/vec.h"

struct Pinned {
  explicit Pinned(int v) : value(v) {}
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  ~Pinned() {}
  int value;
};

struct Movable {
  explicit Movable(int v) : value(v) {}
  Movable(Movable&&) = default;
  ~Movable() {}
  int value;
};

#if CASE == 0
using Element = Movable;
#else
using Element = Pinned;
#endif

int main() {
  nolm::Vec<Element> v;
  v.reserve(4);  // growing must relocate the elements
  return static_cast<int>(v.len());
}
