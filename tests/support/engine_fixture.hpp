#pragma once

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>

#include "support/wait_until.hpp"

#include <standin/engine_host.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qv_test {

// A fresh engine for each test: a scene tree with its root window, stepped by
// hand. Engine errors left over from earlier tests are dropped.
class EngineTest : public ::testing::Test {
protected:
	std::unique_ptr<standin::EngineHost> host_;

	void SetUp() override {
		host_ = std::make_unique<standin::EngineHost>();
		standin::clear_engine_errors();
	}

	void TearDown() override {
		host_.reset();
	}

	godot::SceneTree *tree() const { return host_->tree(); }
	godot::Window *root() const { return host_->tree()->get_root(); }
	void frames(int p_count) { host_->run_frames(p_count); }
	// Frames of real time, one at a time, until the condition holds or the
	// time is up; true when it held.
	bool realtime_frames_until(
			const std::function<bool()> &p_condition, std::chrono::milliseconds p_timeout = std::chrono::seconds(10)) {
		return wait_until(p_condition, p_timeout, [this] { host_->run_frames(1, true); });
	}
};

} // namespace qv_test
