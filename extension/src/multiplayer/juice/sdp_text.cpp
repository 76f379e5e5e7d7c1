/*
 * Reads, writes and masks the line-based ICE text that two peers exchange. parse_description
 * checks the text as a whole, then walks its lines, passing credentials to take_credential and
 * candidates to read_candidate; the first malformed line ends the parse with its number in the
 * error. Well-formed candidates that the transport cannot use are only counted. write_description
 * produces the same kinds of line, and redact_ice_password copies a text with a marker in place of
 * the password's value.
 */
#include "multiplayer/juice/sdp_text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace sdp_text {

namespace {

constexpr std::string_view UFRAG_PREFIX = "a=ice-ufrag:";
constexpr std::string_view PASSWORD_PREFIX = "a=ice-pwd:";
constexpr std::string_view CANDIDATE_PREFIX = "a=candidate:";
constexpr std::string_view END_OF_CANDIDATES = "a=end-of-candidates";
constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view REDACTED = "<redacted>";

// Limits of the ICE grammar.
constexpr size_t MAX_CREDENTIAL_LENGTH = 256;
constexpr size_t MAX_FOUNDATION_LENGTH = 32;
constexpr uint32_t MAX_COMPONENT_ID = 256;
// The transport's only component.
constexpr uint32_t COMPONENT_ID = 1;

// The ranges are spelled out, so the answer does not depend on the locale and bytes outside ASCII
// fail.
bool is_ice_char(char p_c) {
	return (p_c >= 'a' && p_c <= 'z') || (p_c >= 'A' && p_c <= 'Z') || (p_c >= '0' && p_c <= '9') || p_c == '+' ||
			p_c == '/';
}

bool is_ice_chars(std::string_view p_text, size_t p_max_length) {
	return !p_text.empty() && p_text.size() <= p_max_length && std::all_of(p_text.begin(), p_text.end(), is_ice_char);
}

bool equals_ignoring_case(std::string_view p_a, std::string_view p_b) {
	// The sizes are compared first because std::equal reads as many characters from p_b as p_a
	// has. Only ASCII letters are folded, so "udp" matches "UDP".
	return p_a.size() == p_b.size() && std::equal(p_a.begin(), p_a.end(), p_b.begin(), [](char p_x, char p_y) {
		const auto lower = [](char p_c) { return p_c >= 'A' && p_c <= 'Z' ? static_cast<char>(p_c - 'A' + 'a') : p_c; };
		return lower(p_x) == lower(p_y);
	});
}

// Digits only, at most p_max.
std::optional<uint64_t> parse_number(std::string_view p_text, uint64_t p_max) {
	// Ten digits are enough for UINT32_MAX (4294967295), the largest limit used here, and even
	// 9999999999 fits in 64 bits, so from_chars cannot overflow and its result needs no check.
	// Zero padding counts towards the length: "00000000001" has eleven digits and is refused.
	if (p_text.empty() || p_text.size() > 10 ||
			!std::all_of(p_text.begin(), p_text.end(), [](char p_c) { return p_c >= '0' && p_c <= '9'; })) {
		return std::nullopt;
	}
	uint64_t value = 0;
	std::from_chars(p_text.data(), p_text.data() + p_text.size(), value);
	if (value > p_max) {
		return std::nullopt;
	}
	return value;
}

bool is_numeric_address(std::string_view p_text) {
	// INET6_ADDRSTRLEN includes the terminating NUL, so a text of that length is already too long.
	if (p_text.size() >= INET6_ADDRSTRLEN) {
		return false;
	}
	// inet_pton needs a terminated string, which a view into a longer line is not. The 16 bytes of
	// in6_addr also have room for the four of an IPv4 result.
	const std::string text(p_text);
	in6_addr address{};
	return inet_pton(AF_INET, text.c_str(), &address) == 1 || inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// Runs of spaces act as one separator and yield no empty tokens. The tokens are views into p_text
// and must not outlive it.
std::vector<std::string_view> split_on_spaces(std::string_view p_text) {
	std::vector<std::string_view> tokens;
	size_t begin = 0;
	while (begin < p_text.size()) {
		if (p_text[begin] == ' ') {
			++begin;
			continue;
		}
		size_t end = p_text.find(' ', begin);
		end = end == std::string_view::npos ? p_text.size() : end;
		tokens.push_back(p_text.substr(begin, end - begin));
		begin = end;
	}
	return tokens;
}

// MALFORMED fails the whole description, while IGNORED drops just the one candidate.
enum class CandidateVerdict {
	USABLE,
	IGNORED,
	MALFORMED,
};

// "a=candidate:<foundation> <component> <transport> <priority> <address>
// <port> typ <type> [raddr <address>] [rport <port>] [<name> <value>]...".
CandidateVerdict read_candidate(std::string_view p_value, std::string *r_error) {
	// Every syntax check comes before usability is judged: a well-formed TCP candidate is ignored,
	// but one with a broken priority fails the description.
	const std::vector<std::string_view> tokens = split_on_spaces(p_value);
	if (tokens.size() < 8) {
		*r_error = "the candidate has too few fields";
		return CandidateVerdict::MALFORMED;
	}
	if (!is_ice_chars(tokens[0], MAX_FOUNDATION_LENGTH)) {
		*r_error = "the candidate's foundation is malformed";
		return CandidateVerdict::MALFORMED;
	}
	const std::optional<uint64_t> component = parse_number(tokens[1], MAX_COMPONENT_ID);
	// parse_number only bounds the value from above, so zero needs its own test.
	if (!component.has_value() || *component == 0) {
		*r_error = "the candidate's component is malformed";
		return CandidateVerdict::MALFORMED;
	}
	const std::optional<uint64_t> priority = parse_number(tokens[3], UINT32_MAX);
	if (!priority.has_value() || *priority == 0) {
		*r_error = "the candidate's priority is malformed";
		return CandidateVerdict::MALFORMED;
	}
	const std::optional<uint64_t> port = parse_number(tokens[5], UINT16_MAX);
	// Port 0 passes as syntax here and makes the candidate ignored further down.
	if (!port.has_value()) {
		*r_error = "the candidate's port is malformed";
		return CandidateVerdict::MALFORMED;
	}
	if (tokens[6] != "typ") {
		*r_error = "the candidate has no type";
		return CandidateVerdict::MALFORMED;
	}
	// What follows the type comes in pairs of a name and a value.
	if ((tokens.size() - 8) % 2 != 0) {
		*r_error = "the candidate's extensions are malformed";
		return CandidateVerdict::MALFORMED;
	}
	// The even count keeps i + 1 in range: with 12 tokens the pairs start at 8 and 10. Only the
	// value of rport is examined; other names pass with whatever value they have.
	for (size_t i = 8; i < tokens.size(); i += 2) {
		if (tokens[i] == "rport" && !parse_number(tokens[i + 1], UINT16_MAX).has_value()) {
			*r_error = "the candidate's related port is malformed";
			return CandidateVerdict::MALFORMED;
		}
	}
	const std::string_view type = tokens[7];
	const bool known_type = type == "host" || type == "srflx" || type == "prflx" || type == "relay";
	// A host name in the address field fails the numeric test, so such a candidate is ignored and
	// no name is looked up for it.
	if (*component != COMPONENT_ID || !equals_ignoring_case(tokens[2], "UDP") || !is_numeric_address(tokens[4]) ||
			*port == 0 || !known_type) {
		return CandidateVerdict::IGNORED;
	}
	return CandidateVerdict::USABLE;
}

// Takes a credential's value; false with the error when it is malformed or
// differs from one given before.
bool take_credential(std::string_view p_value, std::string_view p_name, std::optional<std::string> *r_credential,
		std::string *r_error) {
	if (!is_ice_chars(p_value, MAX_CREDENTIAL_LENGTH)) {
		*r_error = std::string("the ") + std::string(p_name) + " is malformed";
		return false;
	}
	// Repeating the same value is accepted. The error texts name the credential but leave out its
	// value.
	if (r_credential->has_value() && **r_credential != p_value) {
		*r_error = std::string("a second, different ") + std::string(p_name);
		return false;
	}
	*r_credential = std::string(p_value);
	return true;
}

ParseResult refuse(std::string p_error) {
	ParseResult result;
	result.error = std::move(p_error);
	return result;
}

ParseResult refuse(size_t p_line, const std::string &p_error) {
	return refuse("line " + std::to_string(p_line) + ": " + p_error);
}

} // namespace

ParseResult parse_description(std::string_view p_text) {
	if (p_text.size() > MAX_DESCRIPTION_LENGTH) {
		return refuse("the description is longer than " + std::to_string(MAX_DESCRIPTION_LENGTH) + " characters");
	}
	// Credentials and candidate lines later reach libnice as C strings, which a NUL would cut
	// short.
	if (p_text.find('\0') != std::string_view::npos) {
		return refuse("the description holds a NUL byte");
	}
	std::optional<std::string> ufrag;
	std::optional<std::string> password;
	std::vector<std::string> candidates;
	size_t ignored = 0;
	size_t number = 0;
	size_t begin = 0;
	while (begin < p_text.size()) {
		size_t end = p_text.find('\n', begin);
		end = end == std::string_view::npos ? p_text.size() : end;
		std::string_view line = p_text.substr(begin, end - begin);
		// Without a final newline, end is the text's size and begin becomes one more, which ends
		// the loop.
		begin = end + 1;
		++number;
		// Accepts both CRLF and bare LF; the line ending does not count towards MAX_LINE_LENGTH.
		if (!line.empty() && line.back() == '\r') {
			line.remove_suffix(1);
		}
		if (line.size() > MAX_LINE_LENGTH) {
			return refuse(number, "the line is longer than " + std::to_string(MAX_LINE_LENGTH) + " characters");
		}
		std::string error;
		if (line.starts_with(UFRAG_PREFIX)) {
			if (!take_credential(line.substr(UFRAG_PREFIX.size()), "ICE user name fragment", &ufrag, &error)) {
				return refuse(number, error);
			}
		} else if (line.starts_with(PASSWORD_PREFIX)) {
			if (!take_credential(line.substr(PASSWORD_PREFIX.size()), "ICE password", &password, &error)) {
				return refuse(number, error);
			}
		} else if (line.starts_with(CANDIDATE_PREFIX)) {
			switch (read_candidate(line.substr(CANDIDATE_PREFIX.size()), &error)) {
				case CandidateVerdict::USABLE:
					// The line is kept whole, prefix included, because set_remote_description
					// hands it unchanged to libnice's SDP parser.
					candidates.emplace_back(line);
					break;
				case CandidateVerdict::IGNORED:
					++ignored;
					break;
				case CandidateVerdict::MALFORMED:
					return refuse(number, error);
			}
		}
		// Every other line (media, connection, options, end of candidates)
		// says nothing the transport uses.
	}
	// Both credentials are required, but a description without candidates is valid, and
	// set_remote_description accepts it too.
	if (!ufrag.has_value()) {
		return refuse("the description has no ICE user name fragment");
	}
	if (!password.has_value()) {
		return refuse("the description has no ICE password");
	}
	ParseResult result;
	result.description = Description{ std::move(*ufrag), std::move(*password), std::move(candidates) };
	result.ignored_candidates = ignored;
	return result;
}

// Nothing is validated here: each candidate must already be a complete line with its prefix and
// without a line ending.
std::string write_description(std::string_view p_ufrag, std::string_view p_password,
		const std::vector<std::string> &p_candidates) {
	std::string out;
	const auto add_line = [&out](std::string_view p_first, std::string_view p_second = {}) {
		out.append(p_first);
		out.append(p_second);
		out.append(CRLF);
	};
	add_line(UFRAG_PREFIX, p_ufrag);
	add_line(PASSWORD_PREFIX, p_password);
	for (const std::string &candidate : p_candidates) {
		add_line(candidate);
	}
	add_line(END_OF_CANDIDATES);
	return out;
}

std::string redact_ice_password(std::string_view p_sdp) {
	std::string out;
	out.reserve(p_sdp.size());
	size_t begin = 0;
	while (begin < p_sdp.size()) {
		size_t end = p_sdp.find('\n', begin);
		// Unlike in parse_description, end lies past the newline, so each piece carries its own
		// line ending into the copy.
		end = end == std::string_view::npos ? p_sdp.size() : end + 1;
		std::string_view line = p_sdp.substr(begin, end - begin);
		if (line.starts_with(PASSWORD_PREFIX)) {
			// The value stops before the line ending, which is then appended as it was, so CRLF,
			// LF and a missing final newline all survive.
			size_t value_end = line.find_first_of("\r\n");
			value_end = value_end == std::string_view::npos ? line.size() : value_end;
			out.append(PASSWORD_PREFIX);
			out.append(REDACTED);
			out.append(line.substr(value_end));
		} else {
			out.append(line);
		}
		begin = end;
	}
	return out;
}

} // namespace sdp_text
