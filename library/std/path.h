// `std::path`: `Path`, `PathBuf` and their components.
#pragma once

#include "std/src/path.h"
