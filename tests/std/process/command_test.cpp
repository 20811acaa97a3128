// The command description: what the setters store, the environment
// overlay and its capture, and the two Debug forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/env.h"
#include "std/src/process.h"
#include "support/text.h"

namespace {

using nolm::std::ffi::OsStr;
using nolm::std::process::Command;
using nolm::std::process::Stdio;

using nolm_test::text;
// Uses the explicit length rather than a terminator, so zero bytes inside the string survive and
// the comparisons below also check the stored length.
std::string bytes(OsStr s) {
  return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
std::string debug(const Command& c) {
  return text(NOLM_FORMAT("{:?}", c));
}
// The length n leaves out the literal's own terminator: "a\0b" is passed with 3. A plain C string
// would end at the embedded zero byte.
OsStr raw(const char* p, size_t n) {
  return OsStr::from_bytes(nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(p), n));
}

// Drains a fresh iterator, so calling it does not change the command. The program name is not
// among the results.
std::vector<std::string> args_of(const Command& c) {
  std::vector<std::string> out;
  auto it = c.get_args();
  for (auto a = it.next(); a.is_some(); a = it.next()) out.push_back(bytes(*a));
  return out;
}

TEST(CommandTest, ArgumentsAreStoredInOrderWithExactLength) {
  Command c = Command::new_("prog");
  EXPECT_EQ(bytes(c.get_program()), "prog");
  EXPECT_EQ(c.get_args().len(), 0u);
  EXPECT_TRUE(args_of(c).empty());
  c.arg("one").arg("two words");
  EXPECT_EQ(c.get_args().len(), 2u);
  EXPECT_EQ(args_of(c), (std::vector<std::string>{"one", "two words"}));
  c.args({OsStr("three"), OsStr("four")});
  EXPECT_EQ(args_of(c), (std::vector<std::string>{"one", "two words", "three", "four"}));
  // The inner argv also holds the program's slot, which get_args() skips: 1 + 4 arguments = 5.
  EXPECT_EQ(c.as_inner().get_argv().len(), 5u);
}

TEST(CommandTest, ZeroByteIsRecordedAndReplaced) {
  Command c = Command::new_(raw("pr\0og", 5));
  // The setter has no error to return, so the zero byte is only remembered in a flag, and the five
  // bytes are swapped for a 17-character placeholder.
  EXPECT_TRUE(c.as_inner().saw_nul());
  EXPECT_EQ(bytes(c.get_program()), "<string-with-nul>");
  EXPECT_EQ(c.get_program().len(), 17u);
  EXPECT_EQ(debug(c), "\"<string-with-nul>\"");

  // Only the offending argument is replaced. The later "c" keeps its value and its position, and
  // the flag stays set after it.
  Command d = Command::new_("prog").arg(raw("a\0b", 3)).arg("c");
  EXPECT_TRUE(d.as_inner().saw_nul());
  EXPECT_EQ(args_of(d), (std::vector<std::string>{"<string-with-nul>", "c"}));

  // The directory is checked as well, and a zero byte in last place counts, because the length
  // passed is 3 and includes it.
  Command e = Command::new_("prog").current_dir(nolm::std::path::Path(raw("/t\0", 3)));
  EXPECT_TRUE(e.as_inner().saw_nul());
  EXPECT_FALSE(Command::new_("prog").arg("ok").as_inner().saw_nul());
}

TEST(CommandTest, EnvironmentOverlayAndSearchPathFlag) {
  struct Case {
    const char* name;
    bool saw_path;
  };
  // The flag needs an exact, case-sensitive match. PATHX and XPATH rule out a prefix or suffix
  // comparison, and both setting and removing the variable must raise it.
  for (Case k : {Case{"PATH", true}, Case{"path", false}, Case{"Path", false}, Case{"PATHX", false},
                 Case{"XPATH", false}}) {
    Command set = Command::new_("p").env(nolm::Str::from_cstr(k.name), "v");
    EXPECT_EQ(set.as_inner().env().saw_path(), k.saw_path) << k.name;
    Command removed = Command::new_("p").env_remove(nolm::Str::from_cstr(k.name));
    EXPECT_EQ(removed.as_inner().env().saw_path(), k.saw_path) << k.name;
  }

  // Removal without clear leaves an entry without value; after clear no entry.
  Command kept = Command::new_("p").env_remove("GONE");
  // Each entry is a name with an optional value. The entry being present with no value is what
  // marks a removal, so the two levels are checked separately.
  auto envs = kept.get_envs();
  EXPECT_EQ(envs.len(), 1u);
  auto first = envs.next();
  ASSERT_TRUE(first.is_some());
  EXPECT_EQ(bytes(first->first), "GONE");
  EXPECT_TRUE(first->second.is_none());
  EXPECT_EQ(debug(kept), "env -u GONE \"p\"");

  // Clearing also drops the earlier A. With nothing inherited there is nothing left for a removal
  // to mark, so the list is empty, and only is_cleared() tells this command from an untouched one.
  Command cleared = Command::new_("p").env("A", "1").env_clear().env_remove("GONE");
  EXPECT_EQ(cleared.get_envs().len(), 0u);
  EXPECT_TRUE(cleared.as_inner().env().is_cleared());

  // Clearing keeps saw_path.
  Command path_then_clear = Command::new_("p").env("PATH", "/x").env_clear();
  // The flag therefore records that PATH was touched at some time, not that the overlay still
  // holds it.
  EXPECT_TRUE(path_then_clear.as_inner().env().saw_path());

  // A later set replaces an earlier one; entries come in byte order.
  Command many = Command::new_("p").env("b", "2").env("a", "1").env("B", "x").env("b", "3");
  std::vector<std::string> seen;
  auto it = many.get_envs();
  // The value is dereferenced without a check, which holds only because no variable of this
  // command was removed.
  for (auto kv = it.next(); kv.is_some(); kv = it.next())
    seen.push_back(bytes(kv->first) + "=" + bytes(*kv->second));
  // Upper case sorts first, since 'B' is 0x42 and 'a' is 0x61. Setting b twice gives one entry
  // with the later value.
  EXPECT_EQ(seen, (std::vector<std::string>{"B=x", "a=1", "b=3"}));
}

TEST(CommandTest, CaptureEnvironment) {
  Command unchanged = Command::new_("p");
  // None means that the overlay changes nothing. A cleared environment must not be confused with
  // it: the next case gets a present but empty list.
  EXPECT_TRUE(unchanged.as_inner_mut().capture_env().is_none());

  Command empty = Command::new_("p").env_clear();
  auto captured = empty.as_inner_mut().capture_env();
  ASSERT_TRUE(captured.is_some());
  EXPECT_EQ(captured->len(), 0u);
  // The null pointer that ends the array is not counted in len(), so it sits at index len(), here
  // 0.
  EXPECT_EQ(captured->as_ptr()[0], nullptr);

  // Overlay on the parent's environment: a set, a replacement and a removal.
  ASSERT_TRUE(nolm::std::env::set_var("NOLM_CAPTURE_KEEP", "parent").is_ok());
  // Both variables must exist in this process before capture_env() runs, otherwise there would be
  // nothing to replace or to drop.
  ASSERT_TRUE(nolm::std::env::set_var("NOLM_CAPTURE_DROP", "parent").is_ok());
  Command overlay = Command::new_("p")
                        .env("NOLM_CAPTURE_NEW", "new")
                        .env("NOLM_CAPTURE_KEEP", "child")
                        .env_remove("NOLM_CAPTURE_DROP");
  auto env = overlay.as_inner_mut().capture_env();
  ASSERT_TRUE(env.is_some());
  std::vector<std::string> entries;
  for (size_t i = 0; i < env->len(); ++i) entries.emplace_back(env->get(i).as_ptr());
  EXPECT_EQ(env->as_ptr()[env->len()], nullptr);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "NOLM_CAPTURE_NEW=new"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "NOLM_CAPTURE_KEEP=child"), entries.end());
  // rfind with position 0 can match only at the start, so a result other than 0 means the entry
  // does not begin with this name. The '=' keeps longer names from matching.
  for (const std::string& e : entries) EXPECT_NE(e.rfind("NOLM_CAPTURE_DROP=", 0), 0u) << e;
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  // The parent's own entries are there too.
  auto vars = nolm::std::env::vars_os();
  // This count must be taken before the variables are removed below. NEW adds one entry, DROP
  // takes one away, and KEEP only changes its value, so both sizes agree.
  EXPECT_EQ(entries.size(), vars.len() + 1 - 1);  // one added, one removed
  nolm::std::env::remove_var("NOLM_CAPTURE_KEEP").unwrap();
  nolm::std::env::remove_var("NOLM_CAPTURE_DROP").unwrap();

  // A value with a zero byte is left out and recorded.
  Command nul = Command::new_("p").env_clear().env("GOOD", "1").env("BAD", raw("a\0b", 3));
  // Unlike a bad argument, a bad environment value raises the flag only during the capture. Code
  // that relies on saw_nul() has to ask after capture_env(), not before.
  EXPECT_FALSE(nul.as_inner().saw_nul());
  auto nul_env = nul.as_inner_mut().capture_env();
  EXPECT_TRUE(nul.as_inner().saw_nul());
  ASSERT_EQ(nul_env->len(), 1u);
  EXPECT_STREQ(nul_env->get(0).as_ptr(), "GOOD=1");
}

