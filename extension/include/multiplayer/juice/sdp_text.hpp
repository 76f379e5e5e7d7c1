#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ICE descriptions the players exchange. Both sides speak the shape a
// libjuice agent writes: "a=ice-ufrag", "a=ice-pwd" and "a=candidate" lines
// with CRLF line ends, no media or connection line, other attributes ignored.
namespace sdp_text {

// The longest description written or read: libjuice hands its description
// out through a 4096-byte buffer with the terminating zero.
constexpr size_t MAX_DESCRIPTION_LENGTH = 4095;
// The longest line read; no agent writes one near it (a credential is at most
// 256 characters, a candidate line a few dozen).
constexpr size_t MAX_LINE_LENGTH = 1024;

// What a remote description gives the transport.
struct Description {
	std::string ufrag;
	std::string password; // never logged
	// The "a=candidate:" lines (without line end) of the candidates the
	// transport can use: component 1, UDP, numeric address, known type.
	std::vector<std::string> candidates;
};

struct ParseResult {
	// No value when the text is refused.
	std::optional<Description> description;
	// Why the text was refused; names the line, never quotes it.
	std::string error;
	// Well-formed candidates the transport cannot use (another component or
	// transport, a host name, an unknown type, port 0), left out.
	size_t ignored_candidates = 0;
};

// Reads a remote description, with CRLF or LF line ends. Refused: a text
// longer than MAX_DESCRIPTION_LENGTH, a NUL byte, a line longer than
// MAX_LINE_LENGTH, a missing or malformed ufrag or password, two different
// values for either, a malformed candidate line.
ParseResult parse_description(std::string_view p_text);

// The local description: credentials, candidate lines (each "a=candidate:...",
// without line end) and "a=end-of-candidates", each line ending in CRLF.
std::string write_description(std::string_view p_ufrag, std::string_view p_password,
		const std::vector<std::string> &p_candidates);

// The text with the value of every "a=ice-pwd:" line replaced, for logs.
std::string redact_ice_password(std::string_view p_sdp);

} // namespace sdp_text
