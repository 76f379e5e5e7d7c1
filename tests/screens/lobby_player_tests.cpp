// The lobby row on the project's own scene and images, loaded from the
// project folder on the stand-in's threaded loader. The images load on the
// loader threads; the row and the tests only poll their status, from the
// main thread.

#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include "autoload/settings.hpp"
#include "screen_ui/lobby_player.hpp"
#include "util/gd_colours.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/slider.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/engine_host.hpp>
#include <standin/gui_press.hpp>
#include <standin/resource_dir.hpp>
#include <standin/resource_loading.hpp>
#include <standin/user_data.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;

namespace {

constexpr const char *ROW_SCENE = "res://screen_ui/lobby_screen/lobby_player.tscn";

// An input event that is not a touch (as a mouse click on the avatar is).
class OtherInputEvent : public InputEvent {
	// Lets a test send the avatar an event of a class that is neither a touch nor null.
	GDCLASS(OtherInputEvent, InputEvent)

protected:
	static void _bind_methods() {}
};

// Records what the row announces, in order.
class RowListener : public Node {
	GDCLASS(RowListener, Node)

protected:
	// The row's signals reach these methods by name through the Callables made in add_row, so a
	// name changed here has to change there too.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_kick", "player_id"), &RowListener::on_kick);
		ClassDB::bind_method(D_METHOD("on_ready", "player_id"), &RowListener::on_ready);
		ClassDB::bind_method(D_METHOD("on_owner", "player_id"), &RowListener::on_owner);
		ClassDB::bind_method(D_METHOD("on_character", "player_id", "character_id"), &RowListener::on_character);
		ClassDB::bind_method(D_METHOD("on_volume", "player_id", "mic_volume"), &RowListener::on_volume);
	}

public:
	std::vector<std::string> heard;
	void on_kick(int64_t p_id) { heard.push_back(fmt::format("kick {}", p_id)); }
	void on_ready(int64_t p_id) { heard.push_back(fmt::format("ready {}", p_id)); }
	void on_owner(int64_t p_id) { heard.push_back(fmt::format("owner {}", p_id)); }
	void on_character(int64_t p_id, int32_t p_character) { heard.push_back(fmt::format("character {} {}", p_id, p_character)); }
	// The formatter prints 2.0 as "2" and 2.5 as "2.5", and the expected strings are written that
	// way.
	void on_volume(int64_t p_id, float p_volume) { heard.push_back(fmt::format("volume {} {}", p_id, p_volume)); }
};

// An empty path stands for a rectangle without a texture, so callers can compare paths without a
// null check.
String texture_path(const TextureRect *p_rect) {
	const Ref<Texture2D> texture = p_rect->get_texture();
	return texture.is_valid() ? texture->get_path() : String();
}

Ref<InputEvent> touch(bool p_pressed) {
	Ref<InputEventScreenTouch> event;
	event.instantiate();
	event->set_pressed(p_pressed);
	return event;
}

class LobbyPlayerTest : public qv_test::EngineTest {
protected:
	qv_test::TempDir user_data_{ "qv-lobby-player" };
	qv_test::LogCapture log_;
	Settings *settings_ = nullptr;
	RowListener *listener_ = nullptr;

	// Both the row scene and the memnew calls in the tests need these classes registered first.
	static void SetUpTestSuite() {
		ClassDB::register_class<Settings>();
		ClassDB::register_class<LobbyPlayer>();
		ClassDB::register_class<OtherInputEvent>();
		ClassDB::register_class<RowListener>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		// Set before Settings is created, so any user data it touches lies in the test's temporary
		// folder.
		standin::set_user_data_dir(user_data_.path().string());
		settings_ = memnew(Settings);
		// Under this name and directly below the root, the node sits where an autoload of that
		// name would be.
		settings_->set_name("Settings");
		root()->add_child(settings_);
		listener_ = memnew(RowListener);
		root()->add_child(listener_);
	}

