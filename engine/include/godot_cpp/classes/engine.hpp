#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <cstdint>

namespace standin {
class EngineHost;
}

namespace godot {

class Engine : public Object {
	GDCLASS(Engine, Object)

	friend class ::standin::EngineHost;

	bool editor_hint_ = false;

	// Set by the host (the editor runs with it on).
	void set_editor_hint(bool p_enabled) { editor_hint_ = p_enabled; }

protected:
	static void _bind_methods() {}

public:
	~Engine() override;

	static Engine *get_singleton();

	bool is_editor_hint() const { return editor_hint_; }

	int32_t get_physics_ticks_per_second() const;
	uint64_t get_process_frames() const;
	uint64_t get_physics_frames() const;
	// Whether a physics frame is running.
	bool is_in_physics_frame() const;
};

} // namespace godot
