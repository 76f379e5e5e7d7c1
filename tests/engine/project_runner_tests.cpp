/*
 * Checks how the text of a project.godot becomes settings and how a project read that way is
 * started in an engine. The fixture writes a small project into a temporary folder; a test reads
 * it into a ProjectConfig, may change that config, can hand it to start_project and then looks at
 * the tree, the InputMap and the reported engine errors. Tests that let probe scenes be made set
 * probe_tree before start_project, since the probes read it while they are constructed. The tests
 * at the end do without the engine fixture: they parse text directly or derive the user data
 * folder from environment variables.
 */
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

#include "project.hpp"
#include "project_settings.hpp"

#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/user_data.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace godot;

namespace {

// Records how many nodes were under /root when it was made: autoloads are
// all made before the first is added.
// The tree the probes look at while they are made.
SceneTree *probe_tree = nullptr;

// Probe.tscn names this class as its node type, so making an autoload from that scene runs the
// constructor below. The class must be registered with ClassDB under this name before such a scene
// is instantiated.
class ConstructionProbe : public Node {
	GDCLASS(ConstructionProbe, Node)

protected:
	static void _bind_methods() {}

public:
	// Stays -1 when there was no tree to look at, so that case can't be mistaken for a real count
	// of 0.
	int64_t root_children_at_construction = -1;
	ConstructionProbe() {
		// A node under construction is in no tree yet, so the tree has to come from the file's
		// pointer and not from the node itself.
		SceneTree *tree = probe_tree;
		root_children_at_construction = tree != nullptr ? tree->get_root()->get_child_count() : -1;
	}
};

// Gives the names in child order, so a comparison checks the order of adding as well as the
// presence. They are plain strings, which a failed comparison prints readably.
std::vector<std::string> root_children(SceneTree *p_tree) {
	std::vector<std::string> names;
	for (int64_t i = 0; i < p_tree->get_root()->get_child_count(); ++i) {
		names.push_back(godot::String(p_tree->get_root()->get_child(i)->get_name()).utf8().get_data());
	}
	return names;
}

// Holds the awkward cases on purpose: escaped quotes in the name, an autoload whose scene is not
// written by the fixture, one without "*", a comment after a value and a dictionary over several
// lines. The text ends inside [input], so whatever a test appends belongs to that section until it
// opens another one.
const char *const PROJECT = R"(; Engine configuration file.

config_version=5

[application]

config/name="Runner \"Test\""
run/main_scene="res://Main.tscn"
config/features=PackedStringArray("4.4")

[autoload]

First="*res://autoload/Probe.tscn"
Missing="*res://autoload/Missing.tscn"
Second="res://autoload/Probe.tscn" ; without "*": still in the tree
Third="*res://autoload/Probe.tscn"

[input]

ui_up={
"deadzone": 0.5,
"events": [Object(InputEventKey,"resource_local_to_scene":false,"keycode":0,"physical_keycode":4194320,"unicode":0,"echo":false,"script":null)
, Object(InputEventKey,"resource_local_to_scene":false,"keycode":0,"physical_keycode":87,"unicode":119,"echo":false,"script":null)
]
}
)";

class ProjectRunnerTest : public qv_test::EngineTest {
protected:
	qv_test::TempDir dir{ "qv-runner" };

	// Runs once, before the first test's SetUp, so the class is registered a single time however
	// many tests follow.
	static void SetUpTestSuite() { ClassDB::register_class<ConstructionProbe>(); }

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		// The subfolder is made first because Probe.tscn is written into it below.
		std::filesystem::create_directories(dir.path() / "autoload");
		dir.write("project.godot", PROJECT);
		dir.write("autoload/Probe.tscn", "[gd_scene format=3]\n\n[node name=\"Probe\" type=\"ConstructionProbe\"]\n");
		dir.write("Main.tscn", "[gd_scene format=3]\n\n[node name=\"Main\" type=\"Node\"]\n");
		// Nothing in project.godot names this scene; it is there for the test that passes a scene
		// of its own.
		dir.write("Other.tscn", "[gd_scene format=3]\n\n[node name=\"Other\" type=\"Node\"]\n");
	}
};

