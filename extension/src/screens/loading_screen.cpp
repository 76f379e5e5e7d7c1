/*
 * Replaces one screen by another with a progress display in between. A screen calls preload on
 * entering and unload on leaving; switch_scene takes the preloaded loading scene, clears the old
 * screen and puts the loading screen in its place. That screen polls the threaded load of the
 * target on the main thread, instantiates it, and then lets a worker thread run the tasks before a
 * deferred call puts the new scene in the tree. A failed load shows an error for a while and then
 * tries a way back once.
 */
#include "screens/loading_screen.hpp"

#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/progress_bar.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/array.hpp>

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace {

// A child of the root survives a switch only if its scene file starts with this prefix; one
// without a scene file is removed too.
constexpr const char *AUTOLOAD_PREFIX = "res://autoload/";

const char *const TIMER_TICK_HANDLER = FunctionNameResolver::resolve<LoadingScreen, &LoadingScreen::on_timer_tick>();
const char *const SWITCH_HANDLER = FunctionNameResolver::resolve<LoadingScreen, &LoadingScreen::switch_to_next_scene>();
const char *const DESCRIPTION_HANDLER =
		FunctionNameResolver::resolve<LoadingScreen, &LoadingScreen::update_description_label>();

// Threaded requests of the loading scene made by preload and not yet collected
// by a switch or an unload. Main thread only.
int64_t loading_scene_requests = 0;

godot::ResourceLoader *loader() {
	return godot::ResourceLoader::get_singleton();
}

} // namespace

// Set by switch_scene and cleared by unload: it tells unload that the loading scene's request has
// already been taken.
bool LoadingScreen::m_switchedScenes = false;

void LoadingScreen::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(TIMER_TICK_HANDLER), &LoadingScreen::on_timer_tick);
	godot::ClassDB::bind_method(godot::D_METHOD(SWITCH_HANDLER), &LoadingScreen::switch_to_next_scene);
	godot::ClassDB::bind_method(godot::D_METHOD(DESCRIPTION_HANDLER), &LoadingScreen::update_description_label);
}

LoadingScreen::~LoadingScreen() {
	// Destroying a std::thread that is still joinable would terminate the program.
	if (worker_ != nullptr && worker_->joinable()) {
		worker_->join();
	}
	// A loaded scene that was never put in place (the screen was freed before
	// its switch ran) belongs to nobody else.
	if (next_scene_ != nullptr) {
		godot::memdelete(next_scene_);
		next_scene_ = nullptr;
	}
}

// Each call adds one loading scene request, good for one switch, so the paths must be handed to
// unload again when the screen leaves.
void LoadingScreen::preload(std::initializer_list<const char *> p_paths) {
	loader()->load_threaded_request(LOADING_SCREEN_PATH, "", false, godot::ResourceLoader::CACHE_MODE_REUSE);
	++loading_scene_requests;
	for (const char *path : p_paths) {
		loader()->load_threaded_request(path, "", false, godot::ResourceLoader::CACHE_MODE_REUSE);
	}
}

// Collecting a request blocks until its load has finished. After a switch only the listed paths
// are collected; without one, the loading scene's request is collected here and the count drops
// too.
void LoadingScreen::unload(std::initializer_list<const char *> p_paths) {
	if (!m_switchedScenes) {
		loader()->load_threaded_get(LOADING_SCREEN_PATH);
		if (loading_scene_requests > 0) {
			--loading_scene_requests;
		}
	}
	for (const char *path : p_paths) {
		loader()->load_threaded_get(path);
	}
	m_switchedScenes = false;
}

void LoadingScreen::switch_scene(const char *p_path, godot::SceneTree *p_tree) {
	switch_scene(p_path, p_tree, {});
}

