/*
 * Copies between two descriptors with system calls that keep the data inside the kernel.
 * fd_properties gathers what is known about each side, and copy_descriptors picks a mechanism from
 * the two file types. The copy loops advance the descriptors' own positions, so after a fallback
 * the next mechanism continues where the last one stopped. Ended and Error finish the copy, while
 * Fallback passes on the count so far. The process-wide flags let later copies skip a call that
 * was found unusable.
 */
#include "std/src/sys/pal/unix/kernel_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/src/panicking.h"

// Older C libraries lack `copy_file_range`; the raw system call stands in.
#pragma weak copy_file_range

namespace nolm::std::sys::pal::unix::kernel_copy {

::std::atomic<u8> HAS_COPY_FILE_RANGE{CFR_UNKNOWN};
::std::atomic<u8> HAS_SENDFILE{1};
::std::atomic<u8> HAS_SPLICE{1};

namespace {

// The weak symbol has a null address when the C library does not define it. Null offsets make the
// kernel use and advance both file positions.
isize call_copy_file_range(int in, int out, usize count) {
  if (&::copy_file_range != nullptr) return ::copy_file_range(in, nullptr, out, nullptr, count, 0);
  return ::syscall(326, in, nullptr, out, nullptr, count, 0u);
}

u64 min_u64(u64 a, u64 b) {
  return a < b ? a : b;
}

}  // namespace

u8 probe_copy_file_range_support() {
  // Descriptor -1 can never be open, so a working call must answer EBADF. Any other error, such as
  // ENOSYS or a sandbox's EPERM, counts as unavailable.
  if (call_copy_file_range(-1, -1, 1) == -1)
    return errno == EBADF ? CFR_AVAILABLE : CFR_UNAVAILABLE;
  static constexpr Location loc = Location::at("library/std/src/sys/pal/unix/kernel_copy", 628, 22);
  core::panicking::panic("unexpected copy_file_range probe success", loc);
}

CopyResult copy_regular_files(RawFd reader, RawFd writer, u64 max_len) {
  // Works on a local snapshot of the flag, so one copy stores CFR_AVAILABLE at most once.
  u8 state = HAS_COPY_FILE_RANGE.load(::std::memory_order_relaxed);
  if (state == CFR_UNAVAILABLE) return CopyResult::fallback(0);
  if (max_len == 0) return CopyResult::ended(0);

  u64 written = 0;
  while (written < max_len) {
    // A copy of 2.5 GiB asks for 1 GiB, 1 GiB and then 0.5 GiB, provided each request is filled.
    const u64 count = min_u64(max_len - written, COPY_FILE_RANGE_CHUNK);
    const isize r = call_copy_file_range(reader, writer, static_cast<usize>(count));
    if (r == -1) {
      const int code = errno;
      switch (code) {
        case ENOSYS:
        case EPERM:
        case EOPNOTSUPP:
          if (written > 0) return CopyResult::error(io::Error::from_raw_os_error(code), written);
          // These codes may mean that the call is missing or that only these files refuse it. The
          // probe tells the two apart, so one odd file does not disable the call for the process.
          if (state == CFR_UNKNOWN)
            HAS_COPY_FILE_RANGE.store(probe_copy_file_range_support(), ::std::memory_order_relaxed);
          return CopyResult::fallback(0);
        case EBADF:
        case EXDEV:
        case EINVAL:
          if (written > 0) return CopyResult::error(io::Error::from_raw_os_error(code), written);
          // The call exists; it only refuses this pair of descriptors.
          if (state == CFR_UNKNOWN)
            HAS_COPY_FILE_RANGE.store(CFR_AVAILABLE, ::std::memory_order_relaxed);
          return CopyResult::fallback(0);
        // Falling back is allowed here even after bytes have moved, because the count is passed on
        // and the file positions already stand behind those bytes.
        case EOVERFLOW:
          return CopyResult::fallback(written);
        default:
          return CopyResult::error(io::Error::from_raw_os_error(code), written);
      }
    }
    if (state == CFR_UNKNOWN) {
      HAS_COPY_FILE_RANGE.store(CFR_AVAILABLE, ::std::memory_order_relaxed);
      state = CFR_AVAILABLE;
    }
    // A source that reports its end at once (a procfs file with a nominal
    // size) is left to the read/write copy.
    if (r == 0) return written == 0 ? CopyResult::fallback(0) : CopyResult::ended(written);
    // The kernel may copy less than requested, so the loop asks again for whatever remains.
    written += static_cast<u64>(r);
  }
  return CopyResult::ended(written);
}

CopyResult sendfile_splice(SpliceMode mode, RawFd reader, RawFd writer, u64 len) {
  ::std::atomic<u8>& usable = mode == SpliceMode::Splice ? HAS_SPLICE : HAS_SENDFILE;
  // The flag is tested before len, so an unusable mechanism answers Fallback(0) even for an empty
  // request.
  if (usable.load(::std::memory_order_relaxed) == 0) return CopyResult::fallback(0);
  if (len == 0) return CopyResult::ended(0);

  u64 written = 0;
  while (written < len) {
    const usize count = static_cast<usize>(min_u64(len - written, SENDFILE_SPLICE_CHUNK));
    // splice takes the source first, sendfile64 the destination first.
    const isize r = mode == SpliceMode::Splice
                        ? ::splice(reader, nullptr, writer, nullptr, count, 0)
                        : ::sendfile64(writer, reader, nullptr, count);
    if (r == -1) {
      const int code = errno;
      // "Unsupported" answers are only expected before the first byte: once
      // bytes moved, the mechanism works for this pair, and falling back
      // would copy those bytes twice. Report them as errors with the count.
      const bool unsupported = code == ENOSYS || code == EPERM || code == EINVAL;
      if (unsupported && written > 0)
        return CopyResult::error(io::Error::from_raw_os_error(code), written);
      if (code == ENOSYS || code == EPERM) {
        // Nothing in this file sets the flag back to 1, so later copies in this mode fall back
        // without a system call.
        usable.store(0, ::std::memory_order_relaxed);
        return CopyResult::fallback(0);
      }
      // EINVAL concerns this pair of descriptors only, so the flag stays set for other pairs.
      if (code == EINVAL) return CopyResult::fallback(0);
      if (code == EOVERFLOW && mode == SpliceMode::Sendfile) return CopyResult::fallback(written);
      return CopyResult::error(io::Error::from_raw_os_error(code), written);
    }
    // Unlike copy_regular_files, a zero on the very first call counts as the end of the source.
    if (r == 0) return CopyResult::ended(written);
    written += static_cast<u64>(r);
  }
  return CopyResult::ended(written);
}

FdMeta fd_to_meta(RawFd fd) {
  io::Result<fs::unix::FileAttr> attr = fs::unix::fstat(fd);
  // A failed fstat is not reported; the missing metadata later makes copy_descriptors fall back.
  if (attr.is_err()) return FdMeta{None};
  return FdMeta{Option<fs::unix::FileAttr>(::std::move(attr).value())};
}

CopyParams fd_properties(RawFd fd) {
  return CopyParams{fd_to_meta(fd), fd};
}

CopyResult copy_descriptors(const CopyParams& reader, const CopyParams& writer) {
  // Without both descriptors and both file types no mechanism can be chosen, so the whole copy is
  // left to the caller.
  if (reader.fd.is_none() || writer.fd.is_none() || reader.meta.is_none_obtained() ||
      writer.meta.is_none_obtained())
    return CopyResult::fallback(0);
  const RawFd in = *reader.fd, out = *writer.fd;
  const fs::unix::FileType rt = reader.meta.metadata->file_type();
  const fs::unix::FileType wt = writer.meta.metadata->file_type();
  u64 copied = 0;
  if (rt.is_file() && wt.is_file()) {
    // The all-ones limit stands for no limit; the copy stops when the source ends.
    CopyResult r = copy_regular_files(in, out, ~u64(0));
    if (r.kind() != CopyResult::Kind::Fallback) return r;
    // This can be more than zero, since EOVERFLOW falls back after bytes have moved. The source is
    // a regular file here, so sendfile continues from that point.
    copied = r.written();
  }
  CopyResult::Kind kind;
  // The source is tested first: a regular file written to a pipe uses sendfile, while a pipe
  // written to a regular file uses splice.
  if (rt.is_file() || rt.is_block_device()) {
    // Lowering the limit by what is already copied keeps the sum within 64 bits: after 4096 bytes,
    // at most the maximum minus 4096 can be added.
    CopyResult r = sendfile_splice(SpliceMode::Sendfile, in, out, ~u64(0) - copied);
    kind = r.kind();
    if (kind == CopyResult::Kind::Error)
      return CopyResult::error(r.take_error(), copied + r.written());
    copied += r.written();
    if (kind == CopyResult::Kind::Ended) return CopyResult::ended(copied);
  } else if (rt.is_fifo() || wt.is_fifo()) {
    CopyResult r = sendfile_splice(SpliceMode::Splice, in, out, ~u64(0) - copied);
    kind = r.kind();
    if (kind == CopyResult::Kind::Error)
      return CopyResult::error(r.take_error(), copied + r.written());
    copied += r.written();
    if (kind == CopyResult::Kind::Ended) return CopyResult::ended(copied);
  }
  // Reached when the chosen mechanism gave up or when no branch matched, as between two sockets,
  // where the count is 0.
  return CopyResult::fallback(copied);
}

}  // namespace nolm::std::sys::pal::unix::kernel_copy
