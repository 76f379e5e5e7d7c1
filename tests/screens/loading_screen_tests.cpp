#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/texture_import.hpp"

#include "screens/loading_screen.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>
#include <standin/resource_loading.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;

namespace {

// SetUp writes a scene file for four of these paths. MISSING has none, so a load of it fails.
constexpr const char *FIRST = "res://screens/First.tscn";
constexpr const char *SECOND = "res://screens/Second.tscn";
constexpr const char *THIRD = "res://screens/Third.tscn";
constexpr const char *HOME = "res://screens/HomeScreen.tscn";
constexpr const char *MISSING = "res://screens/Missing.tscn";

// A screen that warms the loader for the second screen while it is in the
// tree, as the game's screens do.
class ProbeScreen : public Control {
	GDCLASS(ProbeScreen, Control)

protected:
	static void _bind_methods() {}

public:
	// Runs inside add_child, so SECOND is already requested by the time a test calls switch_scene.
	// The unload in _exit_tree is its counterpart: one request taken on entering, one given back
	// on leaving.
	void _enter_tree() override { LoadingScreen::preload({ SECOND }); }
	void _exit_tree() override { LoadingScreen::unload({ SECOND }); }
};

// The tests look up LoadingLabel and DescriptionLabel by these names, and "Please wait" is the
// first description the task test expects to see. The Timer starts by itself, so the dots move as
// soon as the scene is in the tree and frames run.
const char *const LOADING_SCENE = R"([gd_scene format=3]

[node name="LoadingScreen" type="LoadingScreen"]

[node name="GearIcon" type="TextureRect" parent="."]

[node name="LoadingLabel" type="Label" parent="."]
text = "Loading"

[node name="DescriptionLabel" type="Label" parent="."]
text = "Please wait"

[node name="ProgressBar" type="ProgressBar" parent="."]
max_value = 1.0
step = 0.001

[node name="Timer" type="Timer" parent="."]
wait_time = 0.05
autostart = true
)";

// A 1 x 1 RGBA image.
const unsigned char TINY_PNG[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
	0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
	0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x0f, 0x04, 0x00, 0x09, 0xfb, 0x03, 0xfd, 0xfb, 0x5e,
	0x6b, 0x2b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };

// Gives the text of a scene with a single ProbeScreen root. The type is found by name when the
// scene is instantiated, so the class has to be registered by then.
std::string screen_scene(const char *p_name) {
	return std::string("[gd_scene format=3]\n\n[node name=\"") + p_name + "\" type=\"ProbeScreen\"]\n";
}

class LoadingScreenTest : public qv_test::EngineTest {
protected:
	qv_test::TempDir project_{ "qv-loading" };

	// Registration comes before any test loads a scene, since the scene files name both classes as
	// node types.
	static void SetUpTestSuite() {
		ClassDB::register_class<LoadingScreen>();
		ClassDB::register_class<ProbeScreen>();
	}

	// The folders are made before the files that go into them, and the resource folder is set
	// last, when the project is complete. Because every test gets its own copy, one test can
	// delete a screen without touching the next.
	void SetUp() override {
		EngineTest::SetUp();
		for (const char *folder : { "screens", "autoload", "images" }) {
			std::filesystem::create_directories(project_.path() / folder);
		}
		project_.write("screens/LoadingScreen.tscn", LOADING_SCENE);
		project_.write("screens/First.tscn", screen_scene("First"));
		project_.write("screens/Second.tscn", screen_scene("Second"));
		project_.write("screens/HomeScreen.tscn", screen_scene("Home"));
		project_.write("screens/Third.tscn", screen_scene("Third"));
		project_.write("autoload/Keeper.tscn", "[gd_scene format=3]\n\n[node name=\"Keeper\" type=\"Node\"]\n");
		standin::set_resource_dir(project_.path().string());
	}

	// Loads with the blocking call, so the node is in the tree on return and its _enter_tree has
	// run. A failed load is reported and gives nullptr instead of ending the test here.
	Node *add_scene(const char *p_path) {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(p_path);
		EXPECT_TRUE(scene.is_valid()) << p_path;
		if (scene.is_null()) {
			return nullptr;
		}
		Node *node = scene->instantiate();
		// From here the tree owns the node; a test that takes it out again has to free it.
		root()->add_child(node);
		return node;
	}

