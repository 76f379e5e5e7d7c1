#pragma once

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/engine_host.hpp>

#include <gtest/gtest.h>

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
};

} // namespace qv_test
