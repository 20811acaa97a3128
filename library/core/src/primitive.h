// The machine-word types and the unit value shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nolm {

using usize = ::std::size_t;
using isize = ::std::ptrdiff_t;
using u8 = ::std::uint8_t;
using u16 = ::std::uint16_t;
using u32 = ::std::uint32_t;
using u64 = ::std::uint64_t;
using i8 = ::std::int8_t;
using i16 = ::std::int16_t;
using i32 = ::std::int32_t;
using i64 = ::std::int64_t;
using u128 = unsigned __int128;
using i128 = __int128;

// The empty tuple: the value of operations that return nothing.
struct Unit {
  friend constexpr bool operator==(Unit, Unit) { return true; }
};

}  // namespace nolm
