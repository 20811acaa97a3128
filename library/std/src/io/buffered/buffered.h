// The buffered streams: `BufReader`, `BufWriter`, `LineWriter` (and the
// `LineWriterShim` that holds the line rules), `WriterPanicked`,
// `IntoInnerError`.
#pragma once

#include "std/src/io/buffered/buf_reader.h"
#include "std/src/io/buffered/buf_writer.h"
#include "std/src/io/buffered/line_writer.h"
#include "std/src/io/buffered/line_writer_shim.h"
