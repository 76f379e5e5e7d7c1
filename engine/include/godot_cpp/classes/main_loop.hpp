#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>

namespace godot {

// The base of the engine's game loop (the scene tree). It carries the answer
// to a permission request: "on_request_permissions_result" (permission:
// String, granted: bool), emitted on the main thread when the player answers
// a request that OS::request_permission could not grant at once.
class MainLoop : public Object {
	GDCLASS(MainLoop, Object)

protected:
	static void _bind_methods();

public:
	MainLoop() = default;
	~MainLoop() override;
};

} // namespace godot
