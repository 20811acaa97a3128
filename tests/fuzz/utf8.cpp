// UTF-8 validation and lossy conversion against a byte-at-a-time reference
// decoder written from the table of well-formed sequences: where the first
// error is, how long it is (or that the input ends inside a sequence), and
// the lossy text with one U+FFFD for each maximal ill-formed subpart.
#include <string>

#include "alloc/src/string.h"
#include "core/src/str/converts.h"
#include "core/src/str/lossy.h"
#include "fuzz/fuzz.h"

namespace {

using nolm::Slice;
using nolm::u8;

// The length of the valid sequence at s[i], or 0 when it is ill-formed; in
// that case `*subpart` is the length of its maximal subpart (1 to 3) and
// `*truncated` says whether the input ended inside it.
size_t sequence_at(const std::string& s, size_t i, size_t* subpart, bool* truncated) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  *truncated = false;
  *subpart = 1;
  if (lead < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) {
      *subpart = k;
      *truncated = true;
      return 0;
    }
    const unsigned char c = b(i + k);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) {
      *subpart = k;
      return 0;
    }
  }
  return need;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const Slice<const u8> bytes(data, size);

  // The reference: first error and the lossy text.
  std::string lossy;
  size_t first_error = std::string::npos, first_len = 0;
  bool first_truncated = false;
  for (size_t i = 0; i < s.size();) {
    size_t subpart;
    bool truncated;
    const size_t n = sequence_at(s, i, &subpart, &truncated);
    if (n != 0) {
      lossy.append(s, i, n);
      i += n;
      continue;
    }
    if (first_error == std::string::npos) {
      first_error = i;
      first_len = subpart;
      first_truncated = truncated;
    }
    lossy += "\xEF\xBF\xBD";
    i += subpart;
  }

  auto checked = nolm::core::str::from_utf8(bytes);
  if (first_error == std::string::npos) {
    FUZZ_CHECK(checked.is_ok());
    FUZZ_CHECK(checked.value().ptr == reinterpret_cast<const char*>(data) || size == 0);
    FUZZ_CHECK(checked.value().len == size);
  } else {
    FUZZ_CHECK(checked.is_err());
    const auto& e = checked.error();
    FUZZ_CHECK(e.valid_up_to() == first_error, "valid_up_to " + std::to_string(e.valid_up_to()) +
                                                   ", expected " + std::to_string(first_error));
    if (first_truncated) {
      FUZZ_CHECK(e.error_len().is_none());
    } else {
      FUZZ_CHECK(e.error_len().is_some() && size_t(*e.error_len()) == first_len);
    }
  }

  auto converted = nolm::alloc::string::String::from_utf8_lossy(bytes);
  const nolm::Str text = converted.as_str();
  FUZZ_CHECK(std::string(text.data(), text.size()) == lossy);
  FUZZ_CHECK(converted.is_borrowed() == (first_error == std::string::npos));

  // The chunks put back together are the same text.
  std::string joined;
  for (nolm::core::str::lossy::Utf8Chunk c : nolm::core::str::lossy::Utf8Chunks(bytes)) {
    const nolm::Str valid = c.valid();
    joined.append(valid.data(), valid.size());
    if (!c.invalid().is_empty()) joined += "\xEF\xBF\xBD";
  }
  FUZZ_CHECK(joined == lossy);
  return 0;
}
