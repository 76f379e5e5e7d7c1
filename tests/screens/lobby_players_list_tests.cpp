// The lobby's list of player rows on the project's own scenes, read from the
// project folder. The rows' image refreshes may start loads on the stand-in's
// loader threads; everything the tests look at is on the main thread.

#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include "autoload/game_player.hpp"
#include "autoload/settings.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "util/gd_colours.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scroll_container.hpp>
#include <godot_cpp/classes/slider.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/v_scroll_bar.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/core/object.hpp>

#include <standin/gui_press.hpp>
#include <standin/resource_dir.hpp>
#include <standin/user_data.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

using namespace godot;

namespace {

// These tests drive a LobbyPlayersList and check the order, positions and state of the rows in its
// PlayersContainer, plus what a listener on the list hears. SetUp builds the list from its scene
// and connects its signals; add_rows then creates rows through the list and gives each an id,
// which is also its node name. Rows stand 167 apart, and adding or removing one leaves the list's
// minimum height alone until update_players_container_height is called. A removed row leaves the
// container at once but is freed at the end of the frame, so its pointer must not be used after
// the next frames call.
constexpr const char *LIST_SCENE = "res://nodes/lobby_players_list/lobby_players_list.tscn";

// Records what the list announces, in order.
class ListListener : public Node {
	GDCLASS(ListListener, Node)

protected:
	// SetUp refers to these methods by name in its table, so both must change together.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_kick", "player_id"), &ListListener::on_kick);
		ClassDB::bind_method(D_METHOD("on_ready", "player_id"), &ListListener::on_ready);
		ClassDB::bind_method(D_METHOD("on_owner", "player_id"), &ListListener::on_owner);
		ClassDB::bind_method(D_METHOD("on_character", "player_id", "character_id"), &ListListener::on_character);
		ClassDB::bind_method(D_METHOD("on_volume", "player_id", "mic_volume"), &ListListener::on_volume);
	}

public:
	// Kept as text in order of arrival, so one comparison covers the sender's id, the arguments
	// and the sequence.
	std::vector<std::string> heard;
	void on_kick(int64_t p_id) { heard.push_back(fmt::format("kick {}", p_id)); }
	void on_ready(int64_t p_id) { heard.push_back(fmt::format("ready {}", p_id)); }
	void on_owner(int64_t p_id) { heard.push_back(fmt::format("owner {}", p_id)); }
	void on_character(int64_t p_id, int32_t p_character) { heard.push_back(fmt::format("character {} {}", p_id, p_character)); }
	void on_volume(int64_t p_id, double p_volume) { heard.push_back(fmt::format("volume {} {}", p_id, p_volume)); }
};

class LobbyPlayersListTest : public qv_test::EngineTest {
protected:
	qv_test::TempDir user_data_{ "qv-lobby-players-list" };
	qv_test::LogCapture log_;
	// All three nodes belong to the tree. The container is a child of the list, so its pointer is
	// good for as long as the list lives.
	LobbyPlayersList *list_ = nullptr;
	Control *container_ = nullptr;
	ListListener *listener_ = nullptr;

	// The list scene and the rows it creates need their classes registered before the first
	// instantiate.
	static void SetUpTestSuite() {
		ClassDB::register_class<Settings>();
		ClassDB::register_class<LobbyPlayer>();
		ClassDB::register_class<LobbyPlayersList>();
		ClassDB::register_class<ListListener>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		// Both folders are set before Settings is created and the scene is loaded, since either
		// may read from them.
		standin::set_resource_dir(QV_PROJECT_DIR);
		standin::set_user_data_dir(user_data_.path().string());
		auto *settings = memnew(Settings);
		settings->set_name("Settings");
		root()->add_child(settings);
		listener_ = memnew(ListListener);
		root()->add_child(listener_);

		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(LIST_SCENE);
		// A fatal failure in SetUp skips the test body, so tests may use the list and the
		// container without checking them again.
		ASSERT_TRUE(scene.is_valid());
		list_ = Object::cast_to<LobbyPlayersList>(scene->instantiate());
		ASSERT_NE(list_, nullptr);
		root()->add_child(list_);
		container_ = Object::cast_to<Control>(list_->get_node_or_null("PlayersContainer"));
		ASSERT_NE(container_, nullptr);
		// The listener is connected to the list and to no row, so whatever it hears has been
		// passed on by the list.
		for (const auto &[signal, method] : { std::pair{ "kick_button_pressed", "on_kick" },
					 std::pair{ "ready_button_pressed", "on_ready" }, std::pair{ "owner_button_pressed", "on_owner" },
					 std::pair{ "character_changed", "on_character" }, std::pair{ "mic_volume_changed", "on_volume" } }) {
			// A signal the list does not declare makes connect return an error, which fails here
			// and not later as a missing entry.
			ASSERT_EQ(list_->connect(signal, Callable(listener_, method)), OK) << signal;
		}
	}