// p_path is kept as a bare pointer and read until the load ends, so it must outlive the loading
// screen; the screens pass constants.
void LoadingScreen::switch_scene(const char *p_path, godot::SceneTree *p_tree, std::list<LoadingTask> p_tasks) {
	// Each switch takes the loading scene's request that a preload made; a
	// second switch from the same screen finds none left.
	if (loading_scene_requests <= 0) {
		SPDLOG_WARN("Refused to switch to scene {}: no load of the loading screen is left to take", p_path);
		return;
	}
	m_switchedScenes = true;
	--loading_scene_requests;
	const godot::Ref<godot::PackedScene> scene = loader()->load_threaded_get(LOADING_SCREEN_PATH);
	if (scene.is_null()) {
		SPDLOG_ERROR("Failed to switch to scene {}. Reason: the loading screen {} did not load", p_path,
				LOADING_SCREEN_PATH);
		return;
	}
	godot::Node *instance = scene->instantiate();
	// The way back from a failed load: the home screen, or the screen left
	// now when the home screen is the one that fails.
	const godot::Node *previous = p_tree->get_current_scene();
	const std::string previous_path =
			previous != nullptr ? GDStringUtil::to_string(previous->get_scene_file_path()) : std::string();
	const std::string target(p_path);
	// Going to the lobby gives home as the way back; going home from the lobby gives the lobby.
	// Home to home would return to the scene that failed, so the path is emptied, which means no
	// way back.
	std::string return_path = target != HOME_SCREEN_PATH ? std::string(HOME_SCREEN_PATH) : previous_path;
	if (return_path == target) {
		return_path.clear();
	}
	// Has to come before the loading screen is added, or that would be queued for removal as well.
	clear_previous_screen(p_tree);
	LoadingScreen *loading_screen = godot::Object::cast_to<LoadingScreen>(instance);
	if (loading_screen == nullptr) {
		SPDLOG_ERROR("Failed to switch to scene {}. Reason: the root of {} is not a LoadingScreen", p_path,
				LOADING_SCREEN_PATH);
		if (instance != nullptr) {
			godot::memdelete(instance);
		}
		return;
	}
	// Must precede add_child, because _ready requests the target path set here.
	loading_screen->set_load_resource(p_path, p_tasks);
	loading_screen->return_path_ = std::move(return_path);
	p_tree->get_root()->add_child(loading_screen);
	p_tree->set_current_scene(loading_screen);
}

// queue_free waits until the end of the frame, so a button handler of the old screen that led here
// can still return normally.
void LoadingScreen::clear_previous_screen(godot::SceneTree *p_tree) {
	static std::vector<godot::Node *> removal;
	godot::Window *root = p_tree->get_root();
	for (int32_t i = 0; i < root->get_child_count(); ++i) {
		godot::Node *child = root->get_child(i);
		if (!child->get_scene_file_path().begins_with(AUTOLOAD_PREFIX)) {
			removal.push_back(child);
		}
	}
	for (godot::Node *node : removal) {
		node->queue_free();
	}
	removal.clear();
}

// Moves the tasks out and leaves the caller's list empty.
void LoadingScreen::set_load_resource(const char *p_path, std::list<LoadingTask> &p_tasks) {
	target_path_ = p_path;
	tasks_ = std::move(p_tasks);
}

void LoadingScreen::_enter_tree() {}

void LoadingScreen::_ready() {
	gear_icon_ = godot::Object::cast_to<godot::TextureRect>(get_node_or_null("GearIcon"));
	progress_bar_ = godot::Object::cast_to<godot::ProgressBar>(get_node_or_null("ProgressBar"));
	loading_label_ = godot::Object::cast_to<godot::Label>(get_node_or_null("LoadingLabel"));
	description_label_ = godot::Object::cast_to<godot::Label>(get_node_or_null("DescriptionLabel"));
	dot_timer_ = godot::Object::cast_to<godot::Timer>(get_node_or_null("Timer"));
	GDUtil::connect(dot_timer_, "timeout", godot::Callable(this, TIMER_TICK_HANDLER), 0);
	if (target_path_ != nullptr) {
		loader()->load_threaded_request(target_path_, "", false, godot::ResourceLoader::CACHE_MODE_IGNORE);
	}
}

// The gear turns one degree per physics tick, a full turn in 6 seconds at 60 ticks a second. A
// negative error_seconds_left_ means that no countdown runs, so load_return_path is called once,
// on the tick that crosses zero.
void LoadingScreen::_physics_process(double p_delta) {
	if (gear_icon_ != nullptr) {
		gear_icon_->set_rotation_degrees(static_cast<float>(gear_frame_count_));
	}
	++gear_frame_count_;
	if (error_seconds_left_ >= 0.0) {
		error_seconds_left_ -= p_delta;
		if (error_seconds_left_ < 0.0) {
			load_return_path();
		}
	}
	if (target_path_ != nullptr) {
		process_background_loading();
	}
}

