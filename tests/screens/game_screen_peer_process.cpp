// One player's game for the two-process game screen tests: the stand-in
// engine with the project's autoloads and input map, a sound card of the
// tests' own whose microphone hums a tone of the player's own (the owner 440
// Hz, the guest 660 Hz), and the project's lobby screen, opened as the home
// screen opens it. Everything a player does goes through the screens: the
// lobby links to the service the developer property file points at, makes or
// joins the room, leads the ICE negotiation with the relay the property file
// names, readies and starts, and switches to the game screen; the game-over
// screen's play again leads back to it. The traversal manager gathers on
// loopback. The program speaks only when asked. Lines on standard input and
// output:
//   in:  "JOIN <key>"              types the key into the lobby's room code and presses join
//   in:  "READY"                   presses the ready button of the player's own row
//   in:  "START"                   presses the lobby's start button
//   in:  "PLAY_AGAIN"              presses the game-over screen's play again button
//   in:  "TALK"                    holds the voice chat key down (push-to-talk)
//   in:  "LISTEN"                  forgets what the loudspeaker played so far
//   in:  "HEARD"                   out: "HEARD <samples> <rms> <frequency>": the samples the
//                                  loudspeaker played since "LISTEN", and their last second's
//                                  level and pitch (0 0 before a whole second)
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
// Arguments: "owner" or "guest", user data folder, and optionally the frame
// rate. Ends by itself after 150 seconds.
#include "ice_test_peer.hpp"
#include "peer_lines.hpp"
#include "fake_audio_backend.hpp"
#include "game_screen_classes.hpp"
#include "project_autoloads.hpp"
#include "project_in_place.hpp"
#include "support/input_events.hpp"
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
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/game_screen.hpp"
#include "screens/loading_screen.hpp"
#include "screens/lobby_screen.hpp"
#include "sync/sync_events.hpp"
#include "util/logger.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>
#include <standin/gui_press.hpp>
#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/text.hpp>
#include <standin/user_data.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace godot;
using qv_test::say;

namespace {

constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";
constexpr const char *LOBBY_SCREEN = "res://screens/LobbyScreen.tscn";
// What each player's microphone hums, to tell the voices apart.
constexpr double OWNER_TONE_HZ = 440;
constexpr double GUEST_TONE_HZ = 660;
constexpr double TONE_PEAK = 8000;
constexpr size_t SAMPLE_RATE = 48000;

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
	// Player id -> how often the service announced that the player joined.
	std::map<int64_t, int> joined;

	void on_message(const PackedByteArray &p_bytes) {
		const auto message = sync->get_sync_message(p_bytes);
		if (!message.has_value()) {
			return;
		}
		++counts[static_cast<int>((*message)->message_type())];
		const auto *changed = (*message)->message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED();
		if (changed != nullptr && changed->state() == flatsync::GameRoomPlayerState_PlayerJoined &&
				changed->player() != nullptr) {
			++joined[changed->player()->player_id()];
		}
	}
};

std::string text_of(const String &p_text) {
	return standin::utf8(p_text);
}

void register_classes() {
	qv_test::register_game_screen_classes();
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
	if (path == String(LOBBY_SCREEN)) {
		return "lobby";
	}
	return "other";
}

LobbyScreen *current_lobby(SceneTree *p_tree) {
	return Object::cast_to<LobbyScreen>(p_tree->get_current_scene());
}

LobbyPlayersList *players_list(LobbyScreen *p_lobby) {
	return p_lobby->get_node<LobbyPlayersList>("LobbyPlayersScrollContainer/LobbyPlayersList");
}

std::string joined_ids(const std::vector<int64_t> &p_ids) {
	std::string text;
	for (const int64_t id : p_ids) {
		if (!text.empty()) {
			text += ',';
		}
		text += std::to_string(id);
	}
	return text.empty() ? "-" : text;
}

// On the lobby: its room, its rows (top to bottom) and the ready ones, the
// negotiations under way, whether the player's own ready button and the
// start button are enabled, and whether the player owns the room.
std::string lobby_fields(LobbyScreen *p_lobby) {
	std::vector<int64_t> rows;
	std::vector<int64_t> ready;
	bool own_ready = false;
	players_list(p_lobby)->for_each_player([&](LobbyPlayer *p_row) {
		rows.push_back(p_row->get_player_id());
		if (p_row->is_ready()) {
			ready.push_back(p_row->get_player_id());
		}
		if (p_row->get_player_id() == p_lobby->get_local_player_id()) {
			own_ready = !p_row->get_node<Button>("ReadyButton")->is_disabled();
		}
	});
	const std::string key = p_lobby->get_node<LobbyRoomConnector>("TopBar/LobbyRoomConnector")->get_game_room_key();
	std::ostringstream out;
	out << " room=" << (key.empty() ? "-" : key) << " rows=" << joined_ids(rows) << " ready=" << joined_ids(ready)
		<< " joining=" << p_lobby->get_joining_players().size() << " own_ready=" << (own_ready ? 1 : 0)
		<< " start=" << (p_lobby->get_node<Button>("BottomBar/StartButton")->is_disabled() ? 0 : 1)
		<< " owner=" << (p_lobby->is_lobby_owner() ? 1 : 0);
	return out.str();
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
std::string state_line(SceneTree *p_tree, GameSessionData *p_session, SyncCounter *p_counter, int64_t p_local_id) {
	std::ostringstream out;
	out << "STATE screen=" << screen_name(p_tree) << " id=" << p_local_id
		<< " reason=" << reason_name(p_session->get_reason_for_game_finishing()) << " score=" << p_session->get_game_score()
		<< " loading=" << loading_screens(p_tree->get_root()) << " joined=" << p_counter->joined[p_local_id];
	if (LobbyScreen *lobby = current_lobby(p_tree); lobby != nullptr) {
		out << lobby_fields(lobby);
	}
	if (GameScreen *screen = current_game_screen(p_tree); screen != nullptr) {
		std::vector<int64_t> players;
		for (const auto &[id, player] : p_session->get_players()) {
			players.push_back(id);
		}
		std::sort(players.begin(), players.end());
		std::string soldiers;
		for (const int64_t id : players) {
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
				line += ' ';
				line += std::to_string(enemy->get_id());
				line += enemy->is_alive() ? ":1" : ":0";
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
				line += ' ';
				line += std::to_string(gold->get_id());
			}
		}
	}
	return line;
}

} // namespace