	void TearDown() override {
		// A test may end with loading still held, as the one on character ids does. Letting go
		// first means the teardown does not meet loads that cannot finish.
		standin::hold_resource_loading(false);
		EngineTest::TearDown();
	}

	// A row of the project's scene, in the tree, its signals heard by the
	// listener.
	LobbyPlayer *add_row(int64_t p_id = 1) {
		// Gives nullptr after reporting a failure, so callers assert on the result before using
		// it.
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(ROW_SCENE);
		EXPECT_TRUE(scene.is_valid());
		if (scene.is_null()) {
			return nullptr;
		}
		auto *row = Object::cast_to<LobbyPlayer>(scene->instantiate());
		EXPECT_NE(row, nullptr);
		if (row == nullptr) {
			return nullptr;
		}
		root()->add_child(row);
		// The id is set before the signals are connected, so whatever the setup causes is not in
		// the listener's record.
		row->set_player_id(p_id);
		row->connect("kick_button_pressed", Callable(listener_, "on_kick"));
		row->connect("ready_button_pressed", Callable(listener_, "on_ready"));
		row->connect("owner_button_pressed", Callable(listener_, "on_owner"));
		row->connect("character_changed", Callable(listener_, "on_character"));
		row->connect("mic_volume_changed", Callable(listener_, "on_volume"));
		return row;
	}

	template <typename T>
	static T *part(LobbyPlayer *p_row, const char *p_path) {
		// Gives null both for a missing node and for one of another type.
		return Object::cast_to<T>(p_row->get_node_or_null(p_path));
	}
	static TextureRect *avatar(LobbyPlayer *p_row) { return part<TextureRect>(p_row, "AvatarImage"); }
	static TextureRect *mic(LobbyPlayer *p_row) { return part<TextureRect>(p_row, "PlayerNameLabel/MicImage"); }
	// The slider lies below the microphone image, which itself lies below the name label, so
	// moving either node in the scene breaks this path.
	static Slider *slider(LobbyPlayer *p_row) { return part<Slider>(p_row, "PlayerNameLabel/MicImage/OutputBoostSlider"); }
	static Label *status(LobbyPlayer *p_row) { return part<Label>(p_row, "StatusLabel"); }
	static Label *level_label(LobbyPlayer *p_row) { return part<Label>(p_row, "PlayerLevelLabel"); }
	static Button *button(LobbyPlayer *p_row, const char *p_name) { return part<Button>(p_row, p_name); }

	static uint64_t frame() { return Engine::get_singleton()->get_process_frames(); }

	// Runs frames up to and including the next refresh frame.
	void run_to_refresh() {
		// Runs at least one frame even when the current one is a refresh frame, so two calls in a
		// row give two refreshes. With an interval of 10, a call at frame 10 ends at frame 20.
		do {
			frames(1);
		} while (frame() % LobbyPlayer::REFRESH_FRAMES != 0);
	}

	// Runs refreshes until the condition holds, giving the loader threads
	// time between them; bounded in count.
	bool refresh_until(const std::function<bool()> &p_condition) {
		// Counts refreshes, not frames. When the budget runs out the wait ends too, and the last
		// check of the condition decides the result.
		int refreshes_left = 200;
		return qv_test::wait_until([&] { return p_condition() || refreshes_left <= 0; }, 30s,
					   [&] {
						   run_to_refresh();
						   --refreshes_left;
						   std::this_thread::sleep_for(1ms);
					   }) &&
				p_condition();
	}

	// True for a request that is queued, running, loaded or failed; false when nobody asked for
	// the path or the result has been collected.
	static bool requested(const std::string &p_path) {
		return ResourceLoader::get_singleton()->load_threaded_get_status(String::utf8(p_path.c_str())) !=
				ResourceLoader::THREAD_LOAD_INVALID_RESOURCE;
	}
};

