#pragma once

// The headless host: what the engine does around a native library (loading
// it, initialising its levels, running the main loop) plus the hooks that
// tests use to drive and observe it. Library code never includes this.

#include <gdextension_interface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace godot {
class SceneTree;
class Node;
}

namespace standin {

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
	bool editor_hint = false;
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

	// Runs frames until the count is reached or the tree asks to quit; with
	// p_realtime each frame lasts one physics step of wall-clock time.
	// Returns the number of frames run.
	int run_frames(int p_count, bool p_realtime = false);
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
