#include <godot_cpp/classes/base_button.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/gui_press.hpp>

namespace godot {

void BaseButton::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_disabled", "disabled"), &BaseButton::set_disabled);
	ClassDB::bind_method(D_METHOD("is_disabled"), &BaseButton::is_disabled);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "disabled"), "set_disabled", "is_disabled");
	ADD_SIGNAL(MethodInfo("pressed"));
}

BaseButton::~BaseButton() = default;

void BaseButton::set_disabled(bool p_disabled) {
	disabled_ = p_disabled;
}

bool BaseButton::is_disabled() const {
	return disabled_;
}

} // namespace godot

namespace standin {

bool press_button(godot::BaseButton *p_button) {
	if (p_button == nullptr || p_button->disabled_) {
		return false;
	}
	p_button->emit_signal("pressed");
	return true;
}

} // namespace standin
