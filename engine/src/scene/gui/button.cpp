/*
 * Adds a caption to the button: a stored string, exposed to scripts and scenes as the "text"
 * property. Changing it emits no signal and requests no new layout.
 */
#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void Button::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_text", "text"), &Button::set_text);
	ClassDB::bind_method(D_METHOD("get_text"), &Button::get_text);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "text"), "set_text", "get_text");
}

Button::~Button() = default;

void Button::set_text(const String &p_text) {
	text_ = p_text;
}

String Button::get_text() const {
	return text_;
}

} // namespace godot
