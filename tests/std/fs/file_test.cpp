/*
 * File handles are opened, resized, locked, read, written and given new times, modes and owners,
 * and each effect is checked against what raw fcntl, stat, readlink or ls reports for the same
 * file. Tables cover the cases where many flags or mode bits combine. The form of an error matters
 * as much as its text: a Custom one was raised before the kernel was asked, while an Os one
 * carries an errno. Each test works in its own temporary directory, and one of them also reads the
 * remembered statx state, which the metadata calls before it have set.
 */
#include "std/src/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/io/buffered/buf_reader.h"
#include "std/src/io/buffered/buf_writer.h"
#include "std/src/os/unix/fs.h"
#include "std/src/sys/fs/unix/metadata.h"
#include "support/string_writer.h"
#include "std/fs/temp_dir.h"

namespace fs = nolm::std::fs;
namespace io = nolm::std::io;
namespace os = nolm::std::os;
namespace sys = nolm::std::sys;
using nolm::std::time::SystemTime;
namespace path = nolm::std::path;
namespace alloc = nolm::alloc;
namespace core = nolm::core;
using nolm::None;
using nolm::Slice;
using nolm::Str;
using nolm::u32;
using nolm::u64;
using nolm::u8;
using nolm_test::P;
using nolm_test::TempDir;

