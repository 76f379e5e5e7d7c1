#include "control/primary_combat_button.hpp"

#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/sprite2d.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

namespace {

constexpr const char *SIMPLE_ATTACK_SIGNAL = "simple_attack";
constexpr const char *SPIN_ATTACK_SIGNAL = "spin_attack";

// The charge of one frame, and the full charge, in the inner circle's scale.
constexpr float CHARGE_STEP = 0.01f;
// The charge changes by one step each sixtieth of a second, at any frame rate.
constexpr double CHARGE_STEPS_PER_SECOND = 60.0;
constexpr float FULL_CHARGE = 1.0f;
// The circle shows from a tenth of its size: the single-precision value just
// below 0.1, which ten steps of 0.01 do not reach.
constexpr float VISIBLE_FROM = 0.099999994f;

const char *const INPUT_EVENT_HANDLER =
		FunctionNameResolver::resolve<PrimaryCombatButton, &PrimaryCombatButton::on_input_event>();

} // namespace

void PrimaryCombatButton::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(INPUT_EVENT_HANDLER, "event"), &PrimaryCombatButton::on_input_event);
	ADD_SIGNAL(godot::MethodInfo(SIMPLE_ATTACK_SIGNAL));
	ADD_SIGNAL(godot::MethodInfo(SPIN_ATTACK_SIGNAL));
}

PrimaryCombatButton::~PrimaryCombatButton() = default;

// A release after a spin attack emits nothing, because spin_fired_ stays set until the next press.
void PrimaryCombatButton::on_input_event(const godot::Ref<godot::InputEvent> &p_event) {
	const auto *touch = godot::Object::cast_to<godot::InputEventScreenTouch>(p_event.ptr());
	if (touch == nullptr) {
		return;
	}
	if (touch->is_pressed()) {
		holding_ = true;
		spin_fired_ = false;
	} else if (!spin_fired_ && holding_) {
		GDUtil::emit_signal(this, SIMPLE_ATTACK_SIGNAL);
		holding_ = false;
	}
}

void PrimaryCombatButton::_process(double p_delta) {
	if (inner_circle_ == nullptr) {
		return;
	}
	// The frame's share of the steps: exactly one step at 60 frames a second.
	const auto step = static_cast<float>(CHARGE_STEP * (p_delta * CHARGE_STEPS_PER_SECOND));
	const godot::Vector2 scale = inner_circle_->get_scale();
	if (holding_ && scale.x >= FULL_CHARGE) {
		inner_circle_->set_scale(godot::Vector2(0, 0));
		holding_ = false;
		spin_fired_ = true;
		GDUtil::emit_signal(this, SPIN_ATTACK_SIGNAL);
	} else if (holding_) {
		inner_circle_->set_scale(godot::Vector2(scale.x + step, scale.y + step));
	} else if (scale.x > 0.0f) {
		inner_circle_->set_scale(godot::Vector2(scale.x - step, scale.y - step));
	}
	inner_circle_->set_visible(scale.x >= VISIBLE_FROM);
}

void PrimaryCombatButton::_enter_tree() {}

void PrimaryCombatButton::_exit_tree() {}

void PrimaryCombatButton::_ready() {
	set_process(true);
	set_physics_process(false);
	set_process_input(false);
	outer_circle_ = get_node<godot::Sprite2D>("OuterCircle");
	if (outer_circle_ != nullptr) {
		inner_circle_ = outer_circle_->get_node<godot::Sprite2D>("InnerCircle");
	}
	connect("gui_input", godot::Callable(this, INPUT_EVENT_HANDLER));
}
