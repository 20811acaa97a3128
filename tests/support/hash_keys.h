// Hashing for the C++ types the collection tests use as keys, written the
// way a user of the library makes a type hashable: by specialising
// `nolm::core::hash::Hash`. `std::string` hashes like `Str`, so a map of
// `std::string` keys can be searched with a `Str`.
#pragma once

#include <string>

#include "core/src/hash/hash.h"
#include "core/src/str/str.h"
#include "support/self_checking.h"

template <>
struct nolm::core::hash::Hash<std::string> {
  template <class H>
  static void hash(const ::std::string& s, H& h) {
    write_str(h, nolm::Str(s.data(), s.size()));
  }
};

template <>
struct nolm::core::hash::Hash<nolm_test::SelfChecking> {
  template <class H>
  static void hash(const nolm_test::SelfChecking& v, H& h) {
    write_u32(h, static_cast<u32>(v.value()));
  }
};
