/*
 * Polls against a steady-clock deadline, which changes to the wall clock do not move.
 */
#include "support/wait_until.hpp"

#include <thread>

namespace qv_test {

bool wait_until(const std::function<bool()> &p_condition, std::chrono::milliseconds p_timeout,
		const std::function<void()> &p_step) {
	const auto deadline = std::chrono::steady_clock::now() + p_timeout;
	// Checked before the deadline, so even a zero time-out polls once.
	while (!p_condition()) {
		if (std::chrono::steady_clock::now() >= deadline) {
			return false;
		}
		if (p_step) {
			p_step();
		} else {
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
	}
	return true;
}

} // namespace qv_test