TEST_F(LobbyPlayerTest, TheProjectSceneGivesEveryPartAndRefreshesWithoutErrors) {
	LobbyPlayer *row = add_row(42);
	ASSERT_NE(row, nullptr);
	// The node takes its player's id as its name.
	EXPECT_EQ(row->get_name(), StringName("42"));
	row->set_player_name("Ann");
	row->set_player_level(7);
	row->set_is_lobby_owner(true);
	row->enable_kick_button(true);
	row->enable_ready_button(false);
	row->update_microphone_ui();

	EXPECT_EQ(part<Label>(row, "PlayerNameLabel")->get_text(), String("Ann"));
	EXPECT_EQ(level_label(row)->get_text(), String("7"));
	EXPECT_EQ(row->get_level(), 7);
	EXPECT_TRUE(part<TextureRect>(row, "LobbyOwnerImage")->is_visible());
	EXPECT_TRUE(row->is_lobby_owner());
	EXPECT_FALSE(button(row, "KickButton")->is_disabled());
	EXPECT_TRUE(button(row, "ReadyButton")->is_disabled());
	EXPECT_EQ(part<Label>(row, "PlayerNameLabel/MicImage/OutputBoostLabel")->get_text(), String("Volume"));
	ASSERT_NE(slider(row), nullptr);
	EXPECT_DOUBLE_EQ(slider(row)->get_min(), 0.0);
	EXPECT_DOUBLE_EQ(slider(row)->get_step(), 0.5);
	EXPECT_DOUBLE_EQ(slider(row)->get_max(), 2.5);

	// The scene's own images are the ones a new row shows: refreshes load
	// nothing and log nothing.
	run_to_refresh();
	// A second round, because an image requested in the first refresh could show its effects in a
	// later one.
	run_to_refresh();
	EXPECT_EQ(texture_path(avatar(row)), String("res://images/avatars/0.png"));
	EXPECT_EQ(texture_path(mic(row)), String(LobbyPlayer::MIC_IDLE_PATH));
	EXPECT_FALSE(log_.contains("| error |")) << log_.text();
	EXPECT_TRUE(standin::take_engine_errors().empty());

	// Zero is an id like any other and renames the node as well.
	row->set_player_id(0);
	EXPECT_EQ(row->get_name(), StringName("0"));
}

TEST_F(LobbyPlayerTest, ButtonsAnnounceThePlayerAndChangeNothing) {
	LobbyPlayer *row = add_row(9);
	ASSERT_NE(row, nullptr);
	row->enable_kick_button(true);
	row->enable_make_owner_button(true);
	for (const char *name : { "KickButton", "ReadyButton", "OwnerButton" }) {
		EXPECT_TRUE(standin::press_button(button(row, name))) << name;
	}
	// A disabled button cannot be pressed, so the record below holds one kick and not two.
	row->enable_kick_button(false);
	EXPECT_FALSE(standin::press_button(button(row, "KickButton")));
	EXPECT_EQ(listener_->heard, (std::vector<std::string>{ "kick 9", "ready 9", "owner 9" }));
	// The ready and owner presses were announced, but the row's own state waits for someone to set
	// it.
	EXPECT_FALSE(row->is_ready());
	EXPECT_FALSE(row->is_lobby_owner());
}

