// The game world between two players' games in two processes, over ICE
// through a coturn relay on loopback and the sync coordinators. A owns the
// lobby, B mirrors it.
#include "support/peer_answers.hpp"
#include "support/peer_pair.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using qv_test::ask;
using qv_test::logged;
using qv_test::text_of;

constexpr int64_t A = 101;
constexpr int64_t B = 202;
constexpr int64_t STREAM = 77;

struct Vec {
	double x = 0, y = 0, z = 0;
};

double distance(const Vec &p_a, const Vec &p_b) {
	return std::sqrt((p_a.x - p_b.x) * (p_a.x - p_b.x) + (p_a.y - p_b.y) * (p_a.y - p_b.y) +
			(p_a.z - p_b.z) * (p_a.z - p_b.z));
}

Vec vec_of(const std::string &p_text) {
	Vec vec;
	std::sscanf(p_text.c_str(), "%lf,%lf,%lf", &vec.x, &vec.y, &vec.z);
	return vec;
}

struct EnemyRow {
	int64_t id = 0;
	bool alive = false;
	double x = 0, z = 0;
	int64_t target = 0;
	int indicators = 0;
};

std::map<int64_t, EnemyRow> enemies(qv_test::LineProcess &p_peer) {
	std::map<int64_t, EnemyRow> rows;
	for (const std::string &field : ask(p_peer, "ENEMIES", "ENEMIES")) {
		EnemyRow row;
		int alive = 0;
		if (std::sscanf(field.c_str(), "%ld:%d:%lf:%lf:%ld:%d", &row.id, &alive, &row.x, &row.z, &row.target,
					&row.indicators) == 6) {
			row.alive = alive != 0;
			rows[row.id] = row;
		}
	}
	return rows;
}

std::string rows_text(const std::map<int64_t, EnemyRow> &p_rows) {
	std::ostringstream out;
	for (const auto &[id, row] : p_rows) {
		out << id << ":" << row.alive << ":" << row.x << ":" << row.z << ":" << row.target << ":" << row.indicators << " ";
	}
	return out.str();
}

std::vector<int64_t> ids(const std::vector<std::string> &p_fields) {
	std::vector<int64_t> values;
	for (const std::string &field : p_fields) {
		values.push_back(std::atoll(field.c_str()));
	}
	return values;
}

class WorldTwoProcessTest : public ::testing::Test {
protected:
	qv_test::PeerPair pair_{ "qv-world2" };

	void SetUp() override {
		std::string error;
		ASSERT_TRUE(pair_.connect(QV_WORLD_PEER_PROCESS, { A, "owner" }, { B, "guest" }, STREAM, "READY", error)) << error;
	}

	void TearDown() override {
		if (!pair_.started()) {
			return;
		}
		for (qv_test::LineProcess *peer : { &pair_.a(), &pair_.b() }) {
			if (peer->started()) {
				peer->write_line("QUIT");
				EXPECT_EQ(peer->wait(20s), 0);
			}
		}
	}

	qv_test::LineProcess &a() { return pair_.a(); }
	qv_test::LineProcess &b() { return pair_.b(); }
};

