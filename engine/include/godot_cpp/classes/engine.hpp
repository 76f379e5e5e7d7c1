#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <chrono>
#include <cstdint>

namespace standin {
class EngineHost;
}

namespace godot {

class MainLoop;

class Engine : public Object {
	GDCLASS(Engine, Object)

	friend class ::standin::EngineHost;
	friend class SceneTree;

	bool editor_hint_ = false;
	// The frames of the last whole second of real time, as the engine counts
	// them; 1 until the first second has passed.
	double frames_per_second_ = 1.0;
	uint64_t frames_this_second_ = 0;
	std::chrono::steady_clock::time_point second_started_{};

	// Set by the host (the editor runs with it on).
	void set_editor_hint(bool p_enabled) { editor_hint_ = p_enabled; }
	// Called by the tree after each process frame.
	void _standin_count_frame();

protected:
	static void _bind_methods() {}

public:
	~Engine() override;

	static Engine *get_singleton();

	bool is_editor_hint() const { return editor_hint_; }

	int32_t get_physics_ticks_per_second() const;
	double get_frames_per_second() const { return frames_per_second_; }
	uint64_t get_process_frames() const;
	uint64_t get_physics_frames() const;
	// Whether a physics frame is running.
	bool is_in_physics_frame() const;
	// The running game loop: the scene tree of the current run, or null.
	MainLoop *get_main_loop() const;
};

} // namespace godot
