/*
 * Declares the signal that carries a permission's name and whether it was granted to its
 * listeners.
 */
#include <godot_cpp/classes/main_loop.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void MainLoop::_bind_methods() {
	ADD_SIGNAL(MethodInfo("on_request_permissions_result", PropertyInfo(Variant::STRING, "permission"),
			PropertyInfo(Variant::BOOL, "granted")));
}

MainLoop::~MainLoop() = default;

} // namespace godot
