#pragma once

#include "fake_audio_backend.hpp"
#include "support/temp_dir.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>

#include <standin/engine_host.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class LobbyScreen;
class SyncManager;

// The project's autoloads under the root (the traversal manager on a scripted
// transport, the voice chat on a fake sound card, the user folder a temporary
// one), made once per process; then, input after input, a fresh lobby screen
// of the project as the current scene. Its Sync link finds no service (its
// one attempt goes to the loopback endpoint of the build and is refused) and
// is closed before the first message: each message is then delivered as the
// Sync manager's signal delivers a received one, on the main thread.
class LobbySession {
	qv_test::TempDir user_dir_{ "qv-fuzz-lobby" };
	std::unique_ptr<qv_test::FakeAudioBackend> audio_;
	std::unique_ptr<standin::EngineHost> host_;
	SyncManager *sync_ = nullptr;
	int32_t root_children_ = 0;
	godot::Ref<godot::PackedScene> screen_scene_;
	// The scenes the lobby preloads, held so that each lobby finds them
	// loaded.
	std::vector<godot::Ref<godot::Resource>> scenes_;
	LobbyScreen *screen_ = nullptr;

public:
	LobbySession();
	~LobbySession();
	LobbySession(const LobbySession &) = delete;
	LobbySession &operator=(const LobbySession &) = delete;

	// A fresh lobby screen under the root, the current scene, offline.
	void open_lobby();
	// One message from the service, then a frame.
	void receive(std::span<const uint8_t> p_message);
	// The message made the screen switch to the next one: the lobby is gone.
	bool has_switched() const;
	// Frees what the lobby and its switch put under the root.
	void close_lobby();

	// The first broken rule of an open lobby, if any: the screen in the tree
	// and the current scene, one row per player and at most p_row_bound of
	// them, the list's count its rows', the nodes under their bound.
	std::optional<std::string> find_broken_invariant(int32_t p_row_bound) const;
	// The nodes under the root beyond the autoloads.
	int32_t extra_root_children() const;
	// Their names and classes, for a report.
	std::string describe_extra_root_children() const;
	int64_t node_count() const;
	std::vector<std::string> take_engine_messages();
};