// Called on each tick while target_path_ is set; success and failure both clear it, which ends the
// polling.
void LoadingScreen::process_background_loading() {
	godot::Array progress;
	const godot::ResourceLoader::ThreadLoadStatus status = loader()->load_threaded_get_status(target_path_, progress);
	switch (status) {
		case godot::ResourceLoader::THREAD_LOAD_IN_PROGRESS:
			if (progress_bar_ != nullptr && progress.size() > 0) {
				progress_bar_->set_value(progress[0]);
			}
			break;
		case godot::ResourceLoader::THREAD_LOAD_LOADED: {
			if (progress_bar_ != nullptr) {
				progress_bar_->set_value(1.0);
			}
			const godot::Ref<godot::Resource> resource = loader()->load_threaded_get(target_path_);
			const godot::Ref<godot::PackedScene> scene = resource;
			if (scene.is_null()) {
				fail_load("it is not a packed scene");
				break;
			}
			next_scene_ = scene->instantiate();
			if (next_scene_ == nullptr) {
				fail_load("it could not be instantiated");
				break;
			}
			// Assigning over a joinable thread would terminate the program, so an earlier worker
			// is joined first.
			if (worker_ != nullptr && worker_->joinable()) {
				worker_->join();
			}
			// Started even without tasks: the worker then does nothing but post the switch.
			worker_ = std::make_unique<std::thread>(&LoadingScreen::load_resource_background, this);
			target_path_ = nullptr;
			break;
		}
		case godot::ResourceLoader::THREAD_LOAD_INVALID_RESOURCE:
		case godot::ResourceLoader::THREAD_LOAD_FAILED:
			SPDLOG_ERROR("Failed to load resource: {}. Status: {}", target_path_, EnumUtil::to_string(status));
			if (status == godot::ResourceLoader::THREAD_LOAD_FAILED) {
				// Releases the failed request.
				loader()->load_threaded_get(target_path_);
			}
			fail_load(nullptr);
			break;
	}
}

// A null p_reason means that the caller has already logged the failure. target_path_ is needed for
// the log, so it is cleared after it.
void LoadingScreen::fail_load(const char *p_reason) {
	if (p_reason != nullptr) {
		SPDLOG_ERROR("Failed to switch to scene {}. Reason: {}", target_path_, p_reason);
	}
	// Polling ends: the failure is logged once.
	target_path_ = nullptr;
	// They belonged to the switch that failed.
	tasks_.clear();
	if (progress_bar_ != nullptr) {
		progress_bar_->set_value(0.0);
	}
	if (description_label_ != nullptr) {
		description_label_->set_text(LOAD_ERROR_TEXT);
	}
	// When the way back fails as well, the error text stays and no further load starts, which
	// rules out an endless loop.
	if (returning_ || return_path_.empty()) {
		SPDLOG_ERROR("No screen to return to after the failed load");
		return;
	}
	error_seconds_left_ = ERROR_SECONDS;
}

// target_path_ now points into return_path_, so that string must not change while the load is
// polled. The tasks are already cleared, so the switch follows directly.
void LoadingScreen::load_return_path() {
	SPDLOG_WARN("Returning to scene {} after the failed load", return_path_);
	returning_ = true;
	target_path_ = return_path_.c_str();
	loader()->load_threaded_request(target_path_, "", false, godot::ResourceLoader::CACHE_MODE_IGNORE);
}

// Worker thread: the tasks and the description are its own until the deferred
// calls hand them to the main thread.
void LoadingScreen::load_resource_background() {
	for (LoadingTask &task : tasks_) {
		{
			std::lock_guard lock(description_mutex_);
			description_ = std::move(task.get_description());
		}
		// The label shows whatever description is current when the call runs, so the text of a
		// very short task may be skipped.
		call_deferred(DESCRIPTION_HANDLER);
		// A task may carry a description without a function.
		if (task.get_loading_task()) {
			task.get_loading_task()();
		}
	}
	call_deferred(SWITCH_HANDLER);
}

void LoadingScreen::update_description_label() {
	if (description_label_ == nullptr) {
		return;
	}
	std::string text;
	{
		// Copied under the lock and shown outside it, so the worker does not wait for the label.
		std::lock_guard lock(description_mutex_);
		text = description_;
	}
	description_label_->set_text(GDStringUtil::to_string(text));
}

void LoadingScreen::switch_to_next_scene() {
	godot::SceneTree *tree = get_tree();
	if (tree == nullptr || next_scene_ == nullptr) {
		return;
	}
	clear_previous_screen(tree);
	// Nulling next_scene_ passes the ownership to the tree; otherwise the destructor would delete
	// the scene in use.
	godot::Node *next = std::exchange(next_scene_, nullptr);
	tree->get_root()->add_child(next);
	tree->set_current_scene(next);
}

// Cycles through 0 to 3 dots: the third tick gives "Loading..." and the fourth "Loading" again.
// The static count runs on across loading screens.
void LoadingScreen::on_timer_tick() {
	static uint64_t dots = 0;
	++dots;
	godot::String text = "Loading";
	for (uint64_t i = 0; i < dots % 4; ++i) {
		text += ".";
	}
	if (loading_label_ != nullptr) {
		loading_label_->set_text(text);
	}
}

// The worker uses this object, so the main thread waits here until the running tasks are done.
// After a normal switch the worker has already posted its last call, and the wait is short.
void LoadingScreen::_exit_tree() {
	if (worker_ != nullptr) {
		if (worker_->joinable()) {
			worker_->join();
		}
		worker_.reset();
	}
}
