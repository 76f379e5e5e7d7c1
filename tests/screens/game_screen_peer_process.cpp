// One player's game for the two-process game screen tests: the stand-in
// engine with the project's autoloads and input map, a sound card of the
// tests' own, the Sync link to the service the developer property file points
// at, and the lobby's part of the room and of the ICE negotiation played by
// this program; then the project's game screen, as the lobby starts it.
// The traversal manager gathers on loopback, with a relay on 127.0.0.1.
// Lines on standard input and output:
//   out: "ID <id>"                 the service authenticated the player
//   out: "ROOM <key>"              (owner) the room the service made for it
//   in:  "JOIN <key>"              (guest) joins that room
//   out: "CONNECTED <id>"          the ICE stream to the player is up
//   out: "JOINED <id>"             the service announced that the player joined
//   in:  "START <owner id> <guest id>"  both players in the session, the game screen current
//   out: "STARTED"
//   in:  "STATE"                   out: "STATE <key>=<value> ..." (see state_line)
//   in:  "ENEMIES"                 out: "ENEMIES <id>:<alive> ..."
//   in:  "KILL <id>"               an attack kills the enemy here (broadcast)
//   in:  "GOLD"                    out: "GOLD <id> ..." the pieces lying here
//   in:  "COLLECT <id>"            the local soldier collects the piece
//   in:  "LEAVE_ROOM"              asks the service to leave the room
//   in:  "LOGGED <text>"           out: "LOGGED <n>" log lines holding the text
//   in:  "LINES <text>"            out: "LINES [<line>] ..." the log lines holding the text
//   in:  "SYNC_SEEN <type>"        out: "SYNC_SEEN <n>" Sync messages of the type delivered
//   in:  "PING"                    out: "PONG" (every earlier line has been handled)
//   in:  "QUIT"                    ends it
// Arguments: relay port, user, password, user name, "owner" or "guest", user
// data folder. Ends by itself after 90 seconds.
#include "ice_test_peer.hpp"
#include "peer_lines.hpp"
#include "fake_audio_backend.hpp"
#include "game_screen_classes.hpp"
#include "project_autoloads.hpp"
#include "project_in_place.hpp"
#include "support/log_capture.hpp"

#include "project.hpp"

#include "assets/consumables/gold.hpp"
#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "multiplayer/juice/juice_manager.hpp"
#include "screens/game_screen.hpp"
#include "screens/loading_screen.hpp"
#include "sync/sync_events.hpp"
#include "util/logger.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>
#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/text.hpp>
#include <standin/user_data.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

using namespace godot;
using qv_test::say;

namespace {

constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";

struct Relay {
	uint16_t port = 0;
	std::string username;
	std::string password;
};

// The lobby's part until the game starts: the welcome answered with the
// authentication, the room made or joined, and the negotiation the service
// leads, each stream to the relay with the service's ICE request id as its
// stream id. The transport's callbacks fill the events on its threads; the
// main loop hands them on (poll). Main thread.
class LobbyPart : public Node {
	GDCLASS(LobbyPart, Node)

	size_t gathering_done_ = 0;
	size_t states_done_ = 0;

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_message", "message"), &LobbyPart::on_message);
		ClassDB::bind_method(D_METHOD("on_connected"), &LobbyPart::on_connected);
	}

public:
	SyncManager *sync = nullptr;
	NetworkTraversalManager *traversal = nullptr;
	// Outlives the node: the transport may still report while it goes.
	qv_test::IceEvents *events = nullptr;
	Relay relay;
	std::string username;
	bool owner = false;
	int64_t local_id = 0;

	void create_stream(int64_t p_remote_id, int64_t p_ice_request_id) {
		traversal->create_stream(
				qv_test::relay_options(relay.port, relay.username, relay.password, local_id, p_remote_id, p_ice_request_id));
	}

	// The lobby listens to the link's every signal; the welcome that follows
	// is what it answers.
	void on_connected() {}

