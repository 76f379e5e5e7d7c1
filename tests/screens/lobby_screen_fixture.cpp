/*
 * Runs the lobby for a test and reads back what it shows, logs and sends. Namespaces come first,
 * then the autoloads, whose transport factory leaves its manager in ice_, and then the lookups of
 * settings_ and traversal_. screen_ stays null until open_lobby has run, and the scene accessors
 * all go through it. The functions on sent messages also need a started service_, and they pick
 * out the screen's messages by its current player id.
 */
#include "lobby_screen_fixture.hpp"

#include "project_autoloads.hpp"

#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/lobby_screen.hpp"
#include "util/gd_colours.hpp"

#include "project.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/text.hpp>

using namespace godot;

namespace qv_test {

namespace {

constexpr const char *LOBBY_SCREEN = "res://screens/LobbyScreen.tscn";

} // namespace

void LobbyScreenTest::SetUpTestSuite() {
	ProjectScreenTest::SetUpTestSuite();
	// The CA is trusted before any client thread reads the environment.
	qv_sync_test::test_pki();
}

void LobbyScreenTest::before_project() {
	std::string reason;
	// The skip returns from this function alone, so before_autoloads is not reached and SetUp has
	// to ask again whether the test was skipped.
	if (!names_.enter(reason)) {
		GTEST_SKIP() << "no namespaces of our own: " << reason;
	}
	before_autoloads();
}

void LobbyScreenTest::add_autoloads(const standin::ProjectConfig &p_config) {
	// make_transport is virtual: a derived test that overrides it has its own transport in place
	// from the start.
	add_project_autoloads(tree(), p_config.autoloads, make_transport());
}

void LobbyScreenTest::SetUp() {
	ProjectScreenTest::SetUp();
	// A skip or a fatal failure inside the base's SetUp does not unwind to here. Without this
	// check the lookups below would run on a project that was not set up.
	if (IsSkipped() || HasFatalFailure()) {
		return;
	}
	settings_ = root()->get_node<Settings>("Settings");
	traversal_ = root()->get_node<NetworkTraversalManager>("GlobalNetworkTraversalManager");
	ASSERT_NE(traversal_, nullptr);
}

void LobbyScreenTest::TearDown() {
	// TearDown also runs after a skipped or failed SetUp, when there may be no link to close.
	if (sync_ != nullptr) {
		sync_->close();
	}
	// The nodes go before the sound card their context runs on, and the link
	// before the service.
	ProjectScreenTest::TearDown();
	service_.reset();
}

NetworkTraversalManager::ICEManagerFactory LobbyScreenTest::make_transport() {
	return [this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
				   const ICEMessageCallback &p_message) -> std::unique_ptr<ICEManager> {
		auto manager = std::make_unique<ScriptedICEManager>(p_gathering, p_state, p_message);
		// Ownership leaves with the return, so the plain pointer is taken first. A second call of
		// the factory would make ice_ point to the newer manager.
		ice_ = manager.get();
		return manager;
	};
}

bool LobbyScreenTest::start_service(const std::string &p_version) {
	qv_sync_service::ServiceOptions options;
	options.certificate_chain = qv_sync_test::test_pki().server_certificate;
	options.private_key = qv_sync_test::test_pki().server_key;
	options.port = 443;
	options.sync_version = p_version;
	options.lifetime = std::chrono::seconds(120);
	service_ = std::make_unique<qv_sync_service::SyncService>(options);
	return service_->start();
}

void LobbyScreenTest::open_lobby() {
	screen_ = enter<LobbyScreen>(LOBBY_SCREEN);
	ASSERT_NE(screen_, nullptr);
}

bool LobbyScreenTest::run_until(const std::function<bool()> &p_condition, std::chrono::milliseconds p_timeout) {
	return realtime_frames_until(p_condition, p_timeout);
}

bool LobbyScreenTest::open_online_lobby() {
	// The service has to listen before the screen opens, as the screen connects by itself on
	// entering. False means either that the service did not start or that the label did not reach
	// CONNECTED in time.
	if (!start_service()) {
		return false;
	}
	open_lobby();
	return run_until([&] { return status_label()->get_text() == String("CONNECTED"); });
}

size_t LobbyScreenTest::logged(const char *p_level, const std::string &p_text) {
	size_t count = 0;
	for (const std::string &line : log_.lines()) {
		// Adds 1 for a line with both parts: for the level "info" it looks for "| info |" and,
		// anywhere in the same line, for the text. The text may therefore be just the start of a
		// message.
		count += line.find(std::string("| ") + p_level + " |") != std::string::npos &&
				line.find(p_text) != std::string::npos;
	}
	return count;
}

int64_t LobbyScreenTest::local_id() const {
	// Needs a live screen, so a test that leaves the lobby has to take the id beforehand.
	return screen_->get_local_player_id();
}

std::vector<qv_sync_service::ReceivedMessage> LobbyScreenTest::sent(flatsync::SYNC_MESSAGE_TYPE p_type) const {
	std::vector<qv_sync_service::ReceivedMessage> out;
	for (qv_sync_service::ReceivedMessage &message : service_->received_from(local_id())) {
		if (message.type == p_type) {
			out.push_back(std::move(message));
		}
	}
	return out;
}

size_t LobbyScreenTest::sent_count() const {
	return service_->received_from(local_id()).size();
}

bool LobbyScreenTest::nothing_more_sent_after(size_t p_count) {
	// With p_count 7 the text is "sentinel 7" and it has to be the eighth message, at index 7. A
	// message that slipped out earlier would hold that index and fail the comparison. The sentinel
	// itself raises sent_count by one.
	const std::string sentinel = "sentinel " + std::to_string(p_count);
	screen_->on_request_send_message(String::utf8(sentinel.c_str()));
	const int64_t id = local_id();
	const bool arrived = service_->wait_for(
			[&](const std::vector<qv_sync_service::ReceivedMessage> &p_received,
					const std::vector<qv_sync_service::ClosedConnection> &) {
				size_t count = 0;
				for (const auto &message : p_received) {
					// The service may hold messages of a test's other clients too, and those must
					// not count towards the screen's total.
					count += message.player_id == id;
				}
				return count > p_count;
			},
			qv_sync_test::WAIT);
	if (!arrived) {
		return false;
	}
	const std::vector<qv_sync_service::ReceivedMessage> received = service_->received_from(id);
	const qv_sync_service::ReceivedMessage &next = received[p_count];
	// The type is checked before the body is read as a chat request.
	if (next.type != flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE) {
		return false;
	}
	return qv_sync_test::text(qv_sync_test::body<flatsync::ChatMessageRequest>(next.bytes).message()) == sentinel;
}

LobbyRoomConnector *LobbyScreenTest::room_connector() const {
	// The children are looked up by path at each call, so after a lobby is opened again the
	// accessors give the new screen's nodes.
	return screen_->get_node<LobbyRoomConnector>("TopBar/LobbyRoomConnector");
}

LobbyChatInterface *LobbyScreenTest::chat() const {
	return screen_->get_node<LobbyChatInterface>("LobbyChatInterface");
}

LobbyPlayersList *LobbyScreenTest::players_list() const {
	return screen_->get_node<LobbyPlayersList>("LobbyPlayersScrollContainer/LobbyPlayersList");
}

Label *LobbyScreenTest::status_label() const {
	return screen_->get_node<Label>("BottomBar/ConnectionStatusLabel");
}

Button *LobbyScreenTest::exit_button() const {
	return screen_->get_node<Button>("BottomBar/ExitButton");
}

Button *LobbyScreenTest::start_button() const {
	return screen_->get_node<Button>("BottomBar/StartButton");
}

OptionButton *LobbyScreenTest::difficulty_selector() const {
	return screen_->get_node<OptionButton>("BottomBar/DifficultySelector");
}

Label *LobbyScreenTest::player_name_label() const {
	return screen_->get_node<Label>("TopBar/PlayerNameLabel");
}

std::vector<std::pair<std::string, bool>> LobbyScreenTest::chat_lines() const {
	std::vector<std::pair<std::string, bool>> lines;
	const auto *list = chat()->get_node<ItemList>("ScrollContainer/ChatMessagesList");
	for (int32_t i = 0; i < list->get_item_count(); ++i) {
		lines.emplace_back(standin::utf8(list->get_item_text(i)), list->get_item_custom_fg_color(i) == GDColours::RED);
	}
	return lines;
}

bool LobbyScreenTest::on_scene(const char *p_path) const {
	const Node *current = tree()->get_current_scene();
	// The tree can be without a current scene while one replaces another; that counts as not being
	// on the scene, so run_until can keep polling.
	return current != nullptr && current->get_scene_file_path() == String(p_path);
}

} // namespace qv_test
