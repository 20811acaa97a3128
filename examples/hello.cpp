// hello: a first program on the Nolm standard library.
//
// Each line is formatted with NOLM_FORMAT into an owned String, then written
// to standard output (descriptor 1) with plain write calls.
#include <unistd.h>

#include "lang/prelude.h"

using nolm::Str;
using nolm::alloc::string::String;

// Writes the whole of `line` to descriptor 1, resuming after short writes.
static void put(const String& line) {
  Str rest = line.as_str();
  while (rest.len > 0) {
    ssize_t n = write(1, rest.ptr, rest.len);
    if (n <= 0) return;
    rest = Str(rest.ptr + n, rest.len - static_cast<size_t>(n));
  }
}

int main() {
  Str name = "Nolm";
  int answer = 42;
  put(NOLM_FORMAT("Hello, {}!\n", name));
  put(NOLM_FORMAT("[{:<8}] [{:^8}] [{:*>8}]\n", name, name, name));
  put(NOLM_FORMAT("{} is {:#x} in hex\n", answer, answer));
  put(NOLM_FORMAT("a bool: {}, a character: {}\n", true, U'λ'));
  put(NOLM_FORMAT("debug form: {:?}\n", Str("say \"hi\"\tand go")));
  return 0;
}