TEST_F(WorldTwoProcessTest, SoldiersEnemiesGoldAndSpearsAreTheSameOnBothPeers) {
	// A's soldier walks forward and turns; B's copy glides after it.
	ASSERT_TRUE(a().write_line("HOLD ui_up"));
	ASSERT_TRUE(a().write_line("HOLD ui_left"));
	std::this_thread::sleep_for(600ms);
	ASSERT_TRUE(a().write_line("RELEASE ui_left"));
	ASSERT_TRUE(a().write_line("RELEASE ui_up"));
	auto a_state = qv_test::ask_state(a());
	const Vec walked = vec_of(a_state["local"]);
	EXPECT_GT(distance(walked, Vec{ -3, 0, 0 }), 1.0) << "the owner's soldier walked: " << text_of(a_state);
	EXPECT_TRUE(qv_test::wait_until(
			[&] {
				auto b_state = qv_test::ask_state(b());
				return distance(vec_of(b_state["remote"]), walked) < 0.2 &&
						std::abs(std::stod(b_state["remote_yaw"]) - std::stod(a_state["local_yaw"])) < 0.05;
			},
			5s))
			<< "B sees A's soldier where A put it, turned as A turned it";
	// A swing shows on B for as long as its animation plays.
	ASSERT_TRUE(a().write_line("HOLD primary_skill"));
	ASSERT_TRUE(a().write_line("RELEASE primary_skill"));
	EXPECT_TRUE(qv_test::wait_until([&] { return qv_test::ask_state(b())["remote_animation"] == "swing"; }, 3s));

	// The owner spawns; the guest makes the same enemies near the same places.
	for (int i = 0; i < 3; ++i) {
		ASSERT_TRUE(a().write_line("SPAWN"));
	}
	std::map<int64_t, EnemyRow> owned = enemies(a());
	ASSERT_EQ(owned.size(), 3u);
	std::map<int64_t, EnemyRow> mirrored;
	EXPECT_TRUE(qv_test::wait_until(
			[&] {
				owned = enemies(a());
				mirrored = enemies(b());
				if (mirrored.size() != owned.size()) {
					return false;
				}
				for (const auto &[id, row] : owned) {
					const auto it = mirrored.find(id);
					if (it == mirrored.end() || !it->second.alive || it->second.target != row.target ||
							std::hypot(it->second.x - row.x, it->second.z - row.z) > 1.0) {
						return false;
					}
				}
				return true;
			},
			5s))
			<< "B mirrors A's enemies: ids, targets and places\n"
			<< rows_text(owned) << "\n"
			<< rows_text(mirrored) << "\n"
			<< logged(b(), "Dropping an enemy list") << " lists dropped, " << logged(b(), "Unhandled") << " unhandled";

	// Far from its reported place a mirrored enemy jumps there. All three go
	// far from the soldiers, so that no attack area reaches them: one that
	// leaves an area dies.
	const int64_t first = owned.begin()->first;
	const int64_t second = std::next(owned.begin())->first;
	const int64_t third = std::next(owned.begin(), 2)->first;
	ASSERT_TRUE(a().write_line("PLACE " + std::to_string(first) + " 60 60"));
	ASSERT_TRUE(a().write_line("PLACE " + std::to_string(second) + " -50 40"));
	ASSERT_TRUE(a().write_line("PLACE " + std::to_string(third) + " 40 -50"));
	EXPECT_TRUE(qv_test::wait_until(
			[&] {
				auto rows = enemies(b());
				return std::hypot(rows[first].x - 60, rows[first].z - 60) < 2.0 &&
						std::hypot(rows[second].x + 50, rows[second].z - 40) < 2.0 &&
						std::hypot(rows[third].x - 40, rows[third].z + 50) < 2.0;
			},
			5s))
			<< rows_text(enemies(b()));

	// B kills one: A's copy dies without a second broadcast, so without the
	// damage number that a broadcast death shows.
	ASSERT_TRUE(b().write_line("KILL " + std::to_string(second)));
	EXPECT_TRUE(qv_test::wait_until([&] { return !enemies(a())[second].alive; }, 5s));
	EXPECT_EQ(enemies(a())[second].indicators, 0);
	EXPECT_GE(enemies(b())[second].indicators, 1);

	// Its death drops gold on both peers; B's soldier collects it, and both
	// count the same score.
	std::vector<int64_t> gold_a;
	std::vector<int64_t> gold_b;
	EXPECT_TRUE(qv_test::wait_until(
			[&] {
				gold_a = ids(ask(a(), "GOLD", "GOLD"));
				gold_b = ids(ask(b(), "GOLD", "GOLD"));
				return gold_a == std::vector<int64_t>{ second } && gold_b == std::vector<int64_t>{ second };
			},
			10s))
			<< "gold on A: " << ::testing::PrintToString(gold_a) << ", on B: " << ::testing::PrintToString(gold_b)
			<< "; enemies on A: " << rows_text(enemies(a())) << "; on B: " << rows_text(enemies(b()));
	ASSERT_TRUE(b().write_line("COLLECT " + std::to_string(second)));
	EXPECT_TRUE(qv_test::wait_until(
			[&] {
				const auto score_a = qv_test::ask_state(a())["score"];
				const auto score_b = qv_test::ask_state(b())["score"];
				return score_a == score_b && std::atoi(score_a.c_str()) > 0;
			},
			5s));
	EXPECT_TRUE(qv_test::wait_until([&] { return ask(a(), "GOLD", "GOLD").empty() && ask(b(), "GOLD", "GOLD").empty(); }, 5s));

	// A spear drops over the enemy nearest A's soldier, on both peers.
	ASSERT_TRUE(a().write_line("SPEAR"));
	const auto spears_a = ask(a(), "SPEARS", "SPEARS");
	ASSERT_EQ(spears_a.size(), 1u);
	int64_t spear_target = 0;
	std::sscanf(spears_a[0].c_str(), "%*d:%ld", &spear_target);
	EXPECT_NE(spear_target, 0);
	EXPECT_TRUE(qv_test::wait_until(
			[&] {
				for (const std::string &spear : ask(b(), "SPEARS", "SPEARS")) {
					int64_t target = 0;
					if (std::sscanf(spear.c_str(), "%*d:%ld", &target) == 1 && target == spear_target) {
						return true;
					}
				}
				return false;
			},
			5s))
			<< "B drops the same spear over the same enemy";

	// An enemy the owner no longer lists dies on B, without a broadcast.
	ASSERT_TRUE(a().write_line("SPAWN"));
	const auto listed = enemies(a());
	const int64_t fourth = listed.rbegin()->first;
	ASSERT_TRUE(a().write_line("PLACE " + std::to_string(fourth) + " -40 -50"));
	EXPECT_TRUE(qv_test::wait_until([&] { return enemies(b())[fourth].alive; }, 5s));
	ASSERT_TRUE(a().write_line("FREE " + std::to_string(fourth)));
	EXPECT_TRUE(qv_test::wait_until(
			[&] {
				const auto rows = enemies(b());
				const auto it = rows.find(fourth);
				return it == rows.end() || !it->second.alive;
			},
			5s));

	// A blade circling A's soldier 8 units out kills an enemy standing in its
	// path, long before the enemy could walk to a soldier; B's copy dies by
	// the death's broadcast.
	ASSERT_TRUE(a().write_line("SPAWN"));
	const int64_t fifth = enemies(a()).rbegin()->first;
	const Vec soldier = vec_of(qv_test::ask_state(a())["local"]);
	std::ostringstream place;
	place << "PLACE " << fifth << " " << soldier.x - 8 << " " << soldier.z;
	ASSERT_TRUE(a().write_line(place.str()));
	EXPECT_TRUE(qv_test::wait_until([&] { return enemies(b())[fifth].alive; }, 5s));
	ASSERT_TRUE(a().write_line("ORBIT 1 8 6"));
	EXPECT_TRUE(qv_test::wait_until([&] { return !enemies(a())[fifth].alive; }, 3s)) << rows_text(enemies(a()));
	EXPECT_TRUE(qv_test::wait_until([&] { return !enemies(b())[fifth].alive; }, 5s));

	// B leaves: A forgets B's soldier and the enemies that chased B chase A.
	ASSERT_TRUE(a().write_line("LEAVE " + std::to_string(B)));
	EXPECT_EQ(qv_test::ask_state(a())["remote"], "none");
	for (const auto &[id, row] : enemies(a())) {
		EXPECT_EQ(row.target, A) << "enemy " << id;
	}
}

