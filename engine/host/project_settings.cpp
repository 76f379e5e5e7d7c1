/*
 * Parses settings text into sections of raw keys and values and decodes quoted values on request.
 * load reads a size-limited file and hands its text to parse, which walks it once by position and
 * builds a local section list, stored in sections_ only when the whole text is accepted. entries
 * gathers from that list, and get_string searches those entries and passes a match to
 * decode_string. Values are stored undecoded, so an invalid escape shows up when its value is
 * asked for, not at load.
 */
#include "project_settings.hpp"
#include "core/string/char_utils.hpp"

#include <fstream>
#include <sstream>

namespace standin {

namespace {

using standin::internal::hex_value;
using standin::internal::append_utf8;

// A settings file is small; anything larger is refused before reading.
constexpr std::streamoff MAX_FILE_SIZE = 4 * 1024 * 1024;

// '\r' counts as blank because lines are split at '\n' alone; with CRLF line ends the '\r' left
// behind is trimmed away.
bool is_blank(char p_c) {
	return p_c == ' ' || p_c == '\t' || p_c == '\r';
}

std::string trim(const std::string &p_text) {
	size_t begin = 0;
	size_t end = p_text.size();
	while (begin < end && is_blank(p_text[begin])) {
		++begin;
	}
	while (end > begin && is_blank(p_text[end - 1])) {
		--end;
	}
	return p_text.substr(begin, end - begin);
}

} // namespace

bool ProjectSettingsFile::load(const std::string &p_path, std::string *r_error) {
	std::ifstream file(p_path, std::ios::binary);
	if (!file) {
		if (r_error != nullptr) {
			*r_error = "Couldn't load project data at path \"" + p_path + "\".";
		}
		return false;
	}
	file.seekg(0, std::ios::end);
	const std::streamoff size = file.tellg();
	file.seekg(0, std::ios::beg);
	// tellg gives -1 on failure, which the first test catches.
	if (size < 0 || size > MAX_FILE_SIZE) {
		if (r_error != nullptr) {
			*r_error = "Couldn't load project data at path \"" + p_path + "\": not a settings file.";
		}
		return false;
	}
	std::ostringstream text;
	// An empty file inserts nothing and sets the stream's failbit, but str() still returns an
	// empty text, which parses successfully.
	text << file.rdbuf();
	return parse(text.str(), p_path, r_error);
}

// One pass over the text with a bracket depth and a quote state, without
// recursion: a value ends at the first line break outside quotes where every
// bracket it opened is closed again.
bool ProjectSettingsFile::parse(const std::string &p_text, const std::string &p_path, std::string *r_error) {
	// Starts with one nameless section, so sections.back() is valid for keys that come before the
	// first header.
	std::vector<Section> sections(1);
	int line = 1;
	size_t pos = 0;
	const auto fail = [&](const std::string &p_reason) {
		if (r_error != nullptr) {
			*r_error = "Error parsing '" + p_path + "' at line " + std::to_string(line) + ": " + p_reason;
		}
		return false;
	};
	while (pos < p_text.size()) {
		const size_t eol = p_text.find('\n', pos);
		const std::string raw = p_text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
		const std::string text = trim(raw);
		const size_t start_line = line;
		if (text.empty() || text[0] == ';') {
			pos = eol == std::string::npos ? p_text.size() : eol + 1;
			++line;
			continue;
		}
		if (text[0] == '[') {
			const size_t close = text.find(']');
			if (close == std::string::npos) {
				return fail("Unterminated section header.");
			}
			const std::string rest = trim(text.substr(close + 1));
			if (!rest.empty() && rest[0] != ';') {
				return fail("Unexpected text after the section header.");
			}
			sections.push_back(Section{ trim(text.substr(1, close - 1)), {} });
			pos = eol == std::string::npos ? p_text.size() : eol + 1;
			++line;
			continue;
		}
		// Searched in raw, not in the trimmed text, because the cursor is computed as pos plus
		// this offset; leading blanks would shift it. Only the first '=' splits, so later ones
		// belong to the value.
		const size_t equals = raw.find('=');
		if (equals == std::string::npos) {
			return fail("Expected '=' after the key.");
		}
		const std::string key = trim(raw.substr(0, equals));
		if (key.empty()) {
			return fail("Expected a key before '='.");
		}
		// The value: from after '=' to the end of its last line.
		size_t cursor = pos + equals + 1;
		std::vector<char> open; // brackets still to close, innermost last
		bool quoted = false;
		std::string value;
		while (cursor < p_text.size()) {
			const char c = p_text[cursor];
			if (quoted) {
				value += c;
				// Takes the escaped character along unread, so \" does not end the quoted text. A
				// line break taken this way must still be counted.
				if (c == '\\' && cursor + 1 < p_text.size()) {
					value += p_text[++cursor];
					if (p_text[cursor] == '\n') {
						++line;
					}
				} else if (c == '"') {
					quoted = false;
				} else if (c == '\n') {
					++line;
				}
				++cursor;
				continue;
			}
			if (c == '\n') {
				if (open.empty()) {
					break;
				}
				++line;
				value += c;
			} else if (c == ';' && open.empty()) {
				// A comment runs to the end of the line.
				while (cursor < p_text.size() && p_text[cursor] != '\n') {
					++cursor;
				}
				// The cursor now rests on the line break or at the end of the text, so the next
				// turn ends the value.
				continue;
			} else {
				if (c == '"') {
					quoted = true;
				} else if (c == '(' || c == '[' || c == '{') {
					// Stores the closing bracket it expects. For {"a": [1, the stack holds } then
					// ], so a line break here is kept in the value until ]} has emptied it.
					open.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
				} else if (c == ')' || c == ']' || c == '}') {
					// Closers must match the innermost opener: in (1] the stack expects ) and the
					// value is refused.
					if (open.empty() || open.back() != c) {
						return fail(std::string("Unexpected '") + c + "' in the value of '" + key + "'.");
					}
					open.pop_back();
				}
				value += c;
			}
			++cursor;
		}
		if (quoted || !open.empty()) {
			// The scan ran to the end of the text, so the line is set back to where the key
			// stands, which is more useful in the message.
			line = static_cast<int>(start_line);
			return fail("Unterminated value of '" + key + "'.");
		}
		value = trim(value);
		if (value.empty()) {
			return fail("Expected a value for '" + key + "'.");
		}
		sections.back().entries.push_back(Entry{ key, value });
		// Skips the line break that ended the value, or stays at the end of the text.
		pos = cursor < p_text.size() ? cursor + 1 : p_text.size();
		++line;
	}
	// Reached only on success, so a failed parse leaves the earlier sections in place.
	sections_ = std::move(sections);
	return true;
}

std::vector<ProjectSettingsFile::Entry> ProjectSettingsFile::entries(const std::string &p_section) const {
	std::vector<Entry> out;
	for (const Section &section : sections_) {
		// A section name may occur more than once in the file; the entries of all its occurrences
		// are joined.
		if (section.name == p_section) {
			out.insert(out.end(), section.entries.begin(), section.entries.end());
		}
	}
	return out;
}

std::optional<std::string> ProjectSettingsFile::get_string(const std::string &p_section, const std::string &p_key) const {
	std::optional<std::string> found;
	for (const Entry &entry : entries(p_section)) {
		if (entry.key == p_key) {
			// A later entry that is not one quoted text also replaces an earlier good one, leaving
			// no value.
			found = decode_string(entry.value); // the last one counts, as the engine reads them
		}
	}
	return found;
}

std::optional<std::string> ProjectSettingsFile::decode_string(const std::string &p_value) {
	if (p_value.size() < 2 || p_value.front() != '"' || p_value.back() != '"') {
		return std::nullopt;
	}
	std::string out;
	for (size_t i = 1; i + 1 < p_value.size(); ++i) {
		const char c = p_value[i];
		if (c == '"') {
			return std::nullopt; // a second text or more after the first
		}
		if (c != '\\') {
			out += c;
			continue;
		}
		// The backslash is the last character before the closing quote, so there is nothing for it
		// to escape.
		if (i + 2 >= p_value.size()) {
			return std::nullopt;
		}
		const char escaped = p_value[++i];
		switch (escaped) {
			case 'b':
				out += '\b';
				break;
			case 't':
				out += '\t';
				break;
			case 'n':
				out += '\n';
				break;
			case 'f':
				out += '\f';
				break;
			case 'r':
				out += '\r';
				break;
			case 'u':
			case 'U': {
				const size_t digits = escaped == 'U' ? 6 : 4;
				if (i + digits > p_value.size() - 2) {
					return std::nullopt;
				}
				uint32_t code = 0;
				for (size_t d = 0; d < digits; ++d) {
					const int value = hex_value(p_value[++i]);
					if (value < 0) {
						return std::nullopt;
					}
					// Each digit shifts in four bits: 0041 goes 0, 0, 4, 0x41, which is 'A'.
					code = (code << 4) | static_cast<uint32_t>(value);
				}
				if (code > 0x10FFFF) {
					return std::nullopt;
				}
				append_utf8(out, code);
				break;
			}
			default:
				out += escaped;
				break;
		}
	}
	return out;
}

} // namespace standin
