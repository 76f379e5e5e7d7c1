/*
 * Holds a number between a minimum and a maximum, snapped to a step and kept a page's length below
 * the maximum. Setters for the bounds and the page first repair the fields that depend on them,
 * then pass the current value through set_value() again. So value_changed, if the value moves,
 * comes before changed.
 */
#include <godot_cpp/classes/range.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <algorithm>
#include <cmath>

namespace godot {

void Range::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_value", "value"), &Range::set_value);
	ClassDB::bind_method(D_METHOD("get_value"), &Range::get_value);
	ClassDB::bind_method(D_METHOD("set_min", "minimum"), &Range::set_min);
	ClassDB::bind_method(D_METHOD("get_min"), &Range::get_min);
	ClassDB::bind_method(D_METHOD("set_max", "maximum"), &Range::set_max);
	ClassDB::bind_method(D_METHOD("get_max"), &Range::get_max);
	ClassDB::bind_method(D_METHOD("set_step", "step"), &Range::set_step);
	ClassDB::bind_method(D_METHOD("get_step"), &Range::get_step);
	ClassDB::bind_method(D_METHOD("set_page", "pagesize"), &Range::set_page);
	ClassDB::bind_method(D_METHOD("get_page"), &Range::get_page);
	// In the engine's order, so that a scene sets the bounds before the value.
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "min_value"), "set_min", "get_min");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "max_value"), "set_max", "get_max");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "step"), "set_step", "get_step");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "page"), "set_page", "get_page");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "value"), "set_value", "get_value");
	ADD_SIGNAL(MethodInfo("value_changed", PropertyInfo(Variant::FLOAT, "value")));
	ADD_SIGNAL(MethodInfo("changed"));
}

Range::~Range() = default;

void Range::set_value(double p_value) {
	// NaN or infinity would get through the arithmetic below and spoil the stored value, so the
	// old value stays.
	if (!std::isfinite(p_value)) {
		return;
	}
	// Steps count from the minimum, not from zero: with min 1 and step 5, 8 becomes 6. A step of 0
	// or less turns snapping off.
	if (step_ > 0) {
		p_value = std::round((p_value - min_) / step_) * step_ + min_;
	}
	// Limiting comes after snapping, so the end can be reached even when it is off the step grid.
	// With min 0, max 10, page 0 and step 3, 11 snaps to 12 and ends at 10.
	p_value = std::max(std::min(p_value, max_ - page_), min_);
	// No signal goes out for an unchanged value, which also ends the loop when two ranges set each
	// other to the same number.
	if (p_value == value_) {
		return;
	}
	value_ = p_value;
	emit_signal("value_changed", value_);
}

double Range::get_value() const {
	return value_;
}

// A new bound applies to the value at once, with its signal.
void Range::set_min(double p_minimum) {
	if (min_ == p_minimum) {
		return;
	}
	min_ = p_minimum;
	// A minimum above the maximum pushes the maximum up: with 0 to 100, a minimum of 150 gives 150
	// to 150, page 0 and value 150.
	max_ = std::max(max_, min_);
	page_ = std::min(page_, max_ - min_);
	set_value(value_);
	emit_signal("changed");
}

double Range::get_min() const {
	return min_;
}

void Range::set_max(double p_maximum) {
	// Unlike set_min(), which moves the other bound, a maximum below the minimum is raised to it.
	const double maximum = std::max(p_maximum, min_);
	if (max_ == maximum) {
		return;
	}
	max_ = maximum;
	page_ = std::min(page_, max_ - min_);
	set_value(value_);
	emit_signal("changed");
}

double Range::get_max() const {
	return max_;
}

// The step applies to values set from now on.
void Range::set_step(double p_step) {
	if (step_ == p_step) {
		return;
	}
	step_ = p_step;
	emit_signal("changed");
}

double Range::get_step() const {
	return step_;
}

// The page is at most the whole range.
void Range::set_page(double p_size) {
	const double page = std::clamp(p_size, 0.0, max_ - min_);
	if (page_ == page) {
		return;
	}
	page_ = page;
	set_value(value_);
	emit_signal("changed");
}

double Range::get_page() const {
	return page_;
}

} // namespace godot
