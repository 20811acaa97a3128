// `std::fs`: files, open options, metadata, directories and whole-file
// operations; `io::copy` copies between files inside the kernel.
#pragma once

#include "std/src/fs.h"
#include "std/src/io/copy.h"
