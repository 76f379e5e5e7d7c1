#pragma once

// Several frame observers on the host's one slot, called in their order.

#include <standin/engine_host.hpp>

#include <vector>

namespace standin {

class FrameObserverList : public FrameObserver {
	std::vector<FrameObserver *> observers_;

public:
	void add(FrameObserver *p_observer) { observers_.push_back(p_observer); }
	bool empty() const { return observers_.empty(); }

	void before_frame() override {
		for (FrameObserver *observer : observers_) {
			observer->before_frame();
		}
	}
	void after_frame() override {
		for (FrameObserver *observer : observers_) {
			observer->after_frame();
		}
	}
};

} // namespace standin
