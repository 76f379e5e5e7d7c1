#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void Label::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_text", "text"), &Label::set_text);
	ClassDB::bind_method(D_METHOD("get_text"), &Label::get_text);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "text"), "set_text", "get_text");
}

// As in the engine, text lets touches through to what lies under it.
Label::Label() {
	set_mouse_filter(MOUSE_FILTER_IGNORE);
}

Label::~Label() = default;

void Label::set_text(const String &p_text) {
	text_ = p_text;
}

String Label::get_text() const {
	return text_;
}

} // namespace godot
