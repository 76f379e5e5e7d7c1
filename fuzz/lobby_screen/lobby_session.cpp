#include "lobby_session.hpp"

#include "game_screen_classes.hpp"
#include "project_autoloads.hpp"
#include "scripted_ice_manager.hpp"

#include "project.hpp"

#include "autoload/sync_manager.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screens/lobby_screen.hpp"
#include "screens/loading_screen.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/variant/packed_byte_array.hpp>

#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/text.hpp>
#include <standin/user_data.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace godot;

namespace {

constexpr const char *LOBBY_SCREEN = "res://screens/LobbyScreen.tscn";

// What the lobby preloads for its switches.
constexpr const char *LOBBY_SCENES[] = {
	LoadingScreen::LOADING_SCREEN_PATH,
	LobbyScreen::HOME_SCREEN,
	LobbyScreen::GAME_SCREEN,
};

// The lobby with a full players list, its chat and its widgets, many times
// over.
constexpr int64_t NODE_BOUND = 5000;

// The refused link reports itself within this time.
constexpr auto OFFLINE_WAIT = std::chrono::seconds(10);

[[noreturn]] void fail(const char *p_what) {
	std::fprintf(stderr, "lobby session: %s\n", p_what);
	std::abort();
}

int64_t count_nodes(const Node *p_node) {
	int64_t count = 1;
	for (int64_t i = 0; i < p_node->get_child_count(); ++i) {
		count += count_nodes(p_node->get_child(i));
	}
	return count;
}

} // namespace

LobbySession::LobbySession() {
	// The link reaches no service, yet each start reads the trusted
	// certificates: an empty store, set before any link's thread reads the
	// environment, spares the system's.
	const std::filesystem::path no_certificates = user_dir_.path() / "no-certificates.pem";
	std::ofstream(no_certificates).flush();
	setenv("SSL_CERT_FILE", no_certificates.c_str(), 1);
	setenv("SSL_CERT_DIR", user_dir_.path().c_str(), 1);
	standin::set_user_data_dir(user_dir_.path().string());
	standin::set_resource_dir(QV_PROJECT_DIR);
	standin::ProjectConfig config;
	if (!standin::read_project(QV_PROJECT_DIR, config)) {
		fail("cannot read the project");
	}
	qv_test::FakeAudioBackend::Options sound_card;
	sound_card.capture = { { "Mic", true } };
	sound_card.playback = { { "Speaker", true } };
	audio_ = std::make_unique<qv_test::FakeAudioBackend>(sound_card);
	audio_->install();
	host_ = std::make_unique<standin::EngineHost>();
	for (const standin::InputActionEntry &action : config.input_actions) {
		if (!standin::add_input_action(action.name, action.value, nullptr)) {
			fail("cannot add the project's input actions");
		}
	}
	qv_test::register_game_screen_classes();
	qv_test::add_project_autoloads(host_->tree(), config.autoloads,
			[](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
					const ICEMessageCallback &p_message) -> std::unique_ptr<ICEManager> {
				return std::make_unique<qv_test::ScriptedICEManager>(p_gathering, p_state, p_message);
			});
	Window *root = host_->tree()->get_root();
	sync_ = root->get_node<SyncManager>("SyncManager");
	if (sync_ == nullptr) {
		fail("the project has no Sync manager");
	}
	screen_scene_ = ResourceLoader::get_singleton()->load(LOBBY_SCREEN);
	if (screen_scene_.is_null()) {
		fail("cannot load the lobby screen");
	}
	for (const char *path : LOBBY_SCENES) {
		scenes_.push_back(ResourceLoader::get_singleton()->load(path));
		if (scenes_.back().is_null()) {
			fail("cannot load a scene the lobby switches to");
		}
	}
	root_children_ = root->get_child_count();
}

LobbySession::~LobbySession() {
	if (screen_ != nullptr) {
		close_lobby();
	}
	sync_->close();
	screen_scene_.unref();
	scenes_.clear();
	// The nodes go before the sound card their context runs on.
	host_.reset();
	audio_.reset();
}

