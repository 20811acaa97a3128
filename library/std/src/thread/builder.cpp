#include "std/src/thread/builder.h"

namespace nolm::std::thread {

constinit ::std::atomic<usize> Builder::MIN{0};

}  // namespace nolm::std::thread
