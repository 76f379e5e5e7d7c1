/*
 * Plays a text script of user input against a running Godot scene tree and records what happened.
 * Parsing turns the text into checked commands, so that most mistakes are reported with their line
 * before the game is driven. Each frame the player then samples the scene and its watches and runs
 * the current command until it finishes, feeding input events to the engine or polling nodes and
 * files. A command keeps its progress in members that are reset when it starts, so commands run
 * strictly one after another. A failure stops the script and asks the tree to quit with code 3.
 * The trace, when one is open, receives one JSON object a line, and finish adds the closing
 * figures to it.
 */
#include "input_script.hpp"

#include <godot_cpp/classes/base_button.hpp>
#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/object.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace standin {

namespace {

// Limit for the waiting commands whose optional time argument is left out.
constexpr double DEFAULT_LIMIT_SECONDS = 30.0;
// Grace period for the game to quit by itself once the last command is done; after it the run
// counts as failed.
constexpr double QUIT_AFTER_SCRIPT_SECONDS = 15.0;
constexpr double STATUS_EVERY_SECONDS = 5.0;
// Shortest time between a tap's press and its release. The release comes on the first frame at or
// after it.
constexpr double TAP_SECONDS = 0.05;
constexpr double WANDER_STEP_SECONDS = 0.35;
constexpr double SEEK_STEP_SECONDS = 0.1;

std::string text_of(const godot::String &p_text) {
	// The CharString must stay in a local variable, because get_data points into its buffer.
	const godot::CharString utf8 = p_text.utf8();
	return std::string(utf8.get_data(), static_cast<size_t>(utf8.length()));
}

godot::String godot_text(const std::string &p_text) {
	return godot::String::utf8(p_text.c_str(), static_cast<int64_t>(p_text.size()));
}

std::string json_string(const std::string &p_text) {
	std::string out = "\"";
	for (const char c : p_text) {
		switch (c) {
			case '"': out += "\\\""; break;
			case '\\': out += "\\\\"; break;
			case '\n': out += "\\n"; break;
			case '\r': out += "\\r"; break;
			case '\t': out += "\\t"; break;
			default:
				// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be
				// negative, pass as a control character and be escaped wrongly. Bytes from 0x80 up
				// are copied as they are.
				if (static_cast<unsigned char>(c) < 0x20) {
					char escaped[8];
					std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
					out += escaped;
				} else {
					out += c;
				}
		}
	}
	return out + "\"";
}

// Each verb and how many arguments it takes (at least, at most).
struct Arity {
	// Both bounds are inclusive and leave out the verb itself. Where they differ, the extra
	// argument is an optional time limit.
	size_t min;
	size_t max;
};
const std::map<std::string, Arity> &verbs() {
	// A verb added here also needs a branch in InputScriptPlayer::step, and an entry in
	// seconds_arguments if it takes a time; the parser knows a verb by this table alone.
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

const std::map<std::string, int64_t> &named_keys() {
	static const std::map<std::string, int64_t> table = {
		{ "Enter", godot::KEY_ENTER },
		{ "Backspace", godot::KEY_BACKSPACE },
		{ "Escape", godot::KEY_ESCAPE },
		{ "Tab", godot::KEY_TAB },
	};
	return table;
}

// Which arguments are seconds.
std::vector<size_t> seconds_arguments(const std::string &p_verb) {
	// The indexes count from 0 after the verb. An index may lie past the arguments given, as the
	// limit of a wait is optional, so callers compare it with the argument count.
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

bool parse_seconds(const std::string &p_text, double &r_seconds) {
	char *end = nullptr;
	r_seconds = std::strtod(p_text.c_str(), &end);
	// The end check refuses trailing text such as "5s" and the range check refuses infinity. A NaN
	// fails too, because its comparisons are false. r_seconds is overwritten even when the result
	// is false.
	return !p_text.empty() && end == p_text.c_str() + p_text.size() && r_seconds >= 0.0 && r_seconds <= 3600.0;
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
		// A # starts a comment only where a word could begin: a#b is one word, while a #b is the
		// word a and a comment.
		if (i >= p_line.size() || p_line[i] == '#') {
			break;
		}
		std::string word;
		// The quotes let a word hold spaces or be empty: "" gives one empty word. There is no
		// escape for a quote inside quoted text.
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
			// Replacement works inside and outside quotes. The value is appended as it is and not
			// split again, so a value with spaces stays one word and a quote in it does not end
			// the word.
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
		// Refuses input like "a"b, which would otherwise become two words with no space between
		// them.
		if (quoted && i < p_line.size() && p_line[i] != ' ' && p_line[i] != '\t') {
			r_reason = "text right after a closing quote";
			return false;
		}
		r_words.push_back(std::move(word));
	}
	return true;
}

// Declared early because find_matches compares node texts and first lines of files, while both
// functions are defined further down.
std::string node_text(const godot::Node *p_node);
std::string first_line_of(const std::string &p_path);

// Walks up to the root, since a canvas item can be set visible under a hidden parent. Nodes of
// other kinds on the way do not affect the result.
bool is_visible(const godot::Node *p_node) {
	for (const godot::Node *node = p_node; node != nullptr; node = node->get_parent()) {
		const auto *item = godot::Object::cast_to<godot::CanvasItem>(node);
		if (item != nullptr && !item->is_visible()) {
			return false;
		}
	}
	return true;
}

// Depth-first search, one path segment per level. Reaching the end of the segments records the
// node, so results come in tree order. A segment that matches nothing adds nothing and is no
// error.
void find_matches(godot::Node *p_node, const std::vector<std::string> &p_segments, size_t p_index,
		std::vector<godot::Node *> &r_found) {
	if (p_index == p_segments.size()) {
		r_found.push_back(p_node);
		return;
	}
	const std::string &segment = p_segments[p_index];
	if (segment == "*") {
		for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
			find_matches(p_node->get_child(i), p_segments, p_index + 1, r_found);
		}
		return;
	}
	// *{CHILD=TEXT}: any child whose node at CHILD shows TEXT (@FILE: FILE's first line).
	if (segment.size() > 4 && segment.rfind("*{", 0) == 0 && segment.back() == '}') {
		const std::string condition = segment.substr(2, segment.size() - 3);
		const size_t equals = condition.find('=');
		if (equals == std::string::npos) {
			return;
		}
		const godot::NodePath child_path(godot_text(condition.substr(0, equals)));
		std::string wanted = condition.substr(equals + 1);
		if (wanted.rfind('@', 0) == 0) {
			wanted = first_line_of(wanted.substr(1));
		}
		for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
			const godot::Node *shown = p_node->get_child(i)->get_node_or_null(child_path);
			// An empty wanted text matches no child. That covers an @FILE that is missing or has
			// an empty first line, so it does not select rows with blank text.
			if (shown != nullptr && !wanted.empty() && node_text(shown) == wanted) {
				find_matches(p_node->get_child(i), p_segments, p_index + 1, r_found);
			}
		}
		return;
	}
	// A plain segment is handed to Godot as a node path, so it selects at most one child.
	if (godot::Node *child = p_node->get_node_or_null(godot::NodePath(godot_text(segment))); child != nullptr) {
		find_matches(child, p_segments, p_index + 1, r_found);
	}
}

