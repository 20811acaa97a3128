// `std::io`: the I/O error value, the reader and writer interfaces, buffering,
// cursors, pipes and the standard streams.
#pragma once

#include "std/src/io/buffered/buffered.h"
#include "std/src/io/cursor.h"
#include "std/src/io/error.h"
#include "std/src/io/impls.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/pipe.h"
#include "std/src/io/stdio.h"
#include "std/src/io/traits.h"
#include "std/src/io/util.h"
