// Programs that must not compile: each CASE is a misuse of the format
// front end that has to be rejected with a diagnostic naming the problem.
// CASE 0 is the control and must compile.
#include "lang/format_args.h"

struct NoTraits {};

void use() {
  int x = 1;
  (void)x;
#if CASE == 0
  auto a = NOLM_FORMAT_ARGS("{} {:x} {:>1$}", x, 2u, 3u);
#elif CASE == 1
  auto a = NOLM_FORMAT_ARGS("unclosed {", x);
#elif CASE == 2
  auto a = NOLM_FORMAT_ARGS("stray } brace", x);
#elif CASE == 3
  auto a = NOLM_FORMAT_ARGS("{:y}", x);
#elif CASE == 4
  auto a = NOLM_FORMAT_ARGS("{1}", x);
#elif CASE == 5
  auto a = NOLM_FORMAT_ARGS("{} {}", x);
#elif CASE == 6
  auto a = NOLM_FORMAT_ARGS("{}", NoTraits{});
#elif CASE == 7
  auto a = NOLM_FORMAT_ARGS("{:x}", "text");
#elif CASE == 8
  auto a = NOLM_FORMAT_ARGS("{}", x, x);
#elif CASE == 9
  auto a = NOLM_FORMAT_ARGS("{:1$}", x, "not a count");
#elif CASE == 10
  auto a = NOLM_FORMAT_ARGS("{} {:x} {:q}", x, 2u, 3u);
#elif CASE == 11
  auto a = NOLM_FORMAT_ARGS("{} {:99999}", x, x);
#elif CASE == 12
  auto a = NOLM_FORMAT_ARGS("{{}} {} {:.} {}", x, 1.5, x);
#elif CASE == 13
  auto a = NOLM_FORMAT_ARGS("{}{}{}{}{}{}{}{}{}{}{} {:x", x, x, x, x, x, x, x, x, x, x, x, x);
#elif CASE == 14
  auto a = NOLM_FORMAT_ARGS("{1}", x, x);
#endif
  (void)a;
}
