/*
 * Directory listing, recursive creation and removal, file copying and whole-file helpers are run
 * against real temporary directories, and the outcome is checked by another route such as raw
 * stat, std::filesystem or plain streams. The copy tests also look one level lower, at the
 * kernel-copy functions and the atomics that remember which system calls the running kernel
 * accepts. Answers that a normal kernel will not give on demand are simulated in a child process,
 * which prints counters and states that are compared as text. Two removal tests race a second
 * thread against the walk, so they judge what is left behind and not the order of events.
 */
#include "std/src/fs/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/fs/temp_dir.h"
#include "std/src/io/copy.h"
#include "std/src/io/buffered/buf_reader.h"
#include "std/src/io/impls.h"
#include "std/src/os/unix/fs.h"
#include "std/src/sys/pal/unix/kernel_copy.h"
#include "support/panic_message.h"
#include "support/process.h"
#include "support/string_writer.h"

namespace fs = nolm::std::fs;
namespace io = nolm::std::io;
namespace os = nolm::std::os;
namespace kc = nolm::std::sys::pal::unix::kernel_copy;
using nolm::Slice;
using nolm::Str;
using nolm::u64;
using nolm::u8;
using nolm_test::P;
using nolm_test::TempDir;

namespace {

std::string text_of(const io::Error& e) {
  return NOLM_TEST_FORMAT("{}", e);
}
// Copies by explicit length, so no terminating NUL is needed and the result does not depend on the
// lifetime of the viewed bytes.
std::string str(nolm::std::ffi::OsStr s) {
  return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.as_bytes().len);
}
// Opening the stream truncates, so an existing file is replaced. The temporary stream closes at
// the end of the statement, which puts the bytes in the file before the caller's next step.
void touch(const std::string& p, const std::string& content = "") {
  std::ofstream(p) << content;
}
// Reads until end of file and does not ask for a size, so it also works on procfs files. A file
// that cannot be opened gives an empty string.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ReadDir, ListsEntriesWithTypesAndNeverDotOrDotDot) {
  TempDir dir;
  touch(dir / "file", "abc");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Sorted maps are compared because the order in which a directory lists its entries is
  // unspecified.
  std::map<std::string, std::string> got;
  auto rd = fs::read_dir(P(dir.str())).unwrap();
  for (auto& e : rd) {
    auto entry = std::move(e).unwrap();
    auto t = entry.file_type().unwrap();
    std::string kind = t.is_file()      ? "file"
                       : t.is_dir()     ? "dir"
                       : t.is_symlink() ? "link"
                       : t.is_fifo()    ? "fifo"
                                        : "?";
    EXPECT_EQ(str(entry.path().as_os_str()), dir / str(entry.file_name_ref()));
    // For the entry "link", a stat that followed it would return the inode of "file", and the two
    // numbers would differ.
    EXPECT_EQ(entry.ino(), entry.metadata().unwrap().ino());
    EXPECT_EQ(entry.metadata().unwrap().file_type(), t);  // not followed
    got[str(entry.file_name().as_os_str())] = kind;
  }
  // The independent listing.
  std::map<std::string, std::string> want;
  for (auto& e : std::filesystem::directory_iterator(dir.str())) {
    // Plain status() would follow the link and report it as a regular file, so the reference
    // listing would itself be wrong.
    auto s = e.symlink_status().type();
    want[e.path().filename().string()] = s == std::filesystem::file_type::regular     ? "file"
                                         : s == std::filesystem::file_type::directory ? "dir"
                                         : s == std::filesystem::file_type::symlink   ? "link"
                                                                                      : "fifo";
  }
  EXPECT_EQ(got, want);
  // Two empty maps would also be equal. Four is file, sub, link and fifo, which leaves no room for
  // a dot entry.
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", rd), "\"" + dir.str() + "\"");
  // The open happens inside read_dir, so a missing directory is reported there and not by the
  // first call of next().
  auto missing = fs::read_dir(P(dir / "nope"));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), io::ErrorKind::NotFound);
}

