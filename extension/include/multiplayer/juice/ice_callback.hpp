#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

template <typename Signature>
class ICECallback;

// One replaceable callback function, called from the ICE agents' threads and
// replaced from the main thread. A call holds a shared lock for its whole
// length and a replacement takes the lock exclusively, so once set() or
// clear() has returned the old function is never called again. The function
// may call back into the transport (a failed player is disconnected from
// inside the state callback); it must not replace itself.
template <typename... Args>
class ICECallback<void(Args...)> {
	std::function<void(Args...)> function_;
	mutable std::shared_mutex mutex_;

public:
	using Function = std::function<void(Args...)>;

	ICECallback() = default;
	ICECallback(const ICECallback &) = delete;
	ICECallback &operator=(const ICECallback &) = delete;

	void set(Function p_function) {
		std::unique_lock lock(mutex_);
		function_ = std::move(p_function);
	}

	void clear() { set(nullptr); }

	bool is_set() const {
		std::shared_lock lock(mutex_);
		return static_cast<bool>(function_);
	}

	// Calls the function when one is set; whether it was called.
	bool operator()(Args... p_args) const {
		std::shared_lock lock(mutex_);
		if (!function_) {
			return false;
		}
		function_(std::forward<Args>(p_args)...);
		return true;
	}
};