namespace {

std::string text_of(const io::Error& e) {
  return NOLM_TEST_FORMAT("{}", e);
}

// Runs the command through sh, so paths in it need quotes. A failed start and a command without
// output both give an empty string, which is why the caller checks the length before cutting
// letters out.
std::string shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  size_t n;
  while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

// Each row: read, write, append, truncate, create, create_new, and either
// the access flags the kernel reports for the opened file or the error.
TEST(FileOpenOptions, EveryCombinationGivesTheExpectedFlagsOrError) {
  constexpr const char* NEEDS_ACCESS = "must specify at least one of read, write, or append access";
  // This message takes precedence where both could apply: the row with only create set has no
  // access either, yet it expects the write message.
  constexpr const char* NEEDS_WRITE =
      "creating or truncating a file requires write or append access";
  struct Row {
    bool r, w, a, t, c, cn;
    int access;  // O_ACCMODE | O_APPEND bits of F_GETFL, or -1 for an error
    const char* error;
  };
  // Append implies write access, so a row with append alone opens as O_WRONLY | O_APPEND. Together
  // with truncate it is refused, except with create_new, where the file is new and there is
  // nothing to cut.
  const Row rows[] = {
      {0, 0, 0, 0, 0, 0, -1, NEEDS_ACCESS},
      {0, 0, 0, 0, 1, 0, -1, NEEDS_WRITE},
      {0, 0, 0, 1, 0, 0, -1, NEEDS_WRITE},
      {0, 0, 0, 0, 0, 1, -1, NEEDS_WRITE},
      {1, 0, 0, 0, 0, 0, O_RDONLY, nullptr},
      {1, 0, 0, 1, 0, 0, -1, NEEDS_WRITE},
      {1, 0, 0, 0, 1, 0, -1, NEEDS_WRITE},
      {1, 0, 0, 0, 0, 1, -1, NEEDS_WRITE},
      {0, 1, 0, 0, 0, 0, O_WRONLY, nullptr},
      {1, 1, 0, 0, 0, 0, O_RDWR, nullptr},
      {0, 1, 1, 0, 0, 0, O_WRONLY | O_APPEND, nullptr},
      {1, 1, 1, 0, 0, 0, O_RDWR | O_APPEND, nullptr},
      {1, 0, 1, 0, 0, 0, O_RDWR | O_APPEND, nullptr},
      {0, 0, 1, 0, 0, 0, O_WRONLY | O_APPEND, nullptr},
      {0, 0, 1, 1, 0, 0, -1, NEEDS_WRITE},
      {0, 1, 1, 1, 1, 0, -1, NEEDS_WRITE},
      {0, 0, 1, 1, 0, 1, O_WRONLY | O_APPEND, nullptr},  // create_new lifts the error
      {0, 1, 0, 1, 1, 0, O_WRONLY, nullptr},
      {0, 1, 0, 0, 1, 0, O_WRONLY, nullptr},
      {0, 1, 0, 1, 0, 0, O_WRONLY, nullptr},
      {0, 1, 0, 0, 0, 1, O_WRONLY, nullptr},
  };
  TempDir dir;
  int i = 0;
  for (const Row& row : rows) {
    // Puts the row's index into failure messages. It is taken before the i++ below, so it matches
    // the number in the file name.
    SCOPED_TRACE(i);
    std::string path = dir / ("f" + std::to_string(i++));
    // A row that creates must start without the file, or create_new would fail. The others need
    // one to open, and get the 8 bytes of "existing".
    bool creates = row.c || row.cn;
    if (!creates) ASSERT_TRUE(fs::write(P(path), Str("existing")).is_ok());
    auto f = fs::OpenOptions()
                 .read(row.r)
                 .write(row.w)
                 .append(row.a)
                 .truncate(row.t)
                 .create(row.c)
                 .create_new(row.cn)
                 .open(P(path));
    if (row.error != nullptr) {
      ASSERT_TRUE(f.is_err());
      EXPECT_EQ(f.error().kind(), io::ErrorKind::InvalidInput);
      // Custom shows that the combination was rejected by the library's own check and never
      // reached open().
      EXPECT_EQ(f.error().form(), io::error::ErrorForm::Custom);
      EXPECT_EQ(text_of(f.error()), row.error);
      continue;
    }
    ASSERT_TRUE(f.is_ok()) << text_of(f.error());
    int fl = ::fcntl(f.value().as_raw_fd(), F_GETFL);
    EXPECT_EQ(fl & (O_ACCMODE | O_APPEND), row.access);
    // Close-on-exec belongs to the descriptor and not to the open file, so F_GETFD is asked and
    // not F_GETFL.
    EXPECT_NE(::fcntl(f.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The conditional covers the whole "or": a file just created or truncated has 0 bytes, and an
    // existing one opened otherwise still has its 8.
    EXPECT_EQ(st.st_size, (row.t && !row.cn) || creates ? 0 : 8);
  }
  // create_new on an existing file is the kernel's EEXIST.
  auto again = fs::File::create_new(P(dir / "f0"));
  // Row 0 asked for no access and was refused, but its file had been written before that, so f0
  // exists.
  ASSERT_TRUE(again.is_err());
  EXPECT_EQ(again.error().kind(), io::ErrorKind::AlreadyExists);
}

TEST(FileOpenOptions, CustomFlagsCannotChangeAccessModeOrDropCloseOnExec) {
  TempDir dir;
  ASSERT_TRUE(fs::write(P(dir / "a"), Str("x")).is_ok());
  // On Linux O_RDONLY is 0 and O_RDWR is 2, so simply combining the flags would open the file
  // read-write. The access bits have to be masked out of the custom flags.
  auto f = fs::OpenOptions().read(true).custom_flags(O_RDWR | O_NONBLOCK).open(P(dir / "a"));
  ASSERT_TRUE(f.is_ok());
  int fl = ::fcntl(f.value().as_raw_fd(), F_GETFL);
  EXPECT_EQ(fl & O_ACCMODE, O_RDONLY);
  EXPECT_NE(fl & O_NONBLOCK, 0);  // other flags do get through
  EXPECT_NE(::fcntl(f.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
  // The mode appears in decimal: octal 600 is 6 * 64 = 384.
  EXPECT_EQ(
      NOLM_TEST_FORMAT("{:?}", fs::OpenOptions().read(true).mode(0600)),
      "OpenOptions { read: true, write: false, append: false, truncate: false, create: false, "
      "create_new: false, custom_flags: 0, mode: 384 }");
}

TEST(File, SetLenAboveI64MaxIsRefusedBeforeTheKernel) {
  TempDir dir;
  // A read-only file: ftruncate would fail with an Os error, so a custom
  // InvalidInput error shows the call was never made.
  ASSERT_TRUE(fs::write(P(dir / "a"), Str("abc")).is_ok());
  auto f = fs::File::open(P(dir / "a")).unwrap();
  // 2^63 is one more than the largest signed 64-bit value, and file sizes are signed in the kernel
  // interface. Passed on unchecked it would turn negative.
  auto r = f.set_len(u64(1) << 63);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), io::ErrorKind::InvalidInput);
  EXPECT_EQ(r.error().form(), io::error::ErrorForm::Custom);
  EXPECT_EQ(text_of(r.error()), "out of range integral type conversion attempted");

  auto w = fs::OpenOptions().write(true).open(P(dir / "a")).unwrap();
  // Growing from 3 to 10 bytes and then cutting to 1 leaves only the "a", so both directions are
  // covered.
  ASSERT_TRUE(w.set_len(10).is_ok());
  EXPECT_EQ(w.metadata().unwrap().len(), 10u);
  ASSERT_TRUE(w.set_len(1).is_ok());
  EXPECT_EQ(fs::read_to_string(P(dir / "a")).unwrap().as_str(), Str("a"));
}

// The lock belongs to an open file description. Two opens of one file therefore compete even
// within one process, and no second process is needed.
TEST(File, TryLockSeesALockHeldThroughAnotherOpen) {
  TempDir dir;
  auto a = fs::File::create(P(dir / "lock")).unwrap();
  auto b = fs::File::open(P(dir / "lock")).unwrap();
  ASSERT_TRUE(a.lock().is_ok());
  auto r = b.try_lock();
  ASSERT_TRUE(r.is_err());
  EXPECT_TRUE(r.error().is_would_block());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()),
            "lock acquisition failed because the operation would block");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r.error()), "\"WouldBlock\"");
  // An exclusive lock keeps out shared requests as well.
  EXPECT_TRUE(b.try_lock_shared().is_err());
  ASSERT_TRUE(a.unlock().is_ok());
  ASSERT_TRUE(b.try_lock_shared().is_ok());
  ASSERT_TRUE(a.try_lock_shared().is_ok());  // shared locks coexist
  // Turning a's shared lock into an exclusive one is refused while b holds its share. What a still
  // holds afterwards is not relied on: it unlocks below, which succeeds with or without a lock.
  EXPECT_TRUE(a.try_lock().is_err());
  // The clone shares the open file description and so its lock.
  auto c = b.try_clone().unwrap();
  // The duplicate is placed above 0, 1 and 2, so it cannot take the place of a closed standard
  // stream.
  EXPECT_GE(c.as_raw_fd(), 3);
  EXPECT_NE(::fcntl(c.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(c.unlock().is_ok());
  ASSERT_TRUE(a.unlock().is_ok());
  // An exclusive lock is possible only if b's share is gone. b never unlocked, so the unlock
  // through its clone c must have released it.
  ASSERT_TRUE(a.try_lock().is_ok());
  // A bad descriptor is the Error variant.
  auto bad = fs::File::from_raw_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // The number is closed behind the object's back, so the lock attempt fails with a bad
  // descriptor. At the end into_raw_fd gives up ownership, as the destructor would otherwise close
  // that number a second time.
  int raw = bad.as_raw_fd();
  ::close(raw);
  auto e = bad.try_lock();
  ASSERT_TRUE(e.is_err());
  EXPECT_FALSE(e.error().is_would_block());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e.error()), "lock acquisition failed due to I/O error");
  (void)std::move(bad).into_raw_fd();
}

