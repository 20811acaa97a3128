// File-system calls of the platform layer that work on paths.
//
// Every path goes to the C library through `run_with_cstr`. None of these
// single calls retries EINTR except `chmod` (an interrupted chmod changed
// nothing). Files, metadata and directories have headers of their own
// under unix/.
#pragma once

#include "core/src/api.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/raw.h"
#include "std/src/path.h"
#include "std/src/sys/fs/unix/dir.h"
#include "std/src/sys/fs/unix/file.h"
#include "std/src/sys/fs/unix/metadata.h"

namespace nolm::std::sys::fs::unix {

// The target of the symbolic link `path`. The buffer starts at 256 bytes
// and doubles while `readlink` fills it completely (the target may have
// been cut); the result is shrunk to fit. -1 is the `Os` error; there is
// no retry on EINTR.
NOLM_API io::Result<std::path::PathBuf> readlink(std::path::Path path);

NOLM_API io::Result<FileAttr> stat(std::path::Path path);
NOLM_API io::Result<FileAttr> lstat(std::path::Path path);
// `stat` succeeded: yes; NotFound: no; any other error is returned.
NOLM_API io::Result<bool> exists(std::path::Path path);

NOLM_API io::Result<Unit> set_perm(std::path::Path path, FilePermissions perm);
// Opens `path` with O_NOFOLLOW | O_NONBLOCK for reading (a symbolic link
// fails with ELOOP, a FIFO does not wait) and changes the mode of what was
// opened.
NOLM_API io::Result<Unit> set_perm_nofollow(std::path::Path path, FilePermissions perm);
NOLM_API io::Result<Unit> set_times(std::path::Path path, const FileTimes& times);
NOLM_API io::Result<Unit> set_times_nofollow(std::path::Path path, const FileTimes& times);

NOLM_API io::Result<Unit> unlink(std::path::Path path);
NOLM_API io::Result<Unit> rmdir(std::path::Path path);
NOLM_API io::Result<Unit> rename(std::path::Path from, std::path::Path to);
// linkat(AT_FDCWD, original, AT_FDCWD, link, 0): a symbolic link given as
// the original is linked itself.
NOLM_API io::Result<Unit> link(std::path::Path original, std::path::Path link);
NOLM_API io::Result<Unit> symlink(std::path::Path original, std::path::Path link);
NOLM_API io::Result<std::path::PathBuf> canonicalize(std::path::Path path);

NOLM_API io::Result<Unit> chown(std::path::Path path, u32 uid, u32 gid);
NOLM_API io::Result<Unit> lchown(std::path::Path path, u32 uid, u32 gid);
NOLM_API io::Result<Unit> fchown(::nolm::std::os::fd::RawFd fd, u32 uid, u32 gid);
NOLM_API io::Result<Unit> chroot(std::path::Path path);
NOLM_API io::Result<Unit> mkfifo(std::path::Path path, u32 mode);

// Copies the regular file `from` to `to` (created or truncated, given the
// source's permission bits); the byte count. The kernel copies when it
// can, else an 8 KiB read/write loop.
NOLM_API io::Result<u64> copy(std::path::Path from, std::path::Path to);

}  // namespace nolm::std::sys::fs::unix
