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
//
// A function may be installed on behalf of an owner, who can later take back
// its own function without clearing one that somebody else installed since.
template <typename... Args>
class ICECallback<void(Args...)> {
	std::function<void(Args...)> function_;
	const void *owner_ = nullptr; // who installed function_; null for nobody in particular
	mutable std::shared_mutex mutex_;

public:
	using Function = std::function<void(Args...)>;

	ICECallback() = default;
	ICECallback(const ICECallback &) = delete;
	ICECallback &operator=(const ICECallback &) = delete;

	void set(Function p_function, const void *p_owner = nullptr) {
		std::unique_lock lock(mutex_);
		function_ = std::move(p_function);
		owner_ = p_owner;
	}

	void clear() { set(nullptr); }

	// Clears the function when p_owner (not null) installed it and nobody has
	// replaced it since; whether it did.
	bool clear_if_owned_by(const void *p_owner) {
		if (p_owner == nullptr) {
			return false;
		}
		std::unique_lock lock(mutex_);
		if (owner_ != p_owner) {
			return false;
		}
		function_ = nullptr;
		owner_ = nullptr;
		return true;
	}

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
