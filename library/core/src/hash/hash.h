// `Hash<T>` and `Hasher`: how a value is fed to a hash function.
//
// A hasher is any type with
//   void write(const u8* bytes, usize len);   // absorb bytes
//   u64 finish() const;                       // the hash of what was absorbed
// and, optionally, `write_u8` .. `write_u64` / `write_usize` for integers
// (the free `write_*` helpers below use them when present, else `write`
// with the integer's little-endian bytes).
//
// `Hash<T>` is the trait a key type specialises, in the manner of the
// formatting traits:
//
//   template <>
//   struct nolm::core::hash::Hash<Point> {
//     template <class H>
//     static void hash(const Point& p, H& h) {
//       nolm::core::hash::hash(p.x, h);
//       nolm::core::hash::hash(p.y, h);
//     }
//   };
//
// Equal values must feed equal bytes. A type that is looked up through
// another one (a `String` key found with a `Str`) must hash exactly like it:
// every string form writes its bytes followed by the byte 0xff, which no
// UTF-8 text contains, so "ab","c" and "a","bc" differ as tuple parts.
// Sequences write their length first, then their elements.
//
// A `BuildHasher` makes fresh hashers that all hash alike (a hash map keeps
// one and builds a hasher per key): `H build_hasher() const`.
//
// A hasher may also offer `finish_with_u8` .. `finish_with_u64`,
// `finish_with_usize` and `finish_with_str`: the hash of what it absorbed
// followed by that one write, without the bookkeeping of a stream that goes
// on. A key type whose hash is a single such write says so with a
// `hash_one(value, h)` beside its `hash`; `hash_one` below then uses it, and
// the free `finish_with_*` helpers fall back to the write and `finish()`
// for hashers without the form.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::core::hash {

template <class H>
concept Hasher = requires(H& h, const H& ch, const u8* p, usize n) {
  h.write(p, n);
  { ch.finish() } -> ::std::same_as<u64>;
};

template <class S>
concept BuildHasher = requires(const S& s) {
  s.build_hasher();
}
&&Hasher<decltype(::std::declval<const S&>().build_hasher())>;

// The hasher a `BuildHasher` makes.
template <class S>
using HasherOf = decltype(::std::declval<const S&>().build_hasher());

// Integer writes: the hasher's own form when it has one.
template <class H>
inline void write_u8(H& h, u8 v) {
  if constexpr (requires { h.write_u8(v); }) {
    h.write_u8(v);
  } else {
    h.write(&v, 1);
  }
}
template <class H>
inline void write_u16(H& h, u16 v) {
  if constexpr (requires { h.write_u16(v); }) {
    h.write_u16(v);
  } else {
    h.write(reinterpret_cast<const u8*>(&v), 2);
  }
}
template <class H>
inline void write_u32(H& h, u32 v) {
  if constexpr (requires { h.write_u32(v); }) {
    h.write_u32(v);
  } else {
    h.write(reinterpret_cast<const u8*>(&v), 4);
  }
}
template <class H>
inline void write_u64(H& h, u64 v) {
  if constexpr (requires { h.write_u64(v); }) {
    h.write_u64(v);
  } else {
    h.write(reinterpret_cast<const u8*>(&v), 8);
  }
}
template <class H>
inline void write_u128(H& h, u128 v) {
  write_u64(h, static_cast<u64>(v));
  write_u64(h, static_cast<u64>(v >> 64));
}
template <class H>
inline void write_usize(H& h, usize v) {
  if constexpr (requires { h.write_usize(v); }) {
    h.write_usize(v);
  } else {
    write_u64(h, static_cast<u64>(v));
  }
}
// A string's bytes and the 0xff end mark.
template <class H>
inline void write_str(H& h, Str s) {
  if constexpr (requires { h.write_str(s); }) {
    h.write_str(s);
  } else {
    h.write(s.bytes(), s.len);
    write_u8(h, 0xff);
  }
}

// The hash of what `h` absorbed followed by one write: the hasher's own
// `finish_with_<name>` when it has one, else `write_<name>` and `finish()`
// (so `finish_with_usize` follows `write_usize`, which may be the
// hasher's own too).
#define NOLM_HASH_FINISH_WITH(name, T)                     \
  template <class H>                                       \
  inline u64 finish_with_##name(H& h, T v) {               \
    if constexpr (requires { h.finish_with_##name(v); }) { \
      return h.finish_with_##name(v);                      \
    } else {                                               \
      write_##name(h, v);                                  \
      return h.finish();                                   \
    }                                                      \
  }
NOLM_HASH_FINISH_WITH(u8, u8)
NOLM_HASH_FINISH_WITH(u16, u16)
NOLM_HASH_FINISH_WITH(u32, u32)
NOLM_HASH_FINISH_WITH(u64, u64)
NOLM_HASH_FINISH_WITH(usize, usize)
NOLM_HASH_FINISH_WITH(str, Str)
#undef NOLM_HASH_FINISH_WITH

