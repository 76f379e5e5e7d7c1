#include <godot_cpp/classes/engine.hpp>

namespace godot {

// The count of frames restarts each second; the rate reads the count of the
// second that ended.
void Engine::_standin_count_frame() {
	const auto now = std::chrono::steady_clock::now();
	if (second_started_ == std::chrono::steady_clock::time_point{}) {
		second_started_ = now;
	}
	++frames_this_second_;
	if (now - second_started_ >= std::chrono::seconds(1)) {
		frames_per_second_ = static_cast<double>(frames_this_second_);
		frames_this_second_ = 0;
		second_started_ = now;
	}
}

} // namespace godot