	// Rows of the given ids, in that order, as the lobby adds them.
	std::vector<LobbyPlayer *> add_rows(const std::vector<int64_t> &p_ids) {
		std::vector<LobbyPlayer *> rows;
		for (const int64_t id : p_ids) {
			// The list places the new row before it has an id, so its position depends on the rows
			// already there and not on the id.
			LobbyPlayer *row = list_->add_lobby_player();
			EXPECT_NE(row, nullptr);
			// Stops early on a failure and returns fewer rows than asked for, which is why callers
			// compare the size before indexing.
			if (row == nullptr) {
				break;
			}
			row->set_player_id(id);
			rows.push_back(row);
		}
		return rows;
	}

	// The player ids of the container's children, in child order.
	std::vector<int64_t> child_ids() const {
		std::vector<int64_t> ids;
		for (int32_t i = 0; i < container_->get_child_count(); ++i) {
			// The cast result is used directly, so this helper is for a container that holds
			// nothing but rows.
			ids.push_back(Object::cast_to<LobbyPlayer>(container_->get_child(i))->get_player_id());
		}
		return ids;
	}

	// The y positions of the container's children, in child order.
	std::vector<real_t> child_ys() const {
		std::vector<real_t> ys;
		for (int32_t i = 0; i < container_->get_child_count(); ++i) {
			// Needs no more than a Control.
			ys.push_back(Object::cast_to<Control>(container_->get_child(i))->get_position().y);
		}
		return ys;
	}

	real_t minimum_height() const { return list_->get_custom_minimum_size().y; }

	template <typename T>
	static T *part(LobbyPlayer *p_row, const char *p_path) {
		return Object::cast_to<T>(p_row->get_node_or_null(p_path));
	}
	static Button *button(LobbyPlayer *p_row, const char *p_name) { return part<Button>(p_row, p_name); }

	// Whether each of the kick, ready and make-owner buttons is enabled.
	static std::vector<bool> enabled_buttons(LobbyPlayer *p_row) {
		// Turned round so that true means enabled. The order is the one used by the expected lists
		// in the tests.
		return { !button(p_row, "KickButton")->is_disabled(), !button(p_row, "ReadyButton")->is_disabled(),
			!button(p_row, "OwnerButton")->is_disabled() };
	}
};

TEST_F(LobbyPlayersListTest, RowsOfTheRowSceneStandOneUnderAnotherAndTheHeightFollowsOnRequest) {
	EXPECT_EQ(minimum_height(), 0);
	const std::vector<LobbyPlayer *> rows = add_rows({ 11, 12, 13 });
	ASSERT_EQ(rows.size(), 3u);
	for (LobbyPlayer *row : rows) {
		EXPECT_EQ(row->get_parent(), container_);
		EXPECT_NE(button(row, "KickButton"), nullptr) << "a row of the row scene";
		EXPECT_EQ(row->get_position().x, 0);
	}
	// Row i stands at i times 167: 0, 167 and 334.
	EXPECT_EQ(child_ys(), (std::vector<real_t>{ 0, 167, 334 }));
	EXPECT_EQ(list_->get_player_count(), 3);
	EXPECT_EQ(minimum_height(), 0) << "adding does not resize";

	// A width is set so that the checks below can show that the update changes the height alone.
	list_->set_custom_minimum_size(Vector2(300, 0));
	// A row is 162 high with a gap of 5 below it, so n rows need n times 167 minus 5: three give
	// 501 - 5 = 496, four 663, two 329 and one 162. No rows give 0, not -5.
	struct Case {
		size_t rows;
		real_t height;
	};
	// The last row's gap below it is not counted.
	for (const Case &c : { Case{ 3, 496 }, Case{ 4, 663 }, Case{ 1, 162 }, Case{ 2, 329 }, Case{ 0, 0 } }) {
		// The counts go up and down, 3, 4, 1, 2, 0, so the height has to shrink as well as grow.
		while (static_cast<size_t>(container_->get_child_count()) < c.rows) {
			// The id is built from the current count, for example 103 with three rows present, and
			// so differs from the ids already in the list.
			add_rows({ 100 + container_->get_child_count() });
		}
		while (static_cast<size_t>(container_->get_child_count()) > c.rows) {
			// Takes the last row, so the remaining ones have no gap to close.
			list_->remove_lobby_player(child_ids().back());
		}
		list_->update_players_container_height();
		EXPECT_EQ(list_->get_custom_minimum_size(), Vector2(300, c.height)) << c.rows << " rows; the width stays";
	}
	EXPECT_FALSE(log_.contains("| error |")) << log_.text();
}