// The nodes at the path, visible ones first.
std::vector<godot::Node *> find_nodes(godot::SceneTree *p_tree, const std::string &p_path) {
	// Split at each "/" outside braces.
	std::vector<std::string> segments;
	std::string segment;
	int depth = 0;
	for (const char c : p_path + "/") {
		if (c == '/' && depth == 0) {
			if (!segment.empty()) {
				segments.push_back(segment);
			}
			segment.clear();
			continue;
		}
		depth += c == '{' ? 1 : (c == '}' ? -1 : 0);
		segment += c;
	}
	std::vector<godot::Node *> found;
	if (segments.empty() || segments.front() != "root") {
		return found;
	}
	// Matching starts at index 1 because the tree's root node already stands for the segment root.
	find_matches(p_tree->get_root(), segments, 1, found);
	// Callers rely on this order: if the first node is not visible, none is. The partition is
	// stable, so tree order holds within each group.
	std::stable_partition(found.begin(), found.end(), [](godot::Node *p_node) { return is_visible(p_node); });
	return found;
}

// Must name the same classes as node_text, which returns an empty string both for an empty label
// and for a node of another kind. This check tells the two apart.
bool has_text(const godot::Node *p_node) {
	return godot::Object::cast_to<godot::Label>(p_node) != nullptr ||
			godot::Object::cast_to<godot::LineEdit>(p_node) != nullptr ||
			godot::Object::cast_to<godot::Button>(p_node) != nullptr ||
			godot::Object::cast_to<godot::ItemList>(p_node) != nullptr;
}

std::string node_text(const godot::Node *p_node) {
	if (const auto *label = godot::Object::cast_to<godot::Label>(p_node); label != nullptr) {
		return text_of(label->get_text());
	}
	if (const auto *line = godot::Object::cast_to<godot::LineEdit>(p_node); line != nullptr) {
		return text_of(line->get_text());
	}
	if (const auto *button = godot::Object::cast_to<godot::Button>(p_node); button != nullptr) {
		return text_of(button->get_text());
	}
	// A list's items, one a line.
	if (const auto *list = godot::Object::cast_to<godot::ItemList>(p_node); list != nullptr) {
		std::string text;
		for (int32_t i = 0; i < list->get_item_count(); ++i) {
			text += (i == 0 ? "" : "\n") + text_of(list->get_item_text(i));
		}
		return text;
	}
	return std::string();
}

// False for a node that is no button, so it also serves as the test for picking a tappable match.
bool is_enabled_button(const godot::Node *p_node) {
	const auto *button = godot::Object::cast_to<godot::BaseButton>(p_node);
	return button != nullptr && is_visible(button) && !button->is_disabled();
}