TEST(CommandTest, ChrootSetsRootDirectoryUnlessOneIsGiven) {
  // The chroot call alone does not move the working directory, so "/" is filled in when none was
  // chosen. The Debug form shows that directory but not the new root.
  Command c = Command::new_("p").chroot("/jail");
  ASSERT_TRUE(c.get_current_dir().is_some());
  EXPECT_EQ(bytes(c.get_current_dir()->as_os_str()), "/");
  EXPECT_EQ(debug(c), "cd \"/\" && \"p\"");
  Command d = Command::new_("p").current_dir("/work").chroot("/jail");
  EXPECT_EQ(bytes(d.get_current_dir()->as_os_str()), "/work");
}

TEST(CommandTest, ShellStyleDebugForm) {
  struct Case {
    Command cmd;
    const char* expected;
  };
  // Removals come out sorted, whatever the call order: B is removed first, yet "-u A" is printed
  // first. The word env appears only with -i or -u, so a plain set prints just K="v". The program
  // is shown in brackets only when arg0 differs from it, which is why arg0("ls") on "ls" leaves no
  // trace.
  Case cases[] = {
      {Command::new_("ls").arg("-l").arg("a b"), "\"ls\" \"-l\" \"a b\""},
      {Command::new_("ls").current_dir("/tmp"), "cd \"/tmp\" && \"ls\""},
      {Command::new_("ls").env_clear().env("A", "1"), "env -i A=\"1\" \"ls\""},
      {Command::new_("ls").env_remove("B").env_remove("A").env("C", "x\"y"),
       "env -u A -u B C=\"x\\\"y\" \"ls\""},
      {Command::new_("/bin/ls").arg0("list").arg("x"), "[\"/bin/ls\"] \"list\" \"x\""},
      {Command::new_("ls").arg0("ls"), "\"ls\""},
      {Command::new_("ls").current_dir("/").env("K", "v").arg("\n"),
       "cd \"/\" && K=\"v\" \"ls\" \"\\n\""},
  };
  for (Case& k : cases) EXPECT_EQ(debug(k.cmd), k.expected);
}

