#include "multiplayer/juice/sdp_text.hpp"

namespace sdp_text {

namespace {
constexpr std::string_view ICE_PASSWORD_PREFIX = "a=ice-pwd:";
constexpr std::string_view REDACTED = "<redacted>";
} // namespace

std::string redact_ice_password(std::string_view p_sdp) {
	std::string out;
	out.reserve(p_sdp.size());
	size_t begin = 0;
	while (begin < p_sdp.size()) {
		size_t end = p_sdp.find('\n', begin);
		end = end == std::string_view::npos ? p_sdp.size() : end + 1;
		std::string_view line = p_sdp.substr(begin, end - begin);
		if (line.substr(0, ICE_PASSWORD_PREFIX.size()) == ICE_PASSWORD_PREFIX) {
			size_t value_end = line.find_first_of("\r\n");
			value_end = value_end == std::string_view::npos ? line.size() : value_end;
			out.append(ICE_PASSWORD_PREFIX);
			out.append(REDACTED);
			out.append(line.substr(value_end));
		} else {
			out.append(line);
		}
		begin = end;
	}
	return out;
}

std::string to_lf_line_endings(std::string_view p_sdp) {
	std::string out;
	out.reserve(p_sdp.size());
	for (size_t i = 0; i < p_sdp.size(); ++i) {
		if (p_sdp[i] == '\r' && i + 1 < p_sdp.size() && p_sdp[i + 1] == '\n') {
			continue;
		}
		out.push_back(p_sdp[i]);
	}
	return out;
}

} // namespace sdp_text
