// The standard library's strings and containers with the library's
// formatting, views, conversions and hashing.
#include "lang/std_interop.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

#include "lang/prelude.h"
#include "support/panic_message.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::String;
using nolm::usize;

// The conversion has to be spelled out, since String does not turn into std::string implicitly.
std::string text(const String& s) {
  return std::string(s);
}

TEST(StdInterop, FormatsStandardTypesLikeTheLibrarysOwn) {
  const std::string s = "héllo";
  const std::string_view sv = "a\"b";
  const char* cs = "tab\there";
  char buf[] = "mut";
  char* ms = buf;
  const char* null = nullptr;
  const std::vector<int> v{1, 2, 3};
  const std::array<Str, 2> a{Str("x"), Str("y")};
  // Covers only the first two elements of v, hence "[1, 2]" below.
  const std::span<const int> sp(v.data(), 2);
  const std::optional<int> some = 7;
  const std::optional<int> none;
  const std::vector<std::string> nested{"a", "b"};
  // The literal is split because b is a hexadecimal digit: written together, the escape would
  // swallow it.
  const std::string invalid(
      "a\xFF"
      "b");
  struct Row {
    String got;
    const char* want;
  };
  // Width counts characters, not bytes: "héllo" has five characters in six bytes, so "{:>7}" adds
  // two spaces. The invalid byte becomes U+FFFD under "{}" but stays visible as \xFF under "{:?}".
  // A null C string prints as "(null)".
  const Row rows[] = {
      {NOLM_FORMAT("{}", s), "héllo"},
      {NOLM_FORMAT("[{:>7}]", s), "[  héllo]"},
      {NOLM_FORMAT("{:?}", s), "\"héllo\""},
      {NOLM_FORMAT("{}", sv), "a\"b"},
      {NOLM_FORMAT("{:?}", sv), "\"a\\\"b\""},
      {NOLM_FORMAT("{}", cs), "tab\there"},
      {NOLM_FORMAT("{:?}", cs), "\"tab\\there\""},
      {NOLM_FORMAT("{:<5}|", ms), "mut  |"},
      {NOLM_FORMAT("{}", null), "(null)"},
      {NOLM_FORMAT("{:?}", v), "[1, 2, 3]"},
      {NOLM_FORMAT("{:?}", a), "[\"x\", \"y\"]"},
      {NOLM_FORMAT("{:?}", sp), "[1, 2]"},
      {NOLM_FORMAT("{:?} {:?}", some, none), "Some(7) None"},
      {NOLM_FORMAT("{:?}", nested), "[\"a\", \"b\"]"},
      {NOLM_FORMAT("{:#?}", std::vector<int>{4}), "[\n    4,\n]"},
      {NOLM_FORMAT("{}", invalid), "a\uFFFDb"},
      {NOLM_FORMAT("{:?}", invalid), "\"a\\xFFb\""},
  };
  for (const Row& r : rows) EXPECT_EQ(text(r.got), r.want);
}

TEST(StdInterop, PointerFormatStillPrintsTheAddressOfACString) {
  const char* cs = "text";
  char expected[32];
  // The expected text comes from the C library, so the test depends on its "%p" and "{:p}"
  // agreeing on the platform. The cast gives "%p" the void pointer it requires.
  std::snprintf(expected, sizeof expected, "%p", static_cast<const void*>(cs));
  EXPECT_EQ(text(NOLM_FORMAT("{:p}", cs)), expected);
}

// Taking the view as a parameter makes each call below go through the implicit conversion under
// test; length does the same for text.
usize total(Slice<const int> s) {
  usize n = 0;
  for (int x : s) n += static_cast<usize>(x);
  return n;
}
usize length(Str s) {
  return s.len;
}

