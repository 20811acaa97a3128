#include "lang/prelude.h"
