// Thread-exit destructors and the guard key, seen from a whole process.
// The program replaces the thread-key calls of the C library with
// recording versions (the library's calls bind to these), so it can tell
// which keys the library made. The scenario is argv[1]:
//
//   lazy-key        a thread-local with a destructor used on a thread,
//                   then enable() twice and from a second thread: prints
//                   the keys made at each step and the guard key's value
//   key-zero        key 0 is free: enable() must not keep it
//   race            16 threads call enable() at once: one key survives
//   keys-exhausted  key creation fails
//   keys-all-zero   key creation keeps returning key 0
//   reentry         a registration made while the fallback list is growing
//   dtor-panics     a thread-local destructor panics (argv[2]: "register" or
//                   "list", the registration path)
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/src/panicking.h"
#include "std/src/sys/thread_local/destructors.h"
#include "std/src/sys/thread_local/guard/key.h"
#include "std/src/sys/thread_local/native/eager.h"
#include "std/src/thread/local.h"

namespace {

namespace tl = nolm::std::sys::thread_local_;

enum class KeyMode { Real, Fail, AlwaysZero };
std::atomic<KeyMode> g_key_mode{KeyMode::Real};
std::atomic<int> g_created{0};
std::atomic<int> g_deleted{0};
// The last keys made and deleted (single-threaded scenarios only).
pthread_key_t g_created_keys[8];
pthread_key_t g_deleted_keys[8];
std::atomic<bool> g_reenter{false};

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Whether the call came from the library (not from this program or another
// runtime in the process, such as a sanitizer's, which makes keys of its
// own).
bool from_library(const void* caller) {
  Dl_info library, site;
  return dladdr(reinterpret_cast<const void*>(&tl::guard::key::enable), &library) != 0 &&
         dladdr(caller, &site) != 0 && site.dli_fbase == library.dli_fbase;
}

}  // namespace

extern "C" int pthread_key_create(pthread_key_t* key, void (*dtor)(void*)) noexcept {
  static auto real = next<int (*)(pthread_key_t*, void (*)(void*))>("pthread_key_create");
  if (!from_library(__builtin_return_address(0))) return real(key, dtor);
  switch (g_key_mode.load()) {
    case KeyMode::Fail:
      return EAGAIN;
    case KeyMode::AlwaysZero:
      *key = 0;
      return 0;
    case KeyMode::Real:
      break;
  }
  int r = real(key, dtor);
  if (r == 0) {
    int n = g_created.fetch_add(1);
    if (n < 8) g_created_keys[n] = *key;
  }
  return r;
}

extern "C" int pthread_key_delete(pthread_key_t key) noexcept {
  static auto real = next<int (*)(pthread_key_t)>("pthread_key_delete");
  if (!from_library(__builtin_return_address(0))) return real(key);
  int n = g_deleted.fetch_add(1);
  if (n < 8) g_deleted_keys[n] = key;
  if (g_key_mode.load() != KeyMode::Real) return 0;
  return real(key);
}

namespace {
void ignore(void*) {}
}  // namespace

extern "C" int pthread_setspecific(pthread_key_t key, const void* value) noexcept {
  // Stands in for a global allocator that registers a thread-local
  // destructor while the fallback list is growing.
  if (g_reenter.exchange(false)) tl::destructors::list::register_(nullptr, &ignore);
  static auto real = next<int (*)(pthread_key_t, const void*)>("pthread_setspecific");
  return real(key, value);
}

namespace {

// Keys are shown by name, not number: key 0 as "0" (it matters which one
// that is), any other as "k1", "k2", ... in the order the program first met
// it, so that keys made by others in the process do not shift the text.
std::string key_name(pthread_key_t key) {
  static pthread_key_t seen[16];
  static int count = 0;
  if (key == 0) return "0";
  for (int i = 0; i < count; ++i) {
    if (seen[i] == key) return "k" + std::to_string(i + 1);
  }
  if (count == 16) return "k?";
  seen[count++] = key;
  return "k" + std::to_string(count);
}

std::string keys(const pthread_key_t* list, int n) {
  std::string out;
  for (int i = 0; i < n && i < 8; ++i) out += (i ? " " : "") + key_name(list[i]);
  return out;
}

void report_keys(const char* step) {
  say(std::string(step) + ": created [" + keys(g_created_keys, g_created.load()) + "] deleted [" +
      keys(g_deleted_keys, g_deleted.load()) + "]\n");
}

void run_thread(void* (*body)(void*), void* arg = nullptr) {
  pthread_t t;
  if (pthread_create(&t, nullptr, body, arg) != 0) std::abort();
  pthread_join(t, nullptr);
}

struct Noisy {
  bool live = true;
  Noisy() = default;
  Noisy(Noisy&& o) noexcept { o.live = false; }
  ~Noisy() {
    if (live) say("destructor ran\n");
  }
};
NOLM_THREAD_LOCAL(Noisy, NOISY, Noisy());

// Value of the guard key for this thread: the first created key that is
// still alive and holds 1.
void report_guard_value() {
  int n = g_created.load();
  for (int i = 0; i < n && i < 8; ++i) {
    bool deleted = false;
    for (int j = 0; j < g_deleted.load() && j < 8; ++j)
      deleted |= g_deleted_keys[j] == g_created_keys[i];
    if (deleted) continue;
    void* v = pthread_getspecific(g_created_keys[i]);
    say("key " + key_name(g_created_keys[i]) + " value " +
        std::to_string(reinterpret_cast<uintptr_t>(v)) + "\n");
  }
}

int lazy_key() {
  // Hold a key of our own first, so the library's key is not key 0.
  pthread_key_t own;
  pthread_key_create(&own, nullptr);
  g_created = 0;
  run_thread([](void*) -> void* {
    NOISY.with([](Noisy&) {});
    return nullptr;
  });
  report_keys("after a destructor");
  tl::guard::key::enable();
  report_keys("after enable");
  tl::guard::key::enable();
  run_thread([](void*) -> void* {
    tl::guard::key::enable();
    return nullptr;
  });
  report_keys("after more enables");
  report_guard_value();
  return 0;
}

int key_zero() {
  pthread_key_t probe;
  pthread_key_create(&probe, nullptr);
  pthread_key_delete(probe);
  if (probe != 0) {
    say("key 0 is taken\n");
    return 0;
  }
  g_created = 0;
  g_deleted = 0;
  tl::guard::key::enable();
  report_keys("enable");
  report_guard_value();
  say("key 0 value " + std::to_string(reinterpret_cast<uintptr_t>(pthread_getspecific(0))) + "\n");
  return 0;
}

int race() {
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  pthread_t threads[kThreads];
  for (auto& t : threads) {
    pthread_create(
        &t, nullptr,
        [](void* p) -> void* {
          auto* r = static_cast<std::atomic<int>*>(p);
          r->fetch_add(1);
          while (r->load() < kThreads) sched_yield();
          tl::guard::key::enable();
          return nullptr;
        },
        &ready);
  }
  for (auto& t : threads) pthread_join(t, nullptr);
  say("live keys " + std::to_string(g_created.load() - g_deleted.load()) + "\n");
  return 0;
}

struct Exploding {
  bool live = true;
  Exploding() = default;
  Exploding(Exploding&& o) noexcept { o.live = false; }
  ~Exploding() noexcept(false) {
    if (live) nolm::core::panicking::panic("boom in a destructor");
  }
};
constinit thread_local tl::native::eager::EagerStorage<Exploding> EXPLODING;
constinit thread_local tl::native::eager::EagerStorage<Exploding, tl::destructors::list::register_>
    EXPLODING_LISTED;

int dtor_panics(const std::string& path) {
  if (path == "list") {
    run_thread([](void*) -> void* {
      EXPLODING_LISTED.get();
      return nullptr;
    });
  } else {
    run_thread([](void*) -> void* {
      EXPLODING.get();
      return nullptr;
    });
  }
  say("not reached\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string what = argv[1];
  if (what == "lazy-key") return lazy_key();
  if (what == "key-zero") return key_zero();
  if (what == "race") return race();
  if (what == "keys-exhausted" || what == "keys-all-zero") {
    g_key_mode = what == "keys-exhausted" ? KeyMode::Fail : KeyMode::AlwaysZero;
    tl::guard::key::enable();
    say("not reached\n");
    return 0;
  }
  if (what == "reentry") {
    g_reenter = true;
    tl::destructors::list::register_(nullptr, &ignore);
    say("not reached\n");
    return 0;
  }
  if (what == "dtor-panics") return dtor_panics(argc > 2 ? argv[2] : "register");
  return 2;
}
