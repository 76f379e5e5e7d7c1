#include "screen_session.hpp"

#include "world_players.hpp"

#include "project.hpp"

#include "game_world.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "multiplayer/game_events.hpp"
#include "screens/game_screen.hpp"
#include "screens/loading_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "multiplayer/opus_data.hpp"

#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace godot;

namespace {

constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";

// The scenes the game screen instantiates.
constexpr const char *GAME_SCENES[] = {
	"res://assets/characters/roman/roman_soldier.tscn",
	"res://assets/combat/falling_spear/falling_spear.tscn",
	"res://assets/consumables/jewel/jewel.tscn",
	"res://assets/enemies/balloctopus/balloctopus.tscn",
	"res://assets/enemies/shadowbat/shadowbat.tscn",
	"res://assets/enemies/troll/troll.tscn",
	"res://nodes/damage_indicator/damage_indicator.tscn",
};

// Not a player of the game: only the sentinels come from it.
constexpr int64_t SENTINEL_SENDER_ID = -4099;

// The nodes a game may hold at any time: the screen with its soldiers and
// the enemies' cap of enemies, gold and spears, many times over.
constexpr int64_t NODE_BOUND = 20000;

[[noreturn]] void fail(const char *p_what) {
	std::fprintf(stderr, "screen session: %s\n", p_what);
	std::abort();
}

// The sentinel both ways: a voice message, which nothing in the game screen
// observes without a voice chat.
std::unique_ptr<game_events::VoiceMessageEvent> sentinel_voice() {
	OpusData packet;
	packet.set_size(3);
	std::memset(packet.get_data(), 0x5e, 3);
	return std::make_unique<game_events::VoiceMessageEvent>(std::move(packet));
}

std::vector<uint8_t> sentinel_datagram() {
	flatbuffers::FlatBufferBuilder builder(256);
	const auto [bytes, size] = sentinel_voice()->serialise(builder);
	return std::vector<uint8_t>(bytes, bytes + size);
}

int64_t count_nodes(const Node *p_node) {
	int64_t count = 1;
	for (int64_t i = 0; i < p_node->get_child_count(); ++i) {
		count += count_nodes(p_node->get_child(i));
	}
	return count;
}

} // namespace

std::unordered_set<flatice::GAME_MESSAGE_TYPE> ScreenSession::SentinelObserver::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE };
}

void ScreenSession::SentinelObserver::unsafe_process_network_event(IncomingMessage &&p_message) {
	if (p_message.get_player_id() != SENTINEL_SENDER_ID) {
		return;
	}
	std::lock_guard<std::mutex> lock(mutex_);
	++count_;
	arrived_.notify_all();
}

bool ScreenSession::SentinelObserver::wait(uint64_t p_count) {
	std::unique_lock<std::mutex> lock(mutex_);
	return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= p_count; });
}

ScreenSession::ScreenSession() : sentinel_datagram_(sentinel_datagram()) {
	standin::set_resource_dir(QV_PROJECT_DIR);
	standin::ProjectConfig config;
	if (!standin::read_project(QV_PROJECT_DIR, config)) {
		fail("cannot read the project");
	}
	for (const standin::InputActionEntry &action : config.input_actions) {
		if (!standin::add_input_action(action.name, action.value, nullptr)) {
			fail("cannot add the project's input actions");
		}
	}

	qv_test::register_game_classes();
	ClassDB::register_runtime_class<SyncManager>();
	ClassDB::register_runtime_class<NetworkTraversalManager>();
	ClassDB::register_runtime_class<GameSyncCoordinator>();
	ClassDB::register_runtime_class<GameSessionData>();
	ClassDB::register_runtime_class<GlobalSignalCarrier>();
	ClassDB::register_class<GameScreen>();
	ClassDB::register_class<LoadingScreen>();
	ClassDB::register_class<MicToggle>();

	// The autoloads the game screen looks up, in the project's order; no
	// voice chat, which the screen does without. The Sync manager never
	// connects.
	Window *root = host_.tree()->get_root();
	auto *carrier = memnew(GlobalSignalCarrier);
	carrier->set_name("SignalCarrier");
	root->add_child(carrier);
	session_ = memnew(GameSessionData);
	session_->set_name("GameSessionData");
	root->add_child(session_);
	auto *sync = memnew(SyncManager);
	sync->set_name("SyncManager");
	root->add_child(sync);
	auto *traversal = memnew(NetworkTraversalManager([this](const ICEGatheringCallback &p_gathering,
															 const ICEStateCallback &p_state,
															 const ICEMessageCallback &p_message) {
		auto manager = std::make_unique<OfflineICEManager>(p_gathering, p_state, p_message);
		ice_ = manager.get();
		return manager;
	}));
	traversal->set_name("GlobalNetworkTraversalManager");
	root->add_child(traversal);
	coordinator_ = memnew(GameSyncCoordinator);
	coordinator_->set_name("GlobalGameSyncCoordinator");
	auto *sync_timer = memnew(Timer);
	sync_timer->set_name(GameSyncCoordinator::SYNC_TIMER_NAME);
	coordinator_->add_child(sync_timer);
	root->add_child(coordinator_);
	if (ice_ == nullptr) {
		fail("the traversal manager made no ICE transport");
	}
	coordinator_->register_observer(sentinel_);
	ice_->set_sentinel(sentinel_datagram_);

	// The local player is a guest; the remote one owns the lobby, so that the
	// enemy lists it streams are applied.
	GamePlayer local(FUZZ_LOCAL_PLAYER_ID, "local", 1, false, 0, 1);
	GamePlayer remote(FUZZ_REMOTE_PLAYER_ID, "remote", 1, true, 0, 0);
	session_->add_player(local);
	session_->add_player(remote);
	session_->set_local_player_id(FUZZ_LOCAL_PLAYER_ID);
	session_->set_is_lobby_owner(false);
	ice_->add_stream(FUZZ_REMOTE_PLAYER_ID, FUZZ_REMOTE_PLAYER_ID + 1000);
	screen_scene_ = ResourceLoader::get_singleton()->load(GAME_SCREEN);
	if (screen_scene_.is_null()) {
		fail("cannot load the game screen");
	}
	for (const char *path : GAME_SCENES) {
		scenes_.push_back(ResourceLoader::get_singleton()->load(path));
		if (scenes_.back().is_null()) {
			fail("cannot load a scene of the game");
		}
	}
	root_children_ = root->get_child_count();
}

