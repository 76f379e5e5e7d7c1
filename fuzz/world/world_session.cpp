/*
 * Runs a two-player game inside one process and feeds it the remote player's datagrams. The
 * constructor sets up the project, the singletons and the offline transport once; after that
 * start_game, any number of receive or run_frames calls and end_game form one game, and the cycle
 * can repeat. The coordinator works on its own threads, so both directions use a sentinel message
 * as a fence: receive waits until one has come in, flush_outgoing until one has gone out. Setup
 * errors and timeouts abort the process.
 */
#include "world_session.hpp"

#include "world_players.hpp"

#include "project.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/functional_game_message_bus.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/opus_data.hpp"

#include <godot_cpp/classes/node3d.hpp>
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

// The scenes the game world instantiates.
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

// Keeps every "signal_player_disconnected"; main thread only.
class DisconnectWatch : public Node {
	GDCLASS(DisconnectWatch, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_player_disconnected", "player_id"), &DisconnectWatch::on_player_disconnected);
	}

public:
	std::vector<int64_t> disconnected;

	void on_player_disconnected(int64_t p_player_id) { disconnected.push_back(p_player_id); }
};

// Aborts instead of throwing, so that a broken setup or a stalled thread ends the run at once and
// is not taken for a game that ignored its input.
[[noreturn]] void fail(const char *p_what) {
	std::fprintf(stderr, "world session: %s\n", p_what);
	std::abort();
}

// The sentinel both ways: a voice message, which nothing in the game world
// observes.
std::unique_ptr<game_events::VoiceMessageEvent> sentinel_voice() {
	OpusData packet;
	packet.set_size(3);
	std::memset(packet.get_data(), 0x5e, 3);
	return std::make_unique<game_events::VoiceMessageEvent>(std::move(packet));
}

// The bytes are copied out because the builder ends with this function. The payload is fixed, so
// that a sentinel sent later through the coordinator can be recognised by these same bytes.
std::vector<uint8_t> sentinel_datagram() {
	flatbuffers::FlatBufferBuilder builder(256);
	const auto [bytes, size] = sentinel_voice()->serialise(builder);
	return std::vector<uint8_t>(bytes, bytes + size);
}

} // namespace

std::unordered_set<flatice::GAME_MESSAGE_TYPE> WorldSession::SentinelObserver::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE };
}

void WorldSession::SentinelObserver::unsafe_process_network_event(IncomingMessage &&p_message) {
	// The remote player's own voice messages are not sentinels.
	if (p_message.get_player_id() != SENTINEL_SENDER_ID) {
		return;
	}
	std::lock_guard<std::mutex> lock(mutex_);
	// Counted under the lock that wait holds while it tests its predicate; otherwise the
	// notification could fall between the test and the sleep and be lost.
	++count_;
	arrived_.notify_all();
}

// p_count is a running total over the session, not a number of new arrivals: if the sentinel came
// before the call, the wait ends at once. False means that 10 seconds passed without reaching the
// total.
bool WorldSession::SentinelObserver::wait(uint64_t p_count) {
	std::unique_lock<std::mutex> lock(mutex_);
	return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= p_count; });
}

