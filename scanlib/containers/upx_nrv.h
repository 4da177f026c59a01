// The NRV2B, NRV2D and NRV2E decompressors of the UCL family, as UPX uses them: literals and
// matches interleaved with a bit stream read 8, 16 or 32 bits at a time. Written from the
// formats' published descriptions; every read and every copy is bounds-checked.
#pragma once

#include <string>
#include <string_view>

namespace qws::scan::nrv {

enum class Variant { k2B, k2D, k2E };
enum class BitWidth { k8, kLe16, kLe32 };

// Decodes `in` into `out`, whose size is the unpacked size stated beforehand. False when the
// stream is damaged: it reads past `in`, refers before the output's start, would write past
// `out`, or its end mark leaves `out` short.
bool Decode(Variant variant, BitWidth width, std::string_view in, std::string& out);

}  // namespace qws::scan::nrv