// A missing file, an unreadable one and an empty first line all give an empty string, and callers
// treat them alike as "not there yet". Trailing spaces and carriage returns are dropped.
std::string first_line_of(const std::string &p_path) {
	std::ifstream in(p_path);
	std::string line;
	if (!in || !std::getline(in, line)) {
		return std::string();
	}
	while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
		line.pop_back();
	}
	return line;
}

std::u32string to_utf32(const std::string &p_text) {
	const godot::String text = godot_text(p_text);
	std::u32string out;
	for (int64_t i = 0; i < text.length(); ++i) {
		out.push_back(text[i]);
	}
	return out;
}

// A key code names the key and not the character, so both cases of a letter map to one code: c and
// C are both KEY_A + 2. Beyond ASCII there is no code, and send_character relies on the Unicode
// value alone.
int64_t keycode_of(char32_t p_character) {
	if (p_character >= U'a' && p_character <= U'z') {
		return godot::KEY_A + (p_character - U'a');
	}
	if (p_character >= U'A' && p_character <= U'Z') {
		return godot::KEY_A + (p_character - U'A');
	}
	if (p_character < 128) {
		return static_cast<int64_t>(p_character); // digits, space and signs are their own codes
	}
	return godot::KEY_NONE;
}

} // namespace

bool parse_input_script(const std::string &p_name, const std::string &p_text, std::vector<ScriptCommand> &r_commands,
		std::string &r_error) {
	// Commands gather in a local list that is handed over at the end, so r_commands is untouched
	// when a line is refused.
	std::vector<ScriptCommand> commands;
	std::stringstream stream(p_text);
	std::string line;
	int number = 0;
	while (std::getline(stream, line)) {
		// Blank and comment lines count too, so reported numbers match the script as an editor
		// shows it.
		++number;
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
		// Later checks index the arguments without looking at their number; this test is what
		// allows it.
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
		// The prefix wait- leaves out the plain wait. Scene names and file names are exempt, as
		// their first argument is not a node path.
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
		// One to three digits, so the value is at most 999 and the std::stoul in step cannot
		// throw.
		if (command.verb == "wait-count" &&
				(command.arguments[2].empty() || command.arguments[2].size() > 3 ||
						command.arguments[2].find_first_not_of("0123456789") != std::string::npos)) {
			return fail("wait-count: \"" + command.arguments[2] + "\" is not a count");
		}
		if (command.verb == "wait-text" || command.verb == "wait-count") {
			try {
				// Built only to find a bad pattern now, with its line number. The step builds the
				// expression again when the command runs.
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
	r_commands = std::move(commands);
	return true;
}

InputScriptPlayer::InputScriptPlayer(godot::SceneTree *p_tree, std::string p_name, std::vector<ScriptCommand> p_commands,
		uint64_t p_seed) :
		tree_(p_tree), name_(std::move(p_name)), commands_(std::move(p_commands)), random_(p_seed) {
	run_start_ = Clock::now();
	// Counting from the start delays the first status line until the first interval has passed.
	last_status_ = run_start_;
}

InputScriptPlayer::~InputScriptPlayer() {
	if (trace_ != nullptr) {
		std::fclose(trace_);
	}
}

bool InputScriptPlayer::open_trace(const std::string &p_path) {
	trace_ = std::fopen(p_path.c_str(), "w");
	return trace_ != nullptr;
}

double InputScriptPlayer::seconds_since_start() const {
	return std::chrono::duration<double>(Clock::now() - run_start_).count();
}

std::string InputScriptPlayer::current_scene() const {
	const godot::Node *scene = tree_->get_current_scene();
	return scene != nullptr ? text_of(scene->get_name()) : std::string("none");
}

// p_fields is ready-made JSON without the outer braces, so callers must escape their strings with
// json_string. An event scene with the field "name":"Lobby" gives
// {"t":1.250,"event":"scene","name":"Lobby"}.
void InputScriptPlayer::trace(const std::string &p_event, const std::string &p_fields) {
	if (trace_ == nullptr) {
		return;
	}
	char time[32];
	std::snprintf(time, sizeof(time), "%.3f", seconds_since_start());
	std::fprintf(trace_, "{\"t\":%s,\"event\":%s%s%s}\n", time, json_string(p_event).c_str(), p_fields.empty() ? "" : ",",
			p_fields.c_str());
	// Flushed after each event, so the lines so far can be read while the game runs and outlast a
	// crash.
	std::fflush(trace_);
}

void InputScriptPlayer::note_scene() {
	const std::string scene = current_scene();
	// Sampled once a frame, so the trace gets one event per observed change, and a scene that
	// comes and goes between two samples leaves none.
	if (scene != last_scene_) {
		last_scene_ = scene;
		trace("scene", "\"name\":" + json_string(scene));
	}
}

void InputScriptPlayer::status_line() {
	const Clock::time_point now = Clock::now();
	if (std::chrono::duration<double>(now - last_status_).count() < STATUS_EVERY_SECONDS) {
		return;
	}
	last_status_ = now;
	std::string line = "status: " + name_ + " " + std::to_string(static_cast<int>(seconds_since_start())) + " s, " +
			current_scene();
	// What the game screen shows, when it shows it.
	static const char *const shown[][2] = {
		{ "/root/GameScreen/GoldManager/GoldLabel", "score" },
		{ "/root/GameScreen/TimeRemainingLabel", "time left" },
		{ "/root/GameScreen/HeartbeatManager/LatencyLabel", "latency" },
	};
	// A node that is not found is left out of the line, so the status works in any scene.
	for (const auto &[path, caption] : shown) {
		const std::vector<godot::Node *> found = find_nodes(tree_, path);
		if (!found.empty()) {
			line += std::string(", ") + caption + " " + node_text(found.front());
		}
	}
	if (const std::vector<godot::Node *> enemies = find_nodes(tree_, "/root/GameScreen/EnemyManager/EnemyContainer");
			!enemies.empty()) {
		line += ", enemies " + std::to_string(enemies.front()->get_child_count());
	}
	std::printf("%s\n", line.c_str());
	std::fflush(stdout);
}

void InputScriptPlayer::fail(const ScriptCommand &p_command, const std::string &p_reason) {
	// Set before anything else, as before_frame tests it both on entry and in its command loop.
	// Quitting is a request to the tree, and the frames that still follow must not run more
	// commands.
	failed_ = true;
	// Lets go of the actions that wandering or seeking holds down, so they do not stay pressed in
	// the frames before the exit.
	release_wander();
	const std::string message = name_ + ":" + std::to_string(p_command.line) + ": " + p_command.verb + ": " + p_reason +
			" (current scene " + current_scene() + ")";
	std::fprintf(stderr, "input script: %s\n", message.c_str());
	std::fflush(stderr);
	trace("failed", "\"reason\":" + json_string(message));
	tree_->quit(3);
}

void InputScriptPlayer::before_frame() {
	// Taken before the script's own work, so the frame times in the trace include the cost of
	// playing the script.
	frame_start_ = Clock::now();
	if (failed_) {
		return;
	}
	// The scene and the watches are sampled before any command runs, so they show the state the
	// previous frame left.
	note_scene();
	update_watches(false);
	status_line();
	// The first frame past the last command notes the time. Later frames compare against it and
	// fail the run if the game is still going after the grace period.
	if (next_ >= commands_.size()) {
		if (!script_done_set_) {
			script_done_set_ = true;
			script_done_ = Clock::now();
			trace("script-done", "");
		} else if (std::chrono::duration<double>(Clock::now() - script_done_).count() > QUIT_AFTER_SCRIPT_SECONDS) {
			// A made-up command, so that the message carries the last script line, or 0 for an
			// empty script.
			ScriptCommand end;
			end.line = commands_.empty() ? 0 : commands_.back().line;
			end.verb = "end";
			fail(end, "the script is done and the game did not quit");
		}
		return;
	}
	// Several quick commands may run in one frame; waits end the frame.
	for (int i = 0; i < 16 && next_ < commands_.size() && !failed_; ++i) {
		const ScriptCommand &command = commands_[next_];
		// Resets the progress shared by the commands. The step is due at once, so a timed command
		// acts on its first call.
		if (!started_) {
			started_ = true;
			step_ = 0;
			command_start_ = Clock::now();
			step_due_ = command_start_;
		}
		if (!step(command)) {
			break;
		}
		started_ = false;
		++next_;
	}
}

void InputScriptPlayer::after_frame() {
	const float ms = std::chrono::duration<float, std::milli>(Clock::now() - frame_start_).count();
	// Bounds the memory at 10 million floats, or 40 MB of data. At 60 frames a second that is
	// about 46 hours; later frames are not recorded.
	if (frame_ms_.size() < 10'000'000) {
		frame_ms_.push_back(ms);
	}
}

bool InputScriptPlayer::wait_until(const ScriptCommand &p_command, size_t p_limit_index, bool p_done,
		const std::string &p_what) {
	// Tested before the time limit, so a condition that comes true in the very frame where the
	// limit runs out still counts.
	if (p_done) {
		return true;
	}
	double limit = DEFAULT_LIMIT_SECONDS;
	// The limit is the last, optional argument. A wait-text with just a path and a pattern has no
	// argument 2, so the default stays.
	if (p_limit_index < p_command.arguments.size()) {
		parse_seconds(p_command.arguments[p_limit_index], limit);
	}
	if (std::chrono::duration<double>(Clock::now() - command_start_).count() > limit) {
		char seconds[32];
		std::snprintf(seconds, sizeof(seconds), "%g", limit);
		fail(p_command, p_what + " within " + seconds + " s");
	}
	// Also returned after a failure; the caller then stops because of failed_ and not because of
	// this value.
	return false;
}

void InputScriptPlayer::send_action(const std::string &p_action, bool p_pressed) {
	godot::Ref<godot::InputEventAction> event;
	event.instantiate();
	event->set_action(godot::StringName(godot_text(p_action)));
	event->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(event);
}

// Carries no Unicode value, so the event stands for a key and not for typed text. send_character
// is the one that types.
void InputScriptPlayer::send_key(int64_t p_keycode, bool p_pressed) {
	godot::Ref<godot::InputEventKey> event;
	event.instantiate();
	event->set_keycode(static_cast<godot::Key>(p_keycode));
	event->set_physical_keycode(static_cast<godot::Key>(p_keycode));
	event->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(event);
}

void InputScriptPlayer::send_character(char32_t p_character, bool p_pressed) {
	godot::Ref<godot::InputEventKey> event;
	event.instantiate();
	const int64_t keycode = keycode_of(p_character);
	event->set_keycode(static_cast<godot::Key>(keycode));
	event->set_physical_keycode(static_cast<godot::Key>(keycode));
	event->set_key_label(static_cast<godot::Key>(keycode));
	event->set_unicode(p_character);
	// Shift is reported for A to Z only. Other characters that need it on some keyboards arrive
	// without it, and the Unicode value says what was typed.
	event->set_shift_pressed(p_character >= U'A' && p_character <= U'Z');
	event->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(event);
}

void InputScriptPlayer::send_touch(const ScriptCommand &p_command, bool p_pressed) {
	// The press and the release each look the node up again. The release therefore goes to the
	// control's position at that moment, and a node that is gone by then fails the command.
	std::vector<godot::Node *> found = find_nodes(tree_, p_command.arguments[0]);
	// Of several matches, an enabled button goes first.
	std::stable_partition(found.begin(), found.end(), is_enabled_button);
	// The partition is stable and find_nodes puts visible nodes first, so without an enabled
	// button the first visible match is taken.
	const auto *control = found.empty() ? nullptr : godot::Object::cast_to<godot::Control>(found.front());
	if (control == nullptr || !is_visible(control)) {
		fail(p_command, found.empty() ? "no node " + p_command.arguments[0]
									  : (control == nullptr ? p_command.arguments[0] + " is not a control"
															: p_command.arguments[0] + " is not visible"));
		return;
	}
	const godot::Rect2 rect = control->get_global_rect();
	if (p_pressed) {
		char at[64];
		std::snprintf(at, sizeof(at), ",\"x\":%.0f,\"y\":%.0f", static_cast<double>(rect.position.x + rect.size.x * 0.5f),
				static_cast<double>(rect.position.y + rect.size.y * 0.5f));
		trace("tap", "\"node\":" + json_string(text_of(godot::String(control->get_path()))) + at);
	}
	godot::Ref<godot::InputEventScreenTouch> touch;
	touch.instantiate();
	// The same finger index on press and release makes the two events one touch.
	touch->set_index(0);
	touch->set_position(rect.position + rect.size * 0.5);
	touch->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(touch);
}

void InputScriptPlayer::wander_step() {
	static const char *const directions[] = { "ui_up", "ui_down", "ui_left", "ui_right" };
	// The previous choice is released first, so that each step starts with no wander action held.
	release_wander();
	std::uniform_int_distribution<int> pick(0, 3);
	// Draws 0 to 99, so a test for less than 40 holds in 40 of 100 cases. The draws come from the
	// seeded generator, and adding or removing one shifts those that follow.
	std::uniform_int_distribution<int> chance(0, 99);
	wander_held_.push_back(directions[pick(random_)]);
	// The second direction is drawn independently and may repeat or oppose the first, so some
	// steps walk diagonally, straight on or not at all.
	if (chance(random_) < 40) {
		wander_held_.push_back(directions[pick(random_)]);
	}
	if (chance(random_) < 70) {
		wander_held_.push_back("primary_skill");
	}
	if (chance(random_) < 15) {
		wander_held_.push_back("secondary_skill");
	}
	for (const std::string &action : wander_held_) {
		send_action(action, true);
	}
}

// Sends just the differences, so an action wanted in both steps stays down without a break. With
// ui_left and ui_up held and ui_up and primary_skill wanted, ui_left is released, primary_skill
// pressed and ui_up left alone.
void InputScriptPlayer::hold_only(const std::vector<std::string> &p_actions) {
	for (const std::string &action : wander_held_) {
		if (std::find(p_actions.begin(), p_actions.end(), action) == p_actions.end()) {
			send_action(action, false);
		}
	}
	for (const std::string &action : p_actions) {
		if (std::find(wander_held_.begin(), wander_held_.end(), action) == wander_held_.end()) {
			send_action(action, true);
		}
	}
	wander_held_ = p_actions;
}

bool InputScriptPlayer::seek_step(const std::string &p_path) {
	// The parent of the active 3D camera is taken as the player's character. Without one, or
	// without the target's container, the result is false and the caller wanders instead.
	const godot::Camera3D *camera = tree_->get_root()->get_camera_3d();
	const auto *me = camera != nullptr ? godot::Object::cast_to<godot::Node3D>(camera->get_parent()) : nullptr;
	const std::vector<godot::Node *> found = find_nodes(tree_, p_path);
	if (me == nullptr || found.empty()) {
		return false;
	}
	const godot::Vector3 from = me->get_global_position();
	const godot::Node3D *nearest = nullptr;
	float best = 0.0f;
	for (int32_t i = 0; i < found.front()->get_child_count(); ++i) {
		const auto *target = godot::Object::cast_to<godot::Node3D>(found.front()->get_child(i));
		if (target == nullptr || !target->is_inside_tree()) {
			continue;
		}
		const godot::Vector3 offset = target->get_global_position() - from;
		// Squared distance on the ground plane. Height is ignored, and the root is not needed to
		// find the smallest.
		const float distance = offset.x * offset.x + offset.z * offset.z;
		if (nearest == nullptr || distance < best) {
			nearest = target;
			best = distance;
		}
	}
	if (nearest == nullptr) {
		return false;
	}
	// The character turns with ui_left and ui_right and walks ahead (its +z)
	// with ui_up.
	const godot::Vector3 offset = nearest->get_global_position() - from;
	// With x first and z second the angle is 0 towards +z, the walking direction, and grows
	// towards +x. An offset of x 1 and z 1 gives 0.785, or 45 degrees.
	const double wanted = std::atan2(static_cast<double>(offset.x), static_cast<double>(offset.z));
	double turn = wanted - static_cast<double>(me->get_global_rotation().y);
	// Brings the angle into half a turn either way, so the character takes the shorter side.
	// Wanted 3.0 with a rotation of -3.0 gives 6.0, which becomes -0.283: a small turn with
	// ui_right.
	while (turn > M_PI) {
		turn -= 2 * M_PI;
	}
	while (turn < -M_PI) {
		turn += 2 * M_PI;
	}
	std::vector<std::string> actions;
	// The two ranges overlap on purpose of steering: below 0.25 it only walks, from 0.25 to 1.2 it
	// walks while turning, and beyond that it turns on the spot. The first limit also keeps it
	// from swinging left and right around the target.
	if (std::abs(turn) > 0.25) {
		actions.push_back(turn > 0 ? "ui_left" : "ui_right");
	}
	if (std::abs(turn) < 1.2) {
		actions.push_back("ui_up");
	}
	std::uniform_int_distribution<int> chance(0, 99);
	// A skill acts when its key is let go: pressed one step, released the next.
	const bool attacking = std::find(wander_held_.begin(), wander_held_.end(), "primary_skill") != wander_held_.end();
	// While primary_skill is held no skill is added, so hold_only releases it and it acts.
	// Otherwise primary_skill comes in 60 of 100 steps, and secondary_skill in 10 of 100 of the
	// rest, which is 4 of 100 overall.
	if (!attacking && chance(random_) < 60) {
		actions.push_back("primary_skill");
	} else if (!attacking && chance(random_) < 10) {
		actions.push_back("secondary_skill");
	}
	hold_only(actions);
	return true;
}

void InputScriptPlayer::release_wander() {
	for (const std::string &action : wander_held_) {
		send_action(action, false);
	}
	wander_held_.clear();
}

// True means the command is finished and the next may start; false means call again next frame.
// Progress between calls lives in step_, step_due_ and typing_, which is why a command may not
// assume it runs just once.
bool InputScriptPlayer::step(const ScriptCommand &p_command) {
	const std::string &verb = p_command.verb;
	const std::vector<std::string> &args = p_command.arguments;
	const Clock::time_point now = Clock::now();
	const double elapsed = std::chrono::duration<double>(now - command_start_).count();
	const auto seconds = [&](size_t p_index) {
		double value = 0.0;
		// The result is not checked here, because the parser has already refused bad times.
		parse_seconds(args[p_index], value);
		return value;
	};
	if (verb == "wait") {
		return elapsed >= seconds(0);
	}
	if (verb == "wait-scene") {
		return wait_until(p_command, 1, current_scene() == args[0], "scene " + args[0] + " not reached");
	}
	if (verb == "wait-node") {
		const std::vector<godot::Node *> found = find_nodes(tree_, args[0]);
		// Looking at the first node is enough, since find_nodes puts visible ones in front.
		return wait_until(p_command, 1, !found.empty() && is_visible(found.front()), "no visible node " + args[0]);
	}
	if (verb == "wait-text") {
		const std::regex pattern(args[1], std::regex::ECMAScript);
		bool seen = false;
		std::string last;
		for (godot::Node *node : find_nodes(tree_, args[0])) {
			last = node_text(node);
			// One matching node is enough and it need not be visible, unlike in wait-count. The
			// last text read goes into the failure message.
			seen = seen || (has_text(node) && std::regex_search(last, pattern));
		}
		return wait_until(p_command, 2, seen,
				"the text of " + args[0] + " did not match \"" + args[1] + "\" (it is \"" + last + "\")");
	}
	if (verb == "wait-count") {
		const std::regex pattern(args[1], std::regex::ECMAScript);
		const size_t wanted = static_cast<size_t>(std::stoul(args[2]));
		size_t count = 0;
		for (godot::Node *node : find_nodes(tree_, args[0])) {
			count += has_text(node) && is_visible(node) && std::regex_search(node_text(node), pattern) ? 1 : 0;
		}
		return wait_until(p_command, 3, count >= wanted,
				std::to_string(wanted) + " nodes at " + args[0] + " matching \"" + args[1] + "\" not there (" +
						std::to_string(count) + " are)");
	}
	if (verb == "wait-text-file") {
		// Read again on each call, so the file may be written while the command waits. An empty
		// line never matches.
		const std::string wanted = first_line_of(args[1]);
		bool seen = false;
		std::string last;
		for (godot::Node *node : find_nodes(tree_, args[0])) {
			last = node_text(node);
			seen = seen || (has_text(node) && !wanted.empty() && last == wanted);
		}
		return wait_until(p_command, 2, seen,
				"the text of " + args[0] + " did not become \"" + wanted + "\" from " + args[1] + " (it is \"" + last + "\")");
	}
	if (verb == "wait-enabled") {
		const std::vector<godot::Node *> found = find_nodes(tree_, args[0]);
		return wait_until(p_command, 1, std::any_of(found.begin(), found.end(), is_enabled_button),
				found.empty() ? "no node " + args[0] : args[0] + " did not become an enabled button");
	}
	if (verb == "wait-file") {
		return wait_until(p_command, 1, !first_line_of(args[0]).empty(), "no line in " + args[0]);
	}
	if (verb == "tap") {
		if (now < step_due_) {
			return false;
		}
		// Step 0 presses and step 1 releases. Returning early on a failure keeps a press that
		// found no control from being followed by a release.
		send_touch(p_command, step_ == 0);
		step_due_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(TAP_SECONDS));
		return ++step_ == 2 || failed_;
	}
	if (verb == "type" || verb == "type-file") {
		if (step_ == 0) {
			// Read once, on the first call, so later changes to the file do not alter a text that
			// is half typed.
			const std::string text = verb == "type" ? args[0] : first_line_of(args[0]);
			if (text.empty()) {
				fail(p_command, verb == "type" ? "nothing to type" : "no line in " + args[0]);
				return true;
			}
			typing_ = to_utf32(text);
		}
		// One character's press and release a frame each.
		const size_t index = static_cast<size_t>(step_ / 2);
		if (index >= typing_.size()) {
			return true;
		}
		send_character(typing_[index], step_ % 2 == 0);
		++step_;
		return false;
	}
	if (verb == "key") {
		send_key(named_keys().at(args[0]), step_ == 0);
		// The first call returns false and so ends the frame, which puts the release in the next
		// one.
		return ++step_ == 2;
	}
	if (verb == "press" || verb == "release" || verb == "hold") {
		// Checked when the command runs and not while parsing, because the actions come from the
		// running project.
		if (!godot::InputMap::get_singleton()->has_action(godot::StringName(godot_text(args[0])))) {
			fail(p_command, "no input action " + args[0]);
			return true;
		}
		if (verb != "hold") {
			// The player keeps no record of a pressed action, so the script itself must release it
			// later.
			send_action(args[0], verb == "press");
			return true;
		}
		// The press is sent once and the time counts from the command's start. With 0 seconds,
		// press and release go out in the same call.
		if (step_ == 0) {
			send_action(args[0], true);
			step_ = 1;
		}
		if (elapsed < seconds(1)) {
			return false;
		}
		send_action(args[0], false);
		return true;
	}
	if (verb == "wander") {
		// The end is tested before the next step, so nothing new is pressed in the last call and
		// the held actions are let go.
		if (elapsed >= seconds(0)) {
			release_wander();
			return true;
		}
		if (now >= step_due_) {
			wander_step();
			step_due_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(WANDER_STEP_SECONDS));
		}
		return false;
	}
	if (verb == "seek") {
		if (elapsed >= seconds(0)) {
			release_wander();
			return true;
		}
		if (now >= step_due_) {
			const bool steered = seek_step(args[1]);
			// With nothing to walk to, it wanders at the slower pace and looks for a target again
			// at the next step.
			if (!steered) {
				wander_step();
			}
			step_due_ = now + std::chrono::duration_cast<Clock::duration>(
									  std::chrono::duration<double>(steered ? SEEK_STEP_SECONDS : WANDER_STEP_SECONDS));
		}
		return false;
	}
	if (verb == "save-text" || verb == "record") {
		const std::string &path = verb == "save-text" ? args[0] : args[1];
		const std::vector<godot::Node *> found = find_nodes(tree_, path);
		if (found.empty() || !has_text(found.front())) {
			fail(p_command, found.empty() ? "no node " + path : path + " has no text");
			return true;
		}
		const std::string text = node_text(found.front());
		if (verb == "record") {
			trace("record", "\"name\":" + json_string(args[0]) + ",\"value\":" + json_string(text));
			return true;
		}
		// Written whole, then renamed, so that a reader never sees half of it.
		const std::string temporary = args[1] + ".partial";
		{
			std::ofstream out(temporary, std::ios::trunc);
			out << text << "\n";
			if (!out) {
				fail(p_command, "cannot write " + temporary);
				return true;
			}
		}
		std::error_code error;
		std::filesystem::rename(temporary, args[1], error);
		if (error) {
			fail(p_command, "cannot write " + args[1] + ": " + error.message());
		}
		return true;
	}
	if (verb == "watch" || verb == "watch-text") {
		const std::vector<godot::Node *> found = find_nodes(tree_, args[1]);
		if (found.empty()) {
			fail(p_command, "no node " + args[1]);
			return true;
		}
		Watch watch;
		watch.name = args[0];
		watch.path = args[1];
		watch.text = verb == "watch-text";
		// Keeps the instance id and not the pointer, as the node may be freed while the watch
		// runs.
		watch.node_id = found.front()->get_instance_id();
		watch.next_sample = now;
		watches_.push_back(std::move(watch));
		// Takes the first sample at once. Children present now count as appeared, because the
		// watch starts with an empty set.
		update_watches(false);
		return true;
	}
	if (verb == "mark") {
		trace("mark", "\"text\":" + json_string(args[0]));
		return true;
	}
	// Reached by a verb that has no branch above.
	fail(p_command, "unknown command");
	return true;
}

// Samples each watch whose node is still in the tree. When the node has gone, or p_closing is
// true, the watch's result is traced and the entry erased, so each watch is reported once.
void InputScriptPlayer::update_watches(bool p_closing) {
	const Clock::time_point now = Clock::now();
	for (auto it = watches_.begin(); it != watches_.end();) {
		Watch &watch = *it;
		// The lookup by id gives null once the node has been freed. A node that lives on outside
		// the tree ends the watch as well.
		godot::Node *node = godot::Object::cast_to<godot::Node>(godot::ObjectDB::get_instance(watch.node_id));
		const bool present = node != nullptr && node->is_inside_tree();
		if (present && !p_closing) {
			if (watch.text) {
				if (now >= watch.next_sample) {
					watch.samples.push_back(node_text(node));
					// Counted from now, so after a long frame the samples shift instead of
					// catching up in a burst.
					watch.next_sample = now + std::chrono::seconds(1);
				}
			} else {
				std::vector<uint64_t> children;
				for (int32_t i = 0; i < node->get_child_count(); ++i) {
					children.push_back(node->get_child(i)->get_instance_id());
				}
				// std::set_difference needs both ranges sorted; the stored set was sorted the same
				// way a frame earlier.
				std::sort(children.begin(), children.end());
				std::vector<uint64_t> difference;
				// With 3 and 5 before and 5 and 8 now, 8 appeared and 3 is gone, so both counts
				// rise by one. A child that comes and goes between two calls is not counted.
				std::set_difference(children.begin(), children.end(), watch.children.begin(), watch.children.end(),
						std::back_inserter(difference));
				watch.appeared += difference.size();
				difference.clear();
				std::set_difference(watch.children.begin(), watch.children.end(), children.begin(), children.end(),
						std::back_inserter(difference));
				watch.gone += difference.size();
				watch.children = std::move(children);
			}
			++it;
			continue;
		}
		// For a child watch, appeared equals gone plus left, since counting starts from an empty
		// set. If the node itself vanished, left is the number of children at the last sample.
		std::string fields = "\"name\":" + json_string(watch.name) + ",\"path\":" + json_string(watch.path);
		if (watch.text) {
			fields += ",\"samples\":[";
			for (size_t i = 0; i < watch.samples.size(); ++i) {
				fields += (i == 0 ? "" : ",") + json_string(watch.samples[i]);
			}
			fields += "]";
		} else {
			// The children still there when the watch ends did not go.
			fields += ",\"appeared\":" + std::to_string(watch.appeared) + ",\"gone\":" + std::to_string(watch.gone) +
					",\"left\":" + std::to_string(watch.children.size());
		}
		trace("watch", fields);
		// Erasing returns the next entry, so the iterator is advanced only on the path that keeps
		// the watch.
		it = watches_.erase(it);
	}
}

// Last samples and totals for the trace, which must still be open. Closing the watches here
// reports those whose nodes are still in the tree.
void InputScriptPlayer::finish(int p_exit_code) {
	note_scene();
	update_watches(true);
	std::vector<float> sorted = frame_ms_;
	std::sort(sorted.begin(), sorted.end());
	const auto at = [&](double p_fraction) {
		// Picks a measured value without interpolating. With 4 frames the median index is 0.5 * 3
		// = 1.5, cut to 1, the second shortest. Without frames the result is 0.
		return sorted.empty() ? 0.0 : static_cast<double>(sorted[static_cast<size_t>(p_fraction * static_cast<double>(sorted.size() - 1))]);
	};
	char fields[256];
	std::snprintf(fields, sizeof(fields), "\"count\":%zu,\"median_ms\":%.4f,\"p99_ms\":%.4f,\"max_ms\":%.4f", sorted.size(),
			at(0.5), at(0.99), sorted.empty() ? 0.0 : static_cast<double>(sorted.back()));
	trace("frames", fields);
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	// User and system time of the whole process, all threads together, so it can exceed the time
	// that passed.
	const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
			static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
	// Linux gives ru_maxrss in kilobytes, which is what the field's name promises.
	std::snprintf(fields, sizeof(fields), "\"cpu_s\":%.3f,\"peak_rss_kb\":%ld,\"exit_code\":%d", cpu, usage.ru_maxrss,
			p_exit_code);
	trace("process", fields);
}

} // namespace standin