WorldSession::WorldSession() : sentinel_datagram_(sentinel_datagram()) {
	standin::set_resource_dir(QV_PROJECT_DIR);
	standin::ProjectConfig config;
	if (!standin::read_project(QV_PROJECT_DIR, config)) {
		fail("cannot read the project");
	}
	// The local soldier reads the project's input actions.
	for (const standin::InputActionEntry &action : config.input_actions) {
		if (!standin::add_input_action(action.name, action.value, nullptr)) {
			fail("cannot add the project's input actions");
		}
	}

	// The classes must be known to ClassDB before the memnew calls below create them.
	ClassDB::register_runtime_class<NetworkTraversalManager>();
	ClassDB::register_runtime_class<GameSyncCoordinator>();
	ClassDB::register_runtime_class<GameSessionData>();
	ClassDB::register_runtime_class<GlobalSignalCarrier>();
	qv_test::register_game_classes();
	ClassDB::register_class<DisconnectWatch>();

	// The autoloads in the project's order.
	Window *root = host_.tree()->get_root();
	carrier_ = memnew(GlobalSignalCarrier);
	carrier_->set_name("SignalCarrier");
	root->add_child(carrier_);
	session_ = memnew(GameSessionData);
	session_->set_name("GameSessionData");
	root->add_child(session_);
	auto *traversal = memnew(NetworkTraversalManager([this](const ICEGatheringCallback &p_gathering,
															 const ICEStateCallback &p_state,
															 const ICEMessageCallback &p_message) {
		auto manager = std::make_unique<OfflineICEManager>(p_gathering, p_state, p_message);
		// The session keeps a plain pointer, while ownership goes to the traversal manager with
		// the returned unique_ptr. ice_ is therefore usable only as long as that node keeps its
		// transport.
		ice_ = manager.get();
		return manager;
	}));
	traversal->set_name("GlobalNetworkTraversalManager");
	root->add_child(traversal);
	coordinator_ = memnew(GameSyncCoordinator);
	coordinator_->set_name("GlobalGameSyncCoordinator");
	auto *sync_timer = memnew(Timer);
	sync_timer->set_name(GameSyncCoordinator::SYNC_TIMER_NAME);
	// Added under its expected name before the coordinator enters the tree, so that it is already
	// there when the coordinator becomes ready.
	coordinator_->add_child(sync_timer);
	root->add_child(coordinator_);
	if (ice_ == nullptr) {
		fail("the traversal manager made no ICE transport");
	}
	// Registered for the whole session, apart from the registrations of each game, since the
	// sentinel must get through in all of them. The destructor takes it back before the member
	// goes away.
	coordinator_->register_observer(sentinel_);
	ice_->set_sentinel(sentinel_datagram_);

	auto *watch = memnew(DisconnectWatch);
	watch->set_name("DisconnectWatch");
	root->add_child(watch);
	carrier_->connect(GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED, Callable(watch, "on_player_disconnected"));
	disconnect_watch_ = watch;

	GamePlayer local(FUZZ_LOCAL_PLAYER_ID, "local", 1, false, 0, 1);
	GamePlayer remote(FUZZ_REMOTE_PLAYER_ID, "remote", 1, true, 0, 0);
	session_->add_player(local);
	session_->add_player(remote);
	session_->set_local_player_id(FUZZ_LOCAL_PLAYER_ID);
	session_->set_is_lobby_owner(false);
	ice_->add_stream(FUZZ_REMOTE_PLAYER_ID, FUZZ_REMOTE_PLAYER_ID + 1000);
	for (const char *path : GAME_SCENES) {
		scenes_.push_back(ResourceLoader::get_singleton()->load(path));
		if (scenes_.back().is_null()) {
			fail("cannot load a scene of the game");
		}
	}
	// Taken last, once the singletons and the watch are under the root. The two soldiers and the
	// world root of a running game therefore count as extra, and a number above 0 after end_game
	// means that a node was left behind.
	root_children_ = root->get_child_count();
}

WorldSession::~WorldSession() {
	if (soldiers_ != nullptr) {
		end_game();
	}
	coordinator_->unregister_observer(sentinel_);
	// Releasing the scenes needs the engine, so the references go before the host shuts down.
	scenes_.clear();
	host_.shutdown();
}

