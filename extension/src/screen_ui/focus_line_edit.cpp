#include "screen_ui/focus_line_edit.hpp"

#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/rect2.hpp>

namespace {

constexpr const char *FOCUS_TYPING_SIGNAL = "signal_is_focus_typing";

const char *const FOCUS_ENTERED_HANDLER = FunctionNameResolver::resolve<FocusLineEdit, &FocusLineEdit::on_focus_entered>();
const char *const FOCUS_EXITED_HANDLER = FunctionNameResolver::resolve<FocusLineEdit, &FocusLineEdit::on_focus_exited>();

// The right and bottom edges are outside.
bool holds(const godot::Rect2 &p_rect, const godot::Vector2 &p_point) {
	// A rectangle at x = 10 with width 100 holds 10 but not 110, so of two adjoining fields only
	// one claims a touch on the shared edge.
	return p_point.x >= p_rect.position.x && p_point.y >= p_rect.position.y &&
			p_point.x < p_rect.position.x + p_rect.size.x && p_point.y < p_rect.position.y + p_rect.size.y;
}

} // namespace

void FocusLineEdit::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(FOCUS_ENTERED_HANDLER), &FocusLineEdit::on_focus_entered);
	godot::ClassDB::bind_method(godot::D_METHOD(FOCUS_EXITED_HANDLER), &FocusLineEdit::on_focus_exited);
	ADD_SIGNAL(godot::MethodInfo(FOCUS_TYPING_SIGNAL, godot::PropertyInfo(godot::Variant::BOOL, "is_focused")));
}

void FocusLineEdit::_ready() {
	set_process(false);
	// _input sees touches anywhere on the screen, including those outside the field that should
	// end the typing.
	set_process_input(true);
	set_physics_process(false);
	GDUtil::connect(this, "focus_entered", godot::Callable(this, FOCUS_ENTERED_HANDLER), 0);
	GDUtil::connect(this, "focus_exited", godot::Callable(this, FOCUS_EXITED_HANDLER), 0);
}

// Only presses count; the event goes on to the line's own handling.
void FocusLineEdit::_input(const godot::Ref<godot::InputEvent> &p_event) {
	const auto *touch = godot::Object::cast_to<godot::InputEventScreenTouch>(p_event.ptr());
	if (touch == nullptr || !touch->is_pressed()) {
		return;
	}
	if (holds(get_global_rect(), touch->get_position())) {
		report(true);
		return;
	}
	report(false);
	release_focus();
}

void FocusLineEdit::on_focus_entered() {
	report(true);
}

void FocusLineEdit::on_focus_exited() {
	report(false);
}

// The flag is stored before the signal goes, so that a listener of several
// lines can ask each whether the player types in it.
void FocusLineEdit::report(bool p_is_typing) {
	typing_ = p_is_typing;
	GDUtil::emit_signal(this, FOCUS_TYPING_SIGNAL, p_is_typing);
}
