// An online game between two players' games in two processes, each with the
// project's autoloads and game screen: the stand-in Sync service on 127.0.0.1
// port 443 (the endpoint the developer property file gives when absent) and
// a coturn relay, in network and mount namespaces of the test's own that the
// peers inherit. The owner makes a room, the guest joins it, and the ICE
// stream between them is negotiated through the service as the lobby does it.
#include "sync/silent_name_server.hpp"
#include "sync/sync_test_support.hpp"

#include "debug_config/game_debug_config.hpp"
#include "support/line_process.hpp"
#include "support/peer_answers.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"
#include "support/wait_until.hpp"

#include "flatsync_finish.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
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
	const auto deadline = std::chrono::steady_clock::now() + p_timeout;
	while (!p_condition()) {
		if (std::chrono::steady_clock::now() > deadline) {
			return false;
		}
		std::this_thread::sleep_for(100ms);
	}
	return true;
}

int64_t number_after(const std::optional<std::string> &p_line, const std::string &p_prefix) {
	return p_line.has_value() ? std::atoll(p_line->substr(p_prefix.size()).c_str()) : 0;
}

std::vector<std::uint8_t> game_over(std::int32_t p_score) {
	return qv_flatsync::finish_struct(
			flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER, flatsync::GameOverResponse(p_score));
}

class GameScreenTwoProcessTest : public ::testing::Test {
protected:
	qv_sync_test::SilentNameServer names_;
	qv_test::TempDir folder_{ "qv-game2" };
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
		const GameDebugConfig &config = GameDebugConfig::get_instance();
		if (config.get_sync_host() != "localhost" || config.get_sync_port() != "443") {
			GTEST_SKIP() << "the developer property file points elsewhere";
		}
		// Trusted through the environment the peers inherit.
		const qv_sync_service::TestPki &pki = qv_sync_test::test_pki();
		turn_.emplace(folder_.path());
		std::string error;
		ASSERT_TRUE(turn_->start(&error)) << error;
		qv_sync_service::ServiceOptions options;
		options.certificate_chain = pki.server_certificate;
		options.private_key = pki.server_key;
		options.port = 443;
		options.lifetime = 120s;
		service_ = std::make_unique<qv_sync_service::SyncService>(options);
		ASSERT_TRUE(service_->start());

		const auto peer = [&](const char *p_name, const char *p_role, const std::string &p_fps) {
			const std::filesystem::path user_dir = folder_.path() / p_name;
			std::filesystem::create_directories(user_dir);
			std::vector<std::string> arguments{ QV_GAME_SCREEN_PEER_PROCESS, std::to_string(turn_->port()),
				turn_->username(), turn_->password(), p_name, p_role, user_dir.string() };
			if (!p_fps.empty()) {
				arguments.push_back(p_fps);
			}
			return arguments;
		};
		owner_.emplace(peer("Owner", "owner", owner_fps_));
		ASSERT_TRUE(owner_->started());
		owner_id_ = number_after(owner_->read_line("ID ", 20s), "ID ");
		ASSERT_NE(owner_id_, 0);
		const auto room = owner_->read_line("ROOM ", 10s);
		ASSERT_TRUE(room.has_value());
		guest_.emplace(peer("Guest", "guest", guest_fps_));
		ASSERT_TRUE(guest_->started());
		guest_id_ = number_after(guest_->read_line("ID ", 20s), "ID ");
		ASSERT_NE(guest_id_, 0);
		ASSERT_TRUE(guest_->write_line("JOIN " + room->substr(5)));
		// The negotiation through the service, then its announcement.
		EXPECT_EQ(number_after(owner_->read_line("CONNECTED ", 20s), "CONNECTED "), guest_id_);
		EXPECT_EQ(number_after(guest_->read_line("CONNECTED ", 20s), "CONNECTED "), owner_id_);
		ASSERT_EQ(number_after(owner_->read_line("JOINED ", 10s), "JOINED "), guest_id_);
		ASSERT_EQ(number_after(guest_->read_line("JOINED ", 10s), "JOINED "), guest_id_);

		const std::string start = "START " + std::to_string(owner_id_) + " " + std::to_string(guest_id_);
		ASSERT_TRUE(owner_->write_line(start));
		ASSERT_TRUE(guest_->write_line(start));
		ASSERT_TRUE(owner_->read_line("STARTED", 10s).has_value());
		ASSERT_TRUE(guest_->read_line("STARTED", 10s).has_value());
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
		::umount2("/etc/resolv.conf", MNT_DETACH);
		::umount2("/etc/hosts", MNT_DETACH);
	}

	std::string both_soldiers() const { return std::to_string(owner_id_) + "," + std::to_string(guest_id_); }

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

} // namespace
