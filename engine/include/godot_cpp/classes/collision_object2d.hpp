#pragma once

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/node2d.hpp>
#include <godot_cpp/classes/ref.hpp>

#include <cstdint>

namespace godot {

class Viewport;

// Base of the 2D physics objects. The headless engine simulates no 2D
// physics; its shapes serve input picking: a touch on one of the object's
// CollisionShape2D children is reported as "input_event" while the object
// is pickable.
class CollisionObject2D : public Node2D {
	GDCLASS(CollisionObject2D, Node2D)

	friend class Viewport;

	bool pickable_ = true;

	void _standin_input_event(Viewport *p_viewport, const Ref<InputEvent> &p_event, int64_t p_shape_idx);

protected:
	static void _bind_methods();

public:
	~CollisionObject2D() override;

	void set_pickable(bool p_enabled) { pickable_ = p_enabled; }
	bool is_pickable() const { return pickable_; }
};

} // namespace godot
