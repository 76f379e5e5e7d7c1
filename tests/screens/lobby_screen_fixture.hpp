#pragma once

#include "project_screen_fixture.hpp"
#include "scripted_ice_manager.hpp"
#include "support/packed_bytes.hpp"
#include "sync/silent_name_server.hpp"
#include "sync/sync_test_support.hpp"

#include "autoload/network_traversal_manager.hpp"

#include <godot_cpp/variant/packed_byte_array.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GameSessionData;
class LobbyChatInterface;
class LobbyPlayer;
class LobbyPlayersList;
class LobbyRoomConnector;
class LobbyScreen;
class Settings;
class SyncManager;
class VoiceChat;

namespace godot {
class Button;
class Label;
class OptionButton;
} // namespace godot

namespace qv_test {

// The lobby screen on the project's scene, with the project's autoloads,
// input map and scenes read in place, inside network and mount namespaces of
// the test's own (a test is skipped without them: they take root). The Sync
// service, when a test starts one, is the stand-in on 127.0.0.1 port 443, the
// endpoint the game uses without a developer property file. The traversal
// manager's transport is scripted (make_transport), the sound card fake.
class LobbyScreenTest : public ProjectScreenTest {
protected:
	qv_sync_test::SilentNameServer names_;
	std::unique_ptr<qv_sync_service::SyncService> service_;
	// Owned by the traversal manager; null with a transport of another kind.
	ScriptedICEManager *ice_ = nullptr;
	Settings *settings_ = nullptr;
	NetworkTraversalManager *traversal_ = nullptr;
	LobbyScreen *screen_ = nullptr;

	LobbyScreenTest() : ProjectScreenTest("qv-lobby-screen") {}

	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;

	// The traversal manager's transport; a scripted one unless a test says
	// otherwise.
	virtual NetworkTraversalManager::ICEManagerFactory make_transport();
	// Called in SetUp before anything reads the developer property file.
	virtual void before_autoloads() {}
	void before_project() override;
	void add_autoloads(const standin::ProjectConfig &p_config) override;

	// The stand-in service on port 443, answering with this version.
	bool start_service(const std::string &p_version = "20240213");
	// The screen as the loading screen puts it in place.
	void open_lobby();
	// Frames of real time until the condition holds (bounded).
	bool run_until(const std::function<bool()> &p_condition,
			std::chrono::milliseconds p_timeout = qv_sync_test::WAIT);
	// Frames until the screen is online, after the service made its room.
	bool open_online_lobby();
	// The log lines at the level holding the text.
	size_t logged(const char *p_level, const std::string &p_text);

	// What the screen sent the service, of one type, in order.
	std::vector<qv_sync_service::ReceivedMessage> sent(flatsync::SYNC_MESSAGE_TYPE p_type) const;
	// Proves that nothing more was sent: a chat line goes out as a sentinel
	// and is the next thing the service receives after p_count messages.
	bool nothing_more_sent_after(size_t p_count);
	size_t sent_count() const;
	int64_t local_id() const;

	// The scene's children.
	LobbyRoomConnector *room_connector() const;
	LobbyChatInterface *chat() const;
	LobbyPlayersList *players_list() const;
	godot::Label *status_label() const;
	godot::Button *exit_button() const;
	godot::Button *start_button() const;
	godot::OptionButton *difficulty_selector() const;
	godot::Label *player_name_label() const;
	// The chat's lines and whether each is red.
	std::vector<std::pair<std::string, bool>> chat_lines() const;
	bool on_scene(const char *p_path) const;
};

} // namespace qv_test
