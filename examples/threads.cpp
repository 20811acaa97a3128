// threads: spawning named workers, borrowing data from a scope, joining.
//
// Three named workers each add up a range of numbers and hand their sums
// back through `join`; one of them panics on purpose, and its panic
// arrives at the join as a value instead of ending the program. Then a
// scope lets four threads square the elements of an array on main's stack
// in place, and main prints the result once every one of them is done.
#include "lang/prelude.h"
#include "std/src/thread/mod.h"

using nolm::Str;
using nolm::u64;
using nolm::usize;
using nolm::alloc::string::String;
namespace thread = nolm::std::thread;

static void run() {
  // Named workers, each with its own range.
  thread::JoinHandle<u64> workers[3] = {
      thread::Builder()
          .name(String::from("summer-1"))
          .spawn([] {
            u64 sum = 0;
            for (u64 i = 1; i <= 1000; ++i) sum += i;
            return sum;
          })
          .unwrap(),
      thread::Builder()
          .name(String::from("summer-2"))
          .spawn([] {
            u64 sum = 0;
            for (u64 i = 1001; i <= 2000; ++i) sum += i;
            return sum;
          })
          .unwrap(),
      thread::Builder()
          .name(String::from("grumpy"))
          .spawn([]() -> u64 { NOLM_PANIC("grumpy refuses to count"); })
          .unwrap(),
  };
  for (auto& worker : workers) {
    String name = String::from(worker.thread().name().unwrap_or(Str("<unnamed>")));
    auto outcome = std::move(worker).join();
    if (outcome.is_ok()) {
      NOLM_PRINTLN("{} returned {}", name, outcome.value());
    } else {
      NOLM_PRINTLN("{} panicked; the panic reached join as a value", name);
    }
  }

  // Scoped threads borrow `values` from this frame; the scope returns only
  // when all of them have finished.
  u64 values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  usize spawned = thread::scope([&](thread::Scope& s) {
    usize count = 0;
    for (usize part = 0; part < 4; ++part, ++count) {
      s.spawn([&values, part] {
        for (usize i = part * 2; i < part * 2 + 2; ++i) values[i] *= values[i];
      });
    }
    return count;
  });
  NOLM_PRINTLN("{} scoped threads squared the array:", spawned);
  for (u64 v : values) NOLM_PRINT(" {}", v);
  NOLM_PRINTLN();
}

NOLM_MAIN(run)
