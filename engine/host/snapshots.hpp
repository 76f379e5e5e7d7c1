#pragma once

// The host's snapshots (--snapshots DIR, --snapshot-every N): PNG pictures
// of what the game shows, for a person to look at after a headless run.
//
// While the current scene holds a 3D world (a Node3D), the world from above
// goes into a picture on the first frame it is there and every N frames
// after: the ground, each soldier with its player's name, the enemies by
// kind, gold, falling spears and orbiting blades, with a legend. Any other
// scene is a screen of controls: it goes into a picture once when it is
// entered, its visible controls drawn as boxes at their rectangles with
// their texts, and again (a few times at most) when what they show has
// changed and then stayed the same for a second's worth of frames.
//
// The files are named by their order, the scene, the kind and the frame:
// "0003-LobbyScreen-screen-f0000412.png", "0007-GameScreen-world-f0001200.png".
// Pictures are taken before a frame runs, when the input script looks at the
// tree too, so both see the same scenes.

#include "snapshot_model.hpp"

#include <standin/engine_host.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace godot {
class SceneTree;
}

namespace standin {

class SnapshotWriter : public FrameObserver {
public:
	// Makes the folder when it is missing and checks that a file can be
	// written into it; false with the reason.
	static bool prepare_folder(const std::string &p_folder, std::string &r_error);

	SnapshotWriter(godot::SceneTree *p_tree, std::string p_folder, int64_t p_every_frames);
	~SnapshotWriter() override;
	SnapshotWriter(const SnapshotWriter &) = delete;
	SnapshotWriter &operator=(const SnapshotWriter &) = delete;

	void before_frame() override;
	void after_frame() override {}

	int64_t pictures_written() const { return written_; }

	// A screen's picture again after its content changed, once it stayed the
	// same this many frames; at most this many a visit.
	static constexpr int64_t SETTLE_FRAMES = 60;
	static constexpr int64_t MAX_CHANGES_A_VISIT = 8;

private:
	godot::SceneTree *tree_;
	std::string folder_;
	int64_t every_;
	std::chrono::steady_clock::time_point start_;
	int64_t frame_ = 0;
	int64_t written_ = 0;
	bool failed_ = false;
	// The current scene's visit.
	uint64_t scene_id_ = 0;
	std::string scene_name_;
	int64_t visit_start_ = 0;
	bool world_ = false;
	int64_t world_start_ = 0;
	std::string taken_signature_;
	std::string pending_signature_;
	int64_t pending_since_ = 0;
	int64_t changes_ = 0;
	bool screen_taken_ = false;

	std::string next_path(const char *p_kind);
	void take_world();
	void take_screen(const snapshots::ScreenView &p_view);
	void report(const std::string &p_error);
};

} // namespace standin
