// The headless host: runs a game project as the engine does (its extension
// libraries, its autoloads under /root and its first scene as the current
// scene) for a number of frames.

#include "frame_observer_list.hpp"
#include "input_script.hpp"
#include "project.hpp"
#include "snapshots.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>
#include <standin/user_data.hpp>

#include <charconv>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Five seconds at the engine's 60 frames a second.
constexpr int64_t DEFAULT_SNAPSHOT_EVERY = 300;
constexpr int64_t MAX_SNAPSHOT_EVERY = 1'000'000;

void usage() {
	std::fprintf(stderr, "usage: godot-headless [--path <project folder>] [res://<scene>.tscn] [--frames <n>] [--realtime]\n"
			"       [--fps <frames per second>] [--jitter <fraction>]\n"
			"       [--input-script <file> [--trace <file>] [--seed <n>]] [--fake-sound-card <tone Hz>:<speaker report file>]\n"
			"       [--snapshots <folder> [--snapshot-every <frames>]]\n");
}

std::string describe_overrides(uint32_t p_flags) {
	static const char *const names[] = { "_process", "_physics_process", "_enter_tree", "_exit_tree", "_ready", "_input" };
	std::string text;
	for (int i = 0; i < 6; ++i) {
		if ((p_flags & (1u << i)) != 0) {
			text += (text.empty() ? "" : ", ") + std::string(names[i]);
		}
	}
	return text.empty() ? "none" : text;
}

// The whole text as a number; false for anything else (trailing junk, no
// digits, out of the type's range).
template <typename T>
bool parse_number(const std::string &p_text, T &r_value) {
	T value{};
	const char *end = p_text.data() + p_text.size();
	const auto [stop, error] = std::from_chars(p_text.data(), end, value);
	if (error != std::errc() || stop != end) {
		return false;
	}
	r_value = value;
	return true;
}

std::string text_of(const godot::String &p_text) {
	const godot::CharString utf8 = p_text.utf8();
	return std::string(utf8.get_data(), static_cast<size_t>(utf8.length()));
}

} // namespace