TEST(StdInterop, StandardStringsAndContainersConvertToViews) {
  std::string s = "héllo";
  const Str view = s;
  // Equal pointers show that the view borrows the string's own bytes; no copy is made.
  EXPECT_EQ(view.data(), s.data());
  // The length is in bytes, and é takes two.
  EXPECT_EQ(view.len, 6u);
  EXPECT_EQ(length(std::string_view("abc")), 3u);

  std::vector<int> v{1, 2, 3};
  std::array<int, 2> a{10, 20};
  EXPECT_EQ(total(v), 6u);
  EXPECT_EQ(total(a), 30u);
  EXPECT_EQ(total(std::span<const int>(v).subspan(1)), 5u);
  EXPECT_EQ(total(std::vector<int>{4, 5}), 9u);  // a temporary, for the call
  Slice<int> m = v;                              // a mutable view writes through
  m[0] = 100;
  EXPECT_EQ(v[0], 100);
  // A mutable view is refused from a const container and from a temporary, although a read-only
  // view of a temporary is accepted above. The element type must match as well: long does not pass
  // as int.
  static_assert(!std::is_convertible_v<const std::vector<int>&, Slice<int>>);
  static_assert(!std::is_convertible_v<std::vector<int>&&, Slice<int>>);
  static_assert(!std::is_convertible_v<std::vector<long>&, Slice<const int>>);
}

TEST(StdInterop, AViewOfBytesThatAreNotUtf8Panics) {
  // C3 opens a two-byte sequence whose second byte is missing, so the error is reported at index
  // 2, just after "ok".
  const std::string bad("ok\xC3", 3);
  // The panic comes from converting the argument to Str, before the body of length is entered.
  auto msg = nolm_test::panic_message([&] { (void)length(bad); });
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(*msg, "text is not valid UTF-8: incomplete utf-8 byte sequence from index 2");
}

TEST(StdInterop, ConvertsBackExplicitly) {
  const String owned = String::from("grün");
  const std::string copy(owned);
  EXPECT_EQ(copy, "grün");
  const Str view = owned;
  const std::string_view sv(view);
  // The string_view still points at the bytes of owned, which must outlive it; the std::string
  // conversions copy.
  EXPECT_EQ(sv.data(), view.ptr);
  EXPECT_EQ(static_cast<std::string>(view), "grün");
  static_assert(!std::is_convertible_v<const String&, std::string>);
  static_assert(!std::is_convertible_v<Str, std::string_view>);
}

// Equal text must hash equally whichever type holds it, and the same value as std::string_view
// gives.
TEST(StdInterop, TextTypesHashAsTheirBytesAndServeAsKeys) {
  const String a = String::from("key");
  EXPECT_EQ(std::hash<String>{}(a), std::hash<std::string_view>{}("key"));
  EXPECT_EQ(std::hash<Str>{}(a.as_str()), std::hash<String>{}(a));
  EXPECT_NE(std::hash<String>{}(a), std::hash<String>{}(String::from("kez")));
  const auto c = nolm::alloc::ffi::CString::new_(Str("key")).unwrap();
  // The CString hashes as its three bytes, without the terminating null.
  EXPECT_EQ(std::hash<nolm::alloc::ffi::CString>{}(c), std::hash<Str>{}("key"));

  std::unordered_set<String> set;
  set.insert(String::from("b"));
  set.insert(String::from("b"));
  set.insert(String::from("a"));
  // The two "b" strings are separate objects, so a size of 2 shows that hashing and equality go by
  // content.
  EXPECT_EQ(set.size(), 2u);

  std::map<String, int> ordered;
  // "apple" occurs twice and is counted under one key; the map then yields its keys in sorted
  // order.
  for (const char* k : {"pear", "apple", "fig", "apple"})
    ++ordered[String::from(Str::from_cstr(k))];
  std::string keys;
  for (const auto& [k, n] : ordered) keys += std::string(k) + "=" + std::to_string(n) + " ";
  EXPECT_EQ(keys, "apple=2 fig=1 pear=1 ");
}

}  // namespace