int main(int argc, char **argv) {
	if (argc != 3 && argc != 4) {
		std::fprintf(stderr, "usage: %s owner|guest <user data folder> [frames per second]\n", argv[0]);
		return 2;
	}
	const bool owner = std::string(argv[1]) == "owner";

	init_logger();
	qv_test::LogCapture log;
	standin::set_user_data_dir(argv[2]);
	standin::EngineHost host;
	// Frames of wall-clock time at this rate (the physics rate without it).
	if (std::string error; argc == 4 && !host.set_frame_pacing(standin::FramePacing{ std::atoi(argv[3]), 0.0, 1 }, &error)) {
		std::fprintf(stderr, "%s\n", error.c_str());
		return 2;
	}
	standin::ProjectConfig config;
	if (std::string error; !qv_test::open_project(QV_PROJECT_DIR, config, error)) {
		std::fprintf(stderr, "%s\n", error.c_str());
		return 1;
	}
	qv_test::FakeAudioBackend::Options sound_card;
	sound_card.capture = { { "Mic", true } };
	sound_card.playback = { { "Speaker", true } };
	qv_test::FakeAudioBackend audio(std::move(sound_card));
	audio.set_capture_source(qv_test::tone(owner ? OWNER_TONE_HZ : GUEST_TONE_HZ, TONE_PEAK));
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
	auto *counter = memnew(SyncCounter);
	counter->set_name("SyncCounter");
	counter->sync = sync;
	sync->add_child(counter);
	sync->connect(SyncManager::SIGNAL_MESSAGE_RECEIVED, Callable(counter, "on_message"));

	// As the home screen's play button leaves it.
	const Ref<PackedScene> lobby_scene = ResourceLoader::get_singleton()->load(LOBBY_SCREEN);
	Node *lobby = lobby_scene.is_valid() ? lobby_scene->instantiate() : nullptr;
	if (lobby == nullptr) {
		return 1;
	}
	root->add_child(lobby);
	tree->set_current_scene(lobby);

	int64_t local_id = 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
	bool quit = false;
	std::string line;
	while (!quit && std::chrono::steady_clock::now() < deadline) {
		host.run_frames(1, true);
		if (LobbyScreen *current = current_lobby(tree); current != nullptr && current->get_local_player_id() > 0) {
			local_id = current->get_local_player_id();
		}
		while (!quit && qv_test::poll_line(line)) {
			std::istringstream in(line);
			std::string command;
			in >> command;
			LobbyScreen *current = current_lobby(tree);
			if (command == "QUIT") {
				quit = true;
			} else if (command == "JOIN" && current != nullptr) {
				std::string key;
				in >> key;
				auto *connector = current->get_node<LobbyRoomConnector>("TopBar/LobbyRoomConnector");
				connector->get_node<LineEdit>("LobbyCodeTextEdit")->set_text(String::utf8(key.c_str()));
				standin::press_button(connector->get_node<Button>("JoinLobbyButton"));
			} else if (command == "READY" && current != nullptr) {
				if (const auto row = players_list(current)->get_lobby_player(current->get_local_player_id());
						row.has_value() && *row != nullptr) {
					standin::press_button((*row)->get_node<Button>("ReadyButton"));
				}
			} else if (command == "START" && current != nullptr) {
				standin::press_button(current->get_node<Button>("BottomBar/StartButton"));
			} else if (command == "PLAY_AGAIN") {
				if (Node *over = tree->get_current_scene(); over != nullptr && screen_name(tree) == "over") {
					standin::press_button(over->get_node<Button>("PlayAgainButton"));
				}
			} else if (command == "TALK") {
				Input::get_singleton()->parse_input_event(qv_test::physical_key(KEY_V, true));
			} else if (command == "LISTEN") {
				audio.clear_played();
			} else if (command == "HEARD") {
				const std::vector<int16_t> played = audio.played();
				std::ostringstream out;
				out << "HEARD " << played.size() << " ";
				if (played.size() >= SAMPLE_RATE) {
					const size_t begin = played.size() - SAMPLE_RATE;
					out << qv_test::root_mean_square(played, begin, played.size()) << " "
						<< qv_test::dominant_frequency(played, begin, played.size());
				} else {
					out << "0 0";
				}
				say(out.str());
			} else if (command == "STATE") {
				say(state_line(tree, session, counter, local_id));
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
