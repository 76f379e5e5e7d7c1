// One player's game for the two-process test of in-game events: the stand-in
// engine with the singletons in the project's autoload order, two players in
// the session, and one ICE stream to the other player through a relay on
// 127.0.0.1. Lines on standard input and output:
//   out: "SDP <description>"        the local description, once gathered
//   in:  "SDP <description>"        the other player's
//   out: "CONNECTED"                the stream is up; the game's handlers are back
//   out: "APPLIED <sender> <x> <checks> <time>"  a received PlayerActioned
//                                   applied in _process (the first ten, or
//                                   all with "timestamps"); checks is "ok"
//                                   when it was verified, came from the other
//                                   player on the incoming thread and is
//                                   applied on the main thread; time is the
//                                   steady clock's count in nanoseconds
//   out: "DISCONNECTED <player>"    "signal_player_disconnected" fired
//   in:  "QUIT"                     ends it
// The sender's soldier-like node yields a PlayerActioned event every tick.
// Arguments: relay port, user, password, local id, remote id, stream id,
// "sender" or "receiver", and optionally "timestamps". Ends by itself after
// 60 seconds.
#include "ice_test_peer.hpp"
#include "network_autoloads.hpp"
#include "peer_lines.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/juice/juice_manager.hpp"
#include "multiplayer/network_receivable_node.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "util/logger.hpp"

#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace godot;
using qv_test::poll_line;
using qv_test::say;

namespace {

// Plays the part of a soldier: sends its state on the sender's side, takes
// the other player's state on the receiver's side.
class Actor : public Node, public NetworkSyncableNode, public NetworkMessageObserver, private NetworkReceivableNode {
	GDCLASS(Actor, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(
				D_METHOD(FunctionNameResolver::resolve<Actor, &Actor::on_player_disconnected>(), "player_id"),
				&Actor::on_player_disconnected);
	}

public:
	bool sender = false;
	int64_t remote_id = 0;
	mutable float tick = 0;
	std::thread::id main_thread = std::this_thread::get_id();
	// Checked on the incoming thread for each message, read on the main thread.
	std::atomic<bool> checks_ok{ true };
	int applied = 0;
	bool every_application = false;

	bool is_serialisation_enabled_for_this_instance() const override { return sender; }
	std::unique_ptr<game_events::GameEvent> serialise_state() const override {
		auto event = std::make_unique<game_events::PlayerActionedEvent>();
		event->set_position(Vector3(tick, 1, 2));
		tick += 1;
		return event;
	}

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override {
		return { flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED };
	}
	void unsafe_process_network_event(IncomingMessage &&p_message) override {
		const bool ok = p_message.get_message() != nullptr && p_message.get_player_id() == remote_id &&
				std::this_thread::get_id() != main_thread;
		if (!ok) {
			checks_ok = false;
		}
		queue_networking_event(std::move(p_message));
	}
	void process_network_events(double) override {
		while (pop_network_event()) {
			const IncomingMessage &message = get_next_network_event();
			const auto *actioned = message.get_message()->message_as_PLAYER_ACTIONED();
			const bool ok = checks_ok.load() && actioned != nullptr && std::this_thread::get_id() == main_thread;
			if (++applied <= 10 || every_application) {
				const auto now = std::chrono::steady_clock::now().time_since_epoch();
				say("APPLIED " + std::to_string(message.get_player_id()) + " " +
						std::to_string(static_cast<int>(actioned != nullptr ? actioned->position().x() : -1)) + " " +
						(ok ? "ok" : "bad") + " " +
						std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
			}
		}
	}
	void _process(double p_delta) override { process_network_events(p_delta); }

	void on_player_disconnected(int64_t p_player_id) { say("DISCONNECTED " + std::to_string(p_player_id)); }
};

} // namespace

int main(int argc, char **argv) {
	if (argc != 8 && argc != 9) {
		std::fprintf(stderr,
				"usage: %s <turn port> <user> <password> <local id> <remote id> <stream id> sender|receiver [timestamps]\n",
				argv[0]);
		return 2;
	}
	const auto turn_port = static_cast<uint16_t>(std::atoi(argv[1]));
	const int64_t local_id = std::atoll(argv[4]);
	const int64_t remote_id = std::atoll(argv[5]);
	const int64_t stream_id = std::atoll(argv[6]);
	const bool sender = std::string(argv[7]) == "sender";

	// As the library's entry does when the engine loads it, before any thread.
	init_logger();

	standin::EngineHost host;
	Window *root = host.tree()->get_root();
	// The autoloads, in the project's order.
	const qv_test::NetworkAutoloads autoloads = qv_test::add_network_autoloads(root, local_id, remote_id, sender);
	ClassDB::register_class<Actor>();
	GlobalSignalCarrier *carrier = autoloads.carrier;
	NetworkTraversalManager *traversal = autoloads.traversal;
	GameSyncCoordinator *coordinator = autoloads.coordinator;

	// The lobby's part: the negotiation, with its own gathering and state
	// handlers in place of the coordinator's.
	qv_test::IceEvents events;
	traversal->set_on_candidate_gathering_complete(
			[&](int64_t p_player, int64_t p_stream, bool p_ok) { events.add_gathering({ p_player, p_stream, p_ok }); });
	traversal->set_on_candidate_state_changed(
			[&](int64_t p_player, int64_t p_stream, ICEConnectionState p_state) { events.add_state({ p_player, p_stream, p_state }); });
	if (!traversal->create_stream(qv_test::relay_options(turn_port, argv[2], argv[3], local_id, remote_id, stream_id)) ||
			!events.wait_gathered(remote_id)) {
		return 1;
	}
	say("SDP " + qv_test::escape_line_ends(traversal->get_ice_sdp_string(remote_id).value_or("")));
	std::string line;
	if (!std::getline(std::cin, line) || line.rfind("SDP ", 0) != 0) {
		return 1;
	}
	const std::string remote_sdp = qv_test::unescape_line_ends(line.substr(4));
	if (!traversal->connect_ice_player(remote_id, remote_sdp.c_str()) ||
			!events.wait_state(remote_id, ICEConnectionState::CONNECTED)) {
		return 1;
	}

	// The game screen's part: the coordinator's handlers again, the actor
	// registered as syncable node and observer.
	coordinator->reclaim_ice_callbacks();
	auto *actor = memnew(Actor);
	actor->sender = sender;
	actor->remote_id = remote_id;
	actor->every_application = argc == 9 && std::string(argv[8]) == "timestamps";
	root->add_child(actor);
	coordinator->register_sync(actor);
	coordinator->register_observer(actor);
	GDUtil::connect(carrier, "signal_player_disconnected",
			Callable(actor, FunctionNameResolver::resolve<Actor, &Actor::on_player_disconnected>()), 0);
	say("CONNECTED");

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (std::chrono::steady_clock::now() < deadline) {
		host.run_frames(1, true);
		if (poll_line(line) && line == "QUIT") {
			break;
		}
	}
	coordinator->unregister_observer(actor);
	coordinator->unregister_sync(actor);
	host.shutdown();
	return 0;
}