TEST_F(ProjectRunnerTest, ReadsTheProjectSettings) {
	standin::ProjectConfig config;
	ASSERT_TRUE(standin::read_project(dir.path().string(), config));
	EXPECT_EQ(config.dir, dir.path().string());
	EXPECT_EQ(config.name, "Runner \"Test\"");
	EXPECT_EQ(config.main_scene, "res://Main.tscn");
	// Must stop the test on a mismatch, as the loop indexes the four expected entries by the same
	// number.
	ASSERT_EQ(config.autoloads.size(), 4u);
	// "Missing" is expected here although its scene does not exist: reading the settings lists the
	// entry, and the failure comes at the start. The flag follows the "*" before the path, so
	// "Second" alone is false.
	const std::pair<const char *, bool> expected[] = { { "First", true }, { "Missing", true }, { "Second", false }, { "Third", true } };
	for (size_t i = 0; i < config.autoloads.size(); ++i) {
		EXPECT_EQ(config.autoloads[i].name, expected[i].first);
		EXPECT_EQ(config.autoloads[i].singleton, expected[i].second);
	}
	// The path comes out without its quotes and without the comment that follows it on the line.
	EXPECT_EQ(config.autoloads[2].path, "res://autoload/Probe.tscn");
}

TEST_F(ProjectRunnerTest, AutoloadsAreAllMadeThenAddedInOrderAndTheMainSceneIsCurrent) {
	standin::ProjectConfig config;
	ASSERT_TRUE(standin::read_project(dir.path().string(), config));
	// Has to be set before start_project, because the probes are constructed inside that call.
	probe_tree = tree();
	ASSERT_TRUE(standin::start_project(*host_, config, ""));

	// The autoload that can't be loaded leaves no gap and doesn't stop the start; the others keep
	// the file's order and the main scene comes last.
	EXPECT_EQ(root_children(tree()), (std::vector<std::string>{ "First", "Second", "Third", "Main" }));
	for (const char *name : { "First", "Second", "Third" }) {
		auto *probe = Object::cast_to<ConstructionProbe>(root()->get_node_or_null(NodePath(name)));
		ASSERT_NE(probe, nullptr) << name;
		// Were each autoload added as soon as it was made, "Second" would have counted 1 and
		// "Third" 2. A 0 from the three of them shows that adding begins after the last one is
		// made.
		EXPECT_EQ(probe->root_children_at_construction, 0) << name;
		EXPECT_EQ(probe->get_scene_file_path(), String("res://autoload/Probe.tscn"));
	}
	ASSERT_NE(tree()->get_current_scene(), nullptr);
	EXPECT_EQ(tree()->get_current_scene()->get_name(), StringName("Main"));

	const std::vector<std::string> errors = standin::take_engine_errors();
	ASSERT_FALSE(errors.empty());
	EXPECT_NE(errors.back().find("Failed to instantiate an autoload, can't load from path: res://autoload/Missing.tscn."),
			std::string::npos)
			<< errors.back();
}

TEST_F(ProjectRunnerTest, TheInputActionsAreInTheInputMapBeforeTheAutoloads) {
	// PROJECT ends inside [input], so this adds a second action there. Its "events" is a number
	// where a list is expected; the settings still read, and the action is refused at the start.
	dir.write("project.godot", std::string(PROJECT) + "broken={\n\"events\": 7\n}\n");
	standin::ProjectConfig config;
	ASSERT_TRUE(standin::read_project(dir.path().string(), config));
	probe_tree = tree();
	ASSERT_TRUE(standin::start_project(*host_, config, ""));

	InputMap *map = InputMap::get_singleton();
	ASSERT_TRUE(map->has_action("ui_up"));
	EXPECT_FALSE(map->has_action("broken"));
	// ui_up lists the physical keycodes 4194320, which is KEY_UP, and 87, which is KEY_W. KEY_S is
	// the counterexample that must not match.
	for (const Key physical : { KEY_UP, KEY_W, KEY_S }) {
		Ref<InputEventKey> event;
		event.instantiate();
		event->set_physical_keycode(physical);
		// An event that is not pressed would answer false for the bound keys too.
		event->set_pressed(true);
		EXPECT_EQ(event->is_action_pressed("ui_up"), physical != KEY_S) << physical;
	}
	const std::vector<std::string> errors = standin::take_engine_errors();
	ASSERT_FALSE(errors.empty());
	// Looks at the first error, not the last: the "Missing" autoload fails in this start as well,
	// so finding the action's error in front shows that the input map is filled before the
	// autoloads are made.
	EXPECT_NE(errors.front().find("Invalid input action 'broken'"), std::string::npos) << errors.front();
}

