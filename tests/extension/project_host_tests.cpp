// The headless host run as the engine is run: `godot-headless --path
// <project>`, on a copy of the game's project.

#include "support/project_copy.hpp"
#include "support/line_process.hpp"
#include "support/png_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The exit code stays empty when the host could not be started, so callers can tell that apart
// from a host that ended with an error.
struct HostRun {
	std::optional<int> exit_code;
	std::string output; // standard output and standard error, interleaved
};

// Runs the host to its end, with the user data under the copy's data folder
// as the engine finds it through XDG_DATA_HOME.
HostRun run_host(const qv_test::ProjectCopy &p_copy, const std::vector<std::string> &p_arguments) {
	// The shell takes the host's path as $0 and the rest as "$@", so arguments need no quoting of
	// their own. It is there to join standard error to standard output, and exec replaces it with
	// the host, whose exit code is then the one seen. env sets the variable for this child and
	// leaves the test's own environment alone.
	std::vector<std::string> command = { "/usr/bin/env", "XDG_DATA_HOME=" + p_copy.data_home().string(), "/bin/sh", "-c",
		"exec \"$0\" \"$@\" 2>&1", QV_HOST_PATH, "--path", p_copy.project().string() };
	command.insert(command.end(), p_arguments.begin(), p_arguments.end());
	qv_test::LineProcess process(command);
	HostRun run;
	if (!process.started()) {
		return run;
	}
	// The output is read to its end before the exit is waited for, since a program whose output
	// nobody reads can block on a full pipe.
	while (std::optional<std::string> line = process.read_line("", 60s)) {
		run.output += *line + "\n";
	}
	run.exit_code = process.wait(10s);
	return run;
}

// The position of each text in the output, in order; fails when one is
// missing or out of order.
void expect_in_order(const std::string &p_output, const std::vector<std::string> &p_texts) {
	// Each search starts behind the previous match, so a text listed twice must also appear twice.
	// The ASSERT leaves this function but not the calling test, which goes on to its later checks.
	size_t from = 0;
	for (const std::string &text : p_texts) {
		const size_t at = p_output.find(text, from);
		ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << text << "\n" << p_output;
		from = at + text.size();
	}
}

// A command line the host refuses: one line naming the fault, exit code 2,
// and nothing of the project started.
struct Refusal {
	// Must not be empty: the last argument, the faulty value in most rows, labels the case in a
	// failure message.
	std::vector<std::string> arguments;
	std::string error;
};

template <size_t N>
void expect_refused_before_starting(const qv_test::ProjectCopy &p_copy, const Refusal (&p_cases)[N]) {
	for (const Refusal &c : p_cases) {
		SCOPED_TRACE(c.arguments.back());
		std::vector<std::string> arguments = c.arguments;
		// Bounds the run, so that a host which wrongly accepts the arguments ends after five
		// frames and fails the checks instead of running on.
		arguments.insert(arguments.end(), { "--frames", "5" });
		const HostRun run = run_host(p_copy, arguments);
		// An empty optional is unequal to 2, so a host that did not start fails here as well.
		EXPECT_EQ(run.exit_code, 2) << run.output;
		EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
		EXPECT_EQ(run.output.find("classes registered"), std::string::npos) << "nothing started\n" << run.output;
	}
}

