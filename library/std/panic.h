// `std::panic`: catching panics, hooks and the panic report.
#pragma once

#include "std/src/panic.h"
#include "std/src/panic/hook.h"