TEST_F(LobbyPlayerTest, OnlyAPressedTouchOnTheAvatarAsksForTheNextCharacter) {
	LobbyPlayer *row = add_row(3);
	ASSERT_NE(row, nullptr);
	row->set_character_id(5);
	struct Case {
		const char *what;
		Ref<InputEvent> event;
	};
	// The event that should be heard comes last, so the single entry below also shows that the
	// three before it gave none.
	const Case cases[] = {
		{ "released touch", touch(false) },
		{ "other event", Ref<InputEvent>(memnew(OtherInputEvent)) },
		{ "null event", Ref<InputEvent>() },
		{ "pressed touch", touch(true) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(avatar(row)->emit_signal("gui_input", c.event), OK);
	}
	// 5 wraps to 0, and the row keeps its character until told.
	EXPECT_EQ(listener_->heard, (std::vector<std::string>{ "character 3 0" }));
	// The row asks for a character but does not take it. After the id is set to 0 the next request
	// is for 1.
	EXPECT_EQ(row->get_character_id(), 5);
	row->set_character_id(0);
	avatar(row)->emit_signal("gui_input", touch(true));
	EXPECT_EQ(listener_->heard.back(), "character 3 1");
}

TEST_F(LobbyPlayerTest, CharacterIdRequestsItsAvatarOnceAndRefusesIdsWithoutOne) {
	LobbyPlayer *row = add_row();
	ASSERT_NE(row, nullptr);
	standin::hold_resource_loading(true); // requests stay visible as queued
	row->set_character_id(0);             // the current one
	// Character 0 is already shown, so setting it again makes no request.
	EXPECT_FALSE(requested("res://images/avatars/0.png"));
	row->set_character_id(4);
	EXPECT_TRUE(requested("res://images/avatars/4.png"));

	// The valid ids run from 0 to 5. These are the neighbours just outside and the two ends of the
	// type, where careless arithmetic would overflow.
	for (const int32_t id : { -1, 6, INT_MIN, INT_MAX }) {
		SCOPED_TRACE(id);
		log_.clear();
		row->set_character_id(id);
		// A refused id leaves the last good one in place, so the touch further down asks for 5,
		// the one after 4.
		EXPECT_EQ(row->get_character_id(), 4);
		EXPECT_FALSE(requested(fmt::format("res://images/avatars/{}.png", id)));
		EXPECT_EQ(log_.count("| warning |"), 1u) << log_.text();
	}
	avatar(row)->emit_signal("gui_input", touch(true));
	EXPECT_EQ(listener_->heard, (std::vector<std::string>{ "character 1 5" }));
}

TEST_F(LobbyPlayerTest, ALoadedAvatarShowsFromTheNextRefreshOn) {
	LobbyPlayer *row = add_row();
	ASSERT_NE(row, nullptr);
	const String two = "res://images/avatars/2.png";
	standin::hold_resource_loading(true);
	row->set_character_id(2);
	run_to_refresh(); // still loading: the old image stays, nothing is logged
	EXPECT_EQ(texture_path(avatar(row)), String("res://images/avatars/0.png"));

	standin::hold_resource_loading(false);
	ResourceLoader *loader = ResourceLoader::get_singleton();
	const auto loaded = [&] { return loader->load_threaded_get_status(two) == ResourceLoader::THREAD_LOAD_LOADED; };
	// Waits by sleeping and not by running frames, since a frame could be a refresh and show the
	// image too early. Gives up after 2000 rounds.
	for (int i = 0; i < 2000 && !loaded(); ++i) {
		std::this_thread::sleep_for(1ms);
	}
	ASSERT_TRUE(loaded());
	// Loaded between refreshes: the frames before the next refresh leave it.
	while ((frame() + 1) % LobbyPlayer::REFRESH_FRAMES != 0) {
		// Stops one frame short of the refresh. With an interval of 10 it runs up to frame 9, and
		// the single frame after the loop is number 10.
		frames(1);
		ASSERT_EQ(texture_path(avatar(row)), String("res://images/avatars/0.png")) << "frame " << frame();
	}
	frames(1);
	EXPECT_EQ(frame() % LobbyPlayer::REFRESH_FRAMES, 0u);
	EXPECT_EQ(texture_path(avatar(row)), two);
	EXPECT_FALSE(log_.contains("| error |")) << log_.text();
}

TEST_F(LobbyPlayerTest, MicrophoneImageFollowsSpeakingUnlessTheSliderStandsAtZero) {
	LobbyPlayer *row = add_row();
	ASSERT_NE(row, nullptr);
	struct Case {
		double volume;
		bool speaking;
		const char *image;
	};
	// Each case expects another image than the one before it, starting from the idle image of a
	// new row, so no case can pass on a picture left over. A slider at zero wins over speaking.
	const Case cases[] = {
		{ 0.0, true, LobbyPlayer::MIC_DISABLED_PATH },
		{ 1.0, true, LobbyPlayer::MIC_ACTIVE_PATH },
		{ 0.5, false, LobbyPlayer::MIC_IDLE_PATH },
		{ 0.0, false, LobbyPlayer::MIC_DISABLED_PATH },
		{ 2.5, true, LobbyPlayer::MIC_ACTIVE_PATH },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "volume " << c.volume << " speaking " << c.speaking);
		row->boost_slider_value(c.volume);
		row->set_is_speaking(c.speaking);
		// The image is loaded on another thread and may need several refreshes, so the test waits
		// for it to appear.
		EXPECT_TRUE(refresh_until([&] { return texture_path(mic(row)) == String(c.image); })) << texture_path(mic(row)).utf8().get_data();
	}
	EXPECT_FALSE(log_.contains("| error |")) << log_.text();
}

