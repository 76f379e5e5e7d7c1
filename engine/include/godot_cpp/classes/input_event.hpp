#pragma once

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>

namespace godot {

// Base of every input event (stand-in: Resource is folded into RefCounted).
class InputEvent : public RefCounted {
	GDCLASS(InputEvent, RefCounted)

protected:
	static void _bind_methods() {}

public:
	~InputEvent() override;
};

} // namespace godot
