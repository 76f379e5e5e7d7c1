#pragma once

#include <string>
#include <string_view>

namespace sdp_text {

// The text with the value of every "a=ice-pwd:" line replaced, for logs.
std::string redact_ice_password(std::string_view p_sdp);

// The text with every CRLF turned into LF.
std::string to_lf_line_endings(std::string_view p_sdp);

} // namespace sdp_text