	// Runs frames until the condition holds or the frames run out, leaving
	// the loader threads a moment between frames.
	bool frames_until(const std::function<bool()> &p_condition, int p_max_frames = 600) {
		// The wait ends on the condition or on an empty budget: with p_max_frames at 60 the step
		// runs at most 60 times. Both endings make wait_until succeed, so the condition is asked
		// once more at the end to tell them apart. The 30 seconds bound the case where single
		// frames are very slow.
		int frames_left = p_max_frames;
		return qv_test::wait_until([&] { return p_condition() || frames_left <= 0; }, 30s,
					   [&] {
						   frames(1);
						   --frames_left;
						   std::this_thread::sleep_for(1ms);
					   }) &&
				p_condition();
	}

	// Compares the file the current scene came from, not its node name. A tree without a current
	// scene counts as no match, so this can be polled in the middle of a switch.
	bool current_scene_is(const char *p_path) const {
		Node *current = tree()->get_current_scene();
		return current != nullptr && current->get_scene_file_path() == p_path;
	}

	// A missing label reads as an empty string, which makes a comparison with an expected text
	// fail instead of crashing the test.
	std::string description_of(Node *p_loading) const {
		const Label *label = Object::cast_to<Label>(p_loading->get_node_or_null("DescriptionLabel"));
		return label != nullptr ? std::string(label->get_text().utf8().get_data()) : std::string();
	}
};

