/*
 * Edits a single text by key events while the field has focus. Gaining focus starts editing if the
 * field is editable, and losing it stops. Enter submits and ends editing without giving up focus,
 * and a further Enter starts it again. Other keys go to type_key, which changes the end of the
 * text and emits text_changed. Used keys are marked as handled on the viewport.
 */
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void LineEdit::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_text", "text"), &LineEdit::set_text);
	ClassDB::bind_method(D_METHOD("get_text"), &LineEdit::get_text);
	ClassDB::bind_method(D_METHOD("clear"), &LineEdit::clear);
	ClassDB::bind_method(D_METHOD("set_placeholder", "text"), &LineEdit::set_placeholder);
	ClassDB::bind_method(D_METHOD("get_placeholder"), &LineEdit::get_placeholder);
	ClassDB::bind_method(D_METHOD("set_editable", "enabled"), &LineEdit::set_editable);
	ClassDB::bind_method(D_METHOD("is_editable"), &LineEdit::is_editable);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "text"), "set_text", "get_text");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "placeholder_text"), "set_placeholder", "get_placeholder");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "editable"), "set_editable", "is_editable");
	ADD_SIGNAL(MethodInfo("text_changed", PropertyInfo(Variant::STRING, "new_text")));
	ADD_SIGNAL(MethodInfo("text_submitted", PropertyInfo(Variant::STRING, "new_text")));
}

LineEdit::LineEdit() {
	set_focus_mode(FOCUS_ALL);
}

LineEdit::~LineEdit() = default;

void LineEdit::_notification(int p_what) {
	switch (p_what) {
		case Control::NOTIFICATION_FOCUS_ENTER: {
			set_editing(true);
		} break;
		case Control::NOTIFICATION_FOCUS_EXIT: {
			set_editing(false);
		} break;
		default:
			break;
	}
}

void LineEdit::set_editing(bool p_editing) {
	// A request to edit takes effect only with focus on an editable field, so callers need not
	// test for either. A request to stop always succeeds.
	editing_ = p_editing && editable_ && has_focus();
}

void LineEdit::_standin_gui_input(const Ref<InputEvent> &p_event) {
	if (const auto *touch = Object::cast_to<InputEventScreenTouch>(p_event.ptr()); touch != nullptr) {
		if (touch->is_pressed() && get_focus_mode() != FOCUS_NONE) {
			grab_focus();
		}
		return;
	}
	const auto *key = Object::cast_to<InputEventKey>(p_event.ptr());
	if (key == nullptr || !key->is_pressed() || !has_focus()) {
		return;
	}
	if (key->get_keycode() != KEY_ENTER && key->get_keycode() != KEY_KP_ENTER) {
		if (editing_) {
			type_key(*key);
		}
		return;
	}
	// Focused but not editing, Enter resumes editing and submits nothing. On a read-only field it
	// is left unhandled for others to use.
	if (!editing_) {
		if (!editable_) {
			return;
		}
		set_editing(true);
		get_viewport()->set_input_as_handled();
		return;
	}
	// Emitted while editing is still on, and editing stops after the handlers have run.
	emit_signal("text_submitted", text_);
	set_editing(false);
	// A text_submitted handler may have taken the field out of the tree, where there is no
	// viewport to notify.
	if (is_inside_tree()) {
		get_viewport()->set_input_as_handled();
	}
}

void LineEdit::type_key(const InputEventKey &p_key) {
	if (p_key.get_keycode() == KEY_BACKSPACE) {
		// Backspace turns "abc" into "ab". On an empty text it emits nothing, yet the key still
		// counts as handled.
		if (text_.length() > 0) {
			text_ = text_.substr(0, text_.length() - 1);
			emit_signal("text_changed", text_);
		}
		get_viewport()->set_input_as_handled();
		return;
	}
	const char32_t character = p_key.get_unicode();
	// Drops control characters, among them the 0 of keys that type nothing, and 127, which is
	// delete. Combinations with Ctrl, Alt or Meta are left unhandled so that shortcuts can use
	// them. Shift is not tested.
	if (character < 32 || character == 127 || p_key.is_ctrl_pressed() || p_key.is_alt_pressed() || p_key.is_meta_pressed()) {
		return;
	}
	// The trailing 0 ends the string, as the String constructor expects.
	const char32_t typed[2] = { character, 0 };
	text_ += String(typed);
	emit_signal("text_changed", text_);
	get_viewport()->set_input_as_handled();
}

void LineEdit::set_text(const String &p_text) {
	// Setting the text from code emits no text_changed, so a handler may call this without
	// triggering itself.
	text_ = p_text;
}

String LineEdit::get_text() const {
	return text_;
}

void LineEdit::clear() {
	text_ = String();
}

void LineEdit::set_placeholder(const String &p_text) {
	placeholder_ = p_text;
}

String LineEdit::get_placeholder() const {
	return placeholder_;
}

void LineEdit::set_editable(bool p_enabled) {
	editable_ = p_enabled;
	// Locking the field ends editing at once. Unlocking does not resume it: that takes new focus
	// or Enter.
	if (!editable_) {
		set_editing(false);
	}
}

bool LineEdit::is_editable() const {
	return editable_;
}

} // namespace godot
