// hello: a first program on the Nolm standard library.
//
// NOLM_MAIN hands `run` to the library's program entry, which sets up the
// process, runs it and flushes standard output at exit. Each NOLM_PRINTLN
// formats its arguments (the format string is checked when the program
// compiles) and writes the line to standard output.
#include "lang/prelude.h"

using nolm::Str;

int run() {
  Str name = "Nolm";
  int answer = 42;
  NOLM_PRINTLN("Hello, {}!", name);
  NOLM_PRINTLN("[{:<8}] [{:^8}] [{:*>8}]", name, name, name);
  NOLM_PRINTLN("{} is {:#x} in hex", answer, answer);
  NOLM_PRINTLN("a bool: {}, a character: {}", true, U'λ');
  NOLM_PRINTLN("debug form: {:?}", Str("say \"hi\"\tand go"));
  return 0;
}

NOLM_MAIN(run)