TEST(Host, RunsTheProjectWithItsAutoloadsAndMainScene) {
	qv_test::ProjectCopy copy(QV_EXTENSION_PATH);
	// The settings file in the engine's user data folder of the project.
	std::filesystem::create_directories(copy.user_data());
	{
		// The inner scope closes the stream, so the settings are on disk before the host starts.
		// One section with one key is what the "Sections count: 1, Settings count: 1" line below
		// reports.
		std::ofstream settings(copy.user_data() / "settings.cfg");
		settings << "[voice_chat]\n\nmicrophone_boost=2.0\n";
	}
	const HostRun run = run_host(copy, { "--frames", "20" });
	EXPECT_EQ(run.exit_code, 0) << run.output;
	// The nine nodes are the eight autoloads and the home screen. The line ends within the texts
	// keep a node's path from matching a longer one that begins the same way.
	expect_in_order(run.output,
			{ "Successfully loaded settings from user://settings.cfg. Sections count: 1, Settings count: 1",
					"godot-headless: /root/GameLifeCycleManager\n", "godot-headless: /root/SignalCarrier\n",
					"godot-headless: /root/GameSessionData\n", "godot-headless: /root/Settings\n",
					"godot-headless: /root/SyncManager\n", "godot-headless: /root/GlobalNetworkTraversalManager\n",
					"godot-headless: /root/GlobalGameSyncCoordinator\n", "godot-headless: /root/GlobalVoiceChat\n",
					"godot-headless: /root/HomeScreen\n",
					"godot-headless: ran 20 frames; current scene /root/HomeScreen; 9 nodes under /root",
					"godot-headless: shut down" });
	// The engine logs this when a scene names a class that is not registered, so its absence shows
	// that the extension's classes were there before the scenes were built.
	EXPECT_EQ(run.output.find("cannot be created. A placeholder will be created instead."), std::string::npos)
			<< run.output;
	EXPECT_EQ(run.output.find("ERROR: "), std::string::npos) << run.output;
}

TEST(Host, ASceneOnTheCommandLineWinsOverTheMainScene) {
	qv_test::ProjectCopy copy(QV_EXTENSION_PATH);
	copy.write("screens/Other.tscn", "[gd_scene format=3]\n\n[node name=\"Other\" type=\"Node\"]\n");
	for (const char *scene : { "res://screens/Other.tscn", "screens/Other.tscn" }) {
		SCOPED_TRACE(scene);
		const HostRun run = run_host(copy, { scene, "--frames", "2" });
		EXPECT_EQ(run.exit_code, 0) << run.output;
		EXPECT_NE(run.output.find("ran 2 frames; current scene /root/Other;"), std::string::npos) << run.output;
		// The main scene must not appear at all, not even before the given one takes its place.
		EXPECT_EQ(run.output.find("/root/HomeScreen"), std::string::npos) << run.output;
	}
}