// Expects that no game is running: the managers and the world are replaced here, and it is
// end_game that unregisters the old ones first.
void WorldSession::start_game() {
	Window *root = host_.tree()->get_root();
	session_->set_game_score(0);
	// The member is declared as a plain Node because DisconnectWatch is local to this file; the
	// cast holds because the constructor stores nothing else there.
	static_cast<DisconnectWatch *>(disconnect_watch_)->disconnected.clear();
	soldiers_ = std::make_unique<RomanSoldierManager>();
	bus_ = std::make_unique<FunctionalGameMessageBus>();
	world_ = qv_test::build_world(3600);
	coordinator_->reclaim_ice_callbacks();
	qv_test::register_world(coordinator_, *bus_, session_, *soldiers_, world_);
	// The owner on the left, the guest on the right, facing +Z.
	for (const int64_t id : { FUZZ_LOCAL_PLAYER_ID, FUZZ_REMOTE_PLAYER_ID }) {
		const bool local = id == FUZZ_LOCAL_PLAYER_ID;
		RomanSoldier *soldier = soldiers_->create_roman_soldier(id, local);
		if (soldier == nullptr) {
			fail("the soldier manager made no soldier");
		}
		// A name of its own: a generated one would be a new name every game.
		soldier->set_name(String("Soldier") + String::num_int64(id));
		root->add_child(soldier);
		soldier->set_camera_current(local);
		soldier->set_player_name(local ? "local" : "remote");
		const Vector3 spawn(local ? 3 : -3, 0, 0);
		soldier->set_position(spawn);
		// A remote soldier glides towards its remote position, so this has to match the spawn or
		// the soldier would drift away from x = -3 before any datagram came.
		soldier->set_remote_position(spawn);
		if (local) {
			// An instance id, unlike a pointer, can still be looked up after the node has been
			// freed, so callers can tell whether the soldier survived.
			local_soldier_id_ = soldier->get_instance_id();
		}
	}
	root->add_child(world_.root);
}

void WorldSession::receive(std::span<const uint8_t> p_datagram) {
	ice_->deliver(FUZZ_REMOTE_PLAYER_ID, p_datagram);
	// The incoming queue is first in, first out with one consumer: once the
	// sentinel has been handled, so has the datagram before it.
	ice_->deliver(SENTINEL_SENDER_ID, sentinel_datagram_);
	// The counter rises before the wait: the third datagram waits for a total of three sentinels
	// and cannot be satisfied by the first two.
	if (!sentinel_.wait(++sentinels_sent_)) {
		fail("the coordinator's incoming thread did not hand the sentinel on within 10 seconds");
	}
	run_frames(FRAMES_PER_DATAGRAM);
}

void WorldSession::run_frames(int p_count) {
	host_.run_frames(p_count);
}

void WorldSession::end_game() {
	// Unregistered first, so that the incoming thread stops handing messages to managers and nodes
	// that are about to go.
	qv_test::unregister_world(coordinator_, *soldiers_, world_);
	world_.root->queue_free();
	for (const int64_t id : { FUZZ_LOCAL_PLAYER_ID, FUZZ_REMOTE_PLAYER_ID }) {
		soldiers_->remove_player(id);
	}
	// queue_free takes effect at the end of a frame, so one has to run before the bus and the
	// manager, which the nodes may still use while leaving, are destroyed.
	host_.run_frames(1);
	// Comes after the frame, so that whatever the nodes sent on leaving is queued ahead of the
	// sentinel.
	flush_outgoing();
	world_ = {};
	local_soldier_id_ = 0;
	bus_.reset();
	// The null pointer also tells the destructor that there is no game left to end.
	soldiers_.reset();
}

void WorldSession::flush_outgoing() {
	// The outgoing queue is first in, first out with one consumer too.
	coordinator_->send_voice_message(sentinel_voice());
	if (!ice_->wait_sentinels(++outgoing_sentinels_)) {
		fail("the coordinator's outgoing thread did not send the sentinel within 10 seconds");
	}
}

std::vector<int64_t> WorldSession::disconnections() const {
	return static_cast<const DisconnectWatch *>(disconnect_watch_)->disconnected;
}

int32_t WorldSession::extra_root_children() const {
	return host_.tree()->get_root()->get_child_count() - root_children_;
}

std::vector<std::string> WorldSession::take_engine_messages() {
	return standin::take_engine_errors();
}
