#pragma once

// A scripted player for the headless host: a small text file of commands that
// the host carries out one after the other, frame by frame, through the
// engine's input path (Input::parse_input_event), as a player's taps, keys
// and actions arrive. It never calls into the game's code: it reads the tree
// (the current scene, nodes, their texts) and sends input events.
//
// One command a line; "#" starts a comment; arguments are separated by
// spaces, and "double quotes" keep spaces in one. ${NAME} is replaced by the
// environment variable NAME (a missing one is an error). Times are seconds of
// wall-clock time, so a script runs alike at any frame rate.
//
//   wait S                    let S seconds pass
//   wait-scene NAME [LIMIT]   until the current scene's root is named NAME
//   wait-node PATH [LIMIT]    until a node at PATH is in the tree and visible
//   wait-text PATH REGEX [LIMIT] until the text of a node at PATH matches REGEX
//                             (ECMAScript, searched anywhere in the text)
//   wait-count PATH REGEX N [LIMIT]  until N nodes at PATH have texts that match REGEX
//   wait-enabled PATH [LIMIT] until a button at PATH is visible and enabled
//   wait-file FILE [LIMIT]    until FILE holds a line
//   wait-text-file PATH FILE [LIMIT]  until the text of a node at PATH is FILE's first line
//   tap PATH                  a touch pressed and released at the control's centre
//   type TEXT                 a key press and release for each character
//   type-file FILE            types FILE's first line
//   key NAME                  presses and releases Enter, Backspace, Escape or Tab
//   press ACTION / release ACTION   an input action of the project's input map
//   hold ACTION S             presses ACTION, waits S seconds, releases it
//   wander S                  for S seconds, random moves and skills (see --seed)
//   seek S PATH               for S seconds, steers the current camera's node
//                             (the local character) to the nearest child of
//                             PATH with the ui_* actions, using the skills on
//                             the way; wanders when there is none
//   save-text PATH FILE       writes the text of the node at PATH into FILE
//   record NAME PATH          writes the text of the node at PATH into the trace
//   mark TEXT                 writes TEXT into the trace
//   watch NAME PATH           from now until the node at PATH leaves the tree,
//                             counts the children that come and go under it;
//                             at the end it names those still there and those
//                             that came or went in its last second
//   watch-text NAME PATH      the same, noting its text once a second (the
//                             trace's "samples", with their "times")
//
// PATH is a node path from the root, "/root/LobbyScreen/BottomBar/StartButton";
// a segment "*" stands for any child, and the first visible match counts
// (for tap, an enabled button before anything else); a segment
// "*{CHILD=TEXT}" stands for any child whose node at the path CHILD shows
// TEXT, and "*{CHILD=@FILE}" for one that shows FILE's first line. A list's text is its
// items, one a line.
// LIMIT is in seconds (default 30). A wait that runs out, a node that is not
// there, or a line that does not parse, fails the script with one line naming
// the script's line, the command and the current scene, and the host exits
// with code 3. When the last command is done the game has 15 s to quit.

#include <standin/engine_host.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace godot {
class Node;
class SceneTree;
}

namespace standin {

struct ScriptCommand {
	int line = 0;
	std::string verb;
	std::vector<std::string> arguments;
};

// Parses a whole script; false with "FILE:LINE: reason" on the first fault.
bool parse_input_script(const std::string &p_name, const std::string &p_text, std::vector<ScriptCommand> &r_commands,
		std::string &r_error);

// Plays a parsed script on the host's tree, and writes the trace: one JSON
// object a line with the time in seconds since the start ("t"): the scenes
// the game showed ("scene"), what "record" and "mark" wrote, and at the end
// the frame times and the process's CPU time and peak memory.
class InputScriptPlayer : public FrameObserver {
public:
	InputScriptPlayer(godot::SceneTree *p_tree, std::string p_name, std::vector<ScriptCommand> p_commands,
			uint64_t p_seed);
	~InputScriptPlayer() override;

	// The trace goes to this file (none when empty); status lines go to
	// standard output every few seconds.
	bool open_trace(const std::string &p_path);

	void before_frame() override;
	void after_frame() override;

	bool failed() const { return failed_; }
	// Writes the closing lines of the trace.
	void finish(int p_exit_code);

private:
	using Clock = std::chrono::steady_clock;

	godot::SceneTree *tree_;
	std::string name_;
	std::vector<ScriptCommand> commands_;
	std::mt19937_64 random_;
	size_t next_ = 0;
	// The running command's own state: its start, its step and its deadline.
	bool started_ = false;
	int step_ = 0;
	Clock::time_point command_start_;
	Clock::time_point step_due_;
	std::u32string typing_;
	std::vector<std::string> wander_held_;
	bool failed_ = false;
	Clock::time_point run_start_;
	Clock::time_point script_done_;
	bool script_done_set_ = false;
	Clock::time_point last_status_;
	std::string last_scene_;
	std::FILE *trace_ = nullptr;
	// What watch and watch-text follow; written into the trace when the node goes.
	struct Watch {
		std::string name;
		std::string path;
		bool text = false;
		uint64_t node_id = 0;
		std::vector<uint64_t> children;
		uint64_t appeared = 0;
		uint64_t gone = 0;
		// The children's names by instance, and the names that came or went
		// within the last CHANGE_WINDOW, newest last.
		std::map<uint64_t, std::string> names;
		std::deque<std::pair<Clock::time_point, std::string>> changes;
		std::vector<std::string> samples;
		std::vector<double> sample_times; // seconds since the start, as "t"
		Clock::time_point next_sample;
	};
	std::vector<Watch> watches_;
	Clock::time_point frame_start_;
	std::vector<float> frame_ms_;

	double seconds_since_start() const;
	std::string current_scene() const;
	void note_scene();
	void status_line();
	void trace(const std::string &p_event, const std::string &p_fields);
	void fail(const ScriptCommand &p_command, const std::string &p_reason);
	// Runs the current command's next step; true when the command is done.
	bool step(const ScriptCommand &p_command);
	bool wait_until(const ScriptCommand &p_command, size_t p_limit_index, bool p_done, const std::string &p_what);
	void send_action(const std::string &p_action, bool p_pressed);
	void send_touch(const ScriptCommand &p_command, bool p_pressed);
	void send_character(char32_t p_character, bool p_pressed);
	void send_key(int64_t p_keycode, bool p_pressed);
	void update_watches(bool p_closing);
	void wander_step();
	// One steering step towards the nearest child of p_path; false when
	// there is nothing to steer or to steer to.
	bool seek_step(const std::string &p_path);
	void hold_only(const std::vector<std::string> &p_actions);
	void release_wander();
};

} // namespace standin
