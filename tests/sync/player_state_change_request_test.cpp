// The lobby-row request on a row of the project's own scene: its fields are
// read from the row when it is serialised.

#include "sync_request_bytes.hpp"

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

#include "autoload/settings.hpp"
#include "screen_ui/lobby_player.hpp"
#include "sync/sync_events.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>
#include <standin/resource_loading.hpp>
#include <standin/user_data.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace godot;

namespace {

using qv_test::slot;

// One set of row values plus the requested change; it both fills the row and builds the bytes
// expected from it.
struct RowState {
	std::string name;
	int64_t player_id;
	int32_t level;
	bool is_lobby_owner;
	int32_t character_id;
	bool is_ready;
	flatsync::GameRoomPlayerRequestChange change;
};

// Builds the expected message slot by slot rather than with the generated helpers. The order of
// the calls matters because the buffers are compared byte for byte: the 8-byte id goes first, then
// the 4-byte fields, then the flags, each group from the highest slot down. Values equal to the
// default 0 are skipped by the builder.
qv_test::SyncBytes expected(const RowState &p_state) {
	flatbuffers::FlatBufferBuilder b;
	const auto name = b.CreateString(p_state.name);
	const auto player_start = b.StartTable();
	b.AddElement<int64_t>(slot(0), p_state.player_id, 0);
	b.AddElement<int32_t>(slot(4), p_state.character_id, 0);
	b.AddElement<int32_t>(slot(2), p_state.level, 0);
	b.AddOffset(slot(1), name);
	b.AddElement<uint8_t>(slot(5), p_state.is_ready, 0);
	b.AddElement<uint8_t>(slot(3), p_state.is_lobby_owner, 0);
	const flatbuffers::Offset<void> player(b.EndTable(player_start));
	const auto start = b.StartTable();
	b.AddOffset(slot(0), player);
	b.AddElement<int8_t>(slot(1), static_cast<int8_t>(p_state.change), 0);
	return qv_test::sync_root(b, 13, b.EndTable(start));
}

// Every field at its default: only the (empty) name is written.
const RowState DEFAULTS{ "", 0, 0, false, 0, false, flatsync::GameRoomPlayerRequestChange_Kick };
// The name has a character of two UTF-8 bytes, and the id does not fit in 32 bits, so a wrong text
// conversion or a narrowed id would show.
const RowState EVERY_FIELD{ "Zoë the Bold", 9000000000, 17, true, 5, true,
	flatsync::GameRoomPlayerRequestChange_Character };
// Ready without ownership, so that the two flags cannot stand in for each other.
const RowState READY_GUEST{ "Ann", 42, 1, false, 3, true, flatsync::GameRoomPlayerRequestChange_Ready };

class PlayerStateChangeRequestTest : public qv_test::EngineTest {
protected:
	qv_test::TempDir user_data_{ "qv-player-state-change" };
	LobbyPlayer *row_ = nullptr;

	// Runs once for the suite, since classes are registered for the whole process and not per
	// test.
	static void SetUpTestSuite() {
		ClassDB::register_class<Settings>();
		ClassDB::register_class<LobbyPlayer>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		standin::set_user_data_dir(user_data_.path().string());
		auto *settings = memnew(Settings);
		settings->set_name("Settings");
		root()->add_child(settings);
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load("res://screen_ui/lobby_screen/lobby_player.tscn");
		// A fatal failure in SetUp keeps the test body from running, so the tests can use the row
		// without checking it.
		ASSERT_TRUE(scene.is_valid());
		row_ = Object::cast_to<LobbyPlayer>(scene->instantiate());
		ASSERT_NE(row_, nullptr);
		root()->add_child(row_);
	}

	void TearDown() override {
		standin::hold_resource_loading(false);
		EngineTest::TearDown();
	}

	void show(const RowState &p_state) {
		// Decodes the bytes as UTF-8; the plain constructor from a C string would read them as
		// Latin-1.
		row_->set_player_name(String::utf8(p_state.name.c_str()));
		row_->set_player_id(p_state.player_id);
		row_->set_player_level(p_state.level);
		row_->set_is_lobby_owner(p_state.is_lobby_owner);
		row_->set_character_id(p_state.character_id);
		row_->set_is_ready(p_state.is_ready);
	}
};

} // namespace

TEST_F(PlayerStateChangeRequestTest, WritesTheRowAndTheChange) {
	// The same row serves all three states, which works because show() sets every field again.
	for (const RowState &state : { DEFAULTS, EVERY_FIELD, READY_GUEST }) {
		SCOPED_TRACE(state.name);
		show(state);
		flatbuffers::FlatBufferBuilder builder;
		const sync_events::PlayerStateChangeRequest request(row_, state.change);
		EXPECT_EQ(qv_test::bytes_of(request.serialise(builder)), expected(state));
	}
}

TEST_F(PlayerStateChangeRequestTest, ReadsTheRowWhenSerialised) {
	show(DEFAULTS);
	// The request is created while the row still shows the defaults. The bytes must match the
	// later state, so the request has to refer to the row and not keep a copy; only the change is
	// fixed here.
	const sync_events::PlayerStateChangeRequest request(row_, EVERY_FIELD.change);
	show(EVERY_FIELD);
	flatbuffers::FlatBufferBuilder builder;
	EXPECT_EQ(qv_test::bytes_of(request.serialise(builder)), expected(EVERY_FIELD));
}
