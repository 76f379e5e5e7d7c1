/*
 * Turns the text of an input script into a list of commands, or into one error that names the
 * line. Each line goes through split_line for its words, then the verb table for the argument
 * count, then checks that depend on the verb: times, node paths, counts, patterns and key names.
 * The player in the runner file indexes arguments and looks up keys on the strength of these
 * checks, so one loosened here needs a matching change there.
 */
#include "input_script.hpp"
#include "input_script_detail.hpp"

#include <godot_cpp/classes/global_constants.hpp>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

namespace standin {

namespace input_script_detail {

// Built once on first use. parse_input_script tests names against it, and step in the runner takes
// the code with at(), which throws for a missing name.
const std::map<std::string, int64_t> &named_keys() {
	static const std::map<std::string, int64_t> table = {
		{ "Enter", godot::KEY_ENTER },
		{ "Backspace", godot::KEY_BACKSPACE },
		{ "Escape", godot::KEY_ESCAPE },
		{ "Tab", godot::KEY_TAB },
	};
	return table;
}

// The whole text must be a number: end has to reach the last character, so "1.5" passes and "1.5s"
// does not. NaN fails the comparisons and infinity the upper one. r_seconds is written even when
// the result is false.
bool parse_seconds(const std::string &p_text, double &r_seconds) {
	char *end = nullptr;
	r_seconds = std::strtod(p_text.c_str(), &end);
	return !p_text.empty() && end == p_text.c_str() + p_text.size() && r_seconds >= 0.0 && r_seconds <= 3600.0;
}

} // namespace input_script_detail

namespace {

using input_script_detail::named_keys;
using input_script_detail::parse_seconds;

// Each verb and how many arguments it takes (at least, at most).
struct Arity {
	size_t min;
	size_t max;
};
// step in the runner must handle each verb listed here; one without a branch passes the parser and
// then fails as an unknown command when its turn comes.
const std::map<std::string, Arity> &verbs() {
	static const std::map<std::string, Arity> table = {
		{ "wait", { 1, 1 } },
		{ "wait-scene", { 1, 2 } },
		{ "wait-node", { 1, 2 } },
		{ "wait-text", { 2, 3 } },
		{ "wait-enabled", { 1, 2 } },
		{ "wait-file", { 1, 2 } },
		{ "wait-text-file", { 2, 3 } },
		{ "wait-count", { 3, 4 } },
		{ "tap", { 1, 1 } },
		{ "type", { 1, 1 } },
		{ "type-file", { 1, 1 } },
		{ "key", { 1, 1 } },
		{ "press", { 1, 1 } },
		{ "release", { 1, 1 } },
		{ "hold", { 2, 2 } },
		{ "wander", { 1, 1 } },
		{ "seek", { 2, 2 } },
		{ "save-text", { 2, 2 } },
		{ "record", { 2, 2 } },
		{ "mark", { 1, 1 } },
		{ "watch", { 2, 2 } },
		{ "watch-text", { 2, 2 } },
	};
	return table;
}

// Which arguments are seconds.
std::vector<size_t> seconds_arguments(const std::string &p_verb) {
	if (p_verb == "wait" || p_verb == "wander" || p_verb == "seek") {
		return { 0 };
	}
	if (p_verb == "hold" || p_verb == "wait-scene" || p_verb == "wait-node" || p_verb == "wait-enabled" ||
			p_verb == "wait-file") {
		return { 1 };
	}
	if (p_verb == "wait-text" || p_verb == "wait-text-file") {
		return { 2 };
	}
	if (p_verb == "wait-count") {
		return { 3 };
	}
	return {};
}

// Splits a line into words, keeping "quoted text" whole and replacing
// ${NAME}; false with the reason.
bool split_line(const std::string &p_line, std::vector<std::string> &r_words, std::string &r_reason) {
	r_words.clear();
	size_t i = 0;
	while (i < p_line.size()) {
		while (i < p_line.size() && (p_line[i] == ' ' || p_line[i] == '\t')) {
			++i;
		}
		// A # starts a comment only where a word would begin; in a#b it is part of the word.
		if (i >= p_line.size() || p_line[i] == '#') {
			break;
		}
		std::string word;
		const bool quoted = p_line[i] == '"';
		if (quoted) {
			++i;
		}
		bool closed = !quoted;
		while (i < p_line.size()) {
			const char c = p_line[i];
			if (quoted && c == '"') {
				closed = true;
				++i;
				break;
			}
			if (!quoted && (c == ' ' || c == '\t')) {
				break;
			}
			if (c == '$' && i + 1 < p_line.size() && p_line[i + 1] == '{') {
				const size_t end = p_line.find('}', i + 2);
				if (end == std::string::npos) {
					r_reason = "unclosed ${";
					return false;
				}
				const std::string name = p_line.substr(i + 2, end - i - 2);
				const char *value = std::getenv(name.c_str());
				if (name.empty() || value == nullptr) {
					r_reason = "no environment variable " + name;
					return false;
				}
				// The value is appended as it is and not scanned again, so spaces, quotes or ${
				// inside it stay in this one word.
				word += value;
				i = end + 1;
				continue;
			}
			word += c;
			++i;
		}
		if (!closed) {
			r_reason = "unclosed quote";
			return false;
		}
		if (quoted && i < p_line.size() && p_line[i] != ' ' && p_line[i] != '\t') {
			r_reason = "text right after a closing quote";
			return false;
		}
		r_words.push_back(std::move(word));
	}
	return true;
}

} // namespace

bool parse_input_script(const std::string &p_name, const std::string &p_text, std::vector<ScriptCommand> &r_commands,
		std::string &r_error) {
	std::vector<ScriptCommand> commands;
	std::stringstream stream(p_text);
	std::string line;
	int number = 0;
	while (std::getline(stream, line)) {
		++number;
		// getline splits at the line feed only; CRLF endings leave a carriage return that would
		// become part of the last word.
		if (!line.empty() && line.back() == '\r') {
			line.pop_back();
		}
		const auto fail = [&](const std::string &p_reason) {
			r_error = p_name + ":" + std::to_string(number) + ": " + p_reason;
			return false;
		};
		std::vector<std::string> words;
		std::string reason;
		if (!split_line(line, words, reason)) {
			return fail(reason);
		}
		if (words.empty()) {
			continue;
		}
		ScriptCommand command;
		command.line = number;
		command.verb = words.front();
		command.arguments.assign(words.begin() + 1, words.end());
		const auto verb = verbs().find(command.verb);
		if (verb == verbs().end()) {
			return fail("unknown command \"" + command.verb + "\"");
		}
		// Checked before an argument is read by index: from here on arguments[0] exists, and
		// arguments[1] or [2] for the verbs whose minimum covers it.
		if (command.arguments.size() < verb->second.min || command.arguments.size() > verb->second.max) {
			return fail(command.verb + " takes " + std::to_string(verb->second.min) +
					(verb->second.max != verb->second.min ? " to " + std::to_string(verb->second.max) : "") +
					" arguments, not " + std::to_string(command.arguments.size()));
		}
		for (const size_t index : seconds_arguments(command.verb)) {
			double seconds = 0.0;
			if (index < command.arguments.size() && !parse_seconds(command.arguments[index], seconds)) {
				return fail(command.verb + ": \"" + command.arguments[index] + "\" is not a time in seconds (0 to 3600)");
			}
		}
		// rfind with position 0 tests for a prefix. wait-scene takes a scene name and wait-file a
		// file, so both are left out; plain wait lacks the hyphen and does not match.
		if ((command.verb == "tap" || command.verb.rfind("wait-", 0) == 0 || command.verb == "save-text") &&
				command.verb != "wait-scene" && command.verb != "wait-file" && command.arguments[0].rfind("/root/", 0) != 0) {
			return fail(command.verb + ": \"" + command.arguments[0] + "\" is not a node path from /root/");
		}
		if (command.verb == "seek" && command.arguments[1].rfind("/root/", 0) != 0) {
			return fail("seek: \"" + command.arguments[1] + "\" is not a node path from /root/");
		}
		if ((command.verb == "record" || command.verb.rfind("watch", 0) == 0) && command.arguments[1].rfind("/root/", 0) != 0) {
			return fail(command.verb + ": \"" + command.arguments[1] + "\" is not a node path from /root/");
		}
		// At most three digits, so 0 to 999, which std::stoul in the runner converts without
		// throwing.
		if (command.verb == "wait-count" &&
				(command.arguments[2].empty() || command.arguments[2].size() > 3 ||
						command.arguments[2].find_first_not_of("0123456789") != std::string::npos)) {
			return fail("wait-count: \"" + command.arguments[2] + "\" is not a count");
		}
		// Compiled only to find a bad pattern while parsing; step builds the same pattern again
		// with no handler around it.
		if (command.verb == "wait-text" || command.verb == "wait-count") {
			try {
				std::regex pattern(command.arguments[1], std::regex::ECMAScript);
			} catch (const std::regex_error &) {
				return fail("wait-text: \"" + command.arguments[1] + "\" is not a regular expression");
			}
		}
		if (command.verb == "key" && named_keys().count(command.arguments[0]) == 0) {
			return fail("key: unknown key \"" + command.arguments[0] + "\" (Enter, Backspace, Escape or Tab)");
		}
		commands.push_back(std::move(command));
	}
	// Reached only when all lines passed; on an error r_commands keeps what the caller had.
	r_commands = std::move(commands);
	return true;
}

} // namespace standin
