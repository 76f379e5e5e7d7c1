/*
 * Loads extension libraries, takes them through their initialisation levels, runs the scene tree
 * frame by frame and tears it all down in order. An EngineHost resets process-wide state and makes
 * the tree; load_extension then adds libraries, each held by an ExtensionLibrary that owns the
 * dlopen handle. Shutdown deletes the tree first, then loaded resources, then the libraries,
 * because objects may belong to classes whose code lives in those libraries.
 */
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/engine_host.hpp>
#include <standin/input_actions.hpp>
#include <standin/os_features.hpp>
#include <standin/os_permissions.hpp>
#include <standin/resource_loading.hpp>

#include "core/object/class_registry.hpp"
#include "core/io/engine_log.hpp"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace standin {

namespace {

std::mutex version_mutex;
EngineVersion host_version;
std::string host_version_string = "4.4.1.stable";

// The caller gets a pointer into host_version_string, not a copy, so the text lasts only until
// set_reported_version next assigns it.
void get_godot_version(GDExtensionGodotVersion *r_version) {
	std::lock_guard<std::mutex> lock(version_mutex);
	r_version->major = host_version.major;
	r_version->minor = host_version.minor;
	r_version->patch = host_version.patch;
	r_version->string = host_version_string.c_str();
}

} // namespace

// Numbers and text change under one lock, so a reader never sees one without the other: 4, 3 and 0
// give "4.3.0.stable".
void set_reported_version(const EngineVersion &p_version) {
	std::lock_guard<std::mutex> lock(version_mutex);
	host_version = p_version;
	host_version_string = std::to_string(p_version.major) + "." + std::to_string(p_version.minor) + "." +
			std::to_string(p_version.patch) + ".stable";
}

EngineVersion reported_version() {
	std::lock_guard<std::mutex> lock(version_mutex);
	return host_version;
}

// Knows a single name, so any other, like a null one, yields null.
GDExtensionInterfaceFunctionPtr get_proc_address(const char *p_name) {
	if (p_name != nullptr && std::strcmp(p_name, "get_godot_version") == 0) {
		return reinterpret_cast<GDExtensionInterfaceFunctionPtr>(&get_godot_version);
	}
	return nullptr;
}

// ---------------------------------------------------------------------------

namespace {

// Under AddressSanitizer the library stays mapped once closed (it is still
// deinitialised and its classes unregistered). The leak checker of GCC 12's
// sanitizer goes on scanning the thread-local blocks that the main thread
// had in the libraries that dlclose unloaded (the library's own and those it
// brought in), and stops with a crash at exit when that memory is gone.
#if defined(__SANITIZE_ADDRESS__)
constexpr int LIBRARY_OPEN_FLAGS = RTLD_NODELETE;
#else
constexpr int LIBRARY_OPEN_FLAGS = 0;
#endif

} // namespace

ExtensionLibrary::~ExtensionLibrary() {
	close();
}

bool ExtensionLibrary::open(const std::string &p_path, const std::string &p_entry_symbol, std::string *r_error) {
	const auto fail = [&](const std::string &p_reason) {
		if (r_error != nullptr) {
			*r_error = p_reason;
		}
		log_engine_error(p_reason);
		if (handle_ != nullptr) {
			dlclose(handle_);
			handle_ = nullptr;
		}
		return false;
	};
	if (handle_ != nullptr) {
		return fail("Library already open: " + path_);
	}
	handle_ = dlopen(p_path.c_str(), RTLD_NOW | RTLD_LOCAL | LIBRARY_OPEN_FLAGS);
	if (handle_ == nullptr) {
		const char *reason = dlerror();
		return fail("Can't open dynamic library: " + p_path + ". Error: " + (reason != nullptr ? reason : "unknown"));
	}
	path_ = p_path;
	dlerror();
	void *symbol = dlsym(handle_, p_entry_symbol.c_str());
	if (symbol == nullptr) {
		return fail("GDExtension entry point '" + p_entry_symbol + "' not found in library " + p_path + ".");
	}
	auto entry = reinterpret_cast<GDExtensionInitializationFunction>(symbol);
	// Cleared first, so callbacks that the entry function leaves unset read as null and are caught
	// below.
	initialization_ = GDExtensionInitialization{};
	if (!entry(&standin::get_proc_address, handle_, &initialization_)) {
		return fail("GDExtension initialization function '" + p_entry_symbol + "' returned an error.");
	}
	// initialize() and close() call these pointers unchecked, so a record lacking either is
	// refused here.
	if (initialization_.initialize == nullptr || initialization_.deinitialize == nullptr) {
		return fail("GDExtension '" + p_path + "' did not fill in its initialisation record.");
	}
	// One below CORE, which is 0: the first initialize() passes its check, and a close() before it
	// deinitialises nothing.
	initialized_level_ = -1;
	return true;
}