// Each case spoils the copy in one way; the host names the fault and ends
// with an error before running a frame.
TEST(Host, RefusesABrokenProjectWithAClearError) {
	const std::string gdextension = "res://quornvale.gdextension";
	struct Case {
		const char *name;
		const char *file;    // the file to write, inside the project
		const char *content; // its content; null removes it
		std::vector<std::string> arguments;
		std::string error;
	};
	// The rows for the .gdextension file replace it whole, so each repeats the keys that are meant
	// to be right and spoils one thing. A minimum of "4.5" is reported as 4.5.0, and the library
	// row offers the right architecture for another system and the right system with another
	// architecture, neither of which may be accepted.
	const Case cases[] = {
		{ "newer engine", "quornvale.gdextension",
				"[configuration]\nentry_symbol = \"quornvale_init_extension\"\ncompatibility_minimum = \"4.5\"\n"
				"[libraries]\nlinux.x86_64 = \"res://bin/libquornvale.so\"\n",
				{}, "GDExtension only compatible with Godot version 4.5.0 or later: " + gdextension },
		{ "no entry symbol", "quornvale.gdextension",
				"[configuration]\ncompatibility_minimum = \"4.4.1\"\n[libraries]\nlinux.x86_64 = \"res://bin/libquornvale.so\"\n",
				{}, "must contain a \"configuration/entry_symbol\" key: " + gdextension },
		{ "wrong entry symbol", "quornvale.gdextension",
				"[configuration]\nentry_symbol = \"nothing_here\"\ncompatibility_minimum = \"4.4.1\"\n"
				"[libraries]\nlinux.x86_64 = \"res://bin/libquornvale.so\"\n",
				{}, "GDExtension entry point 'nothing_here' not found" },
		{ "no library for this platform", "quornvale.gdextension",
				"[configuration]\nentry_symbol = \"quornvale_init_extension\"\ncompatibility_minimum = \"4.4.1\"\n"
				"[libraries]\nwindows.x86_64 = \"res://bin/quornvale.dll\"\nlinux.arm64 = \"res://bin/libquornvale.so\"\n",
				{}, "No GDExtension library found for current OS and architecture (linux.x86_64) in configuration file: " +
						gdextension },
		{ "not a configuration file", "quornvale.gdextension", "[configuration\nentry_symbol = \n", {},
				"Error loading GDExtension configuration file: " + gdextension },
		{ "missing library", "bin/libquornvale.so", nullptr, {}, "GDExtension dynamic library not found: '" },
		{ "missing scene", "screens/HomeScreen.tscn", nullptr, {}, "Failed loading scene: res://screens/HomeScreen.tscn." },
		{ "missing scene given", "screens/Unused.tscn", nullptr, { "res://screens/Nowhere.tscn" },
				"Failed loading scene: res://screens/Nowhere.tscn." },
		{ "no project settings", "project.godot", nullptr, {}, "Couldn't load project data at path" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh copy for each case, since the damage done by an earlier one would otherwise hide
		// the fault under test.
		qv_test::ProjectCopy copy(QV_EXTENSION_PATH);
		if (c.content != nullptr) {
			copy.write(c.file, c.content);
		} else {
			// remove returns false for a file that is not there instead of throwing, so a row may
			// name a file that the project does not have.
			std::filesystem::remove(copy.project() / c.file);
		}
		std::vector<std::string> arguments = c.arguments;
		arguments.insert(arguments.end(), { "--frames", "5" });
		const HostRun run = run_host(copy, arguments);
		// Checked with ASSERT because the next line reads the value, which an empty optional does
		// not have.
		ASSERT_TRUE(run.exit_code.has_value()) << run.output;
		EXPECT_NE(*run.exit_code, 0) << run.output;
		EXPECT_NE(run.output.find("ERROR: "), std::string::npos) << run.output;
		EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
		// The sentinel: the host reports every run it makes, and made none.
		EXPECT_EQ(run.output.find("godot-headless: ran "), std::string::npos) << run.output;
	}
}

} // namespace

// The frame rate of a headless run: scripted frames at the rate, jittered
// or not, or wall-clock ones; a rate or a jitter out of range is refused
// before the project starts.
TEST(Host, RunsAtTheFrameRateItIsGivenAndRefusesOneOutOfRange) {
	qv_test::ProjectCopy copy(QV_EXTENSION_PATH);
	// Each row needs at least two arguments, as the second one labels the case. 1000 is the top of
	// the accepted range, next to the refused 1001 below.
	const std::vector<std::vector<std::string>> good = { { "--fps", "144" }, { "--fps", "30", "--jitter", "0.5" },
		{ "--fps", "1000", "--realtime" } };
	for (const auto &arguments : good) {
		SCOPED_TRACE(arguments[1]);
		std::vector<std::string> with_frames = arguments;
		with_frames.insert(with_frames.end(), { "--frames", "5" });
		const HostRun run = run_host(copy, with_frames);
		EXPECT_EQ(run.exit_code, 0) << run.output;
		// Five frames whatever the rate, jitter or clock: --frames counts frames, not time.
		EXPECT_NE(run.output.find("godot-headless: ran 5 frames; current scene /root/HomeScreen;"), std::string::npos)
				<< run.output;
	}
	// Both messages stop at an opening quote; each row adds its own value and the closing quote,
	// so the host must repeat the argument exactly as it was given.
	const std::string fps_error = "godot-headless: --fps takes a whole number of frames per second from 1 to 1000, not '";
	const std::string jitter_error = "godot-headless: --jitter: the frame time jitter is a fraction of the frame time from 0 to 0.9, not '";
	// Values just outside the limits, a number with text behind it, and one of twenty digits that
	// does not fit in 64 bits signed or unsigned and must be refused, not wrapped into the range.
	// The jitter is checked both with a rate given and without one.
	const Refusal bad[] = {
		{ { "--fps", "0" }, fps_error + "0'" },
		{ { "--fps", "1001" }, fps_error + "1001'" },
		{ { "--fps", "-30" }, fps_error + "-30'" },
		{ { "--fps", "60fps" }, fps_error + "60fps'" },
		{ { "--fps", "99999999999999999999" }, fps_error + "99999999999999999999'" },
		{ { "--fps", "60", "--jitter", "0.95" }, jitter_error + "0.95'" },
		{ { "--jitter", "-0.1" }, jitter_error + "-0.1'" },
		{ { "--jitter", "some" }, jitter_error + "some'" },
	};
	expect_refused_before_starting(copy, bad);
}

