/*
 * Builds the panic messages for out-of-range positions passed to the vector's insert, remove,
 * swap_remove and split_off. Each of the four functions supplies its own three text pieces, and
 * one shared helper puts the two numbers between them and panics, so control does not come back to
 * the vector method.
 */
#include "alloc/src/vec/vec.h"

#include "core/src/fmt/num.h"
#include "core/src/fmt/write.h"
#include "core/src/ops/try.h"

namespace nolm::alloc::vec {

namespace {

// Panics with pieces[0] index pieces[1] len pieces[2], the numbers in
// decimal.
[[noreturn]] void panic_index_len(const Str (&pieces)[3], usize index, usize len,
                                  const Location& loc) {
  const core::fmt::ArgEntry args[2] = {core::fmt::arg_entry<core::fmt::Display>(index),
                                       core::fmt::arg_entry<core::fmt::Display>(len)};
  const core::fmt::Arguments message{pieces, 3, args, 2, nullptr, 0};
  core::panicking::panic_fmt(message, loc);
}

}  // namespace

void insert::assert_failed(usize index, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"insertion index (is ", ") should be <= len (is ", ")"};
  panic_index_len(pieces, index, len, loc);
}

// Reached also when index equals len, since no element sits there; insert accepts that index and
// appends.
void remove::assert_failed(usize index, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"removal index (is ", ") should be < len (is ", ")"};
  panic_index_len(pieces, index, len, loc);
}

void swap_remove::assert_failed(usize index, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"swap_remove index (is ", ") should be < len (is ", ")"};
  panic_index_len(pieces, index, len, loc);
}

// Only at > len gets here: at == len is a valid split that leaves the new vector empty.
void split_off::assert_failed(usize at, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"`at` split index (is ", ") should be <= len (is ", ")"};
  panic_index_len(pieces, at, len, loc);
}

}  // namespace nolm::alloc::vec
