// An online game between two players' games in two processes, each with the
// project's autoloads and screens: the stand-in Sync service on 127.0.0.1
// port 443 (the endpoint the game uses without developer overrides) and a
// coturn relay on port 3478 that a developer property file names, in network
// and mount namespaces of the test's own that the peers inherit. Each peer
// goes through the project's lobby screen as a player does: the owner's lobby
// makes a room, the guest's lobby joins it by its key through the negotiation
// the service leads, both get ready and the owner starts.
#include "sync/silent_name_server.hpp"
#include "sync/sync_test_support.hpp"

#include "debug_config/game_debug_config.hpp"
#include "developer_property_file.hpp"
#include "screens/lobby_screen.hpp"
#include "support/line_process.hpp"
#include "support/peer_answers.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"
#include "support/wait_until.hpp"

#include "flatsync_finish.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using qv_test::ask;
using qv_test::logged;
using qv_test::text_of;

// Enemy id -> alive.
std::map<int64_t, bool> enemies(qv_test::LineProcess &p_peer) {
	std::map<int64_t, bool> rows;
	for (const std::string &field : ask(p_peer, "ENEMIES", "ENEMIES")) {
		int64_t id = 0;
		int alive = 0;
		if (std::sscanf(field.c_str(), "%ld:%d", &id, &alive) == 2) {
			rows[id] = alive != 0;
		}
	}
	return rows;
}

std::set<int64_t> living(const std::map<int64_t, bool> &p_rows) {
	std::set<int64_t> ids;
	for (const auto &[id, alive] : p_rows) {
		if (alive) {
			ids.insert(id);
		}
	}
	return ids;
}

// The log lines holding the text, for a failure's message.
std::string lines(qv_test::LineProcess &p_peer, const std::string &p_text) {
	EXPECT_TRUE(p_peer.write_line("LINES " + p_text));
	return p_peer.read_line("LINES", 10s).value_or("");
}

// Asks until the condition holds over the answer, for at most p_timeout.
bool eventually(const std::function<bool()> &p_condition, std::chrono::milliseconds p_timeout = 15s) {
	// Each poll asks the peers; a tenth of a second between asks leaves them
	// to their frames.
	return qv_test::wait_until(p_condition, p_timeout, [] { std::this_thread::sleep_for(100ms); });
}

std::vector<std::uint8_t> game_over(std::int32_t p_score) {
	return qv_flatsync::finish_struct(
			flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER, flatsync::GameOverResponse(p_score));
}

// What a peer's loudspeaker played since it was told to listen: how many
// samples, and the level and pitch of the last second of them.
struct Heard {
	size_t samples = 0;
	double rms = 0;
	double frequency = 0;
};

Heard heard(qv_test::LineProcess &p_peer) {
	const std::vector<std::string> fields = ask(p_peer, "HEARD", "HEARD");
	if (fields.size() != 3) {
		return {};
	}
	return Heard{ static_cast<size_t>(std::atoll(fields[0].c_str())), std::atof(fields[1].c_str()),
		std::atof(fields[2].c_str()) };
}

// Asks the peer's state until the condition holds over it, for at most
// p_timeout; r_state is the last answer.
bool until(qv_test::LineProcess &p_peer, const std::function<bool(qv_test::PeerState &)> &p_condition,
		qv_test::PeerState &r_state, std::chrono::milliseconds p_timeout = 20s) {
	return eventually(
			[&] {
				r_state = qv_test::ask_state(p_peer);
				return p_condition(r_state);
			},
			p_timeout);
}

class GameScreenTwoProcessTest : public ::testing::Test {
protected:
	qv_sync_test::SilentNameServer names_;
	qv_test::TempDir folder_{ "qv-game2" };
	std::optional<qv_test::DeveloperPropertyFile> property_file_;
	std::optional<qv_test::TurnServer> turn_;
	std::unique_ptr<qv_sync_service::SyncService> service_;
	// The lobby owner and the guest.
	std::optional<qv_test::LineProcess> owner_;
	std::optional<qv_test::LineProcess> guest_;
	int64_t owner_id_ = 0;
	int64_t guest_id_ = 0;
	// The peers' frame rates; none: the physics rate.
	std::string owner_fps_;
	std::string guest_fps_;

