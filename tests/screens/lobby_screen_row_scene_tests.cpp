// The lobby screen of a game whose player row scene is broken: a copy of the
// project whose row scene does not load, or whose root is not a row. The
// lobby says why it has no row, and everything else goes on: offline, in a
// room of its own on the stand-in Sync service, and when the service
// announces a newcomer.

#include "lobby_messages.hpp"
#include "lobby_screen_fixture.hpp"
#include "support/project_copy.hpp"

#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/lobby_screen.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/label.hpp>

#include <standin/text.hpp>

#include <algorithm>
#include <ostream>
#include <string>

using namespace godot;

namespace {

struct BrokenRow {
	const char *name;
	// What the copy's row scene holds.
	const char *scene;
	// The reason the players list gives.
	const char *reason;
};

void PrintTo(const BrokenRow &p_row, std::ostream *p_out) {
	*p_out << p_row.name;
}

const BrokenRow BROKEN_ROWS[] = {
	{ "Unreadable", "this is no scene\n", "the row scene did not load" },
	{ "NotARow", "[gd_scene format=3]\n\n[node name=\"LobbyPlayer\" type=\"Control\"]\n",
			"res://screen_ui/lobby_screen/lobby_player.tscn is not a LobbyPlayer scene" },
};

class LobbyRowSceneTest : public qv_test::LobbyScreenTest, public ::testing::WithParamInterface<BrokenRow> {
protected:
	qv_test::ProjectCopy copy_;

	LobbyRowSceneTest() { copy_.write("screen_ui/lobby_screen/lobby_player.tscn", GetParam().scene); }

	std::string project_dir() const override { return copy_.project().string(); }

	std::string reason() const { return std::string("Failed to add a lobby player. Reason: ") + GetParam().reason; }

	// The rows under the list's container, of whatever class.
	int32_t rows() const { return players_list()->get_node<Control>("PlayersContainer")->get_child_count(); }

	bool chat_has(const std::string &p_line) const {
		const auto lines = chat_lines();
		return std::any_of(lines.begin(), lines.end(), [&](const auto &p_entry) { return p_entry.first == p_line; });
	}
};

TEST_P(LobbyRowSceneTest, OfflineTheLobbyShowsNoRowAndSaysWhy) {
	open_lobby();
	ASSERT_TRUE(run_until([&] { return status_label()->get_text() == String("DISCONNECTED"); })) << log_.text();
	frames(1);
	EXPECT_EQ(rows(), 0);
	EXPECT_EQ(players_list()->get_player_count(), 0);
	EXPECT_TRUE(players_list()->get_current_players().empty());
	EXPECT_GE(logged("error", reason()), 1u) << log_.text();
	EXPECT_EQ(logged("critical", ""), 0u) << log_.text();
}

// The room's snapshot and the newcomer's announcement make no row, yet the
// lobby names the local player, greets both, sends voice to the newcomer and
// sees them leave.
TEST_P(LobbyRowSceneTest, OnlineTheRoomAndANewcomerGoOnWithoutRows) {
	ASSERT_TRUE(open_online_lobby()) << log_.text();
	const auto room = service_->room_of_player(local_id());
	ASSERT_TRUE(room.has_value());
	EXPECT_EQ(room_connector()->get_game_room_key(), room->key);
	const std::string name = standin::utf8(screen_->get_username());
	EXPECT_EQ(standin::utf8(player_name_label()->get_text()), name);
	EXPECT_TRUE(chat_has(name + " has joined the room")) << log_.text();
	EXPECT_EQ(rows(), 0);
	EXPECT_EQ(logged("error", reason()), 1u) << "the local player's row failed once" << log_.text();

	constexpr int64_t GUEST = 9001;
	service_->send_to_player(local_id(),
			qv_lobby_test::player_state(qv_lobby_test::Player{ GUEST, "Guest" }, flatsync::GameRoomPlayerState_PlayerJoined));
	ASSERT_TRUE(run_until([&] { return chat_has("Guest has joined the room"); })) << log_.text();
	EXPECT_EQ(rows(), 0);
	EXPECT_EQ(logged("error", reason()), 2u) << "the newcomer's row failed once";
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::SEND);

	service_->send_to_player(local_id(),
			qv_lobby_test::player_state(qv_lobby_test::Player{ GUEST, "Guest" }, flatsync::GameRoomPlayerState_PlayerLeave));
	ASSERT_TRUE(run_until([&] { return chat_has("Guest has left the room"); })) << log_.text();
	EXPECT_EQ(logged("critical", ""), 0u) << log_.text();
}

INSTANTIATE_TEST_SUITE_P(BrokenRows, LobbyRowSceneTest, ::testing::ValuesIn(BROKEN_ROWS),
		[](const ::testing::TestParamInfo<BrokenRow> &p_info) { return std::string(p_info.param.name); });

} // namespace
