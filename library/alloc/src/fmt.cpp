#include "alloc/src/fmt.h"

#include "alloc/src/raw_vec/raw_vec.h"
#include "core/src/char/escape.h"
#include "core/src/char/scalar.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/write.h"
#include "core/src/result.h"

namespace nolm::alloc::fmt {

usize estimated_capacity(const core::fmt::Arguments& args) {
  return estimated_capacity_of(args.pieces, args.pieces_len, args.args_len);
}

namespace {

// The writer behind `format_inner`. Short results are collected in a stack
// buffer while the writer tracks the capacity the string would have reached
// by growing write after write from the estimate (the same amortised rule a
// string applies); the string is then allocated once with exactly that
// capacity. So the result is the same string, with the same capacity, as
// appending every write to a string of the estimated capacity, for one
// allocation instead of one per growth step. A result that outgrows the
// buffer moves into a string of the tracked capacity and continues there.
class StagedString {
 public:
  explicit StagedString(usize capacity) : capacity_(capacity) { update_limit(); }

  // Fast paths: the bytes fit in the stage without growth. Everything else
  // takes the out-of-line paths, which keeps these free of register saves.
  core::fmt::Result write_str(Str s) {
    if (NOLM_LIKELY(s.len <= limit_ - len_)) {
      __builtin_memcpy(stage_ + len_, s.ptr, s.len);
      len_ += s.len;
      return core::fmt::ok();
    }
    // Still inside the stage, but past the tracked capacity: grow it (as
    // the string would) and copy. limit_ < STAGE here, so limit_ == capacity_.
    if (NOLM_LIKELY(!spilled_ && s.len <= STAGE - len_)) {
      capacity_ = raw_vec::RawVecInner::amortized_capacity(capacity_, len_ + s.len, 1);
      update_limit();
      __builtin_memcpy(stage_ + len_, s.ptr, s.len);
      len_ += s.len;
      return core::fmt::ok();
    }
    return write_str_slow(s);
  }

  core::fmt::Result write_char(char32_t c) {
    if (NOLM_LIKELY(c < 0x80 && len_ < limit_)) {
      stage_[len_++] = static_cast<char>(c);
      return core::fmt::ok();
    }
    return write_char_slow(c);
  }

  string::String finish() && {
    if (spilled_) return ::std::move(spill_);
    string::String out = string::String::with_capacity(capacity_);
    out.push_str(Str(stage_, len_));
    return out;
  }

 private:
  static constexpr usize STAGE = STAGE_LEN;

  core::fmt::Result spill(Str s) {
    spill_ = string::String::with_capacity(capacity_);
    spill_.push_str(Str(stage_, len_));
    spill_.push_str(s);
    spilled_ = true;
    len_ = 0;  // with limit_ 0, every later write takes the slow path
    limit_ = 0;
    return core::fmt::ok();
  }

  __attribute__((noinline)) core::fmt::Result write_str_slow(Str s) {
    if (spilled_) {
      spill_.push_str(s);
      return core::fmt::ok();
    }
    if (capacity_ - len_ < s.len) {
      usize required;
      if (__builtin_add_overflow(len_, s.len, &required) || required > STAGE) return spill(s);
      capacity_ = raw_vec::RawVecInner::amortized_capacity(capacity_, required, 1);
      update_limit();
    }
    if (STAGE - len_ < s.len) return spill(s);
    __builtin_memcpy(stage_ + len_, s.ptr, s.len);
    len_ += s.len;
    return core::fmt::ok();
  }

  __attribute__((noinline)) core::fmt::Result write_char_slow(char32_t c) {
    core::char_::check_scalar_value(c);
    u8 buf[4];
    usize n = core::char_::encode_utf8_raw_unchecked(c, buf);
    return write_str_slow(Str(reinterpret_cast<const char*>(buf), n));
  }

  // One byte more fits in the stage without growth while len_ < limit_.
  void update_limit() { limit_ = capacity_ < STAGE ? capacity_ : STAGE; }

  usize capacity_;  // the capacity the string would have now
  usize len_ = 0;   // bytes in the stage; 0 once spilled
  usize limit_;     // min(capacity_, STAGE) while staging, 0 once spilled
  bool spilled_ = false;
  string::String spill_;
  char stage_[STAGE];
};

}  // namespace

string::String format_inner(const core::fmt::Arguments& args) {
  StagedString staged(estimated_capacity(args));
  core::fmt::Result r = core::fmt::write(core::fmt::as_write(staged), args);
  string::String out = ::std::move(staged).finish();
  if (r.is_err()) {
    static constexpr Location loc{"library/alloc/src/fmt", __LINE__, 1};
    const core::fmt::Error error;
    core::result::unwrap_failed(
        "a formatting trait implementation returned an error when the underlying stream did not",
        &error, &core::fmt::thunk<core::fmt::Debug, core::fmt::Error>, loc);
  }
  return out;
}

}  // namespace nolm::alloc::fmt