	void SetUp() override {
		std::string reason;
		if (!names_.enter(reason)) {
			GTEST_SKIP() << "no namespaces of our own: " << reason;
		}
		// Trusted through the environment the peers inherit.
		const qv_sync_service::TestPki &pki = qv_sync_test::test_pki();
		turn_.emplace(folder_.path());
		std::string error;
		ASSERT_TRUE(turn_->start_on(LobbyScreen::TURN_PORT, &error)) << error;
		// Read by each peer at its start; the Sync endpoint stays the default.
		property_file_.emplace();
		ASSERT_TRUE(property_file_->install("game\n{\n  ice\n  {\n    stun_host 127.0.0.1\n    turn_host 127.0.0.1\n"
											"    turn_username " +
						turn_->username() + "\n    turn_password \"" + turn_->password() + "\"\n  }\n}\n",
				error))
				<< error;
		const GameDebugConfig &config = GameDebugConfig::get_instance();
		ASSERT_EQ(config.get_sync_host(), "localhost");
		ASSERT_EQ(config.get_sync_port(), "443");
		qv_sync_service::ServiceOptions options;
		options.certificate_chain = pki.server_certificate;
		options.private_key = pki.server_key;
		options.port = 443;
		options.lifetime = 150s;
		service_ = std::make_unique<qv_sync_service::SyncService>(options);
		ASSERT_TRUE(service_->start());

		// Each player has voice chat on.
		const auto peer = [&](const char *p_name, const char *p_role, const std::string &p_fps) {
			const std::filesystem::path user_dir = folder_.path() / p_name;
			std::filesystem::create_directories(user_dir);
			std::ofstream(user_dir / "settings.cfg") << "[voice_chat]\n\nenabled=true\n";
			std::vector<std::string> arguments{ QV_GAME_SCREEN_PEER_PROCESS, p_role, user_dir.string() };
			if (!p_fps.empty()) {
				arguments.push_back(p_fps);
			}
			return arguments;
		};
		qv_test::PeerState state;
		owner_.emplace(peer("Owner", "owner", owner_fps_));
		ASSERT_TRUE(owner_->started());
		ASSERT_TRUE(until(*owner_, [](qv_test::PeerState &p_state) {
			return p_state["screen"] == "lobby" && p_state["room"] != "-" && p_state["owner"] == "1";
		}, state)) << text_of(state);
		owner_id_ = std::atoll(state["id"].c_str());
		ASSERT_NE(owner_id_, 0);
		const std::string room = state["room"];
		guest_.emplace(peer("Guest", "guest", guest_fps_));
		ASSERT_TRUE(guest_->started());
		ASSERT_TRUE(until(*guest_, [](qv_test::PeerState &p_state) {
			return p_state["screen"] == "lobby" && p_state["room"] != "-";
		}, state)) << text_of(state);
		guest_id_ = std::atoll(state["id"].c_str());
		ASSERT_NE(guest_id_, 0);
		ASSERT_TRUE(guest_->write_line("JOIN " + room));
		ASSERT_NO_FATAL_FAILURE(get_ready_and_start(1));
	}