TEST(File, StreamLenOfACharacterDeviceSeeksAndRestoresThePosition) {
  // /dev/zero reports size 0 and every seek lands on 0: the length comes
  // from seeking to the end, and the file stays usable.
  auto f = fs::File::open(P("/dev/zero")).unwrap();
  EXPECT_EQ(f.stream_len().unwrap(), 0u);
  EXPECT_EQ(f.stream_position().unwrap(), 0u);
  // Filled with ones so that a zero afterwards must have come from the device.
  u8 z[4] = {1, 1, 1, 1};
  EXPECT_EQ(f.read(Slice<u8>(z, 4)).unwrap(), 4u);
  EXPECT_EQ(z[3], 0);

  TempDir dir;
  auto g = fs::File::create_new(P(dir / "a")).unwrap();
  ASSERT_TRUE(g.write_all(Slice<const u8>(reinterpret_cast<const u8*>("0123456789"), 10)).is_ok());
  // 10 bytes less 4 is 6. Finding the length must not move this position, which the next two
  // checks confirm.
  ASSERT_EQ(g.seek(io::SeekFrom::End(-4)).unwrap(), 6u);
  EXPECT_EQ(g.stream_len().unwrap(), 10u);
  EXPECT_EQ(g.stream_position().unwrap(), 6u);
  ASSERT_EQ(g.seek(io::SeekFrom::Current(-2)).unwrap(), 4u);
  u8 buf[3];
  EXPECT_EQ(g.read(Slice<u8>(buf, 3)).unwrap(), 3u);
  // Starting at 6 - 2 = 4, the bytes at 4, 5 and 6 are read and the position becomes 7.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "456");
  // 7 - 100 lies before the start of the file, which is an error and is not clamped to 0.
  EXPECT_TRUE(g.seek(io::SeekFrom::Current(-100)).is_err());
}