// Pictures of the game's own scenes: the home screen once, as it is entered,
// and the game screen's world on its first frame and every N frames after.
TEST(Host, TakesPicturesOfTheScreensAndOfTheWorld) {
	qv_test::ProjectCopy copy(QV_EXTENSION_PATH);
	struct Case {
		std::vector<std::string> arguments;
		std::vector<std::string> pictures;
	};
	// Counting starts at frame 1, so every tenth frame within 25 means frames 1, 11 and 21; the
	// next would be 31. Without --snapshot-every the home screen gives a single picture, however
	// many frames run.
	const Case cases[] = {
		{ { "--frames", "30" }, { "0001-HomeScreen-screen-f0000001.png" } },
		{ { "res://screens/GameScreen.tscn", "--frames", "25", "--snapshot-every", "10" },
				{ "0001-GameScreen-world-f0000001.png", "0002-GameScreen-world-f0000011.png",
						"0003-GameScreen-world-f0000021.png" } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arguments.front());
		// A folder for each case, because the list of names is compared as a whole and pictures
		// from another case would show up in it.
		const qv_test::TempDir pictures{ "qv-host-pictures" };
		std::vector<std::string> arguments = c.arguments;
		// The "new" folder does not exist yet, so the host has to make it.
		arguments.insert(arguments.end(), { "--snapshots", (pictures.path() / "new").string() });
		const HostRun run = run_host(copy, arguments);
		EXPECT_EQ(run.exit_code, 0) << run.output;
		EXPECT_EQ(qv_test::png_names(pictures.path() / "new"), c.pictures);
		for (const std::string &name : c.pictures) {
			const qv_test::PngPicture picture = qv_test::read_png(pictures.path() / "new" / name);
			EXPECT_TRUE(picture.valid) << name << ": " << picture.error;
			EXPECT_GE(picture.width, 1152u) << name;
		}
	}
}

TEST(Host, RefusesBadSnapshotOptionsBeforeStarting) {
	qv_test::ProjectCopy copy(QV_EXTENSION_PATH);
	const qv_test::TempDir pictures{ "qv-host-pictures" };
	// The temporary stream closes at the end of the statement, so the file exists before the host
	// runs. Being a plain file, it cannot hold the folder "file/pictures" that the last row asks
	// for.
	std::ofstream(pictures.path() / "file") << "not a folder\n";
	const std::string every_error = "godot-headless: --snapshot-every takes a whole number of frames from 1 to 1000000, not '";
	const std::string folder = pictures.path().string();
	const Refusal bad[] = {
		{ { "--snapshots", folder, "--snapshot-every", "0" }, every_error + "0'" },
		{ { "--snapshots", folder, "--snapshot-every", "-5" }, every_error + "-5'" },
		{ { "--snapshots", folder, "--snapshot-every", "1000001" }, every_error + "1000001'" },
		{ { "--snapshots", folder, "--snapshot-every", "5s" }, every_error + "5s'" },
		{ { "--snapshot-every", "5" }, "godot-headless: --snapshot-every needs --snapshots <folder>" },
		{ { "--snapshots", folder + "/file/pictures" }, "godot-headless: --snapshots: cannot make the folder " + folder + "/file/pictures" },
	};
	expect_refused_before_starting(copy, bad);
	// None of the refused runs may leave a picture in the folder that most of them named.
	EXPECT_TRUE(qv_test::png_names(pictures.path()).empty());
}