TEST_F(WorldTwoProcessTest, HeartbeatsMeasureTheLatencyAndASilentPlayerIsDisconnectedOnce) {
	// Both show a latency once echoes have come back.
	EXPECT_TRUE(qv_test::wait_until([&] { return qv_test::ask_state(a())["ping"] != "-" && qv_test::ask_state(b())["ping"] != "-"; }, 5s));
	const int ping = std::atoi(qv_test::ask_state(a())["ping"].c_str());
	EXPECT_GE(ping, 0);
	EXPECT_LT(ping, 1000);

	// B stops sending and echoing: A warns three times, then disconnects B
	// once and tells B so.
	ASSERT_TRUE(b().write_line("SILENT"));
	const auto disconnected = a().read_line("PLAYER_DISCONNECTED ", 10s);
	ASSERT_TRUE(disconnected.has_value());
	EXPECT_EQ(*disconnected, "PLAYER_DISCONNECTED " + std::to_string(B));
	EXPECT_EQ(logged(a(), "Missed heartbeat"), 3u);
	EXPECT_EQ(logged(a(), "has disconnected due to inactivity"), 1u);
	// The report that names B reaches B, which keeps its own soldier.
	EXPECT_TRUE(qv_test::wait_until(
			[&] { return logged(b(), "that the local player " + std::to_string(B) + " has disconnected") == 1; }, 5s));
	ASSERT_TRUE(b().write_line("PING"));
	const auto b_after = b().read_line("P", 5s);
	ASSERT_TRUE(b_after.has_value());
	EXPECT_EQ(*b_after, "PONG") << "B announces no disconnection of its own player";
	EXPECT_NE(qv_test::ask_state(b())["local"], "");
}

} // namespace