	// The guest's negotiation with the owner and the service's announcement
	// of its p_joins-th join; then both get ready, the owner starts, and both
	// games run with both soldiers.
	void get_ready_and_start(int p_joins) {
		qv_test::PeerState state;
		ASSERT_TRUE(until(*owner_, [&](qv_test::PeerState &p_state) {
			return p_state["rows"] == both_soldiers() && p_state["joining"] == "0";
		}, state)) << text_of(state);
		ASSERT_TRUE(until(*guest_, [&](qv_test::PeerState &p_state) {
			return p_state["rows"] == both_soldiers() && p_state["joined"] == std::to_string(p_joins) &&
					p_state["own_ready"] == "1";
		}, state)) << text_of(state);
		ASSERT_TRUE(guest_->write_line("READY"));
		ASSERT_TRUE(until(*owner_, [&](qv_test::PeerState &p_state) {
			return p_state["ready"] == std::to_string(guest_id_);
		}, state)) << text_of(state);
		EXPECT_EQ(state["start"], "0") << "the owner is not ready yet";
		ASSERT_TRUE(owner_->write_line("READY"));
		ASSERT_TRUE(until(*owner_, [&](qv_test::PeerState &p_state) { return p_state["start"] == "1"; }, state))
				<< text_of(state);
		ASSERT_TRUE(owner_->write_line("START"));
		for (auto *peer : { &*owner_, &*guest_ }) {
			ASSERT_TRUE(until(*peer, [&](qv_test::PeerState &p_state) {
				return p_state["screen"] == "game" && p_state["soldiers"] == both_soldiers();
			}, state)) << text_of(state);
		}
	}

	void TearDown() override {
		for (auto *peer : { &owner_, &guest_ }) {
			if (peer->has_value() && (*peer)->started()) {
				(*peer)->write_line("QUIT");
				EXPECT_EQ((*peer)->wait(10s), 0);
			}
		}
		service_.reset();
		turn_.reset();
		property_file_.reset();
		::umount2("/etc/resolv.conf", MNT_DETACH);
		::umount2("/etc/hosts", MNT_DETACH);
	}

	std::string both_soldiers() const { return std::to_string(owner_id_) + "," + std::to_string(guest_id_); }

	// Each loudspeaker plays a second of silence while nobody talks; then both
	// hold the voice chat key down, and each plays the other's tone (the owner
	// hums 440 Hz, the guest 660 Hz).
	void expect_each_to_hear_the_other() {
		for (auto *peer : { &*owner_, &*guest_ }) {
			ASSERT_TRUE(peer->write_line("LISTEN"));
			Heard silence;
			ASSERT_TRUE(eventually([&] {
				silence = heard(*peer);
				return silence.samples >= 48000;
			})) << "the loudspeaker plays: " << silence.samples << " samples";
			EXPECT_LT(silence.rms, 100);
		}
		ASSERT_TRUE(owner_->write_line("TALK"));
		ASSERT_TRUE(guest_->write_line("TALK"));
		for (auto [peer, other_tone] : { std::pair{ &*owner_, 660.0 }, std::pair{ &*guest_, 440.0 } }) {
			Heard last;
			EXPECT_TRUE(eventually([&] {
				last = heard(*peer);
				return last.rms > 300 && std::abs(last.frequency - other_tone) <= 10;
			})) << "rms " << last.rms << " at " << last.frequency << " Hz, the other hums " << other_tone << " Hz";
		}
	}

	// The service's game over on both; the owner's game-over screen reports
	// the score to the service, which then holds the game for over.
	void end_the_game() {
		service_->send_to_player(owner_id_, game_over(4321));
		service_->send_to_player(guest_id_, game_over(4321));
		for (auto *peer : { &*owner_, &*guest_ }) {
			qv_test::PeerState over;
			ASSERT_TRUE(until(*peer, [](qv_test::PeerState &p_state) { return p_state["screen"] == "over"; }, over))
					<< text_of(over);
		}
		ASSERT_TRUE(service_->wait_for(
				[&](const std::vector<qv_sync_service::ReceivedMessage> &p_received, const auto &) {
					return std::any_of(p_received.begin(), p_received.end(), [&](const auto &p_message) {
						return p_message.player_id == owner_id_ &&
								p_message.type == flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER;
					});
				},
				10s));
	}

