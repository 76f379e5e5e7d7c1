// One player's game world for the two-process gameplay tests: the stand-in
// engine with the singletons in the project's autoload order, two players in
// the session, one ICE stream to the other player through a relay on
// 127.0.0.1, and the gameplay managers wired to the coordinator and the
// message bus as the game screen wires them, on an island of its own. Both
// soldiers come from the project's scenes. Lines on standard input and output:
//   out: "SDP <description>"      the local description, once gathered
//   in:  "SDP <description>"      the other player's
//   out: "READY"                  the stream is up and the world stands
//   in:  "HOLD <action>" / "RELEASE <action>"   an input action
//   in:  "STATE"                  out: "STATE <key>=<value> ..." (see state_line)
//   in:  "ENEMIES"                out: "ENEMIES <id>:<alive>:<x>:<z>:<target>:<damage numbers> ..."
//   in:  "SPAWN"                  the enemy manager's spawn timer ticks once
//   in:  "PLACE <id> <x> <z>"     moves an enemy (the owner's copy)
//   in:  "KILL <id>"              an attack kills the enemy here (broadcast)
//   in:  "GOLD"                   out: "GOLD <id> ..." the pieces lying here
//   in:  "COLLECT <id>"           the local soldier collects the piece
//   in:  "SPEAR"                  the spear timer ticks once
//   in:  "SPEARS"                 out: "SPEARS <id>:<target>:<x>:<y>:<z> ..."
//   in:  "ORBIT <n> <radius> <speed>"  an orbiter of n blades around the local soldier
//   in:  "FREE <id>"              the enemy goes here without dying (the owner stops listing it)
//   in:  "SILENT"                 stops sending and echoing heartbeats (reports of
//                                 disconnected players still reach the monitor)
//   in:  "LEAVE <id>"             the player left: as the game screen handles it
//   in:  "LOGGED <text>"          out: "LOGGED <n>" lines logged so far holding the text
//   in:  "PING"                   out: "PONG" (every earlier line has been handled)
//   out: "PLAYER_DISCONNECTED <id>"  "signal_player_disconnected" was emitted
//   in:  "QUIT"                   ends it
// Arguments: relay port, user, password, local id, remote id, stream id,
// "owner" or "guest". Ends by itself after 90 seconds.
#include "ice_test_peer.hpp"
#include "network_autoloads.hpp"
#include "peer_lines.hpp"
#include "game_world.hpp"
#include "support/log_capture.hpp"

#include "project.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/combat/orbiter.hpp"
#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "assets/functional_game_message_bus.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "control/damage_indicator.hpp"
#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "control/touch_screen_interface.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"
#include "util/logger.hpp"

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>
#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/text.hpp>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using namespace godot;
using qv_test::poll_line;
using qv_test::say;

