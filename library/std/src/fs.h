// `std::fs`: files, metadata, directories and whole-file operations.
#pragma once

#include "std/src/fs/dir.h"
#include "std/src/fs/file.h"
