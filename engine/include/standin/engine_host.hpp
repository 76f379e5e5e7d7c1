#pragma once

// The headless host: what the engine does around a native library (loading
// it, initialising its levels, running the main loop) plus the hooks that
// tests use to drive and observe it. Library code never includes this.

#include <gdextension_interface.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace godot {
class SceneTree;
class Node;
}

namespace standin {

namespace internal {
class MainTimerSync;
}

struct EngineVersion {
	uint32_t major = 4;
	uint32_t minor = 4;
	uint32_t patch = 1;
};

// One native library, loaded as the engine loads it.
class ExtensionLibrary {
	void *handle_ = nullptr;
	GDExtensionInitialization initialization_{};
	int initialized_level_ = -1;
	std::string path_;

public:
	ExtensionLibrary() = default;
	~ExtensionLibrary();
	ExtensionLibrary(const ExtensionLibrary &) = delete;
	ExtensionLibrary &operator=(const ExtensionLibrary &) = delete;

	// dlopen, resolve the entry symbol and call it with the engine's
	// get-proc-address function. False with a reason on failure, also when the
	// entry refuses the engine.
	bool open(const std::string &p_path, const std::string &p_entry_symbol, std::string *r_error);
	// The next level up, as the engine initialises them at start: CORE,
	// SERVERS, SCENE.
	void initialize(GDExtensionInitializationLevel p_level);
	// Deinitialises every initialised level in reverse order, then unloads.
	void close();

	GDExtensionInitializationLevel minimum_level() const { return initialization_.minimum_initialization_level; }
	int initialized_level() const { return initialized_level_; }
	bool is_open() const { return handle_ != nullptr; }
};

struct EngineOptions {
	EngineVersion version;
	int physics_ticks_per_second = 60;
	// The engine's default ("physics/common/max_physics_steps_per_frame").
	int max_physics_steps_per_frame = 8;
	bool editor_hint = false;
};

// How long the frames of a run last. Without a rate, a frame lasts one
// physics step. With jitter, each frame's time is off the rate's by up to
// that fraction either way, at random from the seed (the same seed, the
// same frame times).
struct FramePacing {
	static constexpr int MIN_FRAMES_PER_SECOND = 1;
	static constexpr int MAX_FRAMES_PER_SECOND = 1000;
	static constexpr double MAX_JITTER = 0.9;

	int frames_per_second = 0; // 0: the physics rate
	double jitter = 0.0;
	uint32_t seed = 1;
};

// Told of every frame that run_frames runs: before the frame's input is
// handled and after the frame (the host's scripted player).
class FrameObserver {
public:
	virtual ~FrameObserver() = default;
	virtual void before_frame() = 0;
	virtual void after_frame() = 0;
};

// The engine for one run: the scene tree with its root window, and the
// loaded libraries.
class EngineHost {
	godot::SceneTree *tree_ = nullptr; // freed with memdelete
	std::vector<std::unique_ptr<ExtensionLibrary>> libraries_;
	// The main loop's clock and how its frames are paced.
	std::unique_ptr<internal::MainTimerSync> timer_;
	FramePacing pacing_;
	std::mt19937 jitter_random_;
	int max_physics_steps_ = 8;
	double game_time_ = 0.0;
	// When the last frame of wall-clock time began.
	std::optional<std::chrono::steady_clock::time_point> last_paced_frame_;

	// The time of the next frame by the pacing, jitter included.
	double paced_frame_time();
	// One frame of the main loop: the physics ticks that the frame's time
	// makes, then the process step. True when the tree asked to quit.
	bool iteration(double p_frame_time);
	FrameObserver *frame_observer_ = nullptr;

public:
	explicit EngineHost(const EngineOptions &p_options = EngineOptions());
	~EngineHost();
	EngineHost(const EngineHost &) = delete;
	EngineHost &operator=(const EngineHost &) = delete;

	godot::SceneTree *tree() const { return tree_; }
	// The code the tree was asked to quit with.
	int exit_code() const;
	// Whether the engine runs as the editor (see EngineOptions::editor_hint).
	static void set_editor_hint(bool p_enabled);

	// Loads a library and initialises the levels CORE, SERVERS and SCENE.
	bool load_extension(const std::string &p_path, const std::string &p_entry_symbol, std::string *r_error);

	// Frees the tree, then deinitialises and unloads the libraries in reverse
	// order of loading. Also done by the destructor.
	void shutdown();

	// Sets how long frames last; false with a reason when the rate or the
	// jitter is out of range (see FramePacing), and nothing changes then.
	bool set_frame_pacing(const FramePacing &p_pacing, std::string *r_error = nullptr);
	const FramePacing &frame_pacing() const { return pacing_; }
	// The process deltas of every frame run so far: the time the game has
	// seen pass.
	double game_time() const { return game_time_; }

	// Runs frames until the count is reached or the tree asks to quit, each
	// as long as the pacing says. With p_realtime a frame waits until its
	// time has passed on the wall clock, and its time is the wall-clock time
	// since the frame before. Returns the number of frames run.
	int run_frames(int p_count, bool p_realtime = false);
	// Runs one frame of the given time; true when the tree asked to quit.
	bool run_frame(double p_frame_time);
	// Delivers now what the last physics step found (contacts, overlaps),
	// as the next tick's query flush would before anything else of it runs.
	void flush_physics_queries();
	// Null for none; the observer outlives the runs it observes.
	void set_frame_observer(FrameObserver *p_observer) { frame_observer_ = p_observer; }
};

// The version that the host reports to libraries.
void set_reported_version(const EngineVersion &p_version);
EngineVersion reported_version();
// The engine's get-proc-address function.
GDExtensionInterfaceFunctionPtr get_proc_address(const char *p_name);

// Errors and warnings the engine printed, for tests.
std::vector<std::string> take_engine_errors();
void clear_engine_errors();

// Runs the deferred calls queued so far (the main loop does this after each
// physics tick and each process frame).
void flush_deferred_calls();
size_t pending_deferred_calls();

} // namespace standin
