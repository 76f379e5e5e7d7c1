/*
 * Plays the parsed commands against the running scene tree, a little each frame, and writes events
 * to a trace with one JSON object a line. before_frame starts or resumes the command at next_ and
 * calls step, which returns true when the command is over and false to be called again next frame,
 * so a wait polls and does not block. step_, step_due_ and command_start_ hold the progress of the
 * current command and are reset when the next one starts. after_frame measures from the time
 * before_frame took, and finish writes the remaining watches and the totals.
 */
#include "input_script.hpp"
#include "input_script_detail.hpp"

#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/core/object.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace standin {

namespace input_script_detail {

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

} // namespace input_script_detail

namespace {

using input_script_detail::first_line_of;
using input_script_detail::find_nodes;
using input_script_detail::godot_text;
using input_script_detail::has_text;
using input_script_detail::is_enabled_button;
using input_script_detail::is_visible;
using input_script_detail::json_string;
using input_script_detail::named_keys;
using input_script_detail::node_text;
using input_script_detail::parse_seconds;
using input_script_detail::text_of;

constexpr double DEFAULT_LIMIT_SECONDS = 30.0;
constexpr double QUIT_AFTER_SCRIPT_SECONDS = 15.0;
constexpr double STATUS_EVERY_SECONDS = 5.0;
constexpr double TAP_SECONDS = 0.05;
constexpr double WANDER_STEP_SECONDS = 0.35;
constexpr double SEEK_STEP_SECONDS = 0.1;

// Godot strings hold 32-bit characters, so each element is one code point and step can type by
// index.
std::u32string to_utf32(const std::string &p_text) {
	const godot::String text = godot_text(p_text);
	std::u32string out;
	for (int64_t i = 0; i < text.length(); ++i) {
		out.push_back(text[i]);
	}
	return out;
}

} // namespace


InputScriptPlayer::InputScriptPlayer(godot::SceneTree *p_tree, std::string p_name, std::vector<ScriptCommand> p_commands,
		uint64_t p_seed) :
		tree_(p_tree), name_(std::move(p_name)), commands_(std::move(p_commands)), random_(p_seed) {
	run_start_ = Clock::now();
	last_status_ = run_start_;
}

InputScriptPlayer::~InputScriptPlayer() {
	if (trace_ != nullptr) {
		std::fclose(trace_);
	}
}

// Mode "w" empties an existing file. If opening fails trace_ is null, and trace() then does
// nothing.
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

// p_fields holds ready JSON members without braces or a leading comma. Event scene with the fields
// "name":"Menu" at 1.5 s gives {"t":1.500,"event":"scene","name":"Menu"}.
void InputScriptPlayer::trace(const std::string &p_event, const std::string &p_fields) {
	if (trace_ == nullptr) {
		return;
	}
	char time[32];
	std::snprintf(time, sizeof(time), "%.3f", seconds_since_start());
	std::fprintf(trace_, "{\"t\":%s,\"event\":%s%s%s}\n", time, json_string(p_event).c_str(), p_fields.empty() ? "" : ",",
			p_fields.c_str());
	// Flushed per event, so the lines written so far survive if the process ends abruptly.
	std::fflush(trace_);
}