TEST_F(LoadingScreenTest, SwitchKeepsAutoloadsAndFreesEverythingElse) {
	Node *keeper = add_scene("res://autoload/Keeper.tscn");
	Node *first = add_scene(FIRST);
	tree()->set_current_scene(first);
	// A node with no scene file behind it, added straight to the root. The switch has to free it
	// like the old screen, while the autoload scene stays.
	Node *made_in_code = memnew(Node);
	root()->add_child(made_in_code);
	// Ids are kept because the pointers dangle once the switch has freed the nodes; looking up an
	// id of a freed object gives null.
	const uint64_t first_id = first->get_instance_id();
	const uint64_t code_id = made_in_code->get_instance_id();
	const uint64_t keeper_id = keeper->get_instance_id();

	LoadingScreen::switch_scene(SECOND, tree());
	// The loading screen is the current scene as soon as switch_scene returns, with no frame run
	// in between.
	ASSERT_NE(Object::cast_to<LoadingScreen>(tree()->get_current_scene()), nullptr);
	const uint64_t loading_id = tree()->get_current_scene()->get_instance_id();
	ASSERT_TRUE(frames_until([&] { return current_scene_is(SECOND); }));
	// One more frame lets the frees queued by the switch take place before the ids are looked up.
	frames(1);

	EXPECT_EQ(ObjectDB::get_instance(first_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(code_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(loading_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(keeper_id), keeper);
	// Two children remain, the autoload first and the new screen after it, so the switch neither
	// removed and added the keeper again nor left anything behind.
	ASSERT_EQ(root()->get_child_count(), 2);
	EXPECT_EQ(root()->get_child(0), keeper);
	EXPECT_EQ(root()->get_child(1), tree()->get_current_scene());
}

TEST_F(LoadingScreenTest, LeavingScreenUnloadsOnlyItsOwnPathsAfterASwitch) {
	ResourceLoader *loader = ResourceLoader::get_singleton();
	// One more request of the loading scene than the switch takes.
	LoadingScreen::preload({});
	Node *first = add_scene(FIRST);
	tree()->set_current_scene(first);

	LoadingScreen::switch_scene(SECOND, tree());
	ASSERT_TRUE(frames_until([&] { return current_scene_is(SECOND); }));
	// The first screen's unload skipped the loading scene: the spare request
	// is still there.
	EXPECT_NE(loader->load_threaded_get_status(LoadingScreen::LOADING_SCREEN_PATH), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);

	// The second screen leaves without a switch: its unload collects the
	// loading scene as well as its own path.
	Node *second = tree()->get_current_scene();
	// remove_child calls _exit_tree at once, so the released requests can be checked on the next
	// line without a frame. The node now belongs to the test, which frees it at the end.
	root()->remove_child(second);
	EXPECT_EQ(loader->load_threaded_get_status(SECOND), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	// Its own preload and the spare one.
	EXPECT_NE(loader->load_threaded_get_status(LoadingScreen::LOADING_SCREEN_PATH), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	// Takes back the spare request made at the start. It was the last one, so the path now reads
	// as never requested.
	LoadingScreen::unload({});
	EXPECT_EQ(loader->load_threaded_get_status(LoadingScreen::LOADING_SCREEN_PATH), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	memdelete(second);
}

TEST_F(LoadingScreenTest, TasksShowTheirDescriptionsInOrderBeforeTheSwitch) {
	Node *first = add_scene(FIRST);
	tree()->set_current_scene(first);

	// Each task waits until the main thread has shown its description.
	std::promise<void> first_shown;
	// The tasks block on these futures and the main thread fulfils them from the frame loop.
	// Without that handshake a quick task could finish before its description was ever seen.
	std::promise<void> second_shown;
	std::future<void> first_future = first_shown.get_future();
	std::future<void> second_future = second_shown.get_future();
	std::atomic<int> ran{ 0 };
	std::list<LoadingTask> tasks;
	tasks.emplace_back(std::string("Preparing the island"), std::function<void()>([&] {
		// The wait is bounded: if the description never shows, the task goes on after five seconds
		// and the comparison of texts fails, instead of the test hanging.
		first_future.wait_for(5s);
		++ran;
	}));
	tasks.emplace_back(std::string("Sharpening spears"), std::function<void()>([&] {
		second_future.wait_for(5s);
		++ran;
	}));
	// An empty function is allowed: the task shows its description and runs nothing, which is why
	// the count of tasks run stays at 2.
	tasks.emplace_back(std::string("Without work"), std::function<void()>());

	LoadingScreen::switch_scene(SECOND, tree(), std::move(tasks));
	Node *loading = tree()->get_current_scene();
	ASSERT_NE(Object::cast_to<LoadingScreen>(loading), nullptr);
	Label *description = Object::cast_to<Label>(loading->get_node_or_null("DescriptionLabel"));
	ASSERT_NE(description, nullptr);

	std::vector<std::string> shown;
	bool first_done = false;
	bool second_done = false;
	ASSERT_TRUE(frames_until([&] {
		// Has to come first. Once the second screen is current the loading screen may be freed,
		// and reading its label would touch dead memory.
		if (current_scene_is(SECOND)) {
			return true;
		}
		const std::string text = description->get_text().utf8().get_data();
		// Records a text when it differs from the last one recorded, so a description that stays
		// for many frames gives one entry.
		if (shown.empty() || shown.back() != text) {
			shown.push_back(text);
		}
		// The flag keeps set_value to a single call, since the text stays the same over several
		// frames and a second call on a promise throws.
		if (!first_done && text == "Preparing the island") {
			first_done = true;
			first_shown.set_value();
		}
		if (!second_done && text == "Sharpening spears") {
			second_done = true;
			second_shown.set_value();
		}
		return false;
	}));
	EXPECT_EQ(ran.load(), 2);
	const std::vector<std::string> expected{ "Please wait", "Preparing the island", "Sharpening spears", "Without work" };
	// The last description may not be drawn before the switch frees the label.
	ASSERT_GE(shown.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
			std::vector<std::string>(expected.begin(), expected.begin() + 3));
	if (shown.size() > 3) {
		EXPECT_EQ(shown, expected);
	}
}

TEST_F(LoadingScreenTest, DotsCycleAndContinueAcrossLoadingScreens) {
	std::vector<std::string> texts;
	for (int screen = 0; screen < 2; ++screen) {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(LoadingScreen::LOADING_SCREEN_PATH);
		ASSERT_TRUE(scene.is_valid());
		LoadingScreen *loading = Object::cast_to<LoadingScreen>(scene->instantiate());
		ASSERT_NE(loading, nullptr);
		root()->add_child(loading);
		Label *label = Object::cast_to<Label>(loading->get_node_or_null("LoadingLabel"));
		ASSERT_NE(label, nullptr);
		for (int tick = 0; tick < 3; ++tick) {
			// Ticks are made by hand and no frames run in this test, so the scene's own Timer adds
			// none in between.
			loading->on_timer_tick();
			texts.push_back(label->get_text().utf8().get_data());
		}
		root()->remove_child(loading);
		memdelete(loading);
	}
	// The counter is shared by every loading screen of the run, so the cycle
	// may start anywhere, but six ticks follow it without a restart.
	const std::vector<std::string> cycle{ "Loading", "Loading.", "Loading..", "Loading..." };
	// Finds where the shared counter stood. If the first text is "Loading..", start is 2, and the
	// third text is compared with entry (2 + 2) % 4 = 0, "Loading" again.
	size_t start = 0;
	while (start < cycle.size() && cycle[start] != texts[0]) {
		++start;
	}
	// Stops when the first text is not part of the cycle at all; the index below would otherwise
	// begin past a real entry.
	ASSERT_LT(start, cycle.size()) << texts[0];
	for (size_t i = 0; i < texts.size(); ++i) {
		EXPECT_EQ(texts[i], cycle[(start + i) % cycle.size()]) << "tick " << i;
	}
}

TEST_F(LoadingScreenTest, TheSceneTimerDrivesTheDots) {
	Node *first = add_scene(FIRST);
	tree()->set_current_scene(first);
	// A target that cannot load keeps the loading screen up for a while, which gives the timer
	// time to fire before the node goes away.
	LoadingScreen::switch_scene("res://screens/Missing.tscn", tree());
	Node *loading = tree()->get_current_scene();
	ASSERT_NE(loading, nullptr);
	Label *label = Object::cast_to<Label>(loading->get_node_or_null("LoadingLabel"));
	ASSERT_NE(label, nullptr);
	ASSERT_TRUE(frames_until([&] { return label->get_text() != String("Loading"); }, 60));
	EXPECT_TRUE(label->get_text().begins_with("Loading"));
}

// A failed load is logged once and shown for a moment; then the player is
// back on the home screen, or on the screen left when the home screen itself
// fails.
TEST_F(LoadingScreenTest, AFailedLoadIsLoggedOnceShownAndLeadsBack) {
	// The size is passed because the image holds zero bytes; built from the pointer alone, the
	// string would end at the first of them.
	project_.write("images/tiny.png", std::string(reinterpret_cast<const char *>(TINY_PNG), sizeof(TINY_PNG)));
	project_.write("images/tiny.png.import", qv_test::texture_import("res://images/tiny.png"));
	struct Case {
		const char *name;
		const char *target;
		const char *line;
		const char *back_to;
	};
	const Case cases[] = {
		// The engine accepts the request and fails the load: a missing file
		// reads as failed until it is collected.
		{ "missing target", MISSING, "Failed to load resource: res://screens/Missing.tscn. Status: THREAD_LOAD_FAILED",
				HOME },
		{ "target not a scene", "res://images/tiny.png",
				"Failed to switch to scene res://images/tiny.png. Reason: it is not a packed scene", HOME },
		{ "home screen missing", HOME, "Failed to load resource: res://screens/HomeScreen.tscn. Status: THREAD_LOAD_FAILED",
				FIRST },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The old host is destroyed before the next one is built. Plain assignment would construct
		// the new host while the old one was still alive.
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		// Compares pointers, which works because the table uses the same constant. The home screen
		// is deleted for this case alone, leaving the screen that was left as the way back.
		if (c.back_to == FIRST) {
			std::filesystem::remove(project_.path() / "screens/HomeScreen.tscn");
		}
		qv_test::LogCapture log;
		Node *first = add_scene(FIRST);
		tree()->set_current_scene(first);
		LoadingScreen::switch_scene(c.target, tree());
		Node *loading = tree()->get_current_scene();
		ASSERT_NE(Object::cast_to<LoadingScreen>(loading), nullptr);
		ASSERT_TRUE(frames_until([&] { return log.contains(c.line); }));
		EXPECT_EQ(description_of(loading), LoadingScreen::LOAD_ERROR_TEXT);
		// Still on the loading screen after 30 frames, so the error text stays long enough to be
		// seen.
		frames(30);
		EXPECT_EQ(tree()->get_current_scene(), loading) << "the error shows for a moment";

		ASSERT_TRUE(frames_until([&] { return current_scene_is(c.back_to); }));
		EXPECT_EQ(log.count(c.line), 1u) << "logged once, not every frame";
		EXPECT_TRUE(log.contains(std::string("Returning to scene ") + c.back_to));
		frames(1);
		EXPECT_EQ(root()->get_child_count(), 1) << "the loading screen is gone";
		// Puts back the file that the last case deletes, so the order of the cases does not
		// matter.
		project_.write("screens/HomeScreen.tscn", screen_scene("Home"));
	}
}

// A request that is gone before the screen looks at it (collected by
// someone else) reads as an invalid resource: a failure like any other.
TEST_F(LoadingScreenTest, ARequestCollectedElsewhereFailsTheLoad) {
	qv_test::LogCapture log;
	Node *first = add_scene(FIRST);
	tree()->set_current_scene(first);
	// The loading scene is in; the target's load waits.
	ASSERT_TRUE(frames_until([&] {
		return ResourceLoader::get_singleton()->load_threaded_get_status(LoadingScreen::LOADING_SCREEN_PATH) ==
				ResourceLoader::THREAD_LOAD_LOADED;
	}));
	// THIRD is used because no ProbeScreen preloads it: the switch makes the one request there is,
	// and collecting that leaves none.
	standin::hold_resource_loading(true);
	LoadingScreen::switch_scene(THIRD, tree());
	Node *loading = tree()->get_current_scene();
	ASSERT_NE(Object::cast_to<LoadingScreen>(loading), nullptr);
	// Released before the next call, which blocks until the load is done and would wait forever on
	// a held loader. No frame has run since the switch, so the screen has not yet polled its
	// request.
	standin::hold_resource_loading(false);
	// The screen's own request, taken before its first frame.
	EXPECT_TRUE(ResourceLoader::get_singleton()->load_threaded_get(THIRD).is_valid());
	const std::string line = "Failed to load resource: res://screens/Third.tscn. Status: THREAD_LOAD_INVALID_RESOURCE";
	ASSERT_TRUE(frames_until([&] { return log.contains(line); }));
	EXPECT_EQ(description_of(loading), LoadingScreen::LOAD_ERROR_TEXT);
	ASSERT_TRUE(frames_until([&] { return current_scene_is(HOME); }));
	EXPECT_EQ(log.count(line), 1u);
}

// With no way back either, the error stays on screen, each failure logged
// once.
TEST_F(LoadingScreenTest, WhenTheWayBackFailsTooTheErrorStays) {
	// With the home screen gone and the target missing, both the switch and the return fail.
	std::filesystem::remove(project_.path() / "screens/HomeScreen.tscn");
	qv_test::LogCapture log;
	Node *first = add_scene(FIRST);
	tree()->set_current_scene(first);
	LoadingScreen::switch_scene(MISSING, tree());
	Node *loading = tree()->get_current_scene();
	const std::string home_failed = "Failed to load resource: res://screens/HomeScreen.tscn. Status: THREAD_LOAD_FAILED";
	ASSERT_TRUE(frames_until([&] { return log.contains(home_failed); }));
	// Well past the 30 frames for which the error is known to show, so a late return or a message
	// repeated per frame would be caught.
	frames(200);
	EXPECT_EQ(tree()->get_current_scene(), loading);
	EXPECT_EQ(description_of(loading), LoadingScreen::LOAD_ERROR_TEXT);
	EXPECT_EQ(log.count("Failed to load resource: res://screens/Missing.tscn"), 1u);
	EXPECT_EQ(log.count(home_failed), 1u);
	EXPECT_EQ(log.count("No screen to return to after the failed load"), 1u);
}

TEST_F(LoadingScreenTest, SecondSwitchInOneFrameIsRefused) {
	qv_test::LogCapture log;
	Node *first = add_scene(FIRST);
	tree()->set_current_scene(first);
	LoadingScreen::switch_scene(SECOND, tree());
	Node *loading = tree()->get_current_scene();
	// The first switch is still under way. The second is refused with a log line and leaves both
	// the loading screen and its target as they were.
	LoadingScreen::switch_scene(FIRST, tree());
	EXPECT_TRUE(log.contains("Refused to switch to scene res://screens/First.tscn"));
	EXPECT_EQ(tree()->get_current_scene(), loading);
	ASSERT_TRUE(frames_until([&] { return current_scene_is(SECOND); }));
	// The loading screen leaves with the frame that frees it, which may be
	// the next one when the switch came in that frame's last flush.
	EXPECT_TRUE(frames_until([&] { return root()->get_child_count() == 1; }));
	EXPECT_TRUE(current_scene_is(SECOND));
}

} // namespace
