// The ordered map against std::map: a random sequence of inserts, removals,
// lookups, entry updates, pops from both ends and in-order appends, with
// the length, the ends and a full iteration (from both ends) compared as it
// goes. Keys come from a small range so that operations meet existing keys;
// values are strings so that moves and drops of non-trivial values run.
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "alloc/src/collections/btree/map.h"
#include "alloc/src/string.h"
#include "fuzz/fuzz.h"

namespace {

using nolm::alloc::collections::btree::map::BTreeMap;
using nolm::alloc::string::String;

String value_of(int key, int version) {
  std::string s = std::to_string(key) + ":" + std::to_string(version);
  return String::from(nolm::Str(s.data(), s.size()));
}
std::string text(const String& s) {
  return std::string(s.as_str().data(), s.as_str().size());
}

void check_whole(const BTreeMap<int, String>& map, const std::map<int, std::string>& ref) {
  FUZZ_CHECK(map.len() == ref.size());
  FUZZ_CHECK(map.is_empty() == ref.empty());
  auto it = ref.begin();
  for (auto [k, v] : map) {
    FUZZ_CHECK(it != ref.end());
    FUZZ_CHECK(k == it->first && text(v) == it->second, "key " + std::to_string(k));
    ++it;
  }
  FUZZ_CHECK(it == ref.end());
  auto back = map.iter();
  for (auto r = ref.rbegin(); r != ref.rend(); ++r) {
    auto item = back.next_back();
    FUZZ_CHECK(item.is_some() && item->key == r->first);
  }
  FUZZ_CHECK(back.next_back().is_none());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  BTreeMap<int, String> map;
  std::map<int, std::string> ref;
  const int key_range = 1 + int(in.below(512));
  int version = 0;
  while (!in.empty()) {
    const int op = int(in.below(9));
    const int key = int(in.below(size_t(key_range)));
    ++version;
    switch (op) {
      case 0:
      case 1: {  // insert
        auto old = map.insert(key, value_of(key, version));
        auto found = ref.find(key);
        FUZZ_CHECK(old.is_some() == (found != ref.end()));
        if (old.is_some()) FUZZ_CHECK(text(*old) == found->second);
        ref[key] = text(value_of(key, version));
        break;
      }
      case 2: {  // remove
        auto old = map.remove(key);
        auto found = ref.find(key);
        FUZZ_CHECK(old.is_some() == (found != ref.end()));
        if (old.is_some()) {
          FUZZ_CHECK(text(*old) == found->second);
          ref.erase(found);
        }
        break;
      }
      case 3: {  // lookups
        auto v = map.get(key);
        auto found = ref.find(key);
        FUZZ_CHECK(v.is_some() == (found != ref.end()));
        if (v.is_some()) FUZZ_CHECK(text(*v) == found->second);
        FUZZ_CHECK(map.contains_key(key) == (found != ref.end()));
        break;
      }
      case 4: {  // entry: insert when vacant, else replace in place
        String& v = map.entry(key).or_insert(value_of(key, version));
        auto found = ref.find(key);
        if (found == ref.end()) {
          ref[key] = text(v);
        } else {
          FUZZ_CHECK(text(v) == found->second);
          v = value_of(key, -version);
          found->second = text(v);
        }
        break;
      }
      case 5: {  // pop an end
        const bool first = in.flag();
        auto popped = first ? map.pop_first() : map.pop_last();
        FUZZ_CHECK(popped.is_some() == !ref.empty());
        if (popped.is_some()) {
          auto at = first ? ref.begin() : std::prev(ref.end());
          FUZZ_CHECK(popped->first == at->first && text(popped->second) == at->second);
          ref.erase(at);
        }
        break;
      }
      case 6: {  // append in order
        const int k = ref.empty() ? key : ref.rbegin()->first + key % 3;
        auto r = map.insert_after_last(k, value_of(k, version));
        const bool above = ref.empty() || k > ref.rbegin()->first;
        FUZZ_CHECK(r.is_ok() == above, "append " + std::to_string(k));
        if (above) ref[k] = text(value_of(k, version));
        break;
      }
      case 7: {  // ends
        auto first = map.first_key_value();
        auto last = map.last_key_value();
        FUZZ_CHECK(first.is_some() == !ref.empty() && last.is_some() == !ref.empty());
        if (!ref.empty()) {
          FUZZ_CHECK(first->key == ref.begin()->first && last->key == ref.rbegin()->first);
        }
        break;
      }
      default:
        check_whole(map, ref);
        break;
    }
  }
  check_whole(map, ref);
  if (in.remaining() == 0 && (version & 1)) {
    // Moving the pairs out gives them in order; the rest are dropped.
    auto it = std::move(map).into_iter();
    auto r = ref.begin();
    for (size_t i = 0; i < ref.size() / 2; ++i, ++r) {
      auto pair = it.next();
      FUZZ_CHECK(pair.is_some() && pair->first == r->first && text(pair->second) == r->second);
    }
    FUZZ_CHECK(map.is_empty());
  }
  return 0;
}
