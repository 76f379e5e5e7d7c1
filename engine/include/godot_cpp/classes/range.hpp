#pragma once

#include <godot_cpp/classes/control.hpp>

namespace godot {

// A value between a minimum and a maximum, in steps. Setting the value,
// also from code, snaps it to the step counted from the minimum, clamps it
// to the range and emits "value_changed" when the value then differs. The
// page is the part of the range that one view shows: the value goes no
// higher than the maximum less the page. A change of the minimum, the
// maximum, the page or the step emits "changed".
class Range : public Control {
	GDCLASS(Range, Control)

	double value_ = 0.0;
	double min_ = 0.0;
	double max_ = 100.0;
	double step_ = 1.0;
	double page_ = 0.0;

protected:
	static void _bind_methods();

public:
	~Range() override;

	void set_value(double p_value);
	double get_value() const;
	void set_min(double p_minimum);
	double get_min() const;
	void set_max(double p_maximum);
	double get_max() const;
	void set_step(double p_step);
	double get_step() const;
	void set_page(double p_size);
	double get_page() const;
};

} // namespace godot