// Specialise with `template <class H> static void hash(const T&, H&)`.
template <class T>
struct Hash;

// A hasher with the minimal interface, used only to ask whether a type is
// hashable.
struct ProbeHasher {
  void write(const u8*, usize) {}
  u64 finish() const { return 0; }
};

template <class T>
concept Hashable = requires(const T& v, ProbeHasher& h) {
  Hash<::std::remove_cv_t<T>>::hash(v, h);
};

// Feeds `value` to `h`.
template <class T, class H>
inline void hash(const T& value, H& h) {
  Hash<::std::remove_cv_t<T>>::hash(value, h);
}

// The hash of one value with a hasher made by `builder`.
template <class S, class T>
[[gnu::always_inline]] inline u64 hash_one(const S& builder, const T& value) {
  auto h = builder.build_hasher();
  using Of = Hash<::std::remove_cv_t<T>>;
  if constexpr (requires { Of::hash_one(value, h); }) {
    return Of::hash_one(value, h);
  } else {
    Of::hash(value, h);
    return h.finish();
  }
}

// Integers, `bool` and the character types, by value (sign-extended types
// keep their width: an `i32` and an `i64` of the same value may differ).
template <class T>
requires ::std::is_integral_v<T>
struct Hash<T> {
  template <class H>
  static void hash(const T& v, H& h) {
    if constexpr (sizeof(T) == 1) {
      write_u8(h, static_cast<u8>(v));
    } else if constexpr (sizeof(T) == 2) {
      write_u16(h, static_cast<u16>(v));
    } else if constexpr (sizeof(T) == 4) {
      write_u32(h, static_cast<u32>(v));
    } else if constexpr (sizeof(T) == 8) {
      write_u64(h, static_cast<u64>(v));
    } else {
      write_u128(h, static_cast<u128>(v));
    }
  }
  template <class H>
  requires(sizeof(T) <= 8) static u64 hash_one(const T& v, H& h) {
    if constexpr (sizeof(T) == 1) {
      return finish_with_u8(h, static_cast<u8>(v));
    } else if constexpr (sizeof(T) == 2) {
      return finish_with_u16(h, static_cast<u16>(v));
    } else if constexpr (sizeof(T) == 4) {
      return finish_with_u32(h, static_cast<u32>(v));
    } else {
      return finish_with_u64(h, static_cast<u64>(v));
    }
  }
};

// Enumerations as their underlying integer.
template <class T>
requires ::std::is_enum_v<T>
struct Hash<T> {
  template <class H>
  static void hash(const T& v, H& h) {
    Hash<::std::underlying_type_t<T>>::hash(static_cast<::std::underlying_type_t<T>>(v), h);
  }
  template <class H>
  static u64 hash_one(const T& v, H& h) {
    return Hash<::std::underlying_type_t<T>>::hash_one(static_cast<::std::underlying_type_t<T>>(v),
                                                       h);
  }
};

// Pointers by address.
template <class T>
struct Hash<T*> {
  template <class H>
  static void hash(T* const& p, H& h) {
    write_usize(h, reinterpret_cast<usize>(p));
  }
  template <class H>
  static u64 hash_one(T* const& p, H& h) {
    return finish_with_usize(h, reinterpret_cast<usize>(p));
  }
};

template <>
struct Hash<Str> {
  template <class H>
  static void hash(const Str& s, H& h) {
    write_str(h, s);
  }
  template <class H>
  static u64 hash_one(const Str& s, H& h) {
    return finish_with_str(h, s);
  }
};

// A slice: its length, then its elements (the bytes at once for bytes).
template <class T>
struct Hash<Slice<T>> {
  template <class H>
  static void hash(const Slice<T>& s, H& h) {
    write_usize(h, s.len);
    if constexpr (::std::is_same_v<::std::remove_const_t<T>, u8>) {
      h.write(s.ptr, s.len);
    } else {
      for (usize i = 0; i < s.len; ++i) core::hash::hash(s.ptr[i], h);
    }
  }
};

// None as 0; Some as 1 and the value.
template <class T>
struct Hash<option::Option<T>> {
  template <class H>
  static void hash(const option::Option<T>& o, H& h) {
    write_usize(h, o.is_some() ? 1 : 0);
    if (o.is_some()) core::hash::hash(*o, h);
  }
};

template <class A, class B>
struct Hash<::std::pair<A, B>> {
  template <class H>
  static void hash(const ::std::pair<A, B>& p, H& h) {
    core::hash::hash(p.first, h);
    core::hash::hash(p.second, h);
  }
};

template <>
struct Hash<Unit> {
  template <class H>
  static void hash(const Unit&, H&) {}
};

}  // namespace nolm::core::hash