// Watches the number of open descriptors to learn when the directory stream closes. It has to stay
// open while the reader or an entry taken from it is alive, and close with the last of them.
TEST(ReadDir, EntriesAndTheReaderOutliveEachOtherInAnyOrder) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) touch(dir / ("f" + std::to_string(i)));
  // The iteration opens a descriptor on /proc/self/fd and counts that one too. The extra one is
  // present in each call, so only differences between counts have meaning.
  auto count_fds = [] {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
  };
  const int before = count_fds();
  std::vector<fs::DirEntry> kept;
  {
    auto rd = fs::read_dir(P(dir.str())).unwrap();
    auto first = rd.next();
    kept.push_back(std::move(*first).unwrap());
    // One more, not two: the entry shares the reader's stream and does not open its own.
    EXPECT_EQ(count_fds(), before + 1);
  }  // the reader goes first; the stream stays open for the entry
  EXPECT_EQ(count_fds(), before + 1);
  EXPECT_TRUE(kept[0].metadata().is_ok());  // still uses the stream's descriptor
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", kept[0]),
            "DirEntry(\"" + str(kept[0].path().as_os_str()) + "\")");
  kept.clear();
  EXPECT_EQ(count_fds(), before);
  {
    auto rd = fs::read_dir(P(dir.str())).unwrap();
    { auto e = std::move(*rd.next()).unwrap(); }  // an entry goes first
    int rest = 0;
    while (auto e = rd.next()) ++rest;
    // Five files less the one taken and dropped above. Dropping that entry must not close the
    // stream under the reader.
    EXPECT_EQ(rest, 4);
    // Asking again after the end still gives none; it neither fails nor starts over.
    EXPECT_TRUE(rd.next().is_none());
  }
  EXPECT_EQ(count_fds(), before);
}

// The stream is closed when rd leaves the lambda, so that is where the panic has to come from. An
// empty message would mean the lambda ended normally.
TEST(ReadDir, AFailingClosedirPanics) {
  TempDir dir;
  auto message = nolm_test::panic_message([&] {
    auto rd = fs::read_dir(P(dir.str())).unwrap();
    // Close the stream's descriptor behind its back.
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      // With an error_code, a link that cannot be read gives an empty path, which does not match
      // dir, and the loop goes on instead of throwing.
      std::error_code ec;
      if (std::filesystem::read_symlink(e.path(), ec).string() == dir.str()) {
        ::close(std::stoi(e.path().filename().string()));
        break;
      }
    }
  });
  ASSERT_TRUE(message.has_value());
  // Code 9 is EBADF, the answer to closing a descriptor that is already closed. The test closes it
  // by number, so the stream cannot know.
  EXPECT_EQ(*message,
            "unexpected error during closedir: Os { code: 9, kind: Uncategorized, message: \"Bad "
            "file descriptor\" }");
}