TEST(File, ReadToEndUsesTheRemainderAndKeepsWhatWasThere) {
  TempDir dir;
  std::string content(100000, 'x');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(fs::write(P(dir / "a"), Str(content.data(), content.size())).is_ok());
  auto f = fs::File::open(P(dir / "a")).unwrap();
  ASSERT_TRUE(f.seek(io::SeekFrom::Start(1000)).is_ok());
  // The hint is the size less the position, 100000 - 1000 = 99000. Using the whole size would
  // reserve room that is never filled.
  EXPECT_EQ(f.as_inner().buffer_capacity_required().unwrap(), 99000u);
  alloc::vec::Vec<u8> v;
  // A byte already in the vector shows that reading appends: the length becomes 1 + 99000, while
  // the returned count covers only the new bytes.
  v.push(u8('!'));
  EXPECT_EQ(f.read_to_end(v).unwrap(), 99000u);
  ASSERT_EQ(v.len(), 99001u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data()) + 1, 99000), content.substr(1000));
  // Past the end the hint is 0.
  ASSERT_TRUE(f.seek(io::SeekFrom::Start(200000)).is_ok());
  // 100000 - 200000 would wrap round to a huge unsigned number and ask for that much memory, so
  // the subtraction has to stop at 0.
  EXPECT_EQ(f.as_inner().buffer_capacity_required().unwrap(), 0u);

  ASSERT_TRUE(
      fs::write(P(dir / "bad"), Slice<const u8>(reinterpret_cast<const u8*>("ok\xff"), 3)).is_ok());
  alloc::string::String s = alloc::string::String::from("kept");
  auto r = fs::File::open(P(dir / "bad")).unwrap().read_to_string(s);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(text_of(r.error()), "stream did not contain valid UTF-8");
  // The "ok" before the bad byte is valid text, yet it is dropped too: a failed read leaves the
  // string as it was and not as "keptok".
  EXPECT_EQ(s.as_str(), Str("kept"));
}

