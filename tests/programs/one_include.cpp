// A program on the whole-library header beside the C++ standard library:
// `using namespace nolm::prelude` leaves `std::` meaning the C++ library, and
// the public names are reachable at their public paths and by short names.
#include <map>
#include <string>
#include <vector>

#include "nolm.h"

using namespace nolm::prelude;

int run() {
  std::string cpp = "c++ string";  // still the standard library's
  std::vector<int> numbers = {3, 1, 2};
  nolm::std::collections::BTreeMap<u64, String> by_public_path;
  (void)by_public_path.insert(2, String::from("two"));
  BTreeMap<u64, String> by_short_name;
  (void)by_short_name.insert(1, String::from("one"));
  Vec<u64> v{3, 1, 2};
  slice::sort(v);
  PathBuf p = Path("/usr").join("lib");
  auto out = io::stdout();
  (void)out;
  NOLM_PRINTLN("{} {} {:?} {} {} {:?}", Str(cpp.data(), cpp.size()), numbers.size(), v,
               by_public_path.len() + by_short_name.len(), p.as_path().display(),
               time::Duration::from_millis(1500));
  return 0;
}

NOLM_MAIN(run)
