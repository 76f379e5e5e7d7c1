#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void Label::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_text", "text"), &Label::set_text);
	ClassDB::bind_method(D_METHOD("get_text"), &Label::get_text);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "text"), "set_text", "get_text");
}

Label::~Label() = default;

void Label::set_text(const String &p_text) {
	text_ = p_text;
}

String Label::get_text() const {
	return text_;
}

} // namespace godot
