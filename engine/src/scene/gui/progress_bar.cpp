/*
 * Gives the progress bar a step of 0.01 in place of the inherited one.
 */
#include <godot_cpp/classes/progress_bar.hpp>

namespace godot {

ProgressBar::ProgressBar() {
	set_step(0.01);
}

ProgressBar::~ProgressBar() = default;

} // namespace godot