TEST(CreateDirAll, ExistingFileParentEmptyAndManyThreads) {
  TempDir dir;
  ASSERT_TRUE(fs::create_dir_all(P(dir / "a/b/c")).is_ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  ASSERT_TRUE(fs::create_dir_all(P(dir / "a/b/c")).is_ok());  // already there
  // A trailing slash names the same directory and must not be taken for one more component to
  // create.
  ASSERT_TRUE(fs::create_dir_all(P(dir / "a/b/c/")).is_ok());
  // An empty path leaves nothing to create, which counts as success.
  ASSERT_TRUE(fs::create_dir_all(P("")).is_ok());
  touch(dir / "file");
  // The walk up from y reaches "file", which exists but cannot hold children. The kernel's ENOTDIR
  // has to come back unchanged, not be hidden by the tolerance for existing directories.
  auto r = fs::create_dir_all(P(dir / "file/x/y"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error().unwrap(), ENOTDIR);
  EXPECT_EQ(r.error().kind(), io::ErrorKind::NotADirectory);
  // The single-level call has no such tolerance: here an existing directory is an error.
  auto exists = fs::create_dir(P(dir / "a"));
  ASSERT_TRUE(exists.is_err());
  EXPECT_EQ(exists.error().kind(), io::ErrorKind::AlreadyExists);
  auto over_file = fs::create_dir_all(P(dir / "file"));
  EXPECT_TRUE(over_file.is_err());  // a file of that name is not a directory

  // Ten new levels, t and 1 to 9, wanted by eight threads at once. At each level one mkdir wins
  // and the others may get EEXIST, which has to count as success when a directory is there.
  const std::string deep = dir / "t/1/2/3/4/5/6/7/8/9";
  // The threads only count failures, and the main thread judges after the joins; an ASSERT inside
  // a lambda would leave just that lambda.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (fs::create_dir_all(P(deep)).is_err()) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(deep));

  // An owner-only mode is used because mkdir applies the umask: with 022, 0700 stays 0700, whereas
  // 0777 would become 0755.
  ASSERT_TRUE(fs::DirBuilder().mode(0700).create(P(dir / "m")).is_ok());
  struct stat st;
  ASSERT_EQ(::stat((dir / "m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The mode is printed in decimal: octal 700 is 7 * 64 = 448.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", fs::DirBuilder().mode(0700)), "DirBuilder { mode: 448 }");
}

// The file "precious" is the witness: it lies outside each removed tree but can be reached through
// links, so losing it would mean a link was followed.
TEST(RemoveDirAll, NeverFollowsALinkOutOfTheTree) {
  TempDir dir;
  const std::string outside = dir / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  touch(outside + "/precious", "keep");
  // A link at the top: only the link goes.
  ASSERT_EQ(::symlink(outside.c_str(), (dir / "top").c_str()), 0);
  ASSERT_TRUE(fs::remove_dir_all(P(dir / "top")).is_ok());
  // symlink_status looks at the name itself. A plain exists(path) would follow a surviving link
  // and answer for its target.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "top")));
  // Links deep inside, to a directory and to a file.
  ASSERT_TRUE(fs::create_dir_all(P(dir / "tree/a/b")).is_ok());
  touch(dir / "tree/a/b/f");
  // A type check that follows links would see "out" as a directory and descend into it.
  ASSERT_EQ(::symlink(outside.c_str(), (dir / "tree/a/b/out").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/precious").c_str(), (dir / "tree/a/pf").c_str()), 0);
  ASSERT_TRUE(fs::remove_dir_all(P(dir / "tree")).is_ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "tree"));
  EXPECT_EQ(slurp(outside + "/precious"), "keep");
  // A plain file is not a directory tree.
  auto r = fs::remove_dir_all(P(outside + "/precious"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error().unwrap(), ENOTDIR);
}

// Between learning that a name is a directory and opening it, the name can turn into a link. A
// second thread provokes just that, and the 50 files in outside show whether the walk ever went
// through.
TEST(RemoveDirAll, ASubdirectorySwappedForALinkDuringTheRemovalIsNotFollowed) {
  TempDir dir;
  const std::string outside = dir / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  for (int i = 0; i < 50; ++i) touch(outside + "/f" + std::to_string(i), "keep");
  for (int round = 0; round < 20; ++round) {
    const std::string tree = dir / "tree";
    for (int d = 0; d < 20; ++d) {
      std::string sub = tree + "/d" + std::to_string(d);
      ASSERT_TRUE(fs::create_dir_all(P(sub)).is_ok());
      for (int i = 0; i < 20; ++i) touch(sub + "/f" + std::to_string(i));
    }
    std::atomic<bool> stop{false};
    std::thread attacker([&] {
      // Seeding by round makes the sequence of chosen names repeatable, though the timing still
      // varies.
      std::mt19937 rng(static_cast<unsigned>(round));
      while (!stop.load()) {
        // The chosen name may already have been removed; the rename then fails and the loop picks
        // another.
        std::string victim = tree + "/d" + std::to_string(rng() % 20);
        std::string tmp = tree + "/swap";
        // Put a link where a directory was (the directory is moved aside,
        // so the walk may meet either).
        if (::rename(victim.c_str(), tmp.c_str()) == 0) {
          (void)::symlink(outside.c_str(), victim.c_str());
          std::error_code ec;
          // Frees the name "swap" for the next turn, since a directory cannot be renamed over a
          // non-empty one. If a link was moved there, remove_all deletes the link and leaves its
          // target alone.
          std::filesystem::remove_all(tmp, ec);
        }
      }
    });
    auto r = fs::remove_dir_all(P(tree));
    // Has to come before the join, because the thread loops until it sees the flag.
    stop = true;
    attacker.join();
    (void)r;  // the attacker may make the walk fail; it must never escape
    std::error_code ec;
    // Clears what a failed walk left, so the next round builds a whole tree again. It does not
    // follow links either, so it cannot disturb the count below.
    std::filesystem::remove_all(tree, ec);
    int left = 0;
    for (auto& e : std::filesystem::directory_iterator(outside)) (void)e, ++left;
    ASSERT_EQ(left, 50) << "round " << round;
  }
}

// A name can be listed and then be gone when its turn comes. The ENOENT that results has to be
// read as "already removed", not as a failure of the whole call.
TEST(RemoveDirAll, EntriesDeletedConcurrentlyDoNotMakeItFail) {
  TempDir dir;
  for (int round = 0; round < 10; ++round) {
    const std::string tree = dir / "tree";
    for (int d = 0; d < 10; ++d) {
      std::string sub = tree + "/d" + std::to_string(d);
      ASSERT_TRUE(fs::create_dir_all(P(sub)).is_ok());
      for (int i = 0; i < 50; ++i) touch(sub + "/f" + std::to_string(i));
    }
    std::thread other([&] {
      // Only files are unlinked here, from the last directory backwards, so removing the
      // directories is still left to remove_dir_all.
      for (int d = 9; d >= 0; --d)
        for (int i = 0; i < 50; ++i)
          ::unlink((tree + "/d" + std::to_string(d) + "/f" + std::to_string(i)).c_str());
    });
    auto r = fs::remove_dir_all(P(tree));
    // Joined before the assertion, since a failing ASSERT returns at once and destroying a running
    // std::thread ends the process.
    other.join();
    ASSERT_TRUE(r.is_ok()) << text_of(r.error());
    EXPECT_FALSE(std::filesystem::exists(tree));
  }
}

TEST(FsCopy, RefusesDirectoriesKeepsModesAndHandlesDevices) {
  TempDir dir;
  auto r = fs::copy(P(dir.str()), P(dir / "x"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(text_of(r.error()),
            "the source path is neither a regular file nor a symlink to a regular file");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));  // refused before the destination is opened

  touch(dir / "empty");
  // 0751 is not a mode that a newly created file would get by default, so finding it on the copy
  // shows that it came from the source.
  ASSERT_EQ(::chmod((dir / "empty").c_str(), 0751), 0);
  EXPECT_EQ(fs::copy(P(dir / "empty"), P(dir / "empty2")).unwrap(), 0u);
  struct stat st;
  ASSERT_EQ(::stat((dir / "empty2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_size, 0);
  // An existing destination gets the source's bits too.
  touch(dir / "existing", "old contents that are longer");
  ASSERT_EQ(::chmod((dir / "existing").c_str(), 0600), 0);
  touch(dir / "src", "new");
  ASSERT_EQ(::chmod((dir / "src").c_str(), 0644), 0);
  // The old text has 28 bytes. Without truncation the result would read "new contents that are
  // longer".
  EXPECT_EQ(fs::copy(P(dir / "src"), P(dir / "existing")).unwrap(), 3u);
  EXPECT_EQ(slurp(dir / "existing"), "new");
  ASSERT_EQ(::stat((dir / "existing").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // /dev/null keeps its own mode.
  struct stat null_before, null_after;
  ASSERT_EQ(::stat("/dev/null", &null_before), 0);
  // Three bytes are reported although the device keeps none. Giving it the source's 0644 would
  // succeed for root and change a device that the whole system uses, hence the comparison of modes
  // before and after.
  EXPECT_EQ(fs::copy(P(dir / "src"), P("/dev/null")).unwrap(), 3u);
  ASSERT_EQ(::stat("/dev/null", &null_after), 0);
  EXPECT_EQ(null_before.st_mode, null_after.st_mode);

  // A procfs file reports size 0 (or a nominal one): copied by read/write.
  u64 n = fs::copy(P("/proc/self/mountinfo"), P(dir / "mounts")).unwrap();
  EXPECT_EQ(n, slurp(dir / "mounts").size());
  // The mount table can change between two reads, so the copy is not compared with a second read;
  // it only has to mention the root mount. /proc/version is constant and is compared directly.
  EXPECT_NE(slurp(dir / "mounts").find(" / "), std::string::npos);
  n = fs::copy(P("/proc/version"), P(dir / "version")).unwrap();
  EXPECT_EQ(n, slurp("/proc/version").size());
  EXPECT_EQ(slurp(dir / "version"), slurp("/proc/version"));
}

// The sizes lie at zero, one and on both sides of 8192, where an off-by-one at a block boundary
// would show, plus 1 MiB. The fixed seed makes a failure repeatable.
TEST(FsCopy, FilesOfEverySizeArriveIdentical) {
  TempDir dir;
  std::mt19937_64 rng(7);
  for (size_t size :
       {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(1) << 20}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (auto& c : content) c = static_cast<char>(rng());
    touch(dir / "src", content);
    EXPECT_EQ(fs::copy(P(dir / "src"), P(dir / "dst")).unwrap(), size);
    EXPECT_EQ(slurp(dir / "dst"), content);
  }
  // 300 MiB, compared in pieces.
  {
    std::ofstream out(dir / "big", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 300; ++i) {
      // Each block starts from a different value, 0 for the first and 1 for the second, so a chunk
      // that is skipped or repeated shows up. The pattern returns only after 256 blocks.
      for (size_t j = 0; j < block.size(); j += 8) block[j] = static_cast<char>(i + j);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  EXPECT_EQ(fs::copy(P(dir / "big"), P(dir / "big2")).unwrap(), u64(300) << 20);
  std::ifstream a(dir / "big", std::ios::binary), b(dir / "big2", std::ios::binary);
  std::string x(1 << 20, '\0'), y(1 << 20, '\0');
  for (int i = 0; i < 300; ++i) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    ASSERT_EQ(x, y) << "MiB " << i;
  }
  // None of the copies may have marked the call as missing along the way.
  EXPECT_EQ(kc::HAS_COPY_FILE_RANGE.load(), kc::CFR_AVAILABLE);
}

TEST(KernelCopy, ZeroLengthsAndPairsTheKernelRefuses) {
  // With length 0 no system call may be made: descriptor -1 would fail with EBADF, so Ended shows
  // that the function returned first.
  EXPECT_EQ(kc::sendfile_splice(kc::SpliceMode::Sendfile, -1, -1, 0).kind(),
            kc::CopyResult::Kind::Ended);
  EXPECT_EQ(kc::sendfile_splice(kc::SpliceMode::Splice, -1, -1, 0).written(), 0u);
  EXPECT_EQ(kc::copy_regular_files(-1, -1, 0).kind(), kc::CopyResult::Kind::Ended);
  // splice needs a pipe on one side: two files are EINVAL, a fallback.
  TempDir dir;
  touch(dir / "a", "abc");
  int in = ::open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open((dir / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  auto r = kc::sendfile_splice(kc::SpliceMode::Splice, in, out, 3);
  EXPECT_EQ(r.kind(), kc::CopyResult::Kind::Fallback);
  // A fallback is only correct with nothing moved, as the next method starts from the current
  // offsets.
  EXPECT_EQ(r.written(), 0u);
  EXPECT_EQ(kc::HAS_SPLICE.load(), 1);  // still usable for other pairs
  // Asks for 10 bytes of a 3-byte file. End of file is a normal end, and getting all 3 shows that
  // the refused splice consumed nothing.
  auto s = kc::sendfile_splice(kc::SpliceMode::Sendfile, in, out, 10);
  EXPECT_EQ(s.kind(), kc::CopyResult::Kind::Ended);
  EXPECT_EQ(s.written(), 3u);
  ::close(in);
  ::close(out);
  EXPECT_EQ(kc::probe_copy_file_range_support(), kc::CFR_AVAILABLE);
  auto f = fs::File::open(P(dir / "a")).unwrap();
  auto props = io::properties(f);
  EXPECT_EQ(*props.fd, f.as_raw_fd());
  ASSERT_FALSE(props.meta.is_none_obtained());
  EXPECT_EQ(props.meta.metadata->size(), 3u);
  // A descriptor that cannot be examined gives "nothing known", not an error, so a copy could
  // still go ahead without the metadata.
  EXPECT_TRUE(kc::fd_to_meta(-1).is_none_obtained());
}

TEST(FsWholeFile, ReadWriteLinksAndNames) {
  TempDir dir;
  ASSERT_TRUE(fs::write(P(dir / "a"), Str("hello")).is_ok());
  auto bytes = fs::read(P(dir / "a")).unwrap();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.len()), "hello");
  EXPECT_EQ(bytes.capacity(), 5u);  // sized once from the metadata
  EXPECT_EQ(fs::read_to_string(P(dir / "a")).unwrap().as_str(), Str("hello"));
  ASSERT_TRUE(
      fs::write(P(dir / "bad"), Slice<const u8>(reinterpret_cast<const u8*>("\xc3"), 1)).is_ok());
  // 0xC3 opens a two-byte UTF-8 sequence. Alone it is incomplete, so the file can be written as
  // bytes but not read as text.
  auto bad = fs::read_to_string(P(dir / "bad"));
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(text_of(bad.error()), "stream did not contain valid UTF-8");
  // procfs: size 0, still read whole.
  auto status = fs::read_to_string(P("/proc/self/status")).unwrap();
  EXPECT_NE(std::string(status.as_str().data(), status.as_str().size()).find("Name:"),
            std::string::npos);

  ASSERT_TRUE(fs::rename(P(dir / "a"), P(dir / "b")).is_ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  ASSERT_TRUE(os::unix::fs::symlink(P("b"), P(dir / "l")).is_ok());
  EXPECT_EQ(str(fs::read_link(P(dir / "l")).unwrap().as_os_str()), "b");
  ASSERT_TRUE(fs::hard_link(P(dir / "l"), P(dir / "l2")).is_ok());
  EXPECT_TRUE(P(dir / "l2").is_symlink());  // the link itself, not its target
  // The temporary directory may itself lie behind a link, so the expected path is taken from
  // realpath and not built from dir. The returned buffer is malloc'ed and is freed below.
  char* real = ::realpath((dir / "l").c_str(), nullptr);
  EXPECT_EQ(str(fs::canonicalize(P(dir / "l")).unwrap().as_os_str()), real);
  ::free(real);
  EXPECT_EQ(fs::canonicalize(P(dir / "nope")).error().kind(), io::ErrorKind::NotFound);
  ASSERT_TRUE(fs::remove_file(P(dir / "l2")).is_ok());
  ASSERT_TRUE(fs::create_dir(P(dir / "d")).is_ok());
  ASSERT_TRUE(fs::remove_dir(P(dir / "d")).is_ok());
  EXPECT_EQ(fs::remove_dir(P(dir / "d")).error().kind(), io::ErrorKind::NotFound);
  // A long path goes through the heap copy of the name.
  std::string longname = dir / (std::string(200, 'x') + "/" + std::string(200, 'y'));
  // Two components of 200 bytes make a path of over 400 while each stays under the usual 255-byte
  // limit for a single name.
  ASSERT_TRUE(fs::create_dir_all(P(longname)).is_ok());
  EXPECT_TRUE(std::filesystem::is_directory(longname));
}

// The simulated kernels of the fs_kernel fixture.
namespace {
// A separate process keeps the faked answers and the remembered states out of this one. EXPECT is
// used because ASSERT needs a void function; after a failure the output is still returned, so the
// caller's comparison shows what was printed.
std::string fixture(const std::string& mode) {
  TempDir dir;
  nolm_test::RunResult r = nolm_test::run_fixture("fs_kernel", {.args = {mode, dir.str()}});
  EXPECT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  return r.out;
}
}  // namespace

// The counter reaches 2 during the first metadata call and stays there, so the later ones use the
// older call directly. The inode and the type are right either way; only the creation time is
// lost.
TEST(KernelFallback, WithoutStatxMetadataFallsBackOnceAndNeverRetries) {
  EXPECT_EQ(fixture("statx-enosys"),
            "metadata 0: statx calls 2, state 2, ino ok 1, is_dir 1\n"  // the call and the probe
            "metadata 1: statx calls 2, state 2, ino ok 1, is_dir 1\n"
            "metadata 2: statx calls 2, state 2, ino ok 1, is_dir 1\n"
            "created: creation time is not available on this platform currently\n"
            "statx calls 2\n");
}

// Both calls fall within the first copy, the refused one and the probe that confirms it. The
// second copy adds none.
TEST(KernelFallback, CopyFileRangeMissingIsProbedOnceThenNeverCalled) {
  EXPECT_EQ(fixture("cfr-enosys"),
            "copy 0: 32 bytes, same 1, cfr calls 2, state 1\n"
            "copy 1: 32 bytes, same 1, cfr calls 2, state 1\n");
}

// The refusal concerns this pair of files, not the kernel. Each copy therefore tries again, one
// call apiece, and the state does not change.
TEST(KernelFallback, CrossDeviceRefusalFallsBackAndKeepsTheCallAvailable) {
  EXPECT_EQ(fixture("cfr-exdev"),
            "copy 0: 32 bytes, same 1, cfr calls 1, state 2\n"
            "copy 1: 32 bytes, same 1, cfr calls 2, state 2\n");
}

TEST(KernelFallback, AnUnsupportedAnswerAfterBytesMovedIsAnErrorNotARestart) {
  // Falling back after 5 bytes would copy them again; the error is reported.
  std::string out = fixture("cfr-late");
  // Error 22 is EINVAL. The first call moves 5 bytes and the second refuses; a sendfile count of 0
  // shows that no other method was started.
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "copy 0: error 22, cfr calls 2, sendfile calls 0, dst size 5");
  out = fixture("sendfile-late");
  // Here copy_file_range refuses before moving anything, so going on to sendfile is right. The
  // same rule then applies to sendfile, whose second call fails after 5 bytes.
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "copy 0: error 22, cfr calls 1, sendfile calls 2, dst size 5");
}

TEST(IoCopy, FilesGoThroughTheKernelFromTheirPositionsOtherStreamsThroughABuffer) {
  TempDir dir;
  std::string content(100000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  touch(dir / "src", content);
  auto in = fs::File::open(P(dir / "src")).unwrap();
  ASSERT_TRUE(in.seek(io::SeekFrom::Start(10)).is_ok());
  auto out = fs::File::create(P(dir / "dst")).unwrap();
  ASSERT_TRUE(out.write_all(Slice<const u8>(reinterpret_cast<const u8*>("head"), 4)).is_ok());
  // The input stands at 10, so 100000 - 10 = 99990 bytes move, and they land after the 4 bytes of
  // "head". Ignoring either position would give a wrong count or overwrite the head.
  EXPECT_EQ(io::copy(in, out).unwrap(), 99990u);
  EXPECT_EQ(slurp(dir / "dst"), "head" + content.substr(10));
  EXPECT_EQ(in.stream_position().unwrap(), 100000u);
  // Into an appending file (copy_file_range refuses it) and from a pipe.
  auto app = fs::OpenOptions().append(true).open(P(dir / "dst")).unwrap();
  // The previous copy left the input at its end, from where nothing more would be copied.
  ASSERT_TRUE(in.rewind().is_ok());
  EXPECT_EQ(io::copy(in, app).unwrap(), 100000u);
  EXPECT_EQ(slurp(dir / "dst"), "head" + content.substr(10) + content);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  // Five bytes fit into the pipe's buffer, so this does not block although nobody is reading yet.
  // The write end is closed next, because otherwise the copy would wait for more and never see the
  // end.
  ASSERT_EQ(::write(p[1], "piped", 5), 5);
  ::close(p[1]);
  auto from_pipe = fs::File::from_raw_fd(p[0]);
  auto out2 = fs::File::create(P(dir / "p")).unwrap();
  EXPECT_EQ(io::copy(from_pipe, out2).unwrap(), 5u);
  EXPECT_EQ(slurp(dir / "p"), "piped");
  // A buffered reader into a vector: the buffer path, nothing lost.
  io::BufReader<fs::File> buffered(fs::File::open(P(dir / "src")).unwrap());
  u8 first[3];
  ASSERT_TRUE(buffered.read_exact(Slice<u8>(first, 3)).is_ok());
  nolm::alloc::vec::Vec<u8> v;
  io::VecWriter w(v);
  // Reading 3 bytes makes the buffered reader take in more than that, so the file's own position
  // is already further on. Copying from that position would lose what is buffered; 100000 - 3 =
  // 99997 shows that nothing was.
  EXPECT_EQ(io::copy(buffered, w).unwrap(), 99997u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data()), v.len()), content.substr(3));
}

// The size of 0 must not be believed: the length 10 is found by seeking to the end, after which
// the position 3 has to be put back.
TEST(KernelFallback, StreamLenOfAFileReportingSizeZeroSeeksAndRestoresThePosition) {
  EXPECT_EQ(fixture("statx-size0"), "len 10, position 3\n");
}

TEST(KernelFallback, AProbeThatSucceedsPanics) {
  TempDir dir;
  // Calls run_fixture directly, since the helper above expects exit code 0 and this child has to
  // die.
  nolm_test::RunResult r =
      nolm_test::run_fixture("fs_kernel", {.args = {"cfr-probe-ok", dir.str()}});
  EXPECT_FALSE(r.exited() && r.exit_code() == 0) << r.describe();
  EXPECT_NE(r.err.find("library/std/src/sys/pal/unix/kernel_copy:628:22:\nunexpected "
                       "copy_file_range probe success"),
            std::string::npos)
      << r.err;
}
