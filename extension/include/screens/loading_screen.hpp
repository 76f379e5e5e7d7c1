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
// Screens warm the loader with preload in _enter_tree and release it with
// unload in _exit_tree.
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
	// A string constant of the caller's; polling runs while it is set.
	const char *target_path_ = nullptr;
	// Handed to the worker, which alone touches them once it runs.
	std::list<LoadingTask> tasks_;
	std::unique_ptr<std::thread> worker_;
	std::mutex description_mutex_;

	static bool m_switchedScenes;

	void process_background_loading();
	// Worker thread.
	void load_resource_background();

protected:
	static void _bind_methods();

public:
	static constexpr const char *LOADING_SCREEN_PATH = "res://screens/LoadingScreen.tscn";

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
