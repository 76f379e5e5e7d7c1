#pragma once

#include "screens/loading_task.hpp"

#include <godot_cpp/classes/control.hpp>

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace godot {
class Label;
class Node;
class ProgressBar;
class SceneTree;
class TextureRect;
class Timer;
} // namespace godot

// The screen shown between two screens: it replaces everything under the root
// but the autoload singletons, loads the next scene on the engine's threaded
// loader while a gear turns, dots cycle and a bar fills, runs the switch's
// background tasks on a worker thread, and then puts the next scene in place.
// A load that fails is logged once and shown; after a moment the screen goes
// back to the home screen, or to the screen that was left when the home
// screen itself failed. Screens warm the loader with preload in _enter_tree
// and release it with unload in _exit_tree.
class LoadingScreen : public godot::Control {
	GDCLASS(LoadingScreen, godot::Control)

	godot::TextureRect *gear_icon_ = nullptr;
	godot::Label *loading_label_ = nullptr;
	godot::Label *description_label_ = nullptr;
	godot::ProgressBar *progress_bar_ = nullptr;
	godot::Timer *dot_timer_ = nullptr;
	// Instantiated on the main thread once loaded; added by the switch.
	godot::Node *next_scene_ = nullptr;
	// Written by the worker, read by the main thread, under description_mutex_.
	std::string description_ = "Loading";
	uint32_t gear_frame_count_ = 0;
	// A string constant of the caller's, or return_path_ on the way back;
	// polling runs while it is set.
	const char *target_path_ = nullptr;
	// Where a failed load goes back to; empty: nowhere. Not changed while the
	// target points into it.
	std::string return_path_;
	// The failed load's error shows this long before the way back starts;
	// negative while nothing waits.
	double error_seconds_left_ = -1.0;
	// The way back was taken: a second failure stays with its error.
	bool returning_ = false;
	// Handed to the worker, which alone touches them once it runs.
	std::list<LoadingTask> tasks_;
	std::unique_ptr<std::thread> worker_;
	std::mutex description_mutex_;

	static bool m_switchedScenes;

	void process_background_loading();
	// Logs once, shows the error and, where there is a way back, starts the
	// wait before it.
	void fail_load(const char *p_reason);
	void load_return_path();
	// Worker thread.
	void load_resource_background();

protected:
	static void _bind_methods();

public:
	static constexpr const char *LOADING_SCREEN_PATH = "res://screens/LoadingScreen.tscn";
	static constexpr const char *HOME_SCREEN_PATH = "res://screens/HomeScreen.tscn";
	static constexpr const char *LOAD_ERROR_TEXT = "Failed to load the next screen";
	// How long a failed load's error shows before the way back.
	static constexpr double ERROR_SECONDS = 2.0;

	LoadingScreen() = default;
	~LoadingScreen() override;

	static void preload(std::initializer_list<const char *> p_paths);
	static void unload(std::initializer_list<const char *> p_paths);
	static void switch_scene(const char *p_path, godot::SceneTree *p_tree);
	static void switch_scene(const char *p_path, godot::SceneTree *p_tree, std::list<LoadingTask> p_tasks);
	static void clear_previous_screen(godot::SceneTree *p_tree);

	void set_load_resource(const char *p_path, std::list<LoadingTask> &p_tasks);

	void on_timer_tick();
	void switch_to_next_scene();
	void update_description_label();

	void _ready() override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
};
