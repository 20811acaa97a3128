// Fixture: every way of consuming an ordered map gives back every node and
// drops every key and value exactly once.
//
// The program defines its own `__nolm_alloc` family (an executable's
// definitions come first in symbol lookup), which counts the blocks and
// bytes in use and forwards to the system allocator. Keys and values are
// `Counted`: each records its drop by id, so a pair dropped twice or never
// shows up. Each scenario prints one line:
//
//   <scenario>: nodes allocated, live blocks <n>, live bytes <n>, drops <ok|wrong>
#include <stdio.h>
#include <string.h>

#include <utility>
#include <vector>

#include "alloc/src/collections/btree/map.h"
#include "std/src/alloc.h"

namespace {
long live_blocks = 0;
long live_bytes = 0;
long total_blocks = 0;
}  // namespace

extern "C" void* __nolm_alloc(size_t size, size_t align) {
  ++live_blocks;
  ++total_blocks;
  live_bytes += long(size);
  return __rdl_alloc(size, align);
}
extern "C" void* __nolm_alloc_zeroed(size_t size, size_t align) {
  ++live_blocks;
  ++total_blocks;
  live_bytes += long(size);
  return __rdl_alloc_zeroed(size, align);
}
extern "C" void* __nolm_realloc(void* ptr, size_t old_size, size_t align, size_t new_size) {
  live_bytes += long(new_size) - long(old_size);
  return __rdl_realloc(ptr, old_size, align, new_size);
}
extern "C" void __nolm_dealloc(void* ptr, size_t size, size_t align) {
  --live_blocks;
  live_bytes -= long(size);
  __rdl_dealloc(ptr, size, align);
}

namespace {

using nolm::u64;
using nolm::alloc::collections::BTreeMap;

constexpr u64 kPairs = 3000;
std::vector<int> key_drops, value_drops;

// A value that records its own drop; a moved-from value records nothing.
// It holds no pointer into itself, so the tree may move it as bytes.
struct Counted {
  u64 id;
  std::vector<int>* drops;
  bool live;

  Counted(u64 i, std::vector<int>* d) : id(i), drops(d), live(true) {}
  Counted(Counted&& o) noexcept : id(o.id), drops(o.drops), live(o.live) { o.live = false; }
  Counted& operator=(Counted&& o) noexcept {
    if (live) ++(*drops)[id];
    id = o.id;
    drops = o.drops;
    live = o.live;
    o.live = false;
    return *this;
  }
  ~Counted() {
    if (live) ++(*drops)[id];
  }
  friend bool operator<(const Counted& a, const Counted& b) { return a.id < b.id; }
};

BTreeMap<Counted, Counted> build() {
  key_drops.assign(kPairs, 0);
  value_drops.assign(kPairs, 0);
  BTreeMap<Counted, Counted> m;
  // A fixed odd stride visits every id once, out of order.
  for (u64 i = 0; i < kPairs; ++i) {
    u64 id = (i * 1237) % kPairs;
    m.insert(Counted(id, &key_drops), Counted(id, &value_drops));
  }
  return m;
}

// A key to look up with: it records nothing when dropped.
Counted probe(u64 id) {
  Counted c(id, nullptr);
  c.live = false;
  return c;
}

template <class F>
void scenario(const char* name, F&& consume) {
  long before = total_blocks;
  {
    BTreeMap<Counted, Counted> m = build();
    consume(m);
  }
  bool ok = true;
  for (u64 i = 0; i < kPairs; ++i) ok = ok && key_drops[i] == 1 && value_drops[i] == 1;
  printf("%s: nodes %s, live blocks %ld, live bytes %ld, drops %s\n", name,
         total_blocks - before > long(kPairs / 11) ? "allocated" : "missing", live_blocks,
         live_bytes, ok ? "ok" : "wrong");
}

}  // namespace

int main() {
  scenario("drop", [](BTreeMap<Counted, Counted>&) {});
  scenario("clear", [](BTreeMap<Counted, Counted>& m) { m.clear(); });
  scenario("into_iter", [](BTreeMap<Counted, Counted>& m) {
    auto it = std::move(m).into_iter();
    while (auto p = it.next()) {
    }
  });
  scenario("into_iter back", [](BTreeMap<Counted, Counted>& m) {
    auto it = std::move(m).into_iter();
    while (auto p = it.next_back()) {
    }
  });
  scenario("into_iter partly, then drop", [](BTreeMap<Counted, Counted>& m) {
    auto it = std::move(m).into_iter();
    for (u64 i = 0; i < kPairs / 3; ++i) (void)it.next();
  });
  scenario("into_iter both ends, then drop", [](BTreeMap<Counted, Counted>& m) {
    auto it = std::move(m).into_iter();
    for (u64 i = 0; i < kPairs / 3; ++i) {
      (void)it.next();
      (void)it.next_back();
    }
  });
  scenario("into_iter both ends to the middle", [](BTreeMap<Counted, Counted>& m) {
    auto it = std::move(m).into_iter();
    for (;;) {
      if (it.next().is_none()) break;
      if (it.next_back().is_none()) break;
    }
  });
  scenario("range-for over into_iter", [](BTreeMap<Counted, Counted>& m) {
    for (auto& kv : std::move(m).into_iter()) (void)kv;
  });
  scenario("remove every key", [](BTreeMap<Counted, Counted>& m) {
    for (u64 i = 0; i < kPairs; ++i) (void)m.remove(probe((i * 7) % kPairs));
  });
  return 0;
}