void InputScriptPlayer::note_scene() {
	const std::string scene = current_scene();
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

// Actions held by wander or seek are released here, since no later step will run to let them go.
// Callers still have to return: failed_ stops the loop in before_frame, and quit lets the current
// frame finish before the game exits with code 3.
void InputScriptPlayer::fail(const ScriptCommand &p_command, const std::string &p_reason) {
	failed_ = true;
	release_wander();
	const std::string message = name_ + ":" + std::to_string(p_command.line) + ": " + p_command.verb + ": " + p_reason +
			" (current scene " + current_scene() + ")";
	std::fprintf(stderr, "input script: %s\n", message.c_str());
	std::fflush(stderr);
	trace("failed", "\"reason\":" + json_string(message));
	tree_->quit(3);
}

void InputScriptPlayer::before_frame() {
	// Taken before the test of failed_, so after_frame has a fresh start time even once the script
	// has failed.
	frame_start_ = Clock::now();
	if (failed_) {
		return;
	}
	note_scene();
	update_watches(false);
	status_line();
	// The first frame past the last command only notes the time; later frames compare with it. The
	// failure is reported at the line of the last command, or at 0 for an empty script.
	if (next_ >= commands_.size()) {
		if (!script_done_set_) {
			script_done_set_ = true;
			script_done_ = Clock::now();
			trace("script-done", "");
		} else if (std::chrono::duration<double>(Clock::now() - script_done_).count() > QUIT_AFTER_SCRIPT_SECONDS) {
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
		if (!started_) {
			started_ = true;
			step_ = 0;
			command_start_ = Clock::now();
			// Due at once, so the first tap, wander or seek step happens in the frame the command
			// starts.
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
	// Stops at ten million samples, about 40 MB of floats; later frames do not enter the figures
	// in finish.
	if (frame_ms_.size() < 10'000'000) {
		frame_ms_.push_back(ms);
	}
}

// p_done is looked at before the clock, so a condition that holds on a late frame still succeeds.
// Without a limit argument 30 s apply. A timeout also returns false: fail has set failed_, which
// ends the loop.
bool InputScriptPlayer::wait_until(const ScriptCommand &p_command, size_t p_limit_index, bool p_done,
		const std::string &p_what) {
	if (p_done) {
		return true;
	}
	double limit = DEFAULT_LIMIT_SECONDS;
	if (p_limit_index < p_command.arguments.size()) {
		parse_seconds(p_command.arguments[p_limit_index], limit);
	}
	if (std::chrono::duration<double>(Clock::now() - command_start_).count() > limit) {
		char seconds[32];
		std::snprintf(seconds, sizeof(seconds), "%g", limit);
		fail(p_command, p_what + " within " + seconds + " s");
	}
	return false;
}

bool InputScriptPlayer::step(const ScriptCommand &p_command) {
	const std::string &verb = p_command.verb;
	const std::vector<std::string> &args = p_command.arguments;
	const Clock::time_point now = Clock::now();
	const double elapsed = std::chrono::duration<double>(now - command_start_).count();
	const auto seconds = [&](size_t p_index) {
		double value = 0.0;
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
		return wait_until(p_command, 1, !found.empty() && is_visible(found.front()), "no visible node " + args[0]);
	}
	if (verb == "wait-text") {
		const std::regex pattern(args[1], std::regex::ECMAScript);
		bool seen = false;
		// Ends up as the text of the last node found and serves only the timeout message; one
		// matching node among them is enough.
		std::string last;
		for (godot::Node *node : find_nodes(tree_, args[0])) {
			last = node_text(node);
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
		// More than wanted also passes, and a wanted count of 0 passes at once.
		return wait_until(p_command, 3, count >= wanted,
				std::to_string(wanted) + " nodes at " + args[0] + " matching \"" + args[1] + "\" not there (" +
						std::to_string(count) + " are)");
	}
	if (verb == "wait-text-file") {
		// Read again on each call, so the file may appear or change during the wait; an empty
		// first line matches nothing.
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
		send_touch(p_command, step_ == 0);
		step_due_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(TAP_SECONDS));
		// The first call presses and step_ becomes 1; at least 0.05 s later the second releases,
		// step_ becomes 2 and the command is over.
		return ++step_ == 2 || failed_;
	}
	if (verb == "type" || verb == "type-file") {
		if (step_ == 0) {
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
		return ++step_ == 2;
	}
	if (verb == "press" || verb == "release" || verb == "hold") {
		if (!godot::InputMap::get_singleton()->has_action(godot::StringName(godot_text(args[0])))) {
			fail(p_command, "no input action " + args[0]);
			return true;
		}
		if (verb != "hold") {
			send_action(args[0], verb == "press");
			return true;
		}
		if (step_ == 0) {
			send_action(args[0], true);
			// Keeps the press from being sent again on each frame of the hold.
			step_ = 1;
		}
		if (elapsed < seconds(1)) {
			return false;
		}
		send_action(args[0], false);
		return true;
	}
	if (verb == "wander") {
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
		// Without a target to steer to, a random step is taken and kept for 0.35 s; a steered one
		// is renewed after 0.1 s.
		if (now >= step_due_) {
			const bool steered = seek_step(args[1]);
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
			// The block closes the stream before the rename, so the text has left its buffer by
			// then.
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
		// The id is kept and not the pointer, because the node may be freed while watched;
		// update_watches looks the id up each time.
		watch.node_id = found.front()->get_instance_id();
		watch.next_sample = now;
		watches_.push_back(std::move(watch));
		// A text watch takes its first sample now. A child watch starts from an empty list, so
		// children already there count as appeared.
		update_watches(false);
		return true;
	}
	if (verb == "mark") {
		trace("mark", "\"text\":" + json_string(args[0]));
		return true;
	}
	fail(p_command, "unknown command");
	return true;
}

void InputScriptPlayer::finish(int p_exit_code) {
	note_scene();
	// Closes the watches still open, so their lines come before the frames and process events.
	update_watches(true);
	std::vector<float> sorted = frame_ms_;
	std::sort(sorted.begin(), sorted.end());
	const auto at = [&](double p_fraction) {
		// Rounds the position down: with 200 samples the median is at 0.5 * 199 = 99.5, so index
		// 99, and p99 is at index 197. No samples give 0.
		return sorted.empty() ? 0.0 : static_cast<double>(sorted[static_cast<size_t>(p_fraction * static_cast<double>(sorted.size() - 1))]);
	};
	char fields[256];
	std::snprintf(fields, sizeof(fields), "\"count\":%zu,\"median_ms\":%.4f,\"p99_ms\":%.4f,\"max_ms\":%.4f", sorted.size(),
			at(0.5), at(0.99), sorted.empty() ? 0.0 : static_cast<double>(sorted.back()));
	trace("frames", fields);
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
			static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
	// ru_maxrss is in kilobytes on Linux, which the name peak_rss_kb relies on.
	std::snprintf(fields, sizeof(fields), "\"cpu_s\":%.3f,\"peak_rss_kb\":%ld,\"exit_code\":%d", cpu, usage.ru_maxrss,
			p_exit_code);
	trace("process", fields);
}

} // namespace standin