void ExtensionLibrary::initialize(GDExtensionInitializationLevel p_level) {
	// Levels only rise: after SCENE (2), a call with SERVERS (1) or with SCENE again is logged and
	// ignored, so no level starts twice.
	if (handle_ == nullptr || static_cast<int>(p_level) <= initialized_level_) {
		log_engine_error("Level '" + std::to_string(p_level) + "' must be higher than the current level '" +
				std::to_string(initialized_level_) + "'");
		return;
	}
	initialized_level_ = p_level;
	initialization_.initialize(initialization_.userdata, p_level);
}

void ExtensionLibrary::close() {
	if (handle_ == nullptr) {
		return;
	}
	// Runs down to CORE: a library at SCENE gets 2, 1, 0. This must come before dlclose, since
	// deinitialize is code inside the library.
	for (int level = initialized_level_; level >= GDEXTENSION_INITIALIZATION_CORE; --level) {
		initialization_.deinitialize(initialization_.userdata, static_cast<GDExtensionInitializationLevel>(level));
	}
	initialized_level_ = -1;
	dlclose(handle_);
	handle_ = nullptr;
}

// ---------------------------------------------------------------------------

EngineHost::EngineHost(const EngineOptions &p_options) {
	godot::internal::register_engine_classes();
	// Version, features and permissions outlive a host, so each new one starts by replacing what
	// the last left behind.
	set_reported_version(p_options.version);
	clear_input_actions();
	godot::Input::get_singleton()->_standin_reset();
	reset_os_features();
	reset_os_permissions();
	godot::Engine::get_singleton()->set_editor_hint(p_options.editor_hint);
	tree_ = memnew(godot::SceneTree);
	tree_->set_physics_ticks_per_second(p_options.physics_ticks_per_second);
}

EngineHost::~EngineHost() {
	shutdown();
}

int EngineHost::exit_code() const {
	return tree_ != nullptr ? tree_->get_exit_code() : 0;
}

void EngineHost::set_editor_hint(bool p_enabled) {
	godot::Engine::get_singleton()->set_editor_hint(p_enabled);
}

bool EngineHost::load_extension(const std::string &p_path, const std::string &p_entry_symbol, std::string *r_error) {
	auto library = std::make_unique<ExtensionLibrary>();
	if (!library->open(p_path, p_entry_symbol, r_error)) {
		return false;
	}
	library->initialize(GDEXTENSION_INITIALIZATION_CORE);
	library->initialize(GDEXTENSION_INITIALIZATION_SERVERS);
	library->initialize(GDEXTENSION_INITIALIZATION_SCENE);
	libraries_.push_back(std::move(library));
	return true;
}

void EngineHost::shutdown() {
	if (tree_ != nullptr) {
		godot::SceneTree *tree = tree_;
		// Cleared before the deletion, so code that runs while the tree is dying finds no tree in
		// the host.
		tree_ = nullptr;
		memdelete(tree);
		flush_deferred_calls(); // what is left targets freed objects and is dropped
	}
	// The loader threads stop, and what they loaded goes, while the
	// libraries whose classes it may hold are still loaded.
	shutdown_resource_loading();
	// Last loaded goes first, so a library can rely on those loaded before it until its own
	// close() is done.
	while (!libraries_.empty()) {
		libraries_.back()->close();
		libraries_.pop_back();
	}
}

int EngineHost::run_frames(int p_count, bool p_realtime) {
	if (tree_ == nullptr) {
		return 0;
	}
	const auto step = std::chrono::duration<double>(tree_->get_physics_step());
	auto next = std::chrono::steady_clock::now();
	int frames = 0;
	while (frames < p_count) {
		++frames;
		if (frame_observer_ != nullptr) {
			frame_observer_->before_frame();
		}
		// Input that arrived since the last frame is handled first.
		godot::Input::get_singleton()->flush_buffered_events();
		const bool quit = tree_->iteration();
		if (frame_observer_ != nullptr) {
			frame_observer_->after_frame();
		}
		if (quit) {
			// The quitting frame is already counted: a quit in the third frame returns 3.
			break;
		}
		if (p_realtime) {
			// Each deadline follows from the previous deadline, not from the current time, so a
			// late frame is made up by a shorter sleep: at 60 ticks per second, a first frame of
			// 20 ms leaves the second still due at about 33.3 ms.
			next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
			std::this_thread::sleep_until(next);
		}
	}
	return frames;
}

} // namespace standin
