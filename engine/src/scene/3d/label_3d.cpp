/*
 * Registers the 3D label's text with ClassDB as a string property with a bound setter and getter.
 */
#include <godot_cpp/classes/label3d.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void Label3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_text", "text"), &Label3D::set_text);
	ClassDB::bind_method(D_METHOD("get_text"), &Label3D::get_text);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "text"), "set_text", "get_text");
}

Label3D::~Label3D() = default;

} // namespace godot