	// Both games run with both soldiers; the guest mirrors the owner's
	// enemies, and a piece of gold the guest collects scores on both.
	void expect_one_game_on_both() {
		qv_test::PeerState owner_state;
		qv_test::PeerState guest_state;
		ASSERT_TRUE(eventually([&] {
			owner_state = qv_test::ask_state(*owner_);
			guest_state = qv_test::ask_state(*guest_);
			return owner_state["soldiers"] == both_soldiers() && guest_state["soldiers"] == both_soldiers();
		})) << text_of(owner_state) << "| " << text_of(guest_state);

		std::set<int64_t> owner_enemies;
		std::set<int64_t> guest_enemies;
		ASSERT_TRUE(eventually([&] {
			owner_enemies = living(enemies(*owner_));
			guest_enemies = living(enemies(*guest_));
			return owner_enemies.size() >= 2 && owner_enemies == guest_enemies;
		})) << owner_enemies.size() << " enemies on the owner, " << guest_enemies.size() << " on the guest";

		const int64_t victim = *owner_enemies.begin();
		ASSERT_TRUE(owner_->write_line("KILL " + std::to_string(victim)));
		std::vector<std::string> gold;
		ASSERT_TRUE(eventually([&] {
			gold = ask(*guest_, "GOLD", "GOLD");
			return !gold.empty();
		})) << "the dead enemy's gold reaches the guest";
		ASSERT_TRUE(eventually([&] { return enemies(*guest_).count(victim) == 0 || !enemies(*guest_)[victim]; }));
		ASSERT_TRUE(guest_->write_line("COLLECT " + gold.front()));
		ASSERT_TRUE(eventually([&] {
			owner_state = qv_test::ask_state(*owner_);
			guest_state = qv_test::ask_state(*guest_);
			return owner_state["score"] != "0" && owner_state["score"] == guest_state["score"];
		})) << text_of(owner_state) << "| " << text_of(guest_state);
	}
};

TEST_F(GameScreenTwoProcessTest, BothSeeOneGameAndTheServicesGameOverEndsItOnBothWithTheScore) {
	expect_one_game_on_both();

	service_->send_to_player(owner_id_, game_over(4321));
	service_->send_to_player(guest_id_, game_over(4321));
	for (auto *peer : { &*owner_, &*guest_ }) {
		qv_test::PeerState over;
		ASSERT_TRUE(eventually([&] {
			over = qv_test::ask_state(*peer);
			return over["screen"] == "over";
		})) << text_of(over);
		EXPECT_EQ(over["score"], "4321");
		EXPECT_EQ(over["reason"], "REASON_TIME_OVER");
		EXPECT_EQ(over["loading"], "0") << "the loading screen has gone";
		EXPECT_EQ(logged(*peer, "Game over message received from Sync with score 4321"), 1u);
		EXPECT_EQ(logged(*peer, "Stopping the game"), 0u);
		EXPECT_EQ(logged(*peer, "| error |"), 0u) << lines(*peer, "| error |");
		EXPECT_EQ(logged(*peer, "| critical |"), 0u) << lines(*peer, "| critical |");
	}
}

// The owner's game at 30 frames a second, the guest's at 144: the same
// enemies and the same score on both.
class GameScreenTwoRatesTest : public GameScreenTwoProcessTest {
protected:
	GameScreenTwoRatesTest() {
		owner_fps_ = "30";
		guest_fps_ = "144";
	}
};

TEST_F(GameScreenTwoRatesTest, PeersAt30And144FramesASecondPlayOneGame) {
	expect_one_game_on_both();
}

TEST_F(GameScreenTwoProcessTest, TheOwnersLeaveReportedByTheServiceEndsTheGuestsGame) {
	ASSERT_TRUE(owner_->write_line("LEAVE_ROOM"));
	qv_test::PeerState over;
	ASSERT_TRUE(eventually([&] {
		over = qv_test::ask_state(*guest_);
		return over["screen"] == "over";
	})) << text_of(over);
	EXPECT_EQ(over["reason"], "REASON_HOST_DISCONNECTED");
	EXPECT_EQ(logged(*guest_, "Player disconnected (from Sync): " + std::to_string(owner_id_)), 1u);
	EXPECT_EQ(logged(*guest_, "Lobby owner disconnected. Stopping the game"), 1u);
	// The owner's own game goes on without the guest.
	const qv_test::PeerState owner_state = qv_test::ask_state(*owner_);
	EXPECT_EQ(owner_state.at("screen"), "game") << text_of(owner_state);
}

