/*
 * Tracks several fingers at once and reports holding and dragging separately for the left and
 * right halves of the screen. Touch events update a record per finger index, and drag events use
 * that record to decide which side's movement vectors to replace. Other code polls the getters for
 * these, while the attacks of the combat button are emitted again from this node, so listeners
 * need to know only this one.
 */
#include "control/touch_screen_interface.hpp"

#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <cmath>

namespace {

constexpr const char *SIMPLE_ATTACK_SIGNAL = "simple_attack";
constexpr const char *SPIN_ATTACK_SIGNAL = "spin_attack";

// A drag that moves by more than this along either axis counts as dragging.
constexpr double DRAG_THRESHOLD = 1.0;

// The resolved names are used both to bind the methods and to build the Callables, so the two must
// come from the same constants.
const char *const EMIT_SIMPLE_ATTACK_HANDLER =
		FunctionNameResolver::resolve<TouchScreenInterface, &TouchScreenInterface::emit_simple_attack>();
const char *const EMIT_SPIN_ATTACK_HANDLER =
		FunctionNameResolver::resolve<TouchScreenInterface, &TouchScreenInterface::emit_spin_attack>();
const char *const SCREEN_SIZE_CHANGED_HANDLER =
		FunctionNameResolver::resolve<TouchScreenInterface, &TouchScreenInterface::on_screen_size_changed>();
const char *const INPUT_EVENT_HANDLER =
		FunctionNameResolver::resolve<TouchScreenInterface, &TouchScreenInterface::on_input_event>();

// The comparison is strict and per axis: (1.0, 0.5) is not a move, (0, -1.5) is.
bool moved(const godot::Vector2 &p_relative) {
	return std::abs(p_relative.x) > DRAG_THRESHOLD || std::abs(p_relative.y) > DRAG_THRESHOLD;
}

} // namespace

void TouchScreenInterface::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(EMIT_SIMPLE_ATTACK_HANDLER), &TouchScreenInterface::emit_simple_attack);
	godot::ClassDB::bind_method(godot::D_METHOD(EMIT_SPIN_ATTACK_HANDLER), &TouchScreenInterface::emit_spin_attack);
	godot::ClassDB::bind_method(godot::D_METHOD(SCREEN_SIZE_CHANGED_HANDLER), &TouchScreenInterface::on_screen_size_changed);
	godot::ClassDB::bind_method(godot::D_METHOD(INPUT_EVENT_HANDLER, "event"), &TouchScreenInterface::on_input_event);
	ADD_SIGNAL(godot::MethodInfo(SIMPLE_ATTACK_SIGNAL));
	ADD_SIGNAL(godot::MethodInfo(SPIN_ATTACK_SIGNAL));
}

TouchScreenInterface::~TouchScreenInterface() = default;

// Records of lifted fingers stay in the map, so the side alone is not enough; the finger must also
// be down.
bool TouchScreenInterface::is_holding(bool p_left_side) const {
	for (const auto &[index, touch] : touches_) {
		if (touch.is_holding_button() && touch.is_left_side() == p_left_side) {
			return true;
		}
	}
	return false;
}

bool TouchScreenInterface::is_holding_from_window_left() const {
	return is_holding(true);
}

bool TouchScreenInterface::is_holding_from_window_right() const {
	return is_holding(false);
}

// relative_left_ keeps the last drag's value after the finger lifts, so the holding test is what
// ends dragging on release.
bool TouchScreenInterface::is_dragging_from_window_left() const {
	return moved(relative_left_) && is_holding_from_window_left();
}

bool TouchScreenInterface::is_dragging_from_window_right() const {
	return moved(relative_right_) && is_holding_from_window_right();
}

const godot::Vector2 &TouchScreenInterface::get_relative_left_direction() const {
	return relative_left_;
}

const godot::Vector2 &TouchScreenInterface::get_relative_right_direction() const {
	return relative_right_;
}

const godot::Vector2 &TouchScreenInterface::get_displacement_left_direction() const {
	return displacement_left_;
}

const godot::Vector2 &TouchScreenInterface::get_displacement_right_direction() const {
	return displacement_right_;
}

void TouchScreenInterface::emit_simple_attack() {
	GDUtil::emit_signal(this, SIMPLE_ATTACK_SIGNAL);
}

void TouchScreenInterface::emit_spin_attack() {
	GDUtil::emit_signal(this, SPIN_ATTACK_SIGNAL);
}

// Fingers already recorded keep their side until their next touch event, since the new size is
// only used there.
void TouchScreenInterface::on_screen_size_changed() {
	screen_size_ = get_viewport()->get_visible_rect().get_size();
}

void TouchScreenInterface::on_input_event(const godot::Ref<godot::InputEvent> &p_event) {
	if (const auto *touch = godot::Object::cast_to<godot::InputEventScreenTouch>(p_event.ptr()); touch != nullptr) {
		// Creates the record on an index's first touch and reuses it afterwards. update_from does
		// not set the side, so it is worked out below, on release too: at a width of 1920, x = 960
		// is left and x = 961 is right.
		MouseButtonProperties &record = touches_[touch->get_index()];
		record.update_from(touch);
		// A touch on the middle line counts as left.
		record.set_left_side(static_cast<double>(screen_size_.x) * 0.5 >= static_cast<double>(touch->get_position().x));
		return;
	}
	const auto *drag = godot::Object::cast_to<godot::InputEventScreenDrag>(p_event.ptr());
	if (drag == nullptr) {
		return;
	}
	// find rather than operator[], so that a drag without a recorded touch is ignored instead of
	// creating a record with no start position.
	const auto record = touches_.find(drag->get_index());
	if (record == touches_.end()) {
		return;
	}
	// Points from the finger back to where it went down, with length 1. Pressed at (100, 100) and
	// dragged to (130, 140), the difference (-30, -40) becomes (-0.6, -0.8). relative, by
	// contrast, points along the movement and keeps its length.
	const godot::Vector2 displacement = (record->second.get_original_click_position() - drag->get_position()).normalized();
	if (record->second.is_left_side()) {
		relative_left_ = drag->get_relative();
		displacement_left_ = displacement;
	} else {
		relative_right_ = drag->get_relative();
		displacement_right_ = displacement;
	}
}

void TouchScreenInterface::_enter_tree() {
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
}

void TouchScreenInterface::_exit_tree() {}

void TouchScreenInterface::_ready() {
	combat_button_ = get_node<PrimaryCombatButton>("PrimaryCombatButton");
	GDUtil::connect(combat_button_, SIMPLE_ATTACK_SIGNAL, godot::Callable(this, EMIT_SIMPLE_ATTACK_HANDLER), 0);
	GDUtil::connect(combat_button_, SPIN_ATTACK_SIGNAL, godot::Callable(this, EMIT_SPIN_ATTACK_HANDLER), 0);
	touch_event_listener_ = get_node<TouchEventListener>("TouchEventListener");
	// Touch and drag events reach on_input_event through this listener, so without it the holding
	// and dragging state never changes.
	if (touch_event_listener_ != nullptr) {
		touch_event_listener_->bind_input_event_handler(godot::Callable(this, INPUT_EVENT_HANDLER));
	}
	GDUtil::connect(get_viewport(), "size_changed", godot::Callable(this, SCREEN_SIZE_CHANGED_HANDLER), 0);
	// size_changed reports later changes only, so the first size has to be read here; with a width
	// of 0, touches at positive x would count as right.
	screen_size_ = get_viewport()->get_visible_rect().get_size();
}