// The lobby places the list in a scroll container, which scrolls over the
// list's minimum height.
TEST_F(LobbyPlayersListTest, TheScrollContainerAroundTheListReachesEveryRow) {
	auto *scroll = memnew(ScrollContainer);
	scroll->set_name("LobbyPlayersScrollContainer");
	scroll->set_size(Vector2(720, 300));
	root()->add_child(scroll);
	// A node can have one parent at a time, so the list leaves the root before it joins the scroll
	// container. Removing it does not free it.
	root()->remove_child(list_);
	scroll->add_child(list_);
	VScrollBar *bar = scroll->get_v_scroll_bar();

	add_rows({ 1, 2, 3 });
	// Containers lay out their children during a frame, so the scroll bar is read after one has
	// run.
	frames(1);
	EXPECT_EQ(bar->get_max(), 0) << "adding alone does not resize";
	list_->update_players_container_height();
	frames(1);
	// The list is taller than the 300 high view, so the bar's range becomes its full minimum
	// height of three rows.
	EXPECT_EQ(bar->get_max(), 496);
	EXPECT_EQ(list_->get_size().y, 496);

	list_->remove_lobby_player(2);
	list_->update_players_container_height();
	frames(1);
	EXPECT_EQ(bar->get_max(), 329);
	// Clearing resets the height by itself; no update call is needed before the bar falls to 0.
	list_->clear_players();
	frames(1);
	EXPECT_EQ(bar->get_max(), 0);
}

TEST_F(LobbyPlayersListTest, RemovingARowClosesItsGapAndAnUnknownIdChangesNothing) {
	const std::vector<LobbyPlayer *> rows = add_rows({ 1, 2, 3, 4 });
	ASSERT_EQ(rows.size(), 4u);
	list_->update_players_container_height();

	// An id with no row must leave the order, the positions and the count as they were.
	list_->remove_lobby_player(99);
	EXPECT_EQ(child_ids(), (std::vector<int64_t>{ 1, 2, 3, 4 }));
	EXPECT_EQ(child_ys(), (std::vector<real_t>{ 0, 167, 334, 501 }));
	EXPECT_EQ(list_->get_player_count(), 4);

	// The rows behind the gap move up by one pitch: row 3 from 334 to 167, row 4 from 501 to 334.
	list_->remove_lobby_player(2);
	EXPECT_EQ(child_ids(), (std::vector<int64_t>{ 1, 3, 4 }));
	EXPECT_EQ(child_ys(), (std::vector<real_t>{ 0, 167, 334 }));
	EXPECT_EQ(list_->get_player_count(), 3);
	// The row is out of the tree but not yet freed, so its pointer can still be read up to the
	// next frame.
	EXPECT_EQ(rows[1]->get_parent(), nullptr);
	EXPECT_TRUE(rows[1]->is_queued_for_deletion());
	EXPECT_EQ(minimum_height(), 663) << "removing does not resize";

	// A row moved off its slot moves by one pitch from where it stands.
	rows[3]->set_position(Vector2(7, 400));
	// A list of ids may include unknown ones: 1 is removed and 42 is passed over.
	list_->remove_lobby_players({ 1, 42 });
	EXPECT_EQ(child_ids(), (std::vector<int64_t>{ 3, 4 }));
	EXPECT_EQ(rows[2]->get_position(), Vector2(0, 0));
	// 400 - 167 = 233, and the x of 7 is kept. Had the position been worked out from the index, it
	// would be 167.
	EXPECT_EQ(rows[3]->get_position(), Vector2(7, 233));
	EXPECT_EQ(list_->get_player_count(), 2);

	// The row taken out of the list is gone at the end of the frame.
	const uint64_t removed = rows[1]->get_instance_id();
	// Running the frame carries out the queued deletion. The instance id was saved beforehand
	// because the pointer is dangling from here on.
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(removed), nullptr);
}