	void on_message(const PackedByteArray &p_bytes) {
		const auto verified = sync->get_sync_message(p_bytes);
		if (!verified.has_value()) {
			return;
		}
		const flatsync::SyncMessage *message = *verified;
		switch (message->message_type()) {
			case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE:
				sync->send(sync_events::AuthenticationRequest(std::string(username), 1));
				break;
			case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER: {
				const auto *authenticated = message->message_as_RESPONSE_AUTHENTICATE_PLAYER();
				if (authenticated == nullptr) {
					break;
				}
				local_id = authenticated->player_id();
				say("ID " + std::to_string(local_id));
				if (owner) {
					sync->send(sync_events::JoinGameRoomRequest(true, ""));
				}
				break;
			}
			case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT: {
				const auto *snapshot = message->message_as_RESPONSE_GAME_ROOM_SNAPSHOT();
				if (owner && snapshot != nullptr && snapshot->room_key() != nullptr) {
					say("ROOM " + snapshot->room_key()->str());
				}
				break;
			}
			case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN: {
				const auto *joining = message->message_as_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN();
				if (joining != nullptr && joining->player() != nullptr) {
					create_stream(joining->player()->player_id(), joining->ice_request_id());
				}
				break;
			}
			case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS: {
				const auto *streams = message->message_as_RESPONSE_CREATE_ICE_STREAMS();
				if (streams != nullptr && streams->player_ids() != nullptr) {
					for (const int64_t id : *streams->player_ids()) {
						create_stream(id, streams->ice_request_id());
					}
				}
				break;
			}
			case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS: {
				const auto *connect = message->message_as_RESPONSE_CONNECT_ICE_PLAYERS();
				if (connect != nullptr && connect->streams() != nullptr) {
					for (const flatsync::IceStream *stream : *connect->streams()) {
						if (stream == nullptr) {
							continue;
						}
						traversal->connect_ice_player(
								stream->player_id(), stream->sdp() != nullptr ? stream->sdp()->c_str() : "");
					}
				}
				break;
			}
			case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED: {
				const auto *changed = message->message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED();
				if (changed != nullptr && changed->state() == flatsync::GameRoomPlayerState_PlayerJoined &&
						changed->player() != nullptr) {
					say("JOINED " + std::to_string(changed->player()->player_id()));
				}
				break;
			}
			default:
				break;
		}
	}

	// The transport's reports since the last call, as the lobby answers them.
	void poll() {
		const std::vector<qv_test::GatheringEvent> gathered = events->gathering();
		for (; gathering_done_ < gathered.size(); ++gathering_done_) {
			const qv_test::GatheringEvent &event = gathered[gathering_done_];
			std::string sdp = traversal->get_ice_sdp_string(event.player_id).value_or("");
			sync->send(sync_events::IceSDPRequest(event.ok && !sdp.empty(), std::move(sdp), event.player_id, event.stream_id));
		}
		const std::vector<qv_test::StateEvent> states = events->states();
		for (; states_done_ < states.size(); ++states_done_) {
			const qv_test::StateEvent &event = states[states_done_];
			if (event.state == ICEConnectionState::CONNECTING) {
				continue;
			}
			const bool connected = event.state == ICEConnectionState::CONNECTED;
			sync->send(sync_events::IceConnectionStatus(event.player_id, connected, event.stream_id));
			if (connected) {
				say("CONNECTED " + std::to_string(event.player_id));
			}
		}
	}
};

// Counts the Sync link's messages by type, for every listener has had each
// message once it is counted here. Under the Sync manager, which scene
// switches leave in place. Main thread.
class SyncCounter : public Node {
	GDCLASS(SyncCounter, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_message", "message"), &SyncCounter::on_message);
	}

public:
	SyncManager *sync = nullptr;
	std::map<int, int> counts;

	void on_message(const PackedByteArray &p_bytes) {
		if (const auto message = sync->get_sync_message(p_bytes); message.has_value()) {
			++counts[static_cast<int>((*message)->message_type())];
		}
	}
};

std::string text_of(const String &p_text) {
	return standin::utf8(p_text);
}

void register_classes() {
	qv_test::register_game_screen_classes();
	ClassDB::register_class<LobbyPart>();
	ClassDB::register_class<SyncCounter>();
}

GameScreen *current_game_screen(SceneTree *p_tree) {
	return Object::cast_to<GameScreen>(p_tree->get_current_scene());
}

std::string screen_name(SceneTree *p_tree) {
	const Node *current = p_tree->get_current_scene();
	if (current == nullptr) {
		return "none";
	}
	const String path = current->get_scene_file_path();
	if (path == String(GAME_SCREEN)) {
		return "game";
	}
	if (path == String(GameScreen::GAME_OVER_SCREEN)) {
		return "over";
	}
	return "other";
}

int loading_screens(Window *p_root) {
	int count = 0;
	for (int64_t i = 0; i < p_root->get_child_count(); ++i) {
		count += Object::cast_to<LoadingScreen>(p_root->get_child(i)) != nullptr ? 1 : 0;
	}
	return count;
}