ScreenSession::~ScreenSession() {
	if (screen_ != nullptr) {
		end_game();
	}
	coordinator_->unregister_observer(sentinel_);
	screen_scene_.unref();
	scenes_.clear();
	host_.shutdown();
}

void ScreenSession::start_game() {
	session_->set_game_score(0);
	screen_ = Object::cast_to<GameScreen>(screen_scene_->instantiate());
	if (screen_ == nullptr) {
		fail("the game screen's scene made no game screen");
	}
	// The remote player of an input cannot echo the local heartbeats, whose
	// missing echoes would end a long run as a lost lobby owner: the
	// heartbeat ticks wait an hour.
	auto *heartbeat_timer = screen_->get_node<Timer>("HeartbeatManager/HeartbeatTimer");
	if (heartbeat_timer == nullptr) {
		fail("the game screen has no heartbeat timer");
	}
	heartbeat_timer->set_wait_time(3600);
	// As the loading screen puts it in place: under the root, the current
	// scene.
	host_.tree()->get_root()->add_child(screen_);
	host_.tree()->set_current_scene(screen_);
}

void ScreenSession::receive(std::span<const uint8_t> p_datagram) {
	ice_->deliver(FUZZ_REMOTE_PLAYER_ID, p_datagram);
	// The incoming queue is first in, first out with one consumer: once the
	// sentinel has been handled, so has the datagram before it.
	ice_->deliver(SENTINEL_SENDER_ID, sentinel_datagram_);
	if (!sentinel_.wait(++sentinels_sent_)) {
		fail("the coordinator's incoming thread did not hand the sentinel on within 10 seconds");
	}
	run_frames(FRAMES_PER_DATAGRAM);
}

void ScreenSession::run_frames(int p_count) {
	host_.run_frames(p_count);
}

void ScreenSession::end_game() {
	// As the next scene switch clears the previous screen: the screen and
	// the soldiers it put under the root go, the singletons stay.
	Window *root = host_.tree()->get_root();
	for (int64_t i = root_children_; i < root->get_child_count(); ++i) {
		root->get_child(i)->queue_free();
	}
	screen_ = nullptr;
	host_.run_frames(1);
	flush_outgoing();
}

void ScreenSession::flush_outgoing() {
	// The outgoing queue is first in, first out with one consumer too.
	coordinator_->send_voice_message(sentinel_voice());
	if (!ice_->wait_sentinels(++outgoing_sentinels_)) {
		fail("the coordinator's outgoing thread did not send the sentinel within 10 seconds");
	}
}

std::optional<std::string> ScreenSession::find_broken_invariant() const {
	if (screen_ == nullptr || !screen_->is_inside_tree()) {
		return "the game screen left the tree";
	}
	if (screen_->is_game_ending()) {
		return "a message from the remote player ended the local game";
	}
	const auto local = screen_->get_soldier_manager().get_player_from_id(FUZZ_LOCAL_PLAYER_ID);
	if (!local.has_value() || *local == nullptr || !(*local)->is_inside_tree()) {
		return "the local soldier is gone";
	}
	if (const int64_t nodes = node_count(); nodes > NODE_BOUND) {
		return std::to_string(nodes) + " nodes, more than the bound of " + std::to_string(NODE_BOUND);
	}
	return std::nullopt;
}

int32_t ScreenSession::extra_root_children() const {
	return host_.tree()->get_root()->get_child_count() - root_children_;
}

int64_t ScreenSession::node_count() const {
	return count_nodes(host_.tree()->get_root());
}

std::vector<std::string> ScreenSession::take_engine_messages() {
	return standin::take_engine_errors();
}