void LobbySession::open_lobby() {
	screen_ = Object::cast_to<LobbyScreen>(screen_scene_->instantiate());
	if (screen_ == nullptr) {
		fail("the lobby screen's scene made no lobby screen");
	}
	// As the loading screen puts it in place: under the root, the current
	// scene. Its _ready starts the Sync link.
	host_->tree()->get_root()->add_child(screen_);
	host_->tree()->set_current_scene(screen_);
	const auto *status = screen_->get_node<Label>("BottomBar/ConnectionStatusLabel");
	const auto deadline = std::chrono::steady_clock::now() + OFFLINE_WAIT;
	while (status->get_text() != String("DISCONNECTED")) {
		if (std::chrono::steady_clock::now() > deadline) {
			fail("the lobby did not go offline within 10 seconds");
		}
		// The link's thread defers its report: frames without a frame's
		// wait, with a short pause between them.
		host_->run_frames(1);
		std::this_thread::sleep_for(std::chrono::microseconds(100));
	}
	// The link's I/O thread is joined; a frame runs what it deferred before,
	// so that nothing of the link arrives between the input's messages.
	sync_->close();
	host_->run_frames(1);
}

void LobbySession::receive(std::span<const uint8_t> p_message) {
	PackedByteArray bytes;
	bytes.resize(static_cast<int64_t>(p_message.size()));
	if (!p_message.empty()) {
		std::memcpy(bytes.ptrw(), p_message.data(), p_message.size());
	}
	sync_->emit_signal(SyncManager::SIGNAL_MESSAGE_RECEIVED, bytes);
	host_->run_frames(1);
}

bool LobbySession::has_switched() const {
	return host_->tree()->get_current_scene() != screen_;
}

void LobbySession::close_lobby() {
	// Whatever the lobby and its switch put under the root goes, the
	// autoloads stay. Out of the tree first: a loading screen still in it
	// would run its frame and could put the game screen in place before it
	// is freed.
	Window *root = host_->tree()->get_root();
	while (root->get_child_count() > root_children_) {
		Node *child = root->get_child(root->get_child_count() - 1);
		root->remove_child(child);
		if (!child->is_queued_for_deletion()) {
			child->queue_free();
		}
	}
	screen_ = nullptr;
	host_->run_frames(1);
}

std::optional<std::string> LobbySession::find_broken_invariant(int32_t p_row_bound) const {
	if (screen_ == nullptr || !screen_->is_inside_tree()) {
		return "the lobby screen left the tree";
	}
	if (has_switched()) {
		return "the lobby screen is no longer the current scene";
	}
	auto *list = screen_->get_node<LobbyPlayersList>("LobbyPlayersScrollContainer/LobbyPlayersList");
	if (list == nullptr) {
		return "the players list is gone";
	}
	int32_t rows = 0;
	std::set<int64_t> ids;
	list->for_each_player([&](LobbyPlayer *p_row) {
		++rows;
		ids.insert(p_row->get_player_id());
	});
	if (rows > p_row_bound) {
		return std::to_string(rows) + " rows in the players list, more than the " + std::to_string(p_row_bound) +
				" players it may show";
	}
	if (static_cast<size_t>(rows) != ids.size()) {
		return std::to_string(rows) + " rows in the players list for " + std::to_string(ids.size()) + " players";
	}
	if (rows != list->get_player_count()) {
		return std::to_string(rows) + " rows in the players list, which counts " + std::to_string(list->get_player_count());
	}
	if (const int64_t nodes = node_count(); nodes > NODE_BOUND) {
		return std::to_string(nodes) + " nodes, more than the bound of " + std::to_string(NODE_BOUND);
	}
	return std::nullopt;
}

std::string LobbySession::describe_extra_root_children() const {
	std::string names;
	const Window *root = host_->tree()->get_root();
	for (int64_t i = root_children_; i < root->get_child_count(); ++i) {
		const Node *child = root->get_child(i);
		names += std::string(names.empty() ? "" : ", ") + standin::utf8(child->get_name()) + " (" + standin::utf8(child->get_class()) + ")";
	}
	return names;
}

int32_t LobbySession::extra_root_children() const {
	return host_->tree()->get_root()->get_child_count() - root_children_;
}

int64_t LobbySession::node_count() const {
	return count_nodes(host_->tree()->get_root());
}

std::vector<std::string> LobbySession::take_engine_messages() {
	return standin::take_engine_errors();
}
