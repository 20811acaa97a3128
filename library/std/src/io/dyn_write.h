// `DynWrite`: a reference to a writer of any type (a two-word fat pointer).
//
//   data    the writer
//   vtable  its operations, generated per writer type in this order:
//           write, write_vectored, is_write_vectored, flush, write_all,
//           write_all_vectored, write_fmt
//
// Each table entry calls the writer's own member (or the `Write` mixin's
// provided one), so a `DynWrite` behaves exactly like the writer it refers
// to. `DynWrite` is itself a `Write` stream that forwards every operation
// through the table. It borrows: the writer must outlive it.
#pragma once

#include <type_traits>

#include "core/src/fmt/arguments.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

struct WriteVTable {
  io::Result<usize> (*write)(void* self, Slice<const u8> buf);
  io::Result<usize> (*write_vectored)(void* self, Slice<const IoSlice> bufs);
  bool (*is_write_vectored)(const void* self);
  io::Result<Unit> (*flush)(void* self);
  io::Result<Unit> (*write_all)(void* self, Slice<const u8> buf);
  io::Result<Unit> (*write_all_vectored)(void* self, Slice<IoSlice> bufs);
  io::Result<Unit> (*write_fmt)(void* self, const core::fmt::Arguments& args);
};

namespace dyn_write {

template <class W>
struct Thunks {
  static io::Result<usize> write(void* p, Slice<const u8> buf) {
    return static_cast<W*>(p)->write(buf);
  }
  static io::Result<usize> write_vectored(void* p, Slice<const IoSlice> bufs) {
    return static_cast<W*>(p)->write_vectored(bufs);
  }
  static bool is_write_vectored(const void* p) {
    return static_cast<const W*>(p)->is_write_vectored();
  }
  static io::Result<Unit> flush(void* p) { return static_cast<W*>(p)->flush(); }
  static io::Result<Unit> write_all(void* p, Slice<const u8> buf) {
    return static_cast<W*>(p)->write_all(buf);
  }
  static io::Result<Unit> write_all_vectored(void* p, Slice<IoSlice> bufs) {
    return static_cast<W*>(p)->write_all_vectored(bufs);
  }
  static io::Result<Unit> write_fmt(void* p, const core::fmt::Arguments& args) {
    return static_cast<W*>(p)->write_fmt(args);
  }
};

template <class W>
inline constexpr WriteVTable vtable = {
    &Thunks<W>::write,     &Thunks<W>::write_vectored, &Thunks<W>::is_write_vectored,
    &Thunks<W>::flush,     &Thunks<W>::write_all,      &Thunks<W>::write_all_vectored,
    &Thunks<W>::write_fmt,
};

}  // namespace dyn_write

class DynWrite : public Write<DynWrite> {
 public:
  DynWrite(void* data, const WriteVTable* vtable) : data_(data), vtable_(vtable) {}

  // A reference to `w`; `w` must outlive it.
  template <class W>
  requires(!::std::is_same_v<::std::remove_cv_t<W>, DynWrite>) static DynWrite of(W& w) {
    return DynWrite(&w, &dyn_write::vtable<W>);
  }

  io::Result<usize> write(Slice<const u8> buf) { return vtable_->write(data_, buf); }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    return vtable_->write_vectored(data_, bufs);
  }
  bool is_write_vectored() const { return vtable_->is_write_vectored(data_); }
  io::Result<Unit> flush() { return vtable_->flush(data_); }
  io::Result<Unit> write_all(Slice<const u8> buf) { return vtable_->write_all(data_, buf); }
  io::Result<Unit> write_all_vectored(Slice<IoSlice> bufs) {
    return vtable_->write_all_vectored(data_, bufs);
  }
  io::Result<Unit> write_fmt(const core::fmt::Arguments& args) {
    return vtable_->write_fmt(data_, args);
  }

  void* data() const { return data_; }
  const WriteVTable* vtable() const { return vtable_; }

 private:
  void* data_;
  const WriteVTable* vtable_;
};
static_assert(sizeof(DynWrite) == 16);

}  // namespace nolm::std::io
