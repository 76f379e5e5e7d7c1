// Any text another player may send as an ICE description.

#include "multiplayer/juice/sdp_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	const std::string_view text(reinterpret_cast<const char *>(p_data), p_size);
	const sdp_text::ParseResult result = sdp_text::parse_description(text);
	if (!result.description.has_value()) {
		if (result.error.empty()) {
			__builtin_trap();
		}
		return 0;
	}
	const sdp_text::Description &description = *result.description;
	if (!result.error.empty() || description.ufrag.empty() || description.password.empty()) {
		__builtin_trap();
	}
	(void)sdp_text::redact_ice_password(text);

	// What was accepted, written as our own description, reads back the same
	// (when it still fits: the writer adds CRLF line ends and a closing line).
	const std::string written =
			sdp_text::write_description(description.ufrag, description.password, description.candidates);
	if (written.size() > sdp_text::MAX_DESCRIPTION_LENGTH) {
		return 0;
	}
	const sdp_text::ParseResult again = sdp_text::parse_description(written);
	if (!again.description.has_value() || again.ignored_candidates != 0 ||
			again.description->ufrag != description.ufrag || again.description->password != description.password ||
			again.description->candidates != description.candidates) {
		__builtin_trap();
	}
	return 0;
}
