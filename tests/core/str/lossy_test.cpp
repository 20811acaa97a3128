// Chunking of bytes into valid runs and invalid sequences, against the
// reference model, and the lossy debug view.
#include "core/src/str/lossy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/str/placed.h"
#include "core/str/utf8_reference.h"
#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::core::str::Utf8Chunk;
using nolm::core::str::Utf8Chunks;
using placed::Placed;
using utf8_reference::Bytes;

// Copies both parts of each chunk into the reference model's type, so the two chunkings can be
// compared by value.
std::vector<utf8_reference::Chunk> chunks_of(Slice<const u8> bytes) {
  std::vector<utf8_reference::Chunk> out;
  for (const Utf8Chunk& c : Utf8Chunks(bytes)) {
    out.push_back(
        {std::string(c.valid().ptr, c.valid().len), Bytes(c.invalid().begin(), c.invalid().end())});
  }
  return out;
}

// strlen stops at the first zero byte, so inputs that contain one are written as byte lists
// instead.
Bytes bytes_of(const char* s) {
  return Bytes(s, s + strlen(s));
}

TEST(Utf8Chunks, EmptyInputHasNoChunk) {
  Utf8Chunks chunks(Slice<const u8>{});
  EXPECT_TRUE(chunks.next().is_none());
}

TEST(Utf8Chunks, SplitsAtEachMaximalInvalidSequence) {
  using C = utf8_reference::Chunk;
  struct Case {
    Bytes input;
    std::vector<C> chunks;
  };
  // An invalid sequence runs as far as its bytes could still begin a character. F0 9F 98 is a
  // cut-off four-byte form and stays together as one. E0 cannot be followed by 80, nor ED by A0,
  // so there each byte is reported alone, with an empty valid part when nothing valid precedes it.
  // A text that ends in valid bytes closes with an empty invalid part.
  const Case cases[] = {
      {bytes_of("hello"), {C{"hello", {}}}},
      {{0x61, 0xFF, 0x62}, {C{"a", {0xFF}}, C{"b", {}}}},
      {{0x61, 0xF0, 0x9F, 0x98, 0x62}, {C{"a", {0xF0, 0x9F, 0x98}}, C{"b", {}}}},
      {{0x61, 0xFF, 0xFE, 0x62}, {C{"a", {0xFF}}, C{"", {0xFE}}, C{"b", {}}}},
      {{0xE2, 0x82}, {C{"", {0xE2, 0x82}}}},
      {{0x61, 0xE2, 0x82, 0x41}, {C{"a", {0xE2, 0x82}}, C{"A", {}}}},
      {{0xE0, 0x80, 0x80}, {C{"", {0xE0}}, C{"", {0x80}}, C{"", {0x80}}}},
      {{0xED, 0xA0, 0x80, 0x61}, {C{"", {0xED}}, C{"", {0xA0}}, C{"", {0x80}}, C{"a", {}}}},
      {{0xF4, 0x8F, 0xBF, 0x41}, {C{"", {0xF4, 0x8F, 0xBF}}, C{"A", {}}}},
      {{0xC3, 0xA9, 0xC3}, {C{"\xC3\xA9", {0xC3}}}},
  };
  for (const Case& c : cases) {
    Placed p(c.input, 1);
    EXPECT_EQ(chunks_of(p.slice()), c.chunks) << testing::PrintToString(c.input);
  }
}

TEST(Utf8Chunks, AgreesWithTheReferenceOnRandomAndMutatedInputs) {
  utf8_reference::Generator gen(7);
  for (int round = 0; round < 1500; ++round) {
    Bytes b = gen.valid_text(gen.below(50));
    const uint32_t mutations = 1 + gen.below(4);
    for (uint32_t m = 0; m < mutations; ++m) gen.mutate(b);
    // The expected chunks are computed once per input, because where the bytes sit in memory must
    // not change the result. Steps of 3 try the offsets 0, 3, 6, 9, 12 and 15, both odd and even.
    const std::vector<utf8_reference::Chunk> want = utf8_reference::chunks(b);
    for (size_t offset = 0; offset < 16; offset += 3) {
      Placed p(b, offset);
      ASSERT_EQ(chunks_of(p.slice()), want) << testing::PrintToString(b) << " offset " << offset;
    }
  }
}

TEST(Utf8Chunks, ChunksRefertoTheInput) {
  const Bytes b = {0x61, 0xFF, 0x62, 0x63};
  Utf8Chunks chunks(Slice<const u8>(b.data(), b.size()));
  auto first = chunks.next();
  ASSERT_TRUE(first.is_some());
  // Chunks are views into the caller's bytes, not copies, so the input must outlive them. The
  // first chunk covers "a" at 0 and FF at 1, which leaves the two bytes from index 2 as the
  // remainder.
  EXPECT_EQ(reinterpret_cast<const u8*>(first->valid().ptr), b.data());
  EXPECT_EQ(first->invalid().ptr, b.data() + 1);
  EXPECT_EQ(chunks.remaining().ptr, b.data() + 2);
  EXPECT_EQ(chunks.remaining().len, 2u);
}

TEST(LossyDebug, EscapesValidRunsLikeTextAndInvalidBytesInUpperHex) {
  struct Case {
    Bytes input;
    const char* want;
  };
  const Case cases[] = {
      {{}, "\"\""},
      {bytes_of("plain"), "\"plain\""},
      {{0x61, 0xFF, 0x62}, "\"a\\xFFb\""},
      {{0xF0, 0x9F, 0x98}, "\"\\xF0\\x9F\\x98\""},
      {bytes_of("tab\tquote\"back\\slash'single"), "\"tab\\tquote\\\"back\\\\slash'single\""},
      {bytes_of("caf\xC3\xA9\n"), "\"caf\xC3\xA9\\n\""},
      {{0x00, 0x7F, 0xE2, 0x82}, "\"\\0\\u{7f}\\xE2\\x82\""},
      {bytes_of("e\xCC\x81"), "\"e\\u{301}\""},  // a combining accent alone is escaped
  };
  for (const Case& c : cases) {
    Slice<const u8> s(c.input.data(), c.input.size());
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Utf8Chunks(s).debug()), c.want);
  }
}

}  // namespace
