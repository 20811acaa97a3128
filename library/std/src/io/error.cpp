/*
 * Builds, classifies, prints and destroys I/O errors held in one tagged word, `repr_`. The bits
 * under TAG_MASK choose between a constant message, a heap record with its own payload, an OS
 * error number and a bare kind, and every query here branches on that choice first. Heap errors go
 * through `_new`, which moves a type-erased payload into a `Custom` record; `drop_custom` undoes
 * this, and `release` frees the payload block. Payload behaviour is reached only through its
 * vtable. The text forms rely on the two tables and on the OS decoding helpers.
 */
#include "std/src/io/error.h"

#include "alloc/src/alloc.h"
#include "core/src/fmt/builders.h"
#include "lang/format_args.h"
#include "std/src/sys/pal/unix/os.h"

namespace nolm::std::io::error {

namespace {

namespace os = sys::pal::unix::os;

// Position is the lookup key: the entry at index i is returned for the kind whose numeric value is
// i. Reordering entries still compiles but gives kinds the wrong names.
constexpr Str KIND_NAMES[ERROR_KIND_COUNT] = {
    "NotFound",
    "PermissionDenied",
    "ConnectionRefused",
    "ConnectionReset",
    "HostUnreachable",
    "NetworkUnreachable",
    "ConnectionAborted",
    "NotConnected",
    "AddrInUse",
    "AddrNotAvailable",
    "NetworkDown",
    "BrokenPipe",
    "AlreadyExists",
    "WouldBlock",
    "NotADirectory",
    "IsADirectory",
    "DirectoryNotEmpty",
    "ReadOnlyFilesystem",
    "FilesystemLoop",
    "StaleNetworkFileHandle",
    "InvalidInput",
    "InvalidData",
    "TimedOut",
    "WriteZero",
    "StorageFull",
    "NotSeekable",
    "QuotaExceeded",
    "FileTooLarge",
    "ResourceBusy",
    "ExecutableFileBusy",
    "Deadlock",
    "CrossesDevices",
    "TooManyLinks",
    "InvalidFilename",
    "ArgumentListTooLong",
    "Interrupted",
    "Unsupported",
    "UnexpectedEof",
    "OutOfMemory",
    "InProgress",
    "Other",
    "Uncategorized",
};

// Indexed by the same number as KIND_NAMES, so a new kind needs an entry at the same position in
// both tables.
constexpr Str KIND_DESCRIPTIONS[ERROR_KIND_COUNT] = {
    "entity not found",
    "permission denied",
    "connection refused",
    "connection reset",
    "host unreachable",
    "network unreachable",
    "connection aborted",
    "not connected",
    "address in use",
    "address not available",
    "network down",
    "broken pipe",
    "entity already exists",
    "operation would block",
    "not a directory",
    "is a directory",
    "directory not empty",
    "read-only filesystem or storage medium",
    "filesystem loop or indirection limit (e.g. symlink loop)",
    "stale network file handle",
    "invalid input parameter",
    "invalid data",
    "timed out",
    "write zero",
    "no storage space",
    "seek on unseekable file",
    "quota exceeded",
    "file too large",
    "resource busy",
    "executable file busy",
    "deadlock",
    "cross-device link or rename",
    "too many links",
    "invalid filename",
    "argument list too long",
    "operation interrupted",
    "unsupported",
    "unexpected end of file",
    "out of memory",
    "in progress",
    "other error",
    "uncategorized error",
};

// The Linux errno value for an interrupted system call, compared with the raw code in
// `is_interrupted`.
constexpr i32 EINTR_CODE = 4;

}  // namespace

// The kind is used directly as an index, so its value must be below ERROR_KIND_COUNT.
Str kind_name(ErrorKind kind) {
  return KIND_NAMES[static_cast<u8>(kind)];
}
Str kind_description(ErrorKind kind) {
  return KIND_DESCRIPTIONS[static_cast<u8>(kind)];
}

// ---------------------------------------------------------------------------
// Boxed payloads

void* BoxDynError::allocate(const ErrorVTable& vt) {
  void* block = __nolm_alloc(vt.size, vt.align);
  if (block == nullptr)
    ::nolm::alloc::alloc::handle_alloc_error(::nolm::alloc::alloc::Layout{vt.size, vt.align});
  // This is raw storage; no payload has been constructed in it yet.
  return block;
}

// Does nothing when `data_` is null, which is also the state it leaves behind, so a second call
// has no effect.
void BoxDynError::release() {
  if (data_ == nullptr) return;
  void* data = data_;
  // Cleared before the payload's destructor runs, so the box no longer points at the payload while
  // it is being destroyed.
  data_ = nullptr;
  // The block is freed even if the payload's destructor unwinds.
  struct FreeBlock {
    void* data;
    const ErrorVTable* vt;
    ~FreeBlock() {
      // Size and alignment must be the ones `allocate` used, hence the same vtable. A payload of
      // size zero gives nothing back.
      if (vt->size != 0) __nolm_dealloc(data, vt->size, vt->align);
    }
  } free_block{data, vtable_};
  // A null `drop` entry means there is no destructor to run; the block is still freed when
  // `free_block` leaves scope.
  if (vtable_->drop != nullptr) vtable_->drop(data);
}

// ---------------------------------------------------------------------------
// Construction and queries

Error Error::last_os_error() {
  // errno holds only the latest failure, so call this before anything else that may overwrite it.
  return from_raw_os_error(os::errno_());
}

Error Error::from(::nolm::alloc::ffi::NulError&& e) {
  // The bytes given back are dropped here.
  ::nolm::alloc::ffi::NulError dropped(::std::move(e));
  (void)dropped;
  // Nothing of `e` reaches the result, which is built from the constant alone.
  return const_error(NUL_IN_DATA);
}

Error Error::_new(ErrorKind kind, BoxDynError error) {
  void* block = __nolm_alloc(sizeof(Custom), alignof(Custom));
  if (block == nullptr)
    ::nolm::alloc::alloc::handle_alloc_error(
        ::nolm::alloc::alloc::Layout{sizeof(Custom), alignof(Custom)});
  Custom* record = ::new (block) Custom{::std::move(error), kind};
  // The tag shares the word with the address, which works only while the record's alignment keeps
  // the tag bits zero. The returned error now owns the record.
  return Error(reinterpret_cast<u64>(record) | TAG_CUSTOM);
}

// The text is copied into a `String`, so the caller's bytes need not outlive the error.
Error Error::new_text(ErrorKind kind, Str text) {
  return _new(kind, BoxDynError::new_(StringError{::nolm::alloc::string::String::from(text)}));
}

void Error::drop_custom() {
  // Valid only for the Custom form: subtracting the tag restores the exact address that `_new`
  // combined with it.
  Custom* record = reinterpret_cast<Custom*>(repr_ - TAG_CUSTOM);
  // The error becomes a plain `Other` before the payload is destroyed, so it never refers to a
  // freed record.
  repr_ = from(ErrorKind::Other).repr_;
  // The record is freed even if the payload's destructor unwinds.
  struct FreeRecord {
    Custom* record;
    ~FreeRecord() { __nolm_dealloc(record, sizeof(Custom), alignof(Custom)); }
  } free_record{record};
  // Destroys the payload through its box; `free_record` then releases the record's memory at scope
  // exit.
  record->~Custom();
}

ErrorKind Error::kind() const {
  switch (repr_ & TAG_MASK) {
    case TAG_SIMPLE_MESSAGE:
      return simple_message()->kind;
    case TAG_CUSTOM:
      return custom()->kind;
    case TAG_OS:
      // The word stores only the number, so the kind is worked out anew on each call.
      return os::decode_error_kind(os_code());
    default:
      return simple_kind();
  }
}

bool Error::is_interrupted() const {
  switch (repr_ & TAG_MASK) {
    case TAG_OS:
      // Compares the number itself, without decoding it to a kind: code 4 gives true, code 5
      // false.
      return os_code() == EINTR_CODE;
    case TAG_SIMPLE_MESSAGE:
      return simple_message()->kind == ErrorKind::Interrupted;
    case TAG_CUSTOM:
      return custom()->kind == ErrorKind::Interrupted;
    default:
      return simple_kind() == ErrorKind::Interrupted;
  }
}

Option<ErrorRef> Error::source() const {
  if ((repr_ & TAG_MASK) != TAG_CUSTOM) return None;
  const BoxDynError& e = custom()->error;
  // The question is passed on to the payload; the payload itself is not reported as the source.
  return e.vtable()->source(e.data());
}

Option<ErrorRef> Error::cause() const {
  if ((repr_ & TAG_MASK) != TAG_CUSTOM) return None;
  const BoxDynError& e = custom()->error;
  return e.vtable()->cause(e.data());
}

// ---------------------------------------------------------------------------
// Text forms

namespace {

// The payload's Debug form as a debug-builder value.
core::fmt::DebugRef payload_debug(const BoxDynError& e) {
  // Pairs the untyped payload pointer with its own debug function, so a builder can print a type
  // unknown here.
  return core::fmt::DebugRef(e.data(), e.vtable()->debug);
}

}  // namespace

core::fmt::Result display_error(const Error& e, core::fmt::Formatter& f) {
  switch (e.form()) {
    case ErrorForm::SimpleMessage:
      return f.pad(e.simple_message()->message);
    case ErrorForm::Custom: {
      const BoxDynError& payload = e.custom()->error;
      return payload.vtable()->display(payload.data(), f);
    }
    case ErrorForm::Os: {
      RawOsError code = e.os_code();
      ::nolm::alloc::string::String message = os::error_string(code);
      // With code 4 and the message "Interrupted system call", this prints "Interrupted system
      // call (os error 4)".
      return f.write_fmt(NOLM_FORMAT_ARGS("{} (os error {})", message.as_str(), code));
    }
    case ErrorForm::Simple:
      return f.write_fmt(NOLM_FORMAT_ARGS("{}", kind_description(e.simple_kind())));
  }
  return core::fmt::ok();
}

core::fmt::Result debug_error(const Error& e, core::fmt::Formatter& f) {
  switch (e.form()) {
    case ErrorForm::SimpleMessage: {
      const SimpleMessage* m = e.simple_message();
      return f.debug_struct_field2_finish("Error", "kind", m->kind, "message", m->message);
    }
    case ErrorForm::Custom: {
      const Custom* c = e.custom();
      return f.debug_struct_field2_finish("Custom", "kind", c->kind, "error",
                                          payload_debug(c->error));
    }
    case ErrorForm::Os: {
      RawOsError code = e.os_code();
      ErrorKind kind = os::decode_error_kind(code);
      ::nolm::alloc::string::String message = os::error_string(code);
      // `as_str` borrows from the local `message`, so the output must be finished before this
      // function returns.
      return f.debug_struct_field3_finish("Os", "code", code, "kind", kind, "message",
                                          message.as_str());
    }
    case ErrorForm::Simple:
      return f.debug_tuple_field1_finish("Kind", e.simple_kind());
  }
  // Reached only if `form()` matches none of the cases, since each of them returns.
  return core::fmt::ok();
}

}  // namespace nolm::std::io::error
