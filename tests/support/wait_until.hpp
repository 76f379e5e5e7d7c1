#pragma once

#include <chrono>
#include <functional>

namespace qv_test {

// Polls the condition every few milliseconds until it holds or the time is
// up; true when it held. The condition runs on the caller's thread. With a
// step (a frame of the engine, say), the step runs between the polls instead
// of a sleep.
bool wait_until(const std::function<bool()> &p_condition, std::chrono::milliseconds p_timeout = std::chrono::seconds(10),
		const std::function<void()> &p_step = {});

} // namespace qv_test
