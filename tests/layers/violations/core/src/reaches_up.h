#pragma once
#include "alloc/src/vec/vec.h"
