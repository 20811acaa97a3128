#pragma once
#include "core/src/str/str.h"