TEST_F(LobbyPlayerTest, ReadyStateShowsOnTheStatusLabelAndTheCaptionOnlyWhenAsked) {
	LobbyPlayer *row = add_row();
	ASSERT_NE(row, nullptr);
	Button *ready_button = button(row, "ReadyButton");
	// Taken from the scene, so the check that set_is_ready leaves the caption alone does not
	// depend on its wording.
	const String caption = ready_button->get_text();

	row->set_is_ready(true);
	EXPECT_TRUE(row->is_ready());
	EXPECT_EQ(status(row)->get_text(), String("Ready"));
	EXPECT_EQ(status(row)->get_theme_color("font_color"), GDColours::GREEN);
	EXPECT_EQ(ready_button->get_text(), caption);
	row->update_ready_button_text();
	// The caption names what a press would do next, the opposite of the current state: a ready
	// player is offered "Not ready".
	EXPECT_EQ(ready_button->get_text(), String("Not ready"));

	// Toggling changes the state and the status label at once, while the button keeps its old
	// caption until update_ready_button_text is called.
	row->toggle_ready();
	EXPECT_FALSE(row->is_ready());
	EXPECT_EQ(status(row)->get_text(), String("Not ready"));
	EXPECT_EQ(status(row)->get_theme_color("font_color"), GDColours::RED);
	EXPECT_EQ(ready_button->get_text(), String("Not ready"));
	row->update_ready_button_text();
	EXPECT_EQ(ready_button->get_text(), String("  Ready  "));

	row->set_status_text("Away");
	row->set_player_name_text_colour(GDColours::BLUE);
	EXPECT_EQ(status(row)->get_text(), String("Away"));
	EXPECT_EQ(part<Label>(row, "PlayerNameLabel")->get_theme_color("font_color"), GDColours::BLUE);
}

TEST_F(LobbyPlayerTest, ALevelThatIsNoNumberReadsAsOneWithOneErrorPerCall) {
	LobbyPlayer *row = add_row();
	ASSERT_NE(row, nullptr);
	// No number at all, nothing, a number with a letter after it and one with a space before it:
	// the whole text has to be a number. A leading plus, tried below, is accepted.
	for (const char *text : { "abc", "", "4x", " 3" }) {
		SCOPED_TRACE(text);
		// Written straight into the label, because get_level parses the label's text each time it
		// is called. That is also why two calls log two errors.
		level_label(row)->set_text(text);
		log_.clear();
		EXPECT_EQ(row->get_level(), 1);
		EXPECT_EQ(row->get_level(), 1);
		EXPECT_EQ(log_.count("Failed to convert the player level string '" + std::string(text) + "' to int. Assuming level is 1"), 2u)
				<< log_.text();
	}
	level_label(row)->set_text("+12");
	log_.clear();
	EXPECT_EQ(row->get_level(), 12);
	EXPECT_FALSE(log_.contains("| error |"));
}

