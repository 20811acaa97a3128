// Range-for over the library's iterators.
//
// An iterator here is any object with `Option<T> next()`. Its `begin()`
// returns `Cursor<It>(this)` and its `end()` an `End`; the loop then drains
// the iterator itself, so what a loop leaves unvisited (after a `break`) is
// still there for `next()`. The cursor holds the current item, which the
// loop body may move out of.
#pragma once

#include <utility>

#include "core/src/option.h"

namespace nolm::core::iter {

struct End {};

template <class Source, class T = typename decltype(::std::declval<Source&>().next())::value_type>
class Cursor {
 public:
  explicit Cursor(Source* source) : source_(source), current_(source->next()) {}
  T& operator*() { return *current_; }
  T* operator->() { return &*current_; }
  Cursor& operator++() {
    current_ = source_->next();
    return *this;
  }
  friend bool operator==(const Cursor& c, End) { return c.current_.is_none(); }

 private:
  Source* source_;
  Option<T> current_;
};

}  // namespace nolm::core::iter
