#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <cstdint>

namespace godot {

class MainLoop;

class Engine : public Object {
	GDCLASS(Engine, Object)

	bool editor_hint_ = false;

protected:
	static void _bind_methods() {}

public:
	~Engine() override;

	static Engine *get_singleton();

	bool is_editor_hint() const { return editor_hint_; }
	// Set by the host (the editor runs with it on).
	void set_editor_hint(bool p_enabled) { editor_hint_ = p_enabled; }

	int32_t get_physics_ticks_per_second() const;
	uint64_t get_process_frames() const;
	uint64_t get_physics_frames() const;
};

} // namespace godot
