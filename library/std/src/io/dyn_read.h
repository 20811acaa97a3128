// `DynRead`: a reference to a reader of any type (a two-word fat pointer).
//
//   data    the reader
//   vtable  its operations, generated per reader type in this order:
//           read, read_buf, read_vectored, is_read_vectored, read_to_end,
//           read_to_string, read_exact
//
// Each entry calls the reader's own member (or the `Read` mixin's provided
// one). `DynRead` is itself a `Read` stream forwarding every operation
// through the table. It borrows: the reader must outlive it.
#pragma once

#include <type_traits>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

struct ReadVTable {
  io::Result<usize> (*read)(void* self, Slice<u8> buf);
  io::Result<Unit> (*read_buf)(void* self, BorrowedCursor& cursor);
  io::Result<usize> (*read_vectored)(void* self, Slice<IoSliceMut> bufs);
  bool (*is_read_vectored)(const void* self);
  io::Result<usize> (*read_to_end)(void* self, ::nolm::alloc::vec::Vec<u8>& buf);
  io::Result<usize> (*read_to_string)(void* self, ::nolm::alloc::string::String& text);
  io::Result<Unit> (*read_exact)(void* self, Slice<u8> buf);
};

namespace dyn_read {

template <class R>
struct Thunks {
  static io::Result<usize> read(void* p, Slice<u8> buf) { return static_cast<R*>(p)->read(buf); }
  static io::Result<Unit> read_buf(void* p, BorrowedCursor& c) {
    return static_cast<R*>(p)->read_buf(c);
  }
  static io::Result<usize> read_vectored(void* p, Slice<IoSliceMut> bufs) {
    return static_cast<R*>(p)->read_vectored(bufs);
  }
  static bool is_read_vectored(const void* p) {
    return static_cast<const R*>(p)->is_read_vectored();
  }
  static io::Result<usize> read_to_end(void* p, ::nolm::alloc::vec::Vec<u8>& buf) {
    return static_cast<R*>(p)->read_to_end(buf);
  }
  static io::Result<usize> read_to_string(void* p, ::nolm::alloc::string::String& text) {
    return static_cast<R*>(p)->read_to_string(text);
  }
  static io::Result<Unit> read_exact(void* p, Slice<u8> buf) {
    return static_cast<R*>(p)->read_exact(buf);
  }
};

template <class R>
inline constexpr ReadVTable vtable = {
    &Thunks<R>::read,          &Thunks<R>::read_buf,
    &Thunks<R>::read_vectored, &Thunks<R>::is_read_vectored,
    &Thunks<R>::read_to_end,   &Thunks<R>::read_to_string,
    &Thunks<R>::read_exact,
};

}  // namespace dyn_read

class DynRead : public Read<DynRead> {
 public:
  DynRead(void* data, const ReadVTable* vtable) : data_(data), vtable_(vtable) {}

  // A reference to `r`; `r` must outlive it.
  template <class R>
  requires(!::std::is_same_v<::std::remove_cv_t<R>, DynRead>) static DynRead of(R& r) {
    return DynRead(&r, &dyn_read::vtable<R>);
  }

  io::Result<usize> read(Slice<u8> buf) { return vtable_->read(data_, buf); }
  io::Result<Unit> read_buf(BorrowedCursor& cursor) { return vtable_->read_buf(data_, cursor); }
  io::Result<usize> read_vectored(Slice<IoSliceMut> bufs) {
    return vtable_->read_vectored(data_, bufs);
  }
  bool is_read_vectored() const { return vtable_->is_read_vectored(data_); }
  io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) {
    return vtable_->read_to_end(data_, buf);
  }
  io::Result<usize> read_to_string(::nolm::alloc::string::String& text) {
    return vtable_->read_to_string(data_, text);
  }
  io::Result<Unit> read_exact(Slice<u8> buf) { return vtable_->read_exact(data_, buf); }

  void* data() const { return data_; }
  const ReadVTable* vtable() const { return vtable_; }

 private:
  void* data_;
  const ReadVTable* vtable_;
};
static_assert(sizeof(DynRead) == 16);

}  // namespace nolm::std::io