namespace {

// The blade an orbiter circles its parent with.
constexpr const char *ORBIT_SCENE = "res://assets/combat/orbiter/orbit_blade.tscn";

// Says "PLAYER_DISCONNECTED <id>" for each "signal_player_disconnected".
class DisconnectReporter : public Node {
	GDCLASS(DisconnectReporter, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_player_disconnected", "player_id"), &DisconnectReporter::on_player_disconnected);
	}

public:
	void on_player_disconnected(int64_t p_player_id) { say("PLAYER_DISCONNECTED " + std::to_string(p_player_id)); }
};

// Stands in for the heartbeat monitor once the player has gone silent: it
// still hands on reports of disconnected players, but no heartbeat, so the
// monitor echoes nothing. Incoming thread.
class SilentHeartbeats : public NetworkMessageObserver {
public:
	HeartbeatManager *monitor = nullptr;

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override {
		return { flatice::GAME_MESSAGE_TYPE_HEARTBEAT, flatice::GAME_MESSAGE_TYPE_HEARTBEAT_PLAYER_DISCONNECTED };
	}
	void unsafe_process_network_event(IncomingMessage &&p_message) override {
		const flatice::GameMessage *message = p_message.get_message();
		if (message != nullptr && message->message_type() == flatice::GAME_MESSAGE_TYPE_HEARTBEAT_PLAYER_DISCONNECTED) {
			monitor->unsafe_process_network_event(std::move(p_message));
		}
	}
};

std::string text_of(const String &p_text) {
	return standin::utf8(p_text);
}

std::string vector_text(const Vector3 &p_vector) {
	std::ostringstream out;
	out << p_vector.x << "," << p_vector.y << "," << p_vector.z;
	return out.str();
}

// Through the Input singleton, as the platform delivers input: it takes the
// action's state and passes the event on to the tree.
void push_action(const std::string &p_action, bool p_pressed) {
	Ref<InputEventAction> event;
	event.instantiate();
	event->set_action(StringName(p_action.c_str()));
	event->set_pressed(p_pressed);
	Input::get_singleton()->parse_input_event(event);
}

Node *enemy_container(const qv_test::GameWorld &p_world) {
	return p_world.enemies->get_node<Node>("EnemyContainer");
}

std::string enemies_line(const qv_test::GameWorld &p_world) {
	std::string line = "ENEMIES";
	Node *container = enemy_container(p_world);
	for (int32_t i = 0; i < container->get_child_count(); ++i) {
		const auto *enemy = Object::cast_to<Enemy>(container->get_child(i));
		if (enemy == nullptr) {
			continue;
		}
		const Vector3 position = enemy->get_global_position();
		// The damage numbers it shows: a death broadcast here shows one.
		int indicators = 0;
		for (int32_t c = 0; c < enemy->get_child_count(); ++c) {
			indicators += Object::cast_to<DamageIndicator>(enemy->get_child(c)) != nullptr ? 1 : 0;
		}
		std::ostringstream out;
		out << " " << enemy->get_id() << ":" << (enemy->is_alive() ? 1 : 0) << ":" << position.x << ":" << position.z
			<< ":" << enemy->get_target_player_id() << ":" << indicators;
		line += out.str();
	}
	return line;
}

std::string state_line(const qv_test::GameWorld &p_world, RomanSoldierManager &p_soldiers, int64_t p_remote_id,
		GameSessionData *p_session) {
	std::ostringstream out;
	out << "STATE";
	if (RomanSoldier *local = p_soldiers.get_local_player(); local != nullptr) {
		out << " local=" << vector_text(local->get_global_position()) << " local_yaw=" << local->get_global_rotation().y;
	}
	if (const auto remote = p_soldiers.get_player_from_id(p_remote_id); remote.has_value()) {
		auto *soldier = Object::cast_to<RomanSoldier>(*remote);
		out << " remote=" << vector_text(soldier->get_global_position())
			<< " remote_yaw=" << soldier->get_global_rotation().y;
		const auto *animations = soldier->get_node<AnimationPlayer>("Model/AnimationPlayer");
		const std::string animation = text_of(animations->get_current_animation());
		out << " remote_animation=" << (animation.empty() ? "-" : animation);
	} else {
		out << " remote=none";
	}
	out << " score=" << p_session->get_game_score();
	const std::string gold_label = text_of(p_world.gold->get_node<Label>("GoldLabel")->get_text());
	out << " gold_label=" << (gold_label.empty() ? "-" : gold_label);
	const std::string ping = text_of(p_world.heartbeat->get_node<Label>("LatencyLabel")->get_text());
	// "Ping: N ms" as one field.
	std::string ping_ms = ping;
	if (ping.rfind("Ping: ", 0) == 0) {
		ping_ms = ping.substr(6, ping.find(' ', 6) - 6);
	}
	out << " ping=" << (ping_ms.empty() ? "-" : ping_ms);
	return out.str();
}

} // namespace

