// The two ways a game's player record is made: from the Sync service's
// player record and from a lobby row of the project's row scene.

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

#include "autoload/game_player.hpp"
#include "autoload/settings.hpp"
#include "screen_ui/lobby_player.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>
#include <standin/user_data.hpp>

#include <flatsync_generated.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace godot;

namespace {

// Which fields of the Sync record a case writes.
enum Field : unsigned {
	// One bit for each field, so a case can leave a single one out, as ALL & ~NAME does.
	ID = 1u << 0,
	NAME = 1u << 1,
	LEVEL = 1u << 2,
	OWNER = 1u << 3,
	CHARACTER = 1u << 4,
	SPAWN = 1u << 5,
	ALL = ID | NAME | LEVEL | OWNER | CHARACTER | SPAWN,
};

// The values a case writes, for the fields it writes. None is the table's
// default, so that a field read from the wrong slot or a class default shows.
struct Written {
	int64_t id = -7;
	std::string name = "Zoë";
	int32_t level = 12;
	bool owner = true;
	int32_t character = 4;
	int32_t spawn = 3;
};

// Builds a finished buffer with only the fields whose bits are set. The result is a copy of the
// bytes, because the builder's own memory goes when the function returns.
std::vector<uint8_t> record(unsigned p_fields, const Written &p_values = {}) {
	flatbuffers::FlatBufferBuilder builder;
	builder.ForceDefaults(true); // a written field stays written, whatever its value
	// The string has to be written before the table is begun, as FlatBuffers does not allow one to
	// be built inside the other. Without NAME the offset stays null and is not added.
	const auto name = (p_fields & NAME) != 0 ? builder.CreateString(p_values.name) : flatbuffers::Offset<flatbuffers::String>();
	flatsync::GamePlayerBuilder player(builder);
	if ((p_fields & ID) != 0) {
		player.add_player_id(p_values.id);
	}
	if ((p_fields & NAME) != 0) {
		player.add_username(name);
	}
	if ((p_fields & LEVEL) != 0) {
		player.add_level(p_values.level);
	}
	if ((p_fields & OWNER) != 0) {
		player.add_is_lobby_owner(p_values.owner);
	}
	if ((p_fields & CHARACTER) != 0) {
		player.add_character_id(p_values.character);
	}
	if ((p_fields & SPAWN) != 0) {
		player.add_spawn_index(p_values.spawn);
	}
	builder.Finish(player.Finish());
	return { builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize() };
}

// The buffer is verified first because GetRoot follows offsets without checking them. Callers that
// store the result read it after the temporary bytes are gone, so nothing in the player may point
// into them.
GamePlayer from_record(const std::vector<uint8_t> &p_bytes) {
	flatbuffers::Verifier verifier(p_bytes.data(), p_bytes.size());
	EXPECT_TRUE(verifier.VerifyBuffer<flatsync::GamePlayer>(nullptr));
	return GamePlayer::from(flatbuffers::GetRoot<flatsync::GamePlayer>(p_bytes.data()));
}

TEST(GamePlayerFromSyncRecord, EachAbsentFieldTakesTheRecordsDefault) {
	struct Case {
		const char *what;
		unsigned fields;
		GamePlayer expected;
	};
	// An absent level gives 0 and an absent owner flag gives false, while a default-constructed
	// GamePlayer has 1 and true. A fallback to the class's defaults would therefore show.
	const Case cases[] = {
		{ "every field", ALL, GamePlayer(-7, "Zoë", 12, true, 4, 3) },
		{ "only the id", ID, GamePlayer(-7, "", 0, false, 0, 0) },
		{ "nothing", 0, GamePlayer(0, "", 0, false, 0, 0) },
		{ "no id", ALL & ~ID, GamePlayer(0, "Zoë", 12, true, 4, 3) },
		{ "no name", ALL & ~NAME, GamePlayer(-7, "", 12, true, 4, 3) },
		{ "no level", ALL & ~LEVEL, GamePlayer(-7, "Zoë", 0, true, 4, 3) },
		{ "no owner flag", ALL & ~OWNER, GamePlayer(-7, "Zoë", 12, false, 4, 3) },
		{ "no character", ALL & ~CHARACTER, GamePlayer(-7, "Zoë", 12, true, 0, 3) },
		{ "no spawn index", ALL & ~SPAWN, GamePlayer(-7, "Zoë", 12, true, 4, 0) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const GamePlayer player = from_record(record(c.fields));
		// The text form holds all six fields, so one comparison covers them and a failure prints
		// both records.
		EXPECT_EQ(fmt::format("{}", player), fmt::format("{}", c.expected));
	}
}

TEST(GamePlayerFromSyncRecord, ValuesAtTheEdgesAndNamesAreCopiedAsTheyAre) {
	Written edges;
	edges.id = INT64_MIN;
	// The explicit length keeps what follows the NUL: three single bytes and four for the last
	// character make 7.
	edges.name = std::string("a\0b\xF0\x9F\x98\x80", 7); // a NUL byte inside, and four-byte UTF-8
	edges.level = INT32_MAX;
	edges.owner = false;
	edges.character = -1;
	edges.spawn = INT32_MIN;
	const GamePlayer player = from_record(record(ALL, edges));
	EXPECT_EQ(player.get_player_id(), INT64_MIN);
	EXPECT_EQ(player.get_username(), edges.name);
	EXPECT_EQ(player.get_level(), INT32_MAX);
	EXPECT_FALSE(player.is_lobby_owner());
	EXPECT_EQ(player.get_character_id(), -1);
	EXPECT_EQ(player.get_spawn_index(), INT32_MIN);

	// Here the name is written but has no characters, unlike the "no name" case above, where the
	// field is missing from the table.
	Written empty_name;
	empty_name.name.clear();
	EXPECT_EQ(from_record(record(ALL, empty_name)).get_username(), "");
}

constexpr const char *ROW_SCENE = "res://screen_ui/lobby_screen/lobby_player.tscn";

class GamePlayerFromLobbyRow : public qv_test::EngineTest {
protected:
	qv_test::TempDir user_data_{ "qv-game-player" };

	// Both classes have to be registered before a Settings node is made or the row scene is
	// instantiated.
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
	}

	// Returns null when the scene does not load or its root is of another class. ASSERT cannot be
	// used in a function with a result, so the failure is recorded here and the caller has to stop
	// on null. The root owns the row once it is added.
	LobbyPlayer *add_row() {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(ROW_SCENE);
		EXPECT_TRUE(scene.is_valid());
		auto *row = scene.is_valid() ? Object::cast_to<LobbyPlayer>(scene->instantiate()) : nullptr;
		EXPECT_NE(row, nullptr);
		if (row != nullptr) {
			root()->add_child(row);
		}
		return row;
	}
};

TEST_F(GamePlayerFromLobbyRow, TheRowsDataAndSpawnIndexZero) {
	struct Case {
		const char *what;
		int64_t id;
		const char *name;
		int32_t level;
		bool owner;
		int32_t character;
	};
	// The second id does not fit in 32 bits, so an id narrowed on its way from the row to the
	// record would show.
	const Case cases[] = {
		{ "the offline row", 0, "Zoë", 1, true, 4 },
		{ "another player's row", 900000000001, "Bo", 37, false, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LobbyPlayer *row = add_row();
		ASSERT_NE(row, nullptr);
		row->set_player_id(c.id);
		// String's constructor from plain characters reads Latin-1, which would turn the two bytes
		// of "ë" into two characters.
		row->set_player_name(String::utf8(c.name));
		row->set_player_level(c.level);
		row->set_is_lobby_owner(c.owner);
		row->set_character_id(c.character);
		// The record has no field for readiness, so setting it must not change the result.
		row->set_is_ready(true);
		const GamePlayer player = GamePlayer::from(row);
		EXPECT_EQ(fmt::format("{}", player), fmt::format("{}", GamePlayer(c.id, c.name, c.level, c.owner, c.character, 0)));
	}
}

} // namespace
