// `std::os::unix::fs`: the Unix-only side of `std::fs`.
//
// The extension operations that belong to a type are members of that type
// (C++ has no extension traits):
//
//   PermissionsExt  Permissions::mode, set_mode, from_mode
//   MetadataExt     Metadata::dev, ino, mode, nlink, uid, gid, rdev, size
//                   fields, blksize, blocks, and the raw time fields
//   FileTypeExt     FileType::is_fifo, is_socket, is_char_device,
//                   is_block_device
//   OpenOptionsExt  OpenOptions::mode, custom_flags
//   FileExt         File::read_at, write_at and their vectored and cursor
//                   forms
//   DirEntryExt     DirEntry::ino, file_name_ref
//   DirBuilderExt   DirBuilder::mode
//
// The free functions are here; each is one call to the C library function
// of the same name, with no retry.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/fs.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/owned.h"
#include "std/src/path.h"

namespace nolm::std::os::unix::fs {

NOLM_API io::Result<Unit> symlink(path::Path original, path::Path link);
NOLM_API io::Result<Unit> chown(path::Path dir, Option<u32> uid, Option<u32> gid);
NOLM_API io::Result<Unit> lchown(path::Path dir, Option<u32> uid, Option<u32> gid);
NOLM_API io::Result<Unit> fchown(fd::BorrowedFd fd, Option<u32> uid, Option<u32> gid);
NOLM_API io::Result<Unit> chroot(path::Path dir);
NOLM_API io::Result<Unit> mkfifo(path::Path path, u32 mode);

}  // namespace nolm::std::os::unix::fs
