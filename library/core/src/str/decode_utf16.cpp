/*
 * Renders the decoder's error for the header's Display and Debug specializations, handing back the
 * formatter's own result.
 */
#include "core/src/str/decode_utf16.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "lang/format_args.h"

namespace nolm::core::char_::decode {

fmt::Result display_decode_utf16_error(DecodeUtf16Error e, fmt::Formatter& f) {
  // `{:x}` adds no prefix or padding: unit 0xDC00 ends the message as `dc00`.
  return f.write_fmt(NOLM_FORMAT_ARGS("unpaired surrogate found: {:x}", e.unpaired_surrogate()));
}

fmt::Result debug_decode_utf16_error(DecodeUtf16Error e, fmt::Formatter& f) {
  const u16 code = e.unpaired_surrogate();
  return f.debug_struct_field1_finish("DecodeUtf16Error", "code", code);
}

}  // namespace nolm::core::char_::decode