TEST_F(LobbyPlayerTest, TheOwnerSortsFirstThenAscendingIds) {
	struct Row {
		int64_t id;
		bool owner;
	};
	struct Case {
		std::vector<Row> rows;
		std::vector<int64_t> order;
	};
	// In the second case the owner has the highest id and still comes first. In the third there
	// are two owners, 9 and 4; they lead in the order of their ids, and 6 follows although it is
	// smaller than 9.
	const Case cases[] = {
		{ { { 7, false }, { 3, true }, { 5, false } }, { 3, 5, 7 } },
		{ { { 7, false }, { 8, true }, { 5, false } }, { 8, 5, 7 } },
		{ { { 9, true }, { 4, true }, { 6, false } }, { 4, 9, 6 } },
	};
	for (const Case &c : cases) {
		std::vector<LobbyPlayer *> rows;
		for (const Row &r : c.rows) {
			LobbyPlayer *row = add_row(r.id);
			ASSERT_NE(row, nullptr);
			row->set_is_lobby_owner(r.owner);
			rows.push_back(row);
		}
		std::sort(rows.begin(), rows.end(), [](const LobbyPlayer *a, const LobbyPlayer *b) { return *a < *b; });
		std::vector<int64_t> order;
		for (LobbyPlayer *row : rows) {
			order.push_back(row->get_player_id());
			// The rows go before the next case, which uses some of the same ids and therefore the
			// same node names.
			root()->remove_child(row);
			memdelete(row);
		}
		EXPECT_EQ(order, c.order);
	}
}

TEST_F(LobbyPlayerTest, LogTextThroughTheStreamAndTheFormatter) {
	LobbyPlayer *row = add_row(42);
	ASSERT_NE(row, nullptr);
	row->set_player_name("Ann");
	row->set_player_level(1);
	row->set_character_id(3);
	row->set_is_lobby_owner(true);
	row->set_is_ready(false);
	// The status reads 'Not ready' because set_is_ready(false) writes the label too.
	const std::string expected =
			"LobbyPlayer{player_id=42, name='Ann', level=1, character_id=3, is_ready=false, is_lobby_owner=true, status='Not ready'}";
	std::ostringstream stream;
	stream << *row;
	EXPECT_EQ(stream.str(), expected);
	EXPECT_EQ(fmt::format("{}", *row), expected);
}

// Names come from the Sync service: any length and content reach the label
// and the log text unchanged.
TEST_F(LobbyPlayerTest, NamesOfAnyLengthAndContent) {
	LobbyPlayer *row = add_row(5);
	ASSERT_NE(row, nullptr);
	// Empty, very long, full of format marks and quotes, and outside ASCII. The third name would
	// come out changed if it were ever used as a format string.
	const std::string names[] = {
		"",
		std::string(100000, 'x'),
		"{} {0} %s %n\n\t'quoted' \"double\"",
		"Zoë 名前 \xF0\x9F\x8E\xAE",
	};
	for (const std::string &name : names) {
		row->set_player_name(String::utf8(name.c_str()));
		EXPECT_EQ(row->get_player_name().utf8().get_data(), name);
		// Looks for the name between its quotes, so a shortened or escaped name is not found.
		EXPECT_NE(fmt::format("{}", *row).find("name='" + name + "'"), std::string::npos);
	}
}

