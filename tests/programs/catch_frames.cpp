// Fixture: a panic caught in an object built with unwinding tables, in a
// program that also holds an object built without them (which catches too,
// on a path that does not unwind). Prints "returned 8" and "caught 7".
#include <stdio.h>

#include "core/src/any.h"
#include "std/src/panic.h"
#include "std/src/panicking.h"

int returns_through_a_catch(int x);

int main() {
  printf("returned %d\n", returns_through_a_catch(7));
  auto r = nolm::std::panic::catch_unwind(
      [] { nolm::std::panicking::resume_unwind(nolm::BoxAny::from(7)); });
  if (r.is_err()) {
    const int* v = r.error().downcast_ref<int>();
    printf("caught %d\n", v ? *v : -1);
  }
  return 0;
}
