/*
 * Raises the panics that the inline arithmetic of bignum.h ends in when a precondition breaks;
 * `fail_overflow` reports the digit index that passed the capacity.
 */
#include "core/src/num/bignum.h"

#include "core/src/panicking.h"

namespace nolm::core::num::bignum::detail {

void fail_noborrow() {
  panicking::panic("assertion failed: noborrow");
}
void fail_digits() {
  panicking::panic("assertion failed: digits < 40");
}
void fail_div_by_zero() {
  panicking::panic("assertion failed: other > 0");
}
void fail_overflow(usize index) {
  panicking::panic_bounds_check(index, Big32x40::CAPACITY);
}

}  // namespace nolm::core::num::bignum::detail