TEST_F(LobbyPlayerTest, VolumeChangesAnnounceThePlayerAndTheDefaultFollowsTheSettings) {
	LobbyPlayer *row = add_row(8);
	ASSERT_NE(row, nullptr);
	row->boost_slider_value(2.0);
	row->boost_slider_value(2.1); // snaps to 2.0: no change
	row->boost_slider_value(9.0); // clamped to 2.5
	// Three calls give two entries: a value that snaps back to the current one is no change, and
	// 9.0 is announced as the 2.5 it was limited to.
	EXPECT_EQ(listener_->heard, (std::vector<std::string>{ "volume 8 2", "volume 8 2.5" }));

	settings_->set_microphone_boost(1.5);
	struct Case {
		bool voice_chat;
		bool local;
		double expected;
	};
	// With voice chat off the default is 0 for everybody. With it on, the local player gets the
	// boost from the settings, 1.5 here, and other players get 1.
	const Case cases[] = {
		{ false, true, 0.0 },
		{ true, true, 1.5 },
		{ true, false, 1.0 },
		{ false, false, 0.0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "voice chat " << c.voice_chat << " local " << c.local);
		settings_->set_voice_chat_enabled(c.voice_chat);
		row->set_local_authority(c.local);
		EXPECT_EQ(row->is_local_authority(), c.local);
		row->set_default_boost_slider_value();
		EXPECT_DOUBLE_EQ(slider(row)->get_value(), c.expected);
	}
	// The slider stood at 2.5, so each of the four defaults is a change, and each is announced
	// like a move by the player.
	EXPECT_EQ(listener_->heard, (std::vector<std::string>{ "volume 8 2", "volume 8 2.5", "volume 8 0", "volume 8 1.5",
										 "volume 8 1", "volume 8 0" }));
}

TEST_F(LobbyPlayerTest, InsideTheEditorTheDefaultVolumeIsLeftAlone) {
	// The hint is on just while the row is made and added. The row still leaves the slider alone
	// afterwards, so it goes by what it saw at that time.
	standin::EngineHost::set_editor_hint(true);
	LobbyPlayer *row = add_row();
	standin::EngineHost::set_editor_hint(false);
	ASSERT_NE(row, nullptr);
	// Outside the editor this setting would bring the slider to 0, so finding it at 1 shows that
	// the call did nothing.
	settings_->set_voice_chat_enabled(false);
	row->set_default_boost_slider_value();
	EXPECT_DOUBLE_EQ(slider(row)->get_value(), 1.0);
	EXPECT_TRUE(listener_->heard.empty());
}

// A row whose scene lacks its children, or whose images hold no texture,
// goes on without them.
TEST_F(LobbyPlayerTest, MissingChildrenAndTexturesAreSkipped) {
	// Made without its scene, so none of the child nodes exist and each of the calls below has to
	// cope with that.
	auto *bare = memnew(LobbyPlayer);
	root()->add_child(bare);
	bare->set_player_name("Ann");
	bare->set_player_level(4);
	bare->set_is_ready(true);
	bare->set_is_lobby_owner(true);
	bare->enable_kick_button(true);
	bare->boost_slider_value(1.0);
	bare->update_ready_button_text();
	bare->update_microphone_ui();
	bare->set_character_id(1);
	// Name, level and owner mark are read back from the missing children, so what was set is lost
	// and the level falls back to 1. The character id and the ready state are held by the row and
	// survive, as the log text shows.
	EXPECT_EQ(bare->get_player_name(), String());
	EXPECT_FALSE(bare->is_lobby_owner());
	EXPECT_EQ(bare->get_level(), 1);
	EXPECT_EQ(fmt::format("{}", *bare),
			"LobbyPlayer{player_id=0, name='', level=1, character_id=1, is_ready=true, is_lobby_owner=false, status=''}");
	// The refresh runs on the bare row too and has to get by without its images.
	run_to_refresh();

	LobbyPlayer *row = add_row();
	ASSERT_NE(row, nullptr);
	avatar(row)->set_texture(Ref<Texture2D>());
	mic(row)->set_texture(Ref<Texture2D>());
	// The microphone image is requested again and shows; the avatar was never
	// requested, which is logged.
	EXPECT_TRUE(refresh_until([&] { return texture_path(mic(row)) == String(LobbyPlayer::MIC_IDLE_PATH); }));
	// Character 0 came with the scene and was never asked of the loader, so the refresh finds no
	// request to collect and the avatar stays empty.
	EXPECT_TRUE(log_.contains("Failed to load resource: res://images/avatars/0.png. Status: THREAD_LOAD_INVALID_RESOURCE"))
			<< log_.text();
	EXPECT_TRUE(avatar(row)->get_texture().is_null());
}

} // namespace
