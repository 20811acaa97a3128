/*
 * Forwards each call to the `sys::fs::unix` function of the same name and hands its result back
 * unchanged; the ownership calls first turn optional ids into plain numbers.
 */
#include "std/src/os/unix/fs.h"

#include "std/src/sys/fs/unix.h"

namespace nolm::std::os::unix::fs {

namespace {
// An absent id is passed as -1, which the kernel reads as "leave as is".
u32 id_or_unchanged(const Option<u32>& id) {
  // The cast gives 4294967295, so an explicit id of that value acts like None, while Some(0) still
  // selects id 0.
  return id.is_some() ? *id : static_cast<u32>(-1);
}
}  // namespace

io::Result<Unit> symlink(path::Path original, path::Path link) {
  return sys::fs::unix::symlink(original, link);
}
io::Result<Unit> chown(path::Path dir, Option<u32> uid, Option<u32> gid) {
  return sys::fs::unix::chown(dir, id_or_unchanged(uid), id_or_unchanged(gid));
}
io::Result<Unit> lchown(path::Path dir, Option<u32> uid, Option<u32> gid) {
  return sys::fs::unix::lchown(dir, id_or_unchanged(uid), id_or_unchanged(gid));
}
io::Result<Unit> fchown(fd::BorrowedFd fd, Option<u32> uid, Option<u32> gid) {
  return sys::fs::unix::fchown(fd.as_raw_fd(), id_or_unchanged(uid), id_or_unchanged(gid));
}
io::Result<Unit> chroot(path::Path dir) {
  return sys::fs::unix::chroot(dir);
}
io::Result<Unit> mkfifo(path::Path path, u32 mode) {
  return sys::fs::unix::mkfifo(path, mode);
}

}  // namespace nolm::std::os::unix::fs
