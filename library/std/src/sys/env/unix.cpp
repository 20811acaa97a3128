/*
 * Reads and changes the process environment through the C library, with each access under
 * ENV_LOCK. Names and values are first turned into C strings by run_with_cstr, and the lock is
 * taken only inside its callback, so a conversion error returns without locking. Results are owned
 * copies made while the guard is alive.
 */
#include "std/src/sys/env/unix.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "std/src/sys/pal/common/small_c_string.h"

extern "C" char** environ;

namespace nolm::std::sys::env::unix {

using ::nolm::alloc::vec::Vec;
using pal::common::run_with_cstr;

constinit sync::RwLock ENV_LOCK;

namespace {

OsString copy_bytes(const char* p, usize n) {
  return OsString::from_vec(Vec<u8>::from(Slice<const u8>(reinterpret_cast<const u8*>(p), n)));
}

// The first "=" in entry[1..len): a plain scan for short entries, the
// C library's word-at-a-time search for longer ones.
const char* find_equals(const char* entry, usize len) {
  // Both branches give the same answer and start at index 1, so =C:=x splits into the name =C: and
  // the value x.
  if (len <= 16) {
    for (usize i = 1; i < len; ++i)
      if (entry[i] == '=') return entry + i;
    return nullptr;
  }
  return static_cast<const char*>(::memchr(entry + 1, '=', len - 1));
}

}  // namespace

// A relaxed store is enough, as the child has no other thread to order against.
void reset_env_lock_in_forked_child() {
  ENV_LOCK.state.store(0, ::std::memory_order_relaxed);
}

io::Result<Option<OsString>> getenv(OsStr name) {
  return run_with_cstr(name.as_bytes(),
                       [](::nolm::alloc::ffi::CStr c) -> io::Result<Option<OsString>> {
                         EnvReadGuard guard;
                         const char* value = ::getenv(c.as_ptr());
                         // Null means the variable is unset; a variable set to nothing comes back
                         // as an empty string instead.
                         if (value == nullptr) return Ok(Option<OsString>(None));
                         return Ok(Option<OsString>(copy_bytes(value, ::strlen(value))));
                       });
}

io::Result<Unit> setenv(OsStr name, OsStr value) {
  return run_with_cstr(name.as_bytes(), [&](::nolm::alloc::ffi::CStr k) -> io::Result<Unit> {
    return run_with_cstr(value.as_bytes(), [&](::nolm::alloc::ffi::CStr v) -> io::Result<Unit> {
      EnvWriteGuard guard;
      // The error is built before the guard's destructor runs, so unlocking cannot overwrite errno
      // first. The final 1 replaces an existing value.
      if (::setenv(k.as_ptr(), v.as_ptr(), 1) == -1) return Err(io::Error::last_os_error());
      return Ok(Unit{});
    });
  });
}

io::Result<Unit> unsetenv(OsStr name) {
  return run_with_cstr(name.as_bytes(), [](::nolm::alloc::ffi::CStr k) -> io::Result<Unit> {
    EnvWriteGuard guard;
    if (::unsetenv(k.as_ptr()) == -1) return Err(io::Error::last_os_error());
    return Ok(Unit{});
  });
}

Vec<::std::pair<OsString, OsString>> env() {
  Vec<::std::pair<OsString, OsString>> out;
  EnvReadGuard guard;
  char** entries = environ;
  if (entries == nullptr) return out;
  for (; *entries != nullptr; ++entries) {
    const char* entry = *entries;
    const usize len = ::strlen(entry);
    // An entry needs at least a name byte and "="; a leading "=" belongs to
    // the name.
    if (len <= 1) continue;
    const char* eq = find_equals(entry, len);
    if (eq == nullptr) continue;
    const usize name_len = static_cast<usize>(eq - entry);
    // For PATH=/bin, len is 9 and name_len is 4, which leaves 9 - 4 - 1 = 4 value bytes.
    out.push(::std::pair<OsString, OsString>(copy_bytes(entry, name_len),
                                             copy_bytes(eq + 1, len - name_len - 1)));
  }
  return out;
}

}  // namespace nolm::std::sys::env::unix