int main(int argc, char **argv) {
	if (argc != 8) {
		std::fprintf(stderr, "usage: %s <turn port> <user> <password> <local id> <remote id> <stream id> owner|guest\n",
				argv[0]);
		return 2;
	}
	const auto turn_port = static_cast<uint16_t>(std::atoi(argv[1]));
	const int64_t local_id = std::atoll(argv[4]);
	const int64_t remote_id = std::atoll(argv[5]);
	const int64_t stream_id = std::atoll(argv[6]);
	const bool owner = std::string(argv[7]) == "owner";

	init_logger();
	qv_test::LogCapture log;
	standin::set_resource_dir(QV_PROJECT_DIR);
	standin::ProjectConfig config;
	if (!standin::read_project(QV_PROJECT_DIR, config)) {
		return 1;
	}
	// The host starts with an empty input map: the project's actions go in
	// after it.
	standin::EngineHost host;
	for (const standin::InputActionEntry &action : config.input_actions) {
		std::string error;
		if (!standin::add_input_action(action.name, action.value, &error)) {
			std::fprintf(stderr, "%s\n", error.c_str());
			return 1;
		}
	}
	Window *root = host.tree()->get_root();
	const qv_test::NetworkAutoloads autoloads = qv_test::add_network_autoloads(root, local_id, remote_id, owner);
	qv_test::register_game_classes();
	ClassDB::register_class<DisconnectReporter>();
	NetworkTraversalManager *traversal = autoloads.traversal;
	GameSyncCoordinator *coordinator = autoloads.coordinator;
	GameSessionData *session = autoloads.session;
	session->set_is_lobby_owner(owner);

	auto *reporter = memnew(DisconnectReporter);
	reporter->set_name("DisconnectReporter");
	root->add_child(reporter);
	autoloads.carrier->connect("signal_player_disconnected", Callable(reporter, "on_player_disconnected"));

	// The lobby's part: the negotiation with its own handlers.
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

	// As the game screen: the coordinator's services, the bus, the soldiers.
	{
		RomanSoldierManager soldiers;
		FunctionalGameMessageBus bus;
		const qv_test::GameWorld world = qv_test::build_world(0.25);
		SilentHeartbeats silent;
		silent.monitor = world.heartbeat;
		bool is_silent = false;
		coordinator->reclaim_ice_callbacks();
		qv_test::register_world(coordinator, bus, session, soldiers, world);
		// The owner on the left, the guest on the right, facing +Z.
		for (const int64_t id : { local_id, remote_id }) {
			const bool local = id == local_id;
			RomanSoldier *soldier = soldiers.create_roman_soldier(id, local);
			root->add_child(soldier);
			soldier->set_camera_current(local);
			soldier->set_player_name(local ? "local" : "remote");
			const Vector3 spawn((id == local_id) == owner ? -3 : 3, 0, 0);
			soldier->set_position(spawn);
			soldier->set_remote_position(spawn);
		}
		root->add_child(world.root);
		say("READY");

		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
		bool quit = false;
		while (!quit && std::chrono::steady_clock::now() < deadline) {
			host.run_frames(1, true);
			while (!quit && poll_line(line)) {
				std::istringstream in(line);
				std::string command;
				in >> command;
				if (command == "QUIT") {
					quit = true;
				} else if (command == "HOLD" || command == "RELEASE") {
					std::string action;
					in >> action;
					push_action(action, command == "HOLD");
				} else if (command == "STATE") {
					say(state_line(world, soldiers, remote_id, session));
				} else if (command == "ENEMIES") {
					say(enemies_line(world));
				} else if (command == "SPAWN") {
					world.enemies->on_enemy_spawn_timer_tick();
				} else if (command == "PLACE") {
					int64_t id = 0;
					double x = 0;
					double z = 0;
					in >> id >> x >> z;
					if (const auto enemy = world.enemies->find_enemy(id); enemy.has_value()) {
						(*enemy)->set_global_position(Vector3(x, (*enemy)->get_global_position().y, z));
					}
				} else if (command == "KILL") {
					int64_t id = 0;
					in >> id;
					if (const auto enemy = world.enemies->find_enemy(id); enemy.has_value()) {
						(*enemy)->die(true);
					}
				} else if (command == "GOLD") {
					std::string out = "GOLD";
					Node *container = world.gold->get_node<Node>("GoldContainer");
					for (int32_t i = 0; i < container->get_child_count(); ++i) {
						if (const auto *gold = Object::cast_to<Gold>(container->get_child(i)); gold != nullptr) {
							out += " " + std::to_string(gold->get_id());
						}
					}
					say(out);
				} else if (command == "COLLECT") {
					int64_t id = 0;
					in >> id;
					autoloads.carrier->emit_signal("signal_gold_collected", id);
				} else if (command == "SPEAR") {
					world.spears->spawn_local_spear();
				} else if (command == "SPEARS") {
					std::string out = "SPEARS";
					Node *container = world.spears->get_node<Node>("SpearsContainer");
					for (int32_t i = 0; i < container->get_child_count(); ++i) {
						if (auto *spear = Object::cast_to<FallingSpear>(container->get_child(i)); spear != nullptr) {
							std::ostringstream entry;
							const Vector3 position = spear->get_global_position();
							entry << " " << spear->get_spear_id() << ":"
								  << (spear->has_target_enemy() ? spear->get_target_enemy_id() : 0) << ":" << position.x
								  << ":" << position.y << ":" << position.z;
							out += entry.str();
						}
					}
					say(out);
				} else if (command == "ORBIT") {
					int32_t count = 0;
					double radius = 1;
					double speed = 1;
					in >> count >> radius >> speed;
					auto *orbiter = memnew(Orbiter);
					orbiter->set_name("Orbiter");
					orbiter->set_orbit_resource(ResourceLoader::get_singleton()->load(ORBIT_SCENE));
					orbiter->set_instance_count(count);
					orbiter->set_orbit_radius(radius);
					orbiter->set_orbit_speed(speed);
					soldiers.get_local_player()->add_child(orbiter);
				} else if (command == "FREE") {
					int64_t id = 0;
					in >> id;
					if (const auto enemy = world.enemies->find_enemy(id); enemy.has_value()) {
						(*enemy)->queue_free();
					}
				} else if (command == "SILENT") {
					world.heartbeat->get_node<Timer>("HeartbeatTimer")->stop();
					coordinator->unregister_observer(world.heartbeat);
					coordinator->register_observer(silent);
					is_silent = true;
				} else if (command == "LEAVE") {
					int64_t id = 0;
					in >> id;
					soldiers.remove_player(id);
					world.enemies->player_disconnected(id);
				} else if (command == "LOGGED") {
					std::string text;
					std::getline(in >> std::ws, text);
					const std::string logged = log.text();
					size_t count = 0;
					for (size_t at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) {
						++count;
					}
					say("LOGGED " + std::to_string(count));
				} else if (command == "PING") {
					say("PONG");
				}
			}
		}
		if (is_silent) {
			coordinator->unregister_observer(silent);
		}
		qv_test::unregister_world(coordinator, soldiers, world);
		world.root->queue_free();
		for (const int64_t id : { local_id, remote_id }) {
			soldiers.remove_player(id);
		}
		host.run_frames(1);
	}
	host.shutdown();
	return 0;
}