TEST(File, WorksWithBufferedStreamsAndPositionalIo) {
  TempDir dir;
  {
    io::BufWriter<fs::File> w(fs::File::create(P(dir / "a")).unwrap());
    for (int i = 0; i < 1000; ++i)
      ASSERT_TRUE(w.write_fmt(NOLM_FORMAT_ARGS("line {}\n", i)).is_ok());
    // Flushed by hand so that a write error can be seen here; at destruction there would be no
    // result to check. The scope then closes the file before it is read.
    ASSERT_TRUE(w.flush().is_ok());
  }
  io::BufReader<fs::File> r(fs::File::open(P(dir / "a")).unwrap());
  int n = 0;
  alloc::string::String line;
  while (r.read_line(line).unwrap() != 0) {
    EXPECT_EQ(std::string(line.as_str().data(), line.as_str().size()),
              "line " + std::to_string(n) + "\n");
    line.clear();
    ++n;
  }
  EXPECT_EQ(n, 1000);

  auto f = fs::OpenOptions().read(true).write(true).open(P(dir / "a")).unwrap();
  ASSERT_EQ(f.write_at(Slice<const u8>(reinterpret_cast<const u8*>("LINE"), 4), 7).unwrap(), 4u);
  u8 buf[8];
  ASSERT_EQ(f.read_at(Slice<u8>(buf, 8), 7).unwrap(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "LINE 1\nl");
  EXPECT_EQ(f.stream_position().unwrap(), 0u);  // positional I/O leaves the position alone
}

TEST(FileMetadata, AgreesWithTheKernelsStat) {
  TempDir dir;
  ASSERT_TRUE(fs::write(P(dir / "a"), Str("hello")).is_ok());
  ASSERT_EQ(::symlink("a", (dir / "l").c_str()), 0);
  struct Case {
    std::string path;
    bool follow;
  } cases[] = {{dir / "a", true}, {dir / "l", false}, {dir.str(), true}, {"/dev/null", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    // The raw call has to treat links the same way as the call under test: stat where the path is
    // followed, lstat where the link itself is meant.
    ASSERT_EQ(c.follow ? ::stat(c.path.c_str(), &st) : ::lstat(c.path.c_str(), &st), 0);
    auto m = (c.follow ? fs::metadata(P(c.path)) : fs::symlink_metadata(P(c.path))).unwrap();
    EXPECT_EQ(m.dev(), st.st_dev);
    EXPECT_EQ(m.rdev(), st.st_rdev);  // rebuilt from major and minor
    EXPECT_EQ(m.ino(), st.st_ino);
    EXPECT_EQ(m.mode(), st.st_mode);
    EXPECT_EQ(m.nlink(), st.st_nlink);
    EXPECT_EQ(m.uid(), st.st_uid);
    EXPECT_EQ(m.gid(), st.st_gid);
    // For the link this is the length of its text, 1 for "a", and not the 5 bytes of the file it
    // names.
    EXPECT_EQ(m.len(), static_cast<u64>(st.st_size));
    EXPECT_EQ(m.blocks(), static_cast<u64>(st.st_blocks));
    EXPECT_EQ(m.mtime(), st.st_mtim.tv_sec);
    EXPECT_EQ(m.mtime_nsec(), st.st_mtim.tv_nsec);
    // The mode above includes the file type bits; permissions hold only the lower twelve.
    EXPECT_EQ(m.permissions().mode(), st.st_mode & 07777);
    EXPECT_EQ(m.is_symlink(), S_ISLNK(st.st_mode));
    EXPECT_EQ(m.is_dir(), S_ISDIR(st.st_mode));
    EXPECT_EQ(m.is_file(), S_ISREG(st.st_mode));
    auto modified = m.modified().unwrap().as_timespec();
    EXPECT_EQ(modified.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(modified.tv_nsec, static_cast<u32>(st.st_mtim.tv_nsec));
  }
  // On Linux /dev/null is the character device 1:3. Unequal numbers would expose major and minor
  // being swapped.
  EXPECT_EQ(major(fs::metadata(P("/dev/null")).unwrap().rdev()), 1u);
  EXPECT_EQ(minor(fs::metadata(P("/dev/null")).unwrap().rdev()), 3u);
  // Read only after the metadata calls above, since it is their outcome that is remembered.
  EXPECT_EQ(sys::fs::unix::STATX_SAVED_STATE.load(), sys::fs::unix::STATX_PRESENT);
  // With statx, the birth time is there or the file system says it is not.
  auto created = fs::metadata(P(dir / "a")).unwrap().created();
  if (created.is_err())
    EXPECT_EQ(text_of(created.error()), "creation time is not available for the filesystem");

  EXPECT_TRUE(P(dir / "a").is_file());
  // is_file follows the link and is_symlink does not, so both are true for the same path.
  EXPECT_TRUE(P(dir / "l").is_file());
  EXPECT_TRUE(P(dir / "l").is_symlink());
  EXPECT_FALSE(P(dir / "a").is_symlink());
  EXPECT_TRUE(P(dir.str()).is_dir());
  // These helpers return a plain bool, so a path that does not exist is simply "no".
  EXPECT_FALSE(P(dir / "missing").is_dir());
  EXPECT_FALSE(P(dir / "missing").is_file());
}

TEST(FileMetadata, ExistsReturnsOnlyNotFoundAsNo) {
  TempDir dir;
  ASSERT_TRUE(fs::write(P(dir / "a"), Str("")).is_ok());
  EXPECT_TRUE(fs::exists(P(dir / "a")).unwrap());
  EXPECT_FALSE(fs::exists(P(dir / "b")).unwrap());
  // "a" is a file, so nothing can be looked up below it. That is not the same as "not there", and
  // the error is passed on.
  auto under_file = fs::exists(P(dir / "a/b"));
  ASSERT_TRUE(under_file.is_err());
  EXPECT_EQ(under_file.error().raw_os_error().unwrap(), ENOTDIR);
  // The length of 3 keeps the NUL inside the path. Handed to a C call it would be cut to "a",
  // which exists, and the answer would be a wrong yes.
  auto nul = fs::exists(path::Path(Str("a\0b", 3)));
  ASSERT_TRUE(nul.is_err());
  EXPECT_EQ(text_of(nul.error()), "file name contained an unexpected NUL byte");
}

TEST(FileMetadata, TimesLeaveAnAbsentOneUnchanged) {
  TempDir dir;
  auto f = fs::File::create(P(dir / "a")).unwrap();
  struct stat before;
  ASSERT_EQ(::stat((dir / "a").c_str(), &before), 0);
  auto t = SystemTime::UNIX_EPOCH.checked_add(core::time::Duration::new_(1000000, 5)).unwrap();
  // Only the modification time is given. The access time must be left alone, not set to zero or to
  // now.
  ASSERT_TRUE(f.set_times(fs::FileTimes().set_modified(t)).is_ok());
  struct stat after;
  ASSERT_EQ(::stat((dir / "a").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000);
  EXPECT_EQ(after.st_mtim.tv_nsec, 5);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);

  ASSERT_EQ(::symlink("a", (dir / "l").c_str()), 0);
  auto t2 = SystemTime::UNIX_EPOCH.checked_add(core::time::Duration::new_(2000000, 0)).unwrap();
  // Acts on the link itself, so the target's access time still has its first value. The later
  // set_times goes through the link and changes the target.
  ASSERT_TRUE(fs::set_times_nofollow(P(dir / "l"), fs::FileTimes().set_accessed(t2)).is_ok());
  struct stat link, target;
  ASSERT_EQ(::lstat((dir / "l").c_str(), &link), 0);
  ASSERT_EQ(::stat((dir / "a").c_str(), &target), 0);
  EXPECT_EQ(link.st_atim.tv_sec, 2000000);
  EXPECT_EQ(target.st_atim.tv_sec, before.st_atim.tv_sec);
  ASSERT_TRUE(fs::set_times(P(dir / "l"), fs::FileTimes().set_accessed(t2)).is_ok());
  ASSERT_EQ(::stat((dir / "a").c_str(), &target), 0);
  EXPECT_EQ(target.st_atim.tv_sec, 2000000);
  // The value from the first step, since the calls after it passed only an access time.
  EXPECT_EQ(target.st_mtim.tv_sec, 1000000);
}

TEST(FileMetadata, PermissionsFollowOrRefuseLinks) {
  TempDir dir;
  ASSERT_TRUE(fs::write(P(dir / "a"), Str("")).is_ok());
  ASSERT_EQ(::symlink("a", (dir / "l").c_str()), 0);
  ASSERT_TRUE(fs::set_permissions(P(dir / "l"), fs::Permissions::from_mode(0640)).is_ok());
  EXPECT_EQ(fs::metadata(P(dir / "a")).unwrap().permissions().mode(), 0640u);
  auto r = fs::set_permissions_nofollow(P(dir / "l"), fs::Permissions::from_mode(0600));
  ASSERT_TRUE(r.is_err());
  // ELOOP is what an open with O_NOFOLLOW returns for a link. The target keeps 0640, so the
  // refusal came before any change.
  EXPECT_EQ(r.error().raw_os_error().unwrap(), ELOOP);
  EXPECT_EQ(fs::metadata(P(dir / "a")).unwrap().permissions().mode(), 0640u);
  ASSERT_TRUE(fs::set_permissions_nofollow(P(dir / "a"), fs::Permissions::from_mode(0604)).is_ok());
  EXPECT_EQ(fs::metadata(P(dir / "a")).unwrap().permissions().mode(), 0604u);
  auto f = fs::File::open(P(dir / "a")).unwrap();
  // Changing the mode depends on owning the file and not on how it was opened, so a read-only
  // handle will do. 0444 has no write bit for anyone, which is what readonly() reports.
  ASSERT_TRUE(f.set_permissions(fs::Permissions::from_mode(0444)).is_ok());
  EXPECT_TRUE(f.metadata().unwrap().permissions().readonly());

  ASSERT_TRUE(os::unix::fs::mkfifo(P(dir / "fifo"), 0600).is_ok());
  EXPECT_TRUE(fs::metadata(P(dir / "fifo")).unwrap().file_type().is_fifo());
  EXPECT_EQ(fs::metadata(P(dir / "fifo")).unwrap().permissions().mode(), 0600u);
  // A FIFO without a writer: the open for the mode change must not wait.
  ASSERT_TRUE(
      fs::set_permissions_nofollow(P(dir / "fifo"), fs::Permissions::from_mode(0640)).is_ok());
  EXPECT_EQ(fs::metadata(P(dir / "fifo")).unwrap().permissions().mode(), 0640u);
  const u32 me = ::getuid();
  // Setting the owner to the current user needs no privilege. None leaves that id as it is, so the
  // lchown with two of them changes neither.
  ASSERT_TRUE(os::unix::fs::chown(P(dir / "a"), me, None).is_ok());
  ASSERT_TRUE(os::unix::fs::lchown(P(dir / "l"), None, None).is_ok());
  ASSERT_TRUE(os::unix::fs::fchown(f.as_fd(), None, ::getgid()).is_ok());
  EXPECT_EQ(fs::metadata(P(dir / "a")).unwrap().uid(), me);
}

TEST(FileDebug, ModeMatchesLsAndTheFixedForms) {
  // Special bits take the place of an execute letter, in lower case if execute is also set and in
  // capitals if not: 0104755 gives "rws" and 0104644 gives "rwS".
  struct Row {
    u32 mode;
    const char* text;
  } rows[] = {
      {0100644, "0o100644 (-rw-r--r--)"},
      {041777, "0o41777 (drwxrwxrwt)"},
      {041776, "0o41776 (drwxrwxrwT)"},
      {0104755, "0o104755 (-rwsr-xr-x)"},
      {0104644, "0o104644 (-rwSr--r--)"},
      {0102750, "0o102750 (-rwxr-s---)"},
      {0101777, "0o101777 (-rwxrwxrwx)"},  // sticky shows on directories only
      {0120777, "0o120777 (lrwxrwxrwx)"},
      {020666, "0o20666 (crw-rw-rw-)"},
      {060660, "0o60660 (brw-rw----)"},
      {010600, "0o10600 (prw-------)"},
      {0140755, "0o140755"},
      {0644, "0o644"},
  };
  // Where the type bits match no letter, as in 0140755, or are absent, as in 0644, only the octal
  // number is printed.
  for (const Row& r : rows)
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", sys::fs::unix::Mode{r.mode}), r.text);

  // The letters of real files, against ls.
  TempDir dir;
  struct Made {
    std::string name;
    u32 mode;
    bool is_dir;
  } made[] = {{"f", 04755, false}, {"g", 02640, false}, {"d", 01777, true}, {"e", 01770, true}};
  // Setgid without group execute on "g" and sticky without execute for others on "e" call for
  // capital letters, so both cases of the letters are checked on real files.
  for (const Made& m : made) {
    std::string p = dir / m.name;
    if (m.is_dir)
      ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
    else
      ASSERT_TRUE(fs::write(P(p), Str("")).is_ok());
    // The mode is set separately because creation is subject to the umask, while chmod sets
    // exactly these bits, the special ones included.
    ASSERT_EQ(::chmod(p.c_str(), m.mode), 0);
    std::string ls = shell("ls -ld '" + p + "'");
    ASSERT_GE(ls.size(), 10u);
    std::string debug =
        NOLM_TEST_FORMAT("{:?}", sys::fs::unix::Mode{fs::metadata(P(p)).unwrap().mode()});
    // Only ten letters are compared, the type and three groups of three, since ls can add a
    // further mark after them.
    EXPECT_EQ(debug.substr(debug.find('(') + 1, 10), ls.substr(0, 10)) << m.name;
  }
}

TEST(FileDebug, FileShowsDescriptorPathAndAccess) {
  TempDir dir;
  ASSERT_TRUE(fs::write(P(dir / "a"), Str("x")).is_ok());
  struct Row {
    fs::OpenOptions opts;
    const char* access;
  } rows[] = {{fs::OpenOptions().read(true), "read: true, write: false"},
              {fs::OpenOptions().write(true), "read: false, write: true"},
              {fs::OpenOptions().read(true).append(true), "read: true, write: true"}};
  for (Row& r : rows) {
    auto f = r.opts.open(P(dir / "a")).unwrap();
    // What the kernel says the descriptor names.
    char link[64], target[4096];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", f.as_raw_fd());
    // readlink adds no terminating NUL and returns the length, so the string below is built from n
    // bytes.
    ssize_t n = ::readlink(link, target, sizeof target);
    ASSERT_GT(n, 0);
    std::string expected = "File { fd: " + std::to_string(f.as_raw_fd()) + ", path: \"" +
                           std::string(target, static_cast<size_t>(n)) + "\", " + r.access + " }";
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", f), expected);
  }
  auto m = fs::metadata(P(dir / "a")).unwrap();
  std::string md = NOLM_TEST_FORMAT("{:?}", m);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // The text stops before the mode's value, which depends on the umask.
  EXPECT_EQ(
      md.rfind(
          "Metadata { file_type: FileType { is_file: true, is_dir: false, is_symlink: false, .. }, "
          "permissions: Permissions(FilePermissions { mode: ",
          0),
      0u)
      << md;
  EXPECT_NE(md.find(", len: 1, modified: "), std::string::npos) << md;
  EXPECT_NE(md.find(", accessed: "), std::string::npos) << md;
  // The ending ", .. }" has 6 characters and marks that further fields exist which are not
  // printed.
  EXPECT_EQ(md.substr(md.size() - 6), ", .. }");
}