TEST_F(LobbyPlayersListTest, SortingPutsTheOwnerFirstThenIdsAndKeepsTheSlots) {
	std::vector<LobbyPlayer *> rows = add_rows({ 9, 4, 2 });
	ASSERT_EQ(rows.size(), 3u);
	// The owner has the highest id, so sorting by id alone would put this row last.
	rows[0]->set_is_lobby_owner(true);
	list_->sort();
	EXPECT_EQ(child_ids(), (std::vector<int64_t>{ 9, 2, 4 }));
	EXPECT_EQ(child_ys(), (std::vector<real_t>{ 0, 167, 334 }));

	// The slots are the rows' own positions, whichever row takes each.
	rows = add_rows({ 1 });
	// The new row would stand at 501. Moving it to 613 makes the slots uneven, so positions
	// recomputed from the index would be noticed.
	rows[0]->set_position(Vector2(0, 613));
	// The owner mark passes from 9 to 4, so 9 falls back among the others and sorts by its id.
	list_->make_lobby_owner(4);
	list_->sort();
	EXPECT_EQ(child_ids(), (std::vector<int64_t>{ 4, 1, 2, 9 }));
	// The sorted positions are handed out in the new order, so row 9 takes 613, which belonged to
	// row 1.
	EXPECT_EQ(child_ys(), (std::vector<real_t>{ 0, 167, 334, 613 }));
	EXPECT_EQ(list_->get_player_count(), 4);
	// Sorting rearranges the existing rows; none is removed and made again.
	EXPECT_FALSE(rows[0]->is_queued_for_deletion());

	list_->sort(); // already in order: nothing moves
	EXPECT_EQ(child_ids(), (std::vector<int64_t>{ 4, 1, 2, 9 }));
	EXPECT_EQ(child_ys(), (std::vector<real_t>{ 0, 167, 334, 613 }));
}

TEST_F(LobbyPlayersListTest, RowsAreFoundByTheirPlayerId) {
	// An empty list gives null and an empty set, not an error.
	EXPECT_EQ(list_->get_first_lobby_player(), nullptr);
	EXPECT_TRUE(list_->get_current_players().empty());
	// A negative id and one too large for 32 bits would show up any narrowing or sign loss on the
	// way through the node name.
	const std::vector<LobbyPlayer *> rows = add_rows({ 5, -3, 700000000000 });
	ASSERT_EQ(rows.size(), 3u);

	EXPECT_EQ(list_->get_first_lobby_player(), rows[0]);
	EXPECT_EQ(list_->get_current_players(), (std::unordered_set<int64_t>{ 5, -3, 700000000000 }));
	for (size_t i = 0; i < rows.size(); ++i) {
		const int64_t id = rows[i]->get_player_id();
		EXPECT_TRUE(list_->has_lobby_player(id)) << id;
		EXPECT_EQ(list_->get_lobby_player(id), std::optional<LobbyPlayer *>(rows[i])) << id;
		// For an id that is present, the very same row must come back and no new one be added.
		EXPECT_EQ(list_->get_or_create_lobby_player(id), rows[i]) << id;
	}
	EXPECT_EQ(list_->get_player_count(), 3) << "found rows are not created again";
	EXPECT_FALSE(list_->has_lobby_player(6));
	EXPECT_EQ(list_->get_lobby_player(6), std::nullopt);
	EXPECT_FALSE(log_.contains("| error |")) << "no row is no failure: " << log_.text();

	LobbyPlayer *created = list_->get_or_create_lobby_player(6);
	ASSERT_NE(created, nullptr);
	// The created row already carries its id and the matching name, unlike one from
	// add_lobby_player, which add_rows has to number itself.
	EXPECT_EQ(created->get_name(), StringName("6"));
	// With three rows present the next slot is 3 times 167 = 501.
	EXPECT_EQ(created->get_position(), Vector2(0, 501));
	EXPECT_EQ(list_->get_lobby_player(6), std::optional<LobbyPlayer *>(created));
	EXPECT_EQ(list_->get_player_count(), 4);

	std::vector<int64_t> visited;
	// Rows are visited in child order, so the one created last comes last.
	list_->for_each_player([&visited](LobbyPlayer *p_row) { visited.push_back(p_row->get_player_id()); });
	EXPECT_EQ(visited, (std::vector<int64_t>{ 5, -3, 700000000000, 6 }));

	// A child of the container that is not a row is no row, and says so.
	auto *stranger = memnew(Control);
	// Rows are looked up by node name, so a plain Control named "77" is found for the id 77 and
	// then fails the cast to a row.
	stranger->set_name("77");
	container_->add_child(stranger);
	EXPECT_EQ(list_->get_lobby_player(77), std::nullopt);
	// Unlike an id that is simply absent, a child of the wrong type is logged, once for the
	// lookup.
	EXPECT_EQ(log_.count("Failed to cast the player id 77 to LobbyPlayer"), 1u) << log_.text();
}