TEST_F(ProjectRunnerTest, ASceneGivenWinsAndAMissingSceneFails) {
	standin::ProjectConfig config;
	ASSERT_TRUE(standin::read_project(dir.path().string(), config));
	// Without autoloads the scene is the sole child expected under the root, and no autoload error
	// mixes with those checked below.
	config.autoloads.clear();
	// The config still names Main.tscn, so "Other" in the tree shows that a scene given here wins
	// over it. An empty string, as in the other tests, falls back to the config.
	ASSERT_TRUE(standin::start_project(*host_, config, "res://Other.tscn"));
	EXPECT_EQ(root_children(tree()), std::vector<std::string>{ "Other" });
	EXPECT_EQ(tree()->get_current_scene()->get_name(), StringName("Other"));

	// A scene that can't be loaded gives null and leaves the running scene current.
	EXPECT_EQ(standin::run_scene(tree(), "res://Nowhere.tscn"), nullptr);
	EXPECT_EQ(tree()->get_current_scene()->get_name(), StringName("Other"));
	const std::vector<std::string> errors = standin::take_engine_errors();
	ASSERT_FALSE(errors.empty());
	EXPECT_NE(errors.back().find("Failed loading scene: res://Nowhere.tscn."), std::string::npos) << errors.back();

	// With neither a main scene nor one given there is nothing to run, so the start itself fails.
	config.main_scene.clear();
	EXPECT_FALSE(standin::start_project(*host_, config, ""));
	EXPECT_NE(standin::take_engine_errors().back().find("no main scene defined"), std::string::npos);
}

// The window takes the project's size at the start, the engine's default
// without one; a size that is no positive whole number is refused.
TEST_F(ProjectRunnerTest, TheWindowTakesTheProjectsSize) {
	standin::ProjectConfig config;
	ASSERT_TRUE(standin::read_project(dir.path().string(), config));
	EXPECT_EQ(config.window_width, 1152);
	EXPECT_EQ(config.window_height, 648);

	// Opens a new section, as the appended keys would otherwise land in [input]. The height
	// exceeds the width, so swapped values would show up.
	dir.write("project.godot", std::string(PROJECT) + "\n[display]\n\nwindow/size/viewport_width=720\nwindow/size/viewport_height=1280\n");
	ASSERT_TRUE(standin::read_project(dir.path().string(), config));
	config.autoloads.clear();
	ASSERT_TRUE(standin::start_project(*host_, config, ""));
	EXPECT_EQ(tree()->get_root()->get_visible_rect(), Rect2(0, 0, 720, 1280));

	dir.write("project.godot", std::string(PROJECT) + "\n[display]\n\nwindow/size/viewport_width=wide\n");
	ASSERT_TRUE(standin::read_project(dir.path().string(), config));
	// The same config held 720 from the read before, so 1152 shows that a refused value falls back
	// to the default and doesn't keep the old one. The read as a whole still succeeds.
	EXPECT_EQ(config.window_width, 1152);
	EXPECT_NE(standin::take_engine_errors().back().find("Invalid project setting: display/window/size/viewport_width=wide"),
			std::string::npos);
}