TEST(CommandTest, AlternateDebugFormShowsOnlyWhatIsSet) {
  Command plain = Command::new_("ls").arg("-a");
  // The args list includes the program's slot, and create_pidfd is printed even when false, while
  // the other unset fields are left out.
  EXPECT_EQ(text(NOLM_FORMAT("{:#?}", plain)),
            "Command {\n"
            "    program: \"ls\",\n"
            "    args: [\n"
            "        \"ls\",\n"
            "        \"-a\",\n"
            "    ],\n"
            "    create_pidfd: false,\n"
            "}");
  // The command is only formatted, never spawned, so the ids need not exist. Process group 0 must
  // still be printed: being set is separate from being nonzero.
  Command full = Command::new_("ls")
                     .env("K", "v")
                     .current_dir("/d")
                     .uid(5)
                     .gid(6)
                     .process_group(0)
                     .stdout(Stdio::null())
                     .create_pidfd(true);
  EXPECT_EQ(text(NOLM_FORMAT("{:#?}", full)),
            "Command {\n"
            "    program: \"ls\",\n"
            "    args: [\n"
            "        \"ls\",\n"
            "    ],\n"
            "    env: CommandEnv {\n"
            "        clear: false,\n"
            "        vars: {\n"
            "            \"K\": Some(\n"
            "                \"v\",\n"
            "            ),\n"
            "        },\n"
            "    },\n"
            "    cwd: \"/d\",\n"
            "    uid: 5,\n"
            "    gid: 6,\n"
            "    stdout: Stdio { .. },\n"
            "    pgroup: 0,\n"
            "    create_pidfd: true,\n"
            "}");
  // Empty although the dump above lists "ls" under args, because get_args() skips the program's
  // slot.
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", full.get_args())), "[]");
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", Command::new_("a").env_remove("X").get_envs())),
            "CommandEnvs { iter: [(\"X\", None)] }");
}

}  // namespace