int main(int argc, char **argv) {
	std::string project_dir = ".";
	std::string scene;
	int frames = 300;
	bool realtime = false;
	standin::FramePacing pacing;
	std::string fps_text;
	std::string jitter_text;
	bool frames_given = false;
	std::string input_script;
	std::string trace;
	std::string fake_sound_card;
	uint64_t seed = 1;
	std::string snapshots;
	std::string snapshot_every_text;

	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		const bool has_value = i + 1 < argc;
		if (arg == "--path" && has_value) {
			project_dir = argv[++i];
		} else if (arg == "--frames" && has_value) {
			frames = std::atoi(argv[++i]);
			frames_given = true;
		} else if (arg == "--input-script" && has_value) {
			input_script = argv[++i];
		} else if (arg == "--trace" && has_value) {
			trace = argv[++i];
		} else if (arg == "--seed" && has_value) {
			seed = std::strtoull(argv[++i], nullptr, 10);
		} else if (arg == "--fake-sound-card" && has_value) {
			fake_sound_card = argv[++i];
		} else if (arg == "--snapshots" && has_value) {
			snapshots = argv[++i];
		} else if (arg == "--snapshot-every" && has_value) {
			snapshot_every_text = argv[++i];
		} else if (arg == "--realtime") {
			realtime = true;
		} else if (arg == "--fps" && has_value) {
			fps_text = argv[++i];
		} else if (arg == "--jitter" && has_value) {
			jitter_text = argv[++i];
		} else if (scene.empty() && (arg.ends_with(".tscn") || arg.ends_with(".scn")) && arg.rfind("--", 0) != 0) {
			// A scene given by its path in the project runs instead of the main scene.
			scene = arg.rfind("res://", 0) == 0 ? arg : "res://" + arg;
		} else {
			usage();
			return 2;
		}
	}
	if (frames < 0) {
		usage();
		return 2;
	}

	// Headless runs pace their frames at this rate (scripted frame times, or
	// wall-clock ones with --realtime), each off by up to the jitter.
	if (!fps_text.empty() && (!parse_number(fps_text, pacing.frames_per_second) ||
									 pacing.frames_per_second < standin::FramePacing::MIN_FRAMES_PER_SECOND ||
									 pacing.frames_per_second > standin::FramePacing::MAX_FRAMES_PER_SECOND)) {
		std::fprintf(stderr, "godot-headless: --fps takes a whole number of frames per second from %d to %d, not '%s'\n",
				standin::FramePacing::MIN_FRAMES_PER_SECOND, standin::FramePacing::MAX_FRAMES_PER_SECOND, fps_text.c_str());
		return 2;
	}
	if (!jitter_text.empty() && !parse_number(jitter_text, pacing.jitter)) {
		pacing.jitter = -1; // refused below with the range
	}
	// Pictures every so many frames, into a folder that takes files.
	int64_t snapshot_every = DEFAULT_SNAPSHOT_EVERY;
	if (!snapshot_every_text.empty() &&
			(!parse_number(snapshot_every_text, snapshot_every) || snapshot_every < 1 || snapshot_every > MAX_SNAPSHOT_EVERY)) {
		std::fprintf(stderr, "godot-headless: --snapshot-every takes a whole number of frames from 1 to %lld, not '%s'\n",
				static_cast<long long>(MAX_SNAPSHOT_EVERY), snapshot_every_text.c_str());
		return 2;
	}
	if (!snapshot_every_text.empty() && snapshots.empty()) {
		std::fprintf(stderr, "godot-headless: --snapshot-every needs --snapshots <folder>\n");
		return 2;
	}
	if (!snapshots.empty()) {
		std::string reason;
		if (!standin::SnapshotWriter::prepare_folder(snapshots, reason)) {
			std::fprintf(stderr, "godot-headless: --snapshots: %s\n", reason.c_str());
			return 2;
		}
	}
	// A scripted player's run ends when the game quits or the script fails.
	std::vector<standin::ScriptCommand> commands;
	if (!input_script.empty()) {
		std::ifstream in(input_script);
		std::stringstream text;
		text << in.rdbuf();
		std::string reason;
		if (!in) {
			std::fprintf(stderr, "input script: cannot read %s\n", input_script.c_str());
			return 2;
		}
		if (!standin::parse_input_script(input_script, text.str(), commands, reason)) {
			std::fprintf(stderr, "input script: %s\n", reason.c_str());
			return 2;
		}
		if (!frames_given) {
			frames = INT_MAX;
		}
	}
	// The game's library picks the fake sound card up when it is loaded; only
	// a library built with one (see tools/play) has it.
	if (!fake_sound_card.empty()) {
		setenv("QV_FAKE_SOUND_CARD", fake_sound_card.c_str(), 1);
	}

	standin::EngineHost host;
	std::string pacing_error;
	if (!host.set_frame_pacing(pacing, &pacing_error)) {
		std::fprintf(stderr, "godot-headless: --jitter: %s, not '%s'\n", pacing_error.c_str(), jitter_text.c_str());
		return 2;
	}
	standin::ProjectConfig project;
	if (!standin::read_project(project_dir, project)) {
		return 1;
	}
	// The user data folder is named after the project, as the engine names it.
	standin::set_user_data_dir(standin::default_user_data_dir(project.name));
	if (!standin::start_project(host, project, scene)) {
		host.shutdown();
		return 1;
	}

	const auto classes = standin::extension_classes();
	std::printf("godot-headless: %zu classes registered for %s\n", classes.size(), project.name.c_str());
	for (size_t i = 0; i < classes.size(); ++i) {
		const auto &c = classes[i];
		std::printf("  %2zu %-24s base %-16s %-8s methods %zu, signals %zu, callbacks: %s\n", i + 1, c.name.c_str(),
				c.parent.c_str(), c.is_runtime ? "runtime" : "ordinary", c.methods.size(), c.signals.size(),
				describe_overrides(c.virtual_overrides).c_str());
	}
	godot::Window *root = host.tree()->get_root();
	for (int64_t i = 0; i < root->get_child_count(); ++i) {
		std::printf("godot-headless: /root/%s\n", text_of(root->get_child(i)->get_name()).c_str());
	}
	std::fflush(stdout);

	// The pictures are taken before the script's player looks at the frame,
	// so that its frame times leave them out.
	standin::FrameObserverList observers;
	std::unique_ptr<standin::SnapshotWriter> snapshot_writer;
	if (!snapshots.empty()) {
		snapshot_writer = std::make_unique<standin::SnapshotWriter>(host.tree(), snapshots, snapshot_every);
		observers.add(snapshot_writer.get());
	}
	std::unique_ptr<standin::InputScriptPlayer> player;
	if (!input_script.empty()) {
		player = std::make_unique<standin::InputScriptPlayer>(host.tree(), input_script, std::move(commands), seed);
		if (!trace.empty() && !player->open_trace(trace)) {
			std::fprintf(stderr, "input script: cannot write the trace %s\n", trace.c_str());
			host.shutdown();
			return 2;
		}
		observers.add(player.get());
	}
	if (!observers.empty()) {
		host.set_frame_observer(&observers);
	}
	const int ran = host.run_frames(frames, realtime);
	const int exit_code = player != nullptr && player->failed() ? 3 : host.exit_code();
	host.set_frame_observer(nullptr);
	if (player != nullptr) {
		player->finish(exit_code);
	}
	if (snapshot_writer != nullptr) {
		std::printf("godot-headless: %lld pictures in %s\n", static_cast<long long>(snapshot_writer->pictures_written()),
				snapshots.c_str());
	}
	godot::Node *current = host.tree()->get_current_scene();
	// The current scene is always a child of the root.
	const std::string current_path = current != nullptr ? "/root/" + text_of(current->get_name()) : "none";
	std::printf("godot-headless: ran %d frames; current scene %s; %lld nodes under /root\n", ran, current_path.c_str(),
			static_cast<long long>(root->get_child_count()));
	std::fflush(stdout);
	host.shutdown();
	std::printf("godot-headless: shut down\n");
	return exit_code;
}