TEST(ProjectSettingsFile, ValuesAsWrittenAndTextsDecoded) {
	standin::ProjectSettingsFile file;
	std::string error;
	ASSERT_TRUE(file.parse(PROJECT, "project.godot", &error)) << error;
	EXPECT_EQ(file.get_string("application", "config/name"), "Runner \"Test\"");
	// The entry exists, but its value is a constructor call and not a single quoted string, so
	// there is no text to return. The bare number 5 below is refused for the same reason.
	EXPECT_EQ(file.get_string("application", "config/features"), std::nullopt) << "not one text";
	EXPECT_EQ(file.get_string("", "config_version"), std::nullopt);
	// Keys before the first section header belong to the section with the empty name.
	ASSERT_EQ(file.entries("").size(), 1u);
	EXPECT_EQ(file.entries("")[0].value, "5");
	const auto input = file.entries("input");
	ASSERT_EQ(input.size(), 1u) << "a dictionary runs over its lines";
	EXPECT_EQ(input[0].key, "ui_up");
	EXPECT_EQ(input[0].value.front(), '{');
	EXPECT_EQ(input[0].value.back(), '}');
	EXPECT_NE(input[0].value.find("\"physical_keycode\":87"), std::string::npos);
	EXPECT_EQ(file.entries("autoload").size(), 4u) << "a comment after a value is not part of it";
	// Entries keep the value as it is written, quotes included; decoding is a separate step.
	EXPECT_EQ(file.entries("autoload")[2].value, "\"res://autoload/Probe.tscn\"");

	EXPECT_EQ(standin::ProjectSettingsFile::decode_string(R"("a\tb\\c\u00e9\"")"), "a\tb\\c\xc3\xa9\"");
	EXPECT_EQ(standin::ProjectSettingsFile::decode_string(R"("a" "b")"), std::nullopt);
	EXPECT_EQ(standin::ProjectSettingsFile::decode_string(R"("\u00")"), std::nullopt);
}

TEST(ProjectSettingsFile, MalformedTextNamesItsLine) {
	const std::pair<const char *, const char *> cases[] = {
		{ "a=1\n[section\nb=2\n", "line 2: Unterminated section header." },
		{ "a=1\n\njust words\n", "line 3: Expected '=' after the key." },
		{ "a=1\nb={\n\"c\": [1, 2\n}\n", "line 4: Unexpected '}' in the value of 'b'." },
		{ "a=1\nb=\"open\n\nc=2\n", "line 2: Unterminated value of 'b'." },
		{ "a=1\nb=(1, 2\n", "line 2: Unterminated value of 'b'." },
		{ "a=\n", "line 1: Expected a value for 'a'." },
		{ "=3\n", "line 1: Expected a key before '='." },
	};
	for (const auto &[text, reason] : cases) {
		SCOPED_TRACE(text);
		standin::ProjectSettingsFile file;
		std::string error;
		EXPECT_FALSE(file.parse(text, "p.godot", &error));
		EXPECT_EQ(error, std::string("Error parsing 'p.godot' at ") + reason);
		// Several cases start with a valid "a=1", which must not survive the failure either.
		EXPECT_TRUE(file.sections().empty()) << "nothing is kept";
	}
}

TEST(UserDataDir, TheEnginesFolderOfTheProject) {
	const char *xdg = std::getenv("XDG_DATA_HOME");
	const char *home = std::getenv("HOME");
	// Copied, because the pointers from getenv may no longer hold once setenv changes the
	// variables. The checks below are EXPECT and not ASSERT, so a failure still reaches the lines
	// that restore the environment.
	const std::string saved_xdg = xdg != nullptr ? xdg : "";
	const std::string saved_home = home != nullptr ? home : "";
	::setenv("XDG_DATA_HOME", "/data/xdg", 1);
	::setenv("HOME", "/home/player", 1);
	EXPECT_EQ(standin::default_user_data_dir("Quornvale"), "/data/xdg/godot/app_userdata/Quornvale");
	::setenv("XDG_DATA_HOME", "relative/ignored", 1);
	// A relative XDG_DATA_HOME counts as not set, so the folder is built from HOME and
	// ".local/share", the same as when the variable is missing.
	EXPECT_EQ(standin::default_user_data_dir("Other"), "/home/player/.local/share/godot/app_userdata/Other");
	::unsetenv("XDG_DATA_HOME");
	EXPECT_EQ(standin::default_user_data_dir("Quornvale"), "/home/player/.local/share/godot/app_userdata/Quornvale");
	// A variable that was absent is removed again and not set to an empty string, since the two
	// differ for whatever reads the environment next.
	xdg != nullptr ? ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
	home != nullptr ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
