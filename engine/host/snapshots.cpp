/*
 * Once per frame, before_frame works out whether the current scene is a 3D world or a screen of
 * controls and decides whether a picture is due. World pictures follow a fixed interval, while
 * screen pictures follow a comparison of content signatures. Both kinds share one running number
 * for their file names, which advances only after a successful write. The first failed write ends
 * picture taking for the rest of the run, though frames are still counted.
 */
#include "snapshots.hpp"

#include "input_script_detail.hpp"
#include "snapshot_drawing.hpp"
#include "snapshot_reading.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace standin {

namespace {

constexpr int64_t SIGNATURE_EVERY_FRAMES = 10;

// A scene's name as a part of a file name.
std::string file_part(const std::string &p_name) {
	// Works byte by byte: "Main Menu" becomes "Main_Menu", and a letter of several bytes becomes
	// as many underscores.
	std::string part;
	for (const char c : p_name) {
		const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
				c == '-';
		part += plain ? c : '_';
	}
	return part.empty() ? "none" : part;
}

} // namespace

bool SnapshotWriter::prepare_folder(const std::string &p_folder, std::string &r_error) {
	std::error_code error;
	std::filesystem::create_directories(p_folder, error);
	// The call's return value is no guide, as it is also false when the folder already exists.
	if (error || !std::filesystem::is_directory(p_folder)) {
		r_error = "cannot make the folder " + p_folder + (error ? ": " + error.message() : "");
		return false;
	}
	const std::filesystem::path probe = std::filesystem::path(p_folder) / ".snapshot-probe";
	{
		std::ofstream out(probe, std::ios::trunc);
		out << "probe\n";
		// Pushes the buffered text out now, so that a failed write shows in the stream's state
		// below.
		out.flush();
		if (!out) {
			r_error = "cannot write into the folder " + p_folder;
			return false;
		}
	}
	std::filesystem::remove(probe, error);
	return true;
}

// p_every_frames must not be zero: before_frame divides by it.
SnapshotWriter::SnapshotWriter(godot::SceneTree *p_tree, std::string p_folder, int64_t p_every_frames) :
		tree_(p_tree), folder_(std::move(p_folder)), every_(p_every_frames), start_(std::chrono::steady_clock::now()) {}

SnapshotWriter::~SnapshotWriter() {
	snapshots::release_drawing_caches();
}

std::string SnapshotWriter::next_path(const char *p_kind) {
	char name[64];
	std::snprintf(name, sizeof(name), "-%s-f%07lld.png", p_kind, static_cast<long long>(frame_));
	char order[32];
	std::snprintf(order, sizeof(order), "%04lld-", static_cast<long long>(written_ + 1));
	return (std::filesystem::path(folder_) / (order + file_part(scene_name_) + name)).string();
}

void SnapshotWriter::report(const std::string &p_error) {
	// One line, once: the game goes on without pictures.
	failed_ = true;
	std::fprintf(stderr, "godot-headless: snapshots stopped: %s\n", p_error.c_str());
	std::fflush(stderr);
}

void SnapshotWriter::take_world() {
	const snapshots::Caption caption{ frame_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
		scene_name_ };
	std::string error;
	if (!snapshots::write_world_picture(snapshots::read_world(tree_, caption), next_path("world"), error)) {
		report(error);
		return;
	}
	++written_;
}

void SnapshotWriter::take_screen(const snapshots::ScreenView &p_view) {
	std::string error;
	if (!snapshots::write_screen_picture(p_view, next_path("screen"), error)) {
		report(error);
		return;
	}
	++written_;
	taken_signature_ = snapshots::screen_signature(p_view);
	pending_signature_ = taken_signature_;
}

void SnapshotWriter::before_frame() {
	++frame_;
	if (failed_) {
		return;
	}
	godot::Node *scene = tree_->get_current_scene();
	const uint64_t id = scene != nullptr ? scene->get_instance_id() : 0;
	// Compares ids, not names, so another instance of the same scene starts a new visit.
	if (id != scene_id_) {
		scene_id_ = id;
		scene_name_ = scene != nullptr ? input_script_detail::text_of(scene->get_name()) : std::string();
		visit_start_ = frame_;
		world_ = snapshots::holds_world(scene);
		world_start_ = frame_;
		screen_taken_ = false;
		changes_ = 0;
	}
	if (scene == nullptr) {
		return;
	}
	// A world that the scene makes later turns it into one.
	if (!world_ && (frame_ - visit_start_) % every_ == 0 && frame_ != visit_start_ && snapshots::holds_world(scene)) {
		world_ = true;
		world_start_ = frame_;
	}
	if (world_) {
		// With every_ at 300 and a world found on frame 100, pictures fall on frames 100, 400 and
		// 700.
		if ((frame_ - world_start_) % every_ == 0) {
			take_world();
		}
		return;
	}
	const auto caption = [&] {
		return snapshots::Caption{ frame_,
			std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(), scene_name_ };
	};
	if (!screen_taken_) {
		screen_taken_ = true;
		take_screen(snapshots::read_screen(tree_, caption()));
		return;
	}
	if (changes_ >= MAX_CHANGES_A_VISIT || (frame_ - visit_start_) % SIGNATURE_EVERY_FRAMES != 0) {
		return;
	}
	const snapshots::ScreenView view = snapshots::read_screen(tree_, caption());
	const std::string signature = snapshots::screen_signature(view);
	// In a visit begun on frame 100, a change on frame 113 is noticed on 120 and drawn on 180 if
	// every check between agrees. Changing back to the pictured content draws nothing.
	if (signature != pending_signature_) {
		pending_signature_ = signature;
		pending_since_ = frame_;
	} else if (signature != taken_signature_ && frame_ - pending_since_ >= SETTLE_FRAMES) {
		++changes_;
		take_screen(view);
	}
}

} // namespace standin