// The owner's process stops where it stands, its Sync link still open: the
// guest learns of it from the silence of the stream. Killed afterwards, it is
// announced again by the service, to a game that has already ended.
TEST_F(GameScreenTwoProcessTest, TheOwnersProcessGoneEndsTheGuestsGameOnce) {
	expect_one_game_on_both();
	ASSERT_TRUE(owner_->pause());
	qv_test::PeerState over;
	ASSERT_TRUE(eventually([&] {
		over = qv_test::ask_state(*guest_);
		return over["screen"] == "over";
	})) << text_of(over);
	EXPECT_EQ(over["reason"], "REASON_HOST_DISCONNECTED");
	EXPECT_EQ(logged(*guest_, "has disconnected due to inactivity"), 1u);

	// The service announces the leave to the guest, whose Sync link delivers
	// it to every listener still there.
	const auto leaves = [&] {
		const auto fields = ask(*guest_, "SYNC_SEEN " + std::to_string(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED), "SYNC_SEEN");
		return fields.empty() ? 0 : std::atoi(fields[0].c_str());
	};
	const int before = leaves();
	owner_->kill();
	ASSERT_TRUE(service_->wait_for(
			[&](const auto &, const auto &p_closed) {
				for (const qv_sync_service::ClosedConnection &closed : p_closed) {
					if (closed.player_id == owner_id_) {
						return true;
					}
				}
				return false;
			},
			10s));
	EXPECT_TRUE(eventually([&] { return leaves() > before; }));
	EXPECT_EQ(logged(*guest_, "Lobby owner disconnected. Stopping the game"), 1u);
	const qv_test::PeerState after = qv_test::ask_state(*guest_);
	EXPECT_EQ(after.at("screen"), "over") << text_of(after);
	EXPECT_EQ(after.at("loading"), "0");
}

// Play again leads both back to the lobby on the links that stayed open: the
// owner's first, the guest's through a new negotiation (the lobbies dropped
// their streams), then readiness and the owner's start again. In each game
// each player hears the other.
TEST_F(GameScreenTwoProcessTest, AfterPlayAgainASecondGameRunsAndEachPlayerHearsTheOther) {
	ASSERT_NO_FATAL_FAILURE(expect_each_to_hear_the_other());
	ASSERT_NO_FATAL_FAILURE(end_the_game());

	ASSERT_TRUE(owner_->write_line("PLAY_AGAIN"));
	qv_test::PeerState state;
	ASSERT_TRUE(until(*owner_, [&](qv_test::PeerState &p_state) {
		return p_state["screen"] == "lobby" && p_state["rows"] == std::to_string(owner_id_) && p_state["owner"] == "1";
	}, state)) << text_of(state);
	ASSERT_TRUE(guest_->write_line("PLAY_AGAIN"));
	ASSERT_NO_FATAL_FAILURE(get_ready_and_start(2));
	ASSERT_NO_FATAL_FAILURE(expect_one_game_on_both());

	ASSERT_NO_FATAL_FAILURE(expect_each_to_hear_the_other());
	for (auto *peer : { &*owner_, &*guest_ }) {
		EXPECT_EQ(logged(*peer, "Successfully started capture device: Mic at index 0"), 2u);
		EXPECT_EQ(logged(*peer, "Successfully started playback device: Speaker at index 0"), 2u);
		EXPECT_EQ(logged(*peer, "| critical |"), 0u) << lines(*peer, "| critical |");
	}
}

} // namespace