TEST_F(LobbyPlayersListTest, LobbyWideSwitchesReachEveryRow) {
	const std::vector<LobbyPlayer *> rows = add_rows({ 1, 2, 3 });
	ASSERT_EQ(rows.size(), 3u);
	using Buttons = std::vector<bool>; // kick, ready, make owner

	list_->lock_ui(true);
	for (LobbyPlayer *row : rows) {
		EXPECT_EQ(enabled_buttons(row), (Buttons{ false, false, false }));
	}
	list_->lock_ui(false);
	for (LobbyPlayer *row : rows) {
		EXPECT_EQ(enabled_buttons(row), (Buttons{ true, true, true }));
	}

	list_->lock_ui(true);
	list_->enable_ownership(2);
	EXPECT_EQ(enabled_buttons(rows[0]), (Buttons{ true, false, true }));
	EXPECT_EQ(enabled_buttons(rows[1]), (Buttons{ false, false, false })) << "the local player's own row";
	EXPECT_EQ(enabled_buttons(rows[2]), (Buttons{ true, false, true }));
	list_->disable_ownership();
	for (LobbyPlayer *row : rows) {
		EXPECT_EQ(enabled_buttons(row), (Buttons{ false, false, false }));
	}

	// The owner mark: one row at most, and whether it moved.
	struct Case {
		int64_t id;
		bool moved;
		std::vector<bool> marks;
	};
	const Case cases[] = {
		{ 2, true, { false, true, false } },
		{ 2, false, { false, true, false } },
		{ 3, true, { false, false, true } },
		// A player without a row takes the mark from nobody.
		{ 42, false, { false, false, true } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		EXPECT_EQ(list_->make_lobby_owner(c.id), c.moved);
		EXPECT_EQ((std::vector<bool>{ rows[0]->is_lobby_owner(), rows[1]->is_lobby_owner(), rows[2]->is_lobby_owner() }),
				c.marks);
	}
}

TEST_F(LobbyPlayersListTest, EveryoneIsReadyOnlyWhenThereIsSomeoneAndNobodyIsNot) {
	// With no rows the answer is false, although a plain "all of them are ready" test would be
	// true for an empty list.
	EXPECT_FALSE(list_->is_everyone_ready());
	const std::vector<LobbyPlayer *> rows = add_rows({ 1, 2, 3 });
	ASSERT_EQ(rows.size(), 3u);
	rows[0]->set_is_ready(true);
	rows[2]->set_is_ready(true);
	// The row that is not ready is the middle one, so checking just the first or the last would
	// not be enough.
	EXPECT_FALSE(list_->is_everyone_ready());
	rows[1]->set_is_ready(true);
	EXPECT_TRUE(list_->is_everyone_ready());
	rows[2]->set_is_ready(false);
	EXPECT_FALSE(list_->is_everyone_ready()) << "the last row counts too";
}

TEST_F(LobbyPlayersListTest, EveryRowSignalComesOutOfTheListWithItsArguments) {
	const std::vector<LobbyPlayer *> rows = add_rows({ 8, 5 });
	ASSERT_EQ(rows.size(), 2u);
	// The kick and make-owner buttons must be enabled, or the presses below would be refused.
	list_->lock_ui(false);
	// The presses alternate between the two rows, so an id taken from the wrong row would show up
	// in the record.
	EXPECT_TRUE(standin::press_button(button(rows[1], "KickButton")));
	EXPECT_TRUE(standin::press_button(button(rows[0], "ReadyButton")));
	EXPECT_TRUE(standin::press_button(button(rows[1], "OwnerButton")));
	Ref<InputEventScreenTouch> touch;
	touch.instantiate();
	touch->set_pressed(true);
	// With character 5 the touch asks for the one after it, which wraps to 0 and is heard as
	// "character 8 0".
	rows[0]->set_character_id(5);
	part<TextureRect>(rows[0], "AvatarImage")->emit_signal("gui_input", touch);
	// 1.5 lies on the slider's step of 0.5, so it is announced unaltered.
	part<Slider>(rows[1], "PlayerNameLabel/MicImage/OutputBoostSlider")->set_value(1.5);
	EXPECT_EQ(listener_->heard,
			(std::vector<std::string>{ "kick 5", "ready 8", "owner 5", "character 8 0", "volume 5 1.5" }));

	// Rows leave the list with their connections: a row taken out is heard no
	// more, a sorted row still is.
	list_->remove_lobby_player(8);
	list_->sort();
	listener_->heard.clear();
	rows[0]->ready_button_pressed();
	rows[1]->ready_button_pressed();
	EXPECT_EQ(listener_->heard, (std::vector<std::string>{ "ready 8", "ready 5" }));
}

TEST_F(LobbyPlayersListTest, TheOfflineRowReplacesEveryRow) {
	// Other players are present first, so the test shows that they are replaced and not added to.
	add_rows({ 3, 4 });
	list_->set_offline(String::utf8("Zoë"), 3);
	// Counted before any frame has run: the old rows must already be out of the container, not
	// merely queued for deletion.
	ASSERT_EQ(container_->get_child_count(), 1);
	LobbyPlayer *row = list_->get_first_lobby_player();
	ASSERT_NE(row, nullptr);
	EXPECT_EQ(row->get_name(), StringName("0"));
	EXPECT_EQ(row->get_player_id(), 0);
	// The old rows are removed before the new one is placed, so it gets the first slot and not the
	// third.
	EXPECT_EQ(row->get_position(), Vector2(0, 0));
	EXPECT_TRUE(row->is_local_authority());
	EXPECT_EQ(row->get_player_name(), String::utf8("Zoë"));
	EXPECT_EQ(row->get_level(), 3);
	EXPECT_TRUE(row->is_lobby_owner());
	const Label *status = part<Label>(row, "StatusLabel");
	EXPECT_EQ(status->get_text(), String("Not ready"));
	EXPECT_EQ(status->get_theme_color("font_color"), GDColours::RED);
	// A lone player can be ready but has nobody to kick or to hand the lobby to.
	EXPECT_EQ(enabled_buttons(row), (std::vector<bool>{ false, true, false }));
	EXPECT_EQ(part<Label>(row, "PlayerNameLabel/MicImage/OutputBoostLabel")->get_text(), String("Volume"));
	// One row high without a call to update_players_container_height, so going offline sets the
	// height itself.
	EXPECT_EQ(minimum_height(), 162);
	EXPECT_EQ(list_->get_player_count(), 1);
	// A game alone starts from this row.
	EXPECT_EQ(fmt::format("{}", GamePlayer::from(row)), fmt::format("{}", GamePlayer(0, "Zoë", 3, true, 0, 0)));
	EXPECT_FALSE(log_.contains("| error |")) << log_.text();
}

TEST_F(LobbyPlayersListTest, ClearingEmptiesTheListAtOnceWhileTheRowsAwaitFreeing) {
	const std::vector<LobbyPlayer *> rows = add_rows({ 1, 2, 3 });
	ASSERT_EQ(rows.size(), 3u);
	// Gives the list a height of 496 first, so that the 0 below has to come from the clearing.
	list_->update_players_container_height();
	// Showing the loading state empties the list and resets its height in the same call.
	list_->set_loading();
	EXPECT_EQ(container_->get_child_count(), 0);
	EXPECT_EQ(list_->get_player_count(), 0);
	EXPECT_EQ(minimum_height(), 0);
	EXPECT_EQ(list_->get_first_lobby_player(), nullptr);
	// Instance ids can still be looked up after the rows are freed, when their pointers can no
	// longer be used.
	std::vector<uint64_t> ids;
	for (LobbyPlayer *row : rows) {
		EXPECT_EQ(row->get_parent(), nullptr);
		EXPECT_TRUE(row->is_queued_for_deletion());
		ids.push_back(row->get_instance_id());
	}
	// The next row takes the first slot again.
	LobbyPlayer *next = list_->get_or_create_lobby_player(2);
	ASSERT_NE(next, nullptr);
	// A cleared row with the id 2 still awaits freeing, but it is out of the container, so a new
	// row is made in the first slot.
	EXPECT_EQ(next->get_position(), Vector2(0, 0));
	frames(1);
	for (const uint64_t id : ids) {
		EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	}
	// Freeing the old row of the same id must not affect the new one, which is still found by its
	// name.
	EXPECT_EQ(list_->get_lobby_player(2), std::optional<LobbyPlayer *>(next));

	list_->set_online(); // changes nothing
	EXPECT_EQ(list_->get_player_count(), 1);
}

} // namespace
