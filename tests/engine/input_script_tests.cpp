// The host's scripted player: what a script may say, and what it does to a
// tree through the engine's input.

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

#include "input_script.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace godot;

namespace {

TEST(InputScriptParse, EachFaultIsOneLineNamingTheFileAndLine) {
	// Both variables are set to a known state first, so the caller's environment cannot change
	// which cases parse.
	setenv("QV_INPUT_SCRIPT_TEST", "Play", 1);
	unsetenv("QV_INPUT_SCRIPT_MISSING");
	struct Case {
		const char *text;
		const char *error; // empty: it parses
	};
	const std::vector<Case> cases = {
		{ "# a comment\n\nwait 1.5\ntap /root/Home/${QV_INPUT_SCRIPT_TEST}Button  # after\n", "" },
		{ "type \"two words\"\nwait-text /root/A/Label ^[A-Z]{6}$ 30\n", "" },
		{ "wait 1\nfly /root/A\n", "s.qvs:2: unknown command \"fly\"" },
		{ "tap\n", "s.qvs:1: tap takes 1 arguments, not 0" },
		{ "wait-scene Home 30 40\n", "s.qvs:1: wait-scene takes 1 to 2 arguments, not 3" },
		{ "wait soon\n", "s.qvs:1: wait: \"soon\" is not a time in seconds (0 to 3600)" },
		{ "wait -1\n", "s.qvs:1: wait: \"-1\" is not a time in seconds (0 to 3600)" },
		{ "tap HomeScreen/PlayButton\n", "s.qvs:1: tap: \"HomeScreen/PlayButton\" is not a node path from /root/" },
		{ "wait-text /root/A ([ 3\n", "s.qvs:1: wait-text: \"([\" is not a regular expression" },
		{ "type \"open\n", "s.qvs:1: unclosed quote" },
		{ "type ${QV_INPUT_SCRIPT_MISSING}\n", "s.qvs:1: no environment variable QV_INPUT_SCRIPT_MISSING" },
		{ "key Space\n", "s.qvs:1: key: unknown key \"Space\" (Enter, Backspace, Escape or Tab)" },
		{ "wait-count /root/A . many\n", "s.qvs:1: wait-count: \"many\" is not a count" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// Fresh for each case, so nothing left from an earlier parse can satisfy the checks.
		std::vector<standin::ScriptCommand> commands;
		std::string error;
		const bool parsed = standin::parse_input_script("s.qvs", c.text, commands, error);
		EXPECT_EQ(parsed, std::string(c.error).empty());
		EXPECT_EQ(error, c.error);
	}
	std::vector<standin::ScriptCommand> commands;
	std::string error;
	ASSERT_TRUE(standin::parse_input_script("s.qvs", cases[0].text, commands, error));
	ASSERT_EQ(commands.size(), 2u);
	EXPECT_EQ(commands[1].line, 4);
	EXPECT_EQ(commands[1].arguments, std::vector<std::string>({ "/root/Home/PlayButton" }));
}

class InputScriptTest : public qv_test::EngineTest {
protected:
	// Holds the trace that play() writes and the files that scripts save.
	qv_test::TempDir folder{ "qv-input-script" };
	Control *screen = nullptr;
	Button *button = nullptr;
	LineEdit *line = nullptr;
	Label *label = nullptr;

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		build_screen();
	}

	// Kept apart from SetUp because a test that replaces the host must build the same tree again.
	// The node names are the paths that scripts use, and the current scene's name appears in the
	// trace and in failure reasons.
	void build_screen() {
		screen = memnew(Control);
		screen->set_name("Screen");
		root()->add_child(screen);
		root()->get_tree()->set_current_scene(screen);
		button = memnew(Button);
		button->set_name("OkButton");
		// Covers x 10 to 110 and y 10 to 50. A tap on the node goes to its centre, 10 + 100 / 2 =
		// 60 and 10 + 40 / 2 = 30, the x and y expected in the trace.
		button->set_position(Vector2(10, 10));
		button->set_size(Vector2(100, 40));
		screen->add_child(button);
		line = memnew(LineEdit);
		line->set_name("Line");
		line->set_position(Vector2(10, 100));
		line->set_size(Vector2(200, 40));
		screen->add_child(line);
		label = memnew(Label);
		label->set_name("Label");
		screen->add_child(label);
	}

	// Runs the script for at most p_frames frames, calling p_between (when
	// given) after each; the trace's lines.
	std::vector<std::string> play(const std::string &p_text, int p_frames, bool &r_failed,
			const std::function<void(int)> &p_between = {}) {
		std::vector<standin::ScriptCommand> commands;
		std::string error;
		// An EXPECT, since gtest's ASSERT macros return without a value and so cannot be used in a
		// function that returns the lines.
		EXPECT_TRUE(standin::parse_input_script("t.qvs", p_text, commands, error)) << error;
		const std::string trace = (folder.path() / "trace.jsonl").string();
		// The player lives only in this call, while the host outlives it; the observer therefore
		// has to be cleared before the function returns.
		standin::InputScriptPlayer player(root()->get_tree(), "t.qvs", std::move(commands), 1);
		EXPECT_TRUE(player.open_trace(trace));
		host_->set_frame_observer(&player);
		// Wall-clock frames: script times are seconds.
		if (p_between) {
			// One frame at a time, so that the callback can change the tree between two frames and
			// the player meets the change in the next one.
			for (int frame = 0; frame < p_frames; ++frame) {
				host_->run_frames(1, true);
				p_between(frame);
			}
		} else {
			host_->run_frames(p_frames, true);
		}
		// Detached before finish(), so no frame can reach a player that has ended. The trace is
		// read after that, when the player has nothing more to add.
		host_->set_frame_observer(nullptr);
		player.finish(0);
		r_failed = player.failed();
		std::ifstream in(trace);
		std::vector<std::string> lines;
		for (std::string l; std::getline(in, l);) {
			lines.push_back(l);
		}
		return lines;
	}
};

TEST_F(InputScriptTest, TapsTypesAndWritesWhatAControlShows) {
	const std::string file = (folder.path() / "line.txt").string();
	// Starts as the opposite of what is expected, so the check below passes only if play() has set
	// it.
	bool failed = true;
	const std::vector<std::string> trace = play("tap /root/Screen/OkButton\n"
												"tap /root/Screen/Line\n"
												"type \"Ab 1\"\n"
												"key Backspace\n"
												"save-text /root/Screen/Line " +
					file + "\nrecord shown /root/Screen/Line\n",
			90, failed);
	EXPECT_FALSE(failed);
	// Backspace takes the 1 from "Ab 1" and leaves the space. The same text is then checked in
	// three places: the control, the saved file, which adds a newline, and the record in the
	// trace.
	EXPECT_EQ(line->get_text(), String("Ab "));
	std::ifstream in(file);
	std::stringstream written;
	written << in.rdbuf();
	EXPECT_EQ(written.str(), "Ab \n");
	// The lines are joined so that an event can be looked for anywhere in the trace, whatever its
	// line, and the whole trace printed when one is absent.
	std::string joined;
	for (const std::string &l : trace) {
		joined += l + "\n";
	}
	EXPECT_NE(joined.find("\"event\":\"scene\",\"name\":\"Screen\""), std::string::npos) << joined;
	EXPECT_NE(joined.find("\"event\":\"tap\",\"node\":\"/root/Screen/OkButton\",\"x\":60,\"y\":30"), std::string::npos) << joined;
	EXPECT_NE(joined.find("\"event\":\"record\",\"name\":\"shown\",\"value\":\"Ab \""), std::string::npos) << joined;
	EXPECT_NE(joined.find("\"event\":\"frames\""), std::string::npos);
	EXPECT_NE(joined.find("\"event\":\"process\""), std::string::npos);
}

// A watched text is noted once a second, each sample with its time in the
// trace, so that what a label showed can be drawn over time.
TEST_F(InputScriptTest, AWatchedTextIsNotedOnceASecondWithItsTimes) {
	label->set_text("7 ms");
	bool failed = true;
	const std::vector<std::string> trace = play("watch-text latency /root/Screen/Label\nwait 2.2\n", 160, failed);
	EXPECT_FALSE(failed);
	std::smatch match;
	std::string watch;
	for (const std::string &l : trace) {
		if (l.find("\"event\":\"watch\"") != std::string::npos) {
			watch = l;
		}
	}
	// Group 1 is the list of samples and group 2 the list of times. Each runs up to the next
	// closing bracket, which works because the watched text, "7 ms", has no bracket in it.
	const std::regex fields("\"name\":\"latency\",.*\"samples\":\\[([^\\]]*)\\],\"times\":\\[([^\\]]*)\\]");
	ASSERT_TRUE(std::regex_search(watch, match, fields)) << watch;
	std::vector<double> times;
	std::stringstream list(match[2].str());
	for (std::string time; std::getline(list, time, ',');) {
		times.push_back(std::stod(time));
	}
	// A wait of 2.2 s has room for samples at about 0, 1 and 2 s. Two are enough here, since
	// comparing intervals needs at least one pair.
	ASSERT_GE(times.size(), 2u) << watch;
	std::string samples;
	for (size_t i = 0; i < times.size(); ++i) {
		// Builds the expected list from the number of times: three times call for "7 ms","7 ms","7
		// ms". The comparison thus also proves that there is one time for each sample.
		samples += std::string(i == 0 ? "" : ",") + "\"7 ms\"";
	}
	EXPECT_EQ(match[1].str(), samples);
	for (size_t i = 1; i < times.size(); ++i) {
		// Leaves a hundredth of a second below the full second for times that come out slightly
		// short.
		EXPECT_GE(times[i] - times[i - 1], 0.99) << watch;
	}
}

TEST_F(InputScriptTest, AWaitThatRunsOutOrAMissingNodeFailsTheRunWithExitCodeThree) {
	struct Case {
		const char *text;
		const char *reason;
	};
	const std::vector<Case> cases = {
		{ "wait-text /root/Screen/Label ^done$ 0.1\n",
				"t.qvs:1: wait-text: the text of /root/Screen/Label did not match \\\"^done$\\\" (it is \\\"\\\") within 0.1 s "
				"(current scene Screen)" },
		{ "wait 0\ntap /root/Screen/Nothing\n", "t.qvs:2: tap: no node /root/Screen/Nothing (current scene Screen)" },
		{ "press no_such_action\n", "t.qvs:1: press: no input action no_such_action (current scene Screen)" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// A quit ends the engine's run: each case has one of its own.
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		// The pointers set in SetUp belong to the previous host's tree; this points them at nodes
		// of the new one before the script runs.
		build_screen();
		bool failed = false;
		const std::vector<std::string> trace = play(c.text, 30, failed);
		EXPECT_TRUE(failed);
		EXPECT_EQ(host_->exit_code(), 3);
		std::string joined;
		for (const std::string &l : trace) {
			joined += l + "\n";
		}
		EXPECT_NE(joined.find(std::string("\"reason\":\"") + c.reason + "\""), std::string::npos) << joined;
	}
}

TEST_F(InputScriptTest, AWatchNamesTheChildrenLeftAndThoseThatCameOrWentInItsLastSecond) {
	Node *box = memnew(Node);
	box->set_name("Box");
	screen->add_child(box);
	// Two children stay throughout, one leaves early and one late. Only the late one may be named
	// among the last second's changes.
	for (const char *name : { "early", "kept", "gone_early", "gone_late" }) {
		Node *child = memnew(Node);
		child->set_name(name);
		box->add_child(child);
	}
	// The watch's last second starts after this, measured on the same clock.
	const auto start = std::chrono::steady_clock::now();
	// A child taken out of the tree is no longer freed with its parent, so the test keeps it here
	// and deletes it at the end.
	std::vector<Node *> removed;
	bool changed_early = false;
	bool changed_late = false;
	bool failed = true;
	const std::vector<std::string> trace = play("watch w /root/Screen/Box\nwait 30\n", 120, failed, [&](int) {
		const auto since = std::chrono::steady_clock::now() - start;
		// The early change comes at about 0.1 s. The watch ends no sooner than 1.5 s, so its last
		// second starts at 0.5 s or later and leaves this change out.
		if (!changed_early && since > std::chrono::milliseconds(100)) {
			changed_early = true;
			removed.push_back(box->get_node<Node>("gone_early"));
			box->remove_child(removed.back());
		}
		// At about 1.3 s, within the last second of a watch that ends at about 1.5 s. One child
		// goes and another comes, so both kinds of change are covered.
		if (changed_early && !changed_late && since > std::chrono::milliseconds(1300)) {
			changed_late = true;
			removed.push_back(box->get_node<Node>("gone_late"));
			box->remove_child(removed.back());
			Node *late = memnew(Node);
			late->set_name("late");
			box->add_child(late);
		}
		// The callback runs after every frame, so the check that the box is still in the tree
		// keeps it from being removed a second time.
		if (changed_late && box->is_inside_tree() && since > std::chrono::milliseconds(1500)) {
			screen->remove_child(box); // the watch ends with its node
		}
	});
	// Without the late change the expected names could not appear, so a run too short to reach it
	// stops here.
	ASSERT_TRUE(changed_late);
	std::string watch;
	for (const std::string &l : trace) {
		if (l.find("\"event\":\"watch\"") != std::string::npos) {
			watch = l;
		}
	}
	// The four children present at the start and "late" make 5 that appeared. Two went, which
	// leaves 5 - 2 = 3. The name gone_early counts among the gone but is missing from the last
	// second's changes.
	EXPECT_NE(watch.find("\"appeared\":5,\"gone\":2,\"left\":3,\"names_left\":[\"early\",\"kept\",\"late\"],"
						 "\"names_changed_in_last_s\":[\"gone_late\",\"late\"]"),
			std::string::npos)
			<< watch;
	// The box has been taken out of the tree, so the test has to free it. That also frees the
	// children still in it, but not the two removed ones, which are freed one by one.
	memdelete(box);
	for (Node *node : removed) {
		memdelete(node);
	}
}

} // namespace
