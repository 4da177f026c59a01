// The parts of mail headers that name and shape a message's parts: a field's value and its
// parameters (RFC 2045, with RFC 2231's encoded and continued parameters), and the encoded
// words of RFC 2047.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qws::scan {

struct HeaderValue {
  std::string value;                         // before the first ';', lower case, trimmed
  std::map<std::string, std::string> params;  // names lower case; values unquoted, in UTF-8
};

HeaderValue ParseHeaderValue(std::string_view field);

// Decodes the "=?charset?B|Q?text?=" words of a header text; the result is UTF-8 (bytes in no
// known charset are taken as Latin-1).
std::string DecodeEncodedWords(std::string_view text);

// Bytes of a charset as UTF-8: UTF-8 as it is when valid, anything else as Latin-1.
std::string CharsetToUtf8(std::string_view charset, std::string_view bytes);

}  // namespace qws::scan