const char *reason_name(GameSessionData::REASON_FINISHED p_reason) {
	switch (p_reason) {
		case GameSessionData::REASON_CONNECTION_LOST:
			return "REASON_CONNECTION_LOST";
		case GameSessionData::REASON_HOST_DISCONNECTED:
			return "REASON_HOST_DISCONNECTED";
		case GameSessionData::REASON_TIME_OVER:
			return "REASON_TIME_OVER";
	}
	return "-";
}

// screen: game, over, other or none; soldiers: the ids the game screen has
// soldiers for; enemies: living ones.
std::string state_line(SceneTree *p_tree, GameSessionData *p_session, const std::vector<int64_t> &p_players) {
	std::ostringstream out;
	out << "STATE screen=" << screen_name(p_tree) << " reason=" << reason_name(p_session->get_reason_for_game_finishing())
		<< " score=" << p_session->get_game_score() << " loading=" << loading_screens(p_tree->get_root());
	if (GameScreen *screen = current_game_screen(p_tree); screen != nullptr) {
		std::string soldiers;
		for (const int64_t id : p_players) {
			if (screen->get_soldier_manager().get_player_from_id(id).has_value()) {
				soldiers += std::string(soldiers.empty() ? "" : ",") + std::to_string(id);
			}
		}
		out << " soldiers=" << (soldiers.empty() ? "-" : soldiers);
		out << " gold_label=" << text_of(screen->get_node<Label>("GoldManager/GoldLabel")->get_text());
		out << " ending=" << (screen->is_game_ending() ? 1 : 0);
	}
	return out.str();
}

std::string enemies_line(SceneTree *p_tree) {
	std::string line = "ENEMIES";
	if (GameScreen *screen = current_game_screen(p_tree); screen != nullptr) {
		Node *container = screen->get_node<Node>("EnemyManager/EnemyContainer");
		for (int32_t i = 0; i < container->get_child_count(); ++i) {
			if (const auto *enemy = Object::cast_to<Enemy>(container->get_child(i)); enemy != nullptr) {
				line += " " + std::to_string(enemy->get_id()) + ":" + (enemy->is_alive() ? "1" : "0");
			}
		}
	}
	return line;
}

std::string gold_line(SceneTree *p_tree) {
	std::string line = "GOLD";
	if (GameScreen *screen = current_game_screen(p_tree); screen != nullptr) {
		Node *container = screen->get_node<Node>("GoldManager/GoldContainer");
		for (int32_t i = 0; i < container->get_child_count(); ++i) {
			if (const auto *gold = Object::cast_to<Gold>(container->get_child(i)); gold != nullptr) {
				line += " " + std::to_string(gold->get_id());
			}
		}
	}
	return line;
}

} // namespace

