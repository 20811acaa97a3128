// Threads for programs, in one include: spawning (`spawn`, `Builder`,
// `JoinHandle`), scoped threads (`scope`), spawn hooks (`add_spawn_hook`),
// thread handles and the current thread, parking and sleeping, the number
// of usable processors (`available_parallelism`), and
// thread-local variables.
#pragma once

#include "std/src/thread/available_parallelism.h"
#include "std/src/thread/builder.h"
#include "std/src/thread/current.h"
#include "std/src/thread/functions.h"
#include "std/src/thread/id.h"
#include "std/src/thread/join_handle.h"
#include "std/src/thread/local.h"
#include "std/src/thread/scoped.h"
#include "std/src/thread/spawnhook.h"
#include "std/src/thread/thread.h"