int main(int argc, char **argv) {
	if (argc != 7) {
		std::fprintf(stderr, "usage: %s <turn port> <user> <password> <user name> owner|guest <user data folder>\n",
				argv[0]);
		return 2;
	}
	const bool owner = std::string(argv[5]) == "owner";

	init_logger();
	qv_test::LogCapture log;
	standin::set_user_data_dir(argv[6]);
	standin::EngineHost host;
	standin::ProjectConfig config;
	if (std::string error; !qv_test::open_project(QV_PROJECT_DIR, config, error)) {
		std::fprintf(stderr, "%s\n", error.c_str());
		return 1;
	}
	qv_test::FakeAudioBackend::Options sound_card;
	sound_card.capture = { { "Mic", true } };
	sound_card.playback = { { "Speaker", true } };
	qv_test::FakeAudioBackend audio(std::move(sound_card));
	audio.install();
	register_classes();
	SceneTree *tree = host.tree();
	Window *root = tree->get_root();
	// The tests' network has loopback only.
	qv_test::add_project_autoloads(tree, config.autoloads,
			[](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state, const ICEMessageCallback &p_message) {
				return std::make_unique<JuiceManager>(p_gathering, p_state, p_message, qv_test::loopback_settings());
			});
	auto *session = root->get_node<GameSessionData>("GameSessionData");
	auto *sync = root->get_node<SyncManager>("SyncManager");

	auto *lobby = memnew(LobbyPart);
	lobby->set_name("LobbyPart");
	lobby->sync = sync;
	lobby->traversal = root->get_node<NetworkTraversalManager>("GlobalNetworkTraversalManager");
	lobby->relay = { static_cast<uint16_t>(std::atoi(argv[1])), argv[2], argv[3] };
	lobby->username = argv[4];
	lobby->owner = owner;
	qv_test::IceEvents events;
	lobby->events = &events;
	root->add_child(lobby);
	// Transport threads.
	lobby->traversal->set_on_candidate_gathering_complete(
			[&events](int64_t p_player, int64_t p_stream, bool p_ok) { events.add_gathering({ p_player, p_stream, p_ok }); });
	lobby->traversal->set_on_candidate_state_changed([&events](int64_t p_player, int64_t p_stream, ICEConnectionState p_state) {
		events.add_state({ p_player, p_stream, p_state });
	});
	sync->connect(SyncManager::SIGNAL_CONNECTED, Callable(lobby, "on_connected"));
	sync->connect(SyncManager::SIGNAL_MESSAGE_RECEIVED, Callable(lobby, "on_message"));
	auto *counter = memnew(SyncCounter);
	counter->set_name("SyncCounter");
	counter->sync = sync;
	sync->add_child(counter);
	sync->connect(SyncManager::SIGNAL_MESSAGE_RECEIVED, Callable(counter, "on_message"));
	sync->start();

	std::vector<int64_t> players;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
	bool quit = false;
	std::string line;
	while (!quit && std::chrono::steady_clock::now() < deadline) {
		host.run_frames(1, true);
		if (lobby != nullptr) {
			lobby->poll();
		}
		while (!quit && qv_test::poll_line(line)) {
			std::istringstream in(line);
			std::string command;
			in >> command;
			if (command == "QUIT") {
				quit = true;
			} else if (command == "JOIN") {
				std::string key;
				in >> key;
				sync->send(sync_events::JoinGameRoomRequest(false, key));
			} else if (command == "START" && lobby != nullptr) {
				// As the lobby hands over to the game: the session holds the
				// room's players, the lobby goes and the game screen comes.
				int64_t owner_id = 0;
				int64_t guest_id = 0;
				in >> owner_id >> guest_id;
				players = { owner_id, guest_id };
				GamePlayer owner_player(owner_id, "Owner", 1, true, 0, 0);
				GamePlayer guest_player(guest_id, "Guest", 1, false, 0, 1);
				session->add_player(owner_player);
				session->add_player(guest_player);
				session->set_local_player_id(lobby->local_id);
				session->set_is_lobby_owner(owner);
				sync->disconnect(SyncManager::SIGNAL_CONNECTED, Callable(lobby, "on_connected"));
				sync->disconnect(SyncManager::SIGNAL_MESSAGE_RECEIVED, Callable(lobby, "on_message"));
				lobby->traversal->clear_callbacks();
				lobby->queue_free();
				lobby = nullptr;
				host.run_frames(1);
				const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(GAME_SCREEN);
				Node *screen = scene.is_valid() ? scene->instantiate() : nullptr;
				if (screen == nullptr) {
					return 1;
				}
				root->add_child(screen);
				tree->set_current_scene(screen);
				say("STARTED");
			} else if (command == "STATE") {
				say(state_line(tree, session, players));
			} else if (command == "ENEMIES") {
				say(enemies_line(tree));
			} else if (command == "KILL") {
				int64_t id = 0;
				in >> id;
				if (GameScreen *screen = current_game_screen(tree); screen != nullptr) {
					if (const auto enemy = screen->get_node<EnemyManager>("EnemyManager")->find_enemy(id); enemy.has_value()) {
						(*enemy)->die(true);
					}
				}
			} else if (command == "GOLD") {
				say(gold_line(tree));
			} else if (command == "COLLECT") {
				int64_t id = 0;
				in >> id;
				root->get_node<GlobalSignalCarrier>("SignalCarrier")->emit_signal("signal_gold_collected", id);
			} else if (command == "LEAVE_ROOM") {
				sync->send(sync_events::LeaveGameRoomRequest());
			} else if (command == "LOGGED") {
				std::string text;
				std::getline(in >> std::ws, text);
				say("LOGGED " + std::to_string(log.count(text)));
			} else if (command == "LINES") {
				std::string text;
				std::getline(in >> std::ws, text);
				std::string out = "LINES";
				for (const std::string &logged : log.lines()) {
					if (logged.find(text) != std::string::npos) {
						out += " [" + logged + "]";
					}
				}
				say(out);
			} else if (command == "SYNC_SEEN") {
				int type = 0;
				in >> type;
				say("SYNC_SEEN " + std::to_string(counter->counts[type]));
			} else if (command == "PING") {
				say("PONG");
			}
		}
	}
	sync->close();
	host.shutdown();
	return 0;
}
