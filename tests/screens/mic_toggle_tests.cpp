/*
 * Drives a MicToggle from its real scene with synthetic touches, key events and setter calls, then
 * compares the states it reports with expected lists. SetUp copies the scene and its two images
 * into a temporary resource folder, so a test can remove or spoil an image before add_toggle()
 * loads the scene. The recorder node listens to the toggle's signal and stores each report with
 * the icon shown at that moment. Steps go through run(), which ends with one frame, while
 * wait_for_images() lets the background image loads finish first where a test depends on icons.
 */
#include "support/engine_fixture.hpp"
#include "support/input_events.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

#include "project.hpp"
#include "screens/mic_toggle.hpp"
#include "util/function_name_resolver.hpp"

#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/sprite2d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/text.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;

namespace {

constexpr const char *SCENE = "res://nodes/mic_toggle/mic_toggle.tscn";
// Both the toggle's position and the touch point, so taps land on the icon wherever this is moved.
const Vector2 PLACE(100, 100);

// What the toggle reported, with the icon its sprite showed at that moment.
class ToggleRecorder : public Node {
	GDCLASS(ToggleRecorder, Node)

protected:
	// The signal is connected through a Callable that finds on_toggle by name, so the method must
	// be bound under that exact name.
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("on_toggle", "is_enabled"), &ToggleRecorder::on_toggle); }

public:
	struct Report {
		bool enabled;
		std::string icon; // the shown image's path; empty without one
	};
	// Must be set before the first report, since on_toggle() reads its texture without a null
	// check.
	Sprite2D *sprite = nullptr;
	std::vector<Report> reports;

	void on_toggle(bool p_enabled) {
		const Ref<Texture2D> texture = sprite->get_texture();
		// The path is copied out during the signal, so a texture change later in the same frame
		// cannot alter what the report says was shown.
		reports.push_back(Report{ p_enabled, texture.is_valid() ? standin::utf8(texture->get_path()) : "" });
	}
	std::vector<bool> states() const {
		std::vector<bool> out;
		for (const Report &report : reports) {
			out.push_back(report.enabled);
		}
		return out;
	}
};

enum class Step {
	TAP,
	TAP_RELEASE,
	TAP_OUTSIDE,
	PRESS,
	ECHO,
	RELEASE,
	OTHER_KEY,
	TYPING_STARTS, // as the lobby screen does when a text field takes the keys
	TYPING_ENDS,
	ICON_ON,
	ICON_OFF,
};

using qv_test::physical_key;
using qv_test::touch_at;

// The toggle's own scene and images, copied from the game's project into a
// folder of the test's, with the project's input actions.
class MicToggleTest : public qv_test::EngineTest {
protected:
	qv_test::TempDir project_{ "qv-mic-toggle" };
	qv_test::LogCapture log_;
	MicToggle *toggle_ = nullptr;
	ToggleRecorder *recorder_ = nullptr;

	// Both classes must be known to ClassDB before add_toggle() instantiates the scene and creates
	// the recorder.
	static void SetUpTestSuite() {
		ClassDB::register_class<MicToggle>();
		ClassDB::register_class<ToggleRecorder>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		const std::filesystem::path source(QV_PROJECT_DIR);
		for (const char *file : { "nodes/mic_toggle/mic_toggle.tscn", "images/mic_capture_enabled.png",
					 "images/mic_capture_disabled.png" }) {
			std::filesystem::create_directories((project_.path() / file).parent_path());
			// Without copy options an existing target is an error, so the folder must not hold
			// these files yet.
			std::filesystem::copy_file(source / file, project_.path() / file);
		}
		standin::set_resource_dir(project_.path().string());
		standin::ProjectConfig config;
		// Settings come from the source folder, because only the scene and the images were copied.
		ASSERT_TRUE(standin::read_project(source.string(), config));
		for (const standin::InputActionEntry &action : config.input_actions) {
			std::string error;
			ASSERT_TRUE(standin::add_input_action(action.name, action.value, &error)) << error;
		}
	}

	// The toggle's scene under the root at PLACE, its reports recorded.
	void add_toggle(bool p_default_enabled = false) {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(SCENE);
		ASSERT_TRUE(scene.is_valid());
		toggle_ = Object::cast_to<MicToggle>(scene->instantiate());
		ASSERT_NE(toggle_, nullptr);
		toggle_->set_position(PLACE);
		recorder_ = memnew(ToggleRecorder);
		root()->add_child(recorder_);
		root()->add_child(toggle_);
		// As the game screen does, once its children are ready.
		toggle_->set_default_enabled(p_default_enabled);
		recorder_->sprite = toggle_->get_node<Sprite2D>("MicSprite");
		ASSERT_NE(recorder_->sprite, nullptr);
		// Connected last, once the sprite is set. Anything emitted while the toggle enters the
		// tree or takes its default is therefore not recorded.
		ASSERT_EQ(toggle_->connect("signal_mic_capture_toggle", Callable(recorder_, "on_toggle")), OK);
	}

	Ref<Texture2D> icon() const { return recorder_->sprite->get_texture(); }

	// Frames run until both images are in and the toggle stops processing.
	// The images load on the engine's loader threads; the toggle collects
	// them on this thread, in its _process.
	bool wait_for_images() {
		// The frame runs before the check, as the toggle needs a _process call to collect
		// anything. An image that fails keeps the toggle processing, so tests with broken images
		// wait for a log message or an icon instead.
		return qv_test::wait_until([this] {
			frames(1);
			return !toggle_->is_processing();
		});
	}

	void run(Step p_step) {
		switch (p_step) {
			case Step::TAP:
				root()->push_input(touch_at(PLACE, true));
				break;
			case Step::TAP_RELEASE:
				root()->push_input(touch_at(PLACE, false));
				break;
			case Step::TAP_OUTSIDE:
				// 40 pixels to the right, at (140, 100), which has to miss the toggle's touch
				// area.
				root()->push_input(touch_at(PLACE + Vector2(40, 0), true));
				break;
			case Step::PRESS:
				root()->push_input(physical_key(KEY_V, true));
				break;
			case Step::ECHO:
				root()->push_input(physical_key(KEY_V, true, true));
				break;
			case Step::RELEASE:
				root()->push_input(physical_key(KEY_V, false));
				break;
			case Step::OTHER_KEY:
				root()->push_input(physical_key(KEY_B, true));
				break;
			case Step::TYPING_STARTS:
				// The hold is dropped before toggle_changed() reports, so typing that starts with
				// the key down reports false, and the later release adds nothing.
				toggle_->set_holding_down_voice_chat_key(false);
				// True makes the toggle ignore the key: in the "typing" case the press and release
				// between start and end add no report.
				toggle_->set_process_mic_keybinding_shortcut(true);
				toggle_->toggle_changed();
				break;
			case Step::TYPING_ENDS:
				toggle_->set_process_mic_keybinding_shortcut(false);
				toggle_->toggle_changed();
				break;
			case Step::ICON_ON:
				toggle_->set_toggling_voice_icon(true);
				break;
			case Step::ICON_OFF:
				toggle_->set_toggling_voice_icon(false);
				break;
		}
		// Taps reach the toggle at the next physics frame.
		frames(1);
	}
};

TEST_F(MicToggleTest, TapsTogglePushToTalkHoldsAndTypingSilencesTheKey) {
	using S = Step;
	struct Case {
		const char *what;
		std::vector<Step> steps;
		std::vector<bool> reports;
	};
	// The lists show how taps and holds mix. After a tap-on, press and release report true then
	// false, so the hold ends switched off and the next tap gives true. With the icon switched on
	// during the hold, the release reports true instead, and the next tap gives false. A tap while
	// the key is held adds no report at all.
	const Case cases[] = {
		{ "two taps", { S::TAP, S::TAP }, { true, false } },
		{ "a lifted finger or a touch beside the icon", { S::TAP_RELEASE, S::TAP_OUTSIDE }, {} },
		{ "the key after a tap-on", { S::TAP, S::PRESS, S::RELEASE, S::TAP }, { true, true, false, true } },
		{ "a tap while the key is held", { S::PRESS, S::TAP, S::RELEASE }, { true, false } },
		{ "echoes and other keys", { S::PRESS, S::ECHO, S::OTHER_KEY, S::RELEASE }, { true, false } },
		{ "typing", { S::TYPING_STARTS, S::PRESS, S::RELEASE, S::TYPING_ENDS, S::PRESS }, { false, false, true } },
		{ "typing after a tap-on", { S::TAP, S::TYPING_STARTS, S::TAP }, { true, true, false } },
		{ "typing while the key is held", { S::PRESS, S::TYPING_STARTS, S::RELEASE, S::TAP }, { true, false, true } },
		{ "icon off while held", { S::PRESS, S::ICON_OFF, S::RELEASE }, { true, true, false } },
		// The release ends the hold: the next tap switches the icon's on off.
		{ "icon on while held", { S::PRESS, S::ICON_ON, S::RELEASE, S::TAP, S::PRESS, S::RELEASE, S::TAP },
				{ true, true, true, false, true, false, true } },
		{ "icon on and off when idle", { S::ICON_ON, S::ICON_OFF, S::TAP }, { true, false, true } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		add_toggle();
		ASSERT_TRUE(wait_for_images());
		for (const Step step : c.steps) {
			run(step);
		}
		EXPECT_EQ(recorder_->states(), c.reports);
		// Each report shows its own icon before it is emitted.
		for (const ToggleRecorder::Report &report : recorder_->reports) {
			EXPECT_EQ(report.icon, report.enabled ? MicToggle::MIC_ON_TEXTURE : MicToggle::MIC_OFF_TEXTURE);
		}
		// Freed nodes go at the end of a frame, so one is run before the next case. Otherwise the
		// old toggle would still be under the root and receive that case's input too.
		toggle_->queue_free();
		recorder_->queue_free();
		frames(1);
	}
}

TEST_F(MicToggleTest, OnlyAPressedTouchReachingTheHandlerToggles) {
	add_toggle();
	// Calling the handler directly skips the viewport's picking, which lets the test hand it
	// events that a touch on the icon would not produce.
	const char *handler = FunctionNameResolver::resolve<MicToggle, &MicToggle::event_input>();
	// One event for each way to be refused: no event, an event that is not a touch, and a touch
	// that is lifted.
	for (const Ref<InputEvent> &ignored :
			{ Ref<InputEvent>(), Ref<InputEvent>(physical_key(KEY_V, true)), Ref<InputEvent>(touch_at(PLACE, false)) }) {
		toggle_->call(handler, root(), ignored, 0);
	}
	EXPECT_TRUE(recorder_->reports.empty());
	toggle_->call(handler, root(), touch_at(PLACE, true), 0);
	EXPECT_EQ(recorder_->states(), (std::vector<bool>{ true }));
}

TEST_F(MicToggleTest, TheDefaultIconShowsAsItLoadsWithoutAReport) {
	for (const bool enabled : { true, false }) {
		SCOPED_TRACE(enabled);
		add_toggle(enabled);
		// No frame has run since the toggle was added, so neither image has been collected.
		EXPECT_TRUE(icon().is_null());
		ASSERT_TRUE(wait_for_images());
		ASSERT_TRUE(icon().is_valid());
		EXPECT_EQ(standin::utf8(icon()->get_path()), enabled ? MicToggle::MIC_ON_TEXTURE : MicToggle::MIC_OFF_TEXTURE);
		// Further frames must not start the processing again.
		frames(3);
		EXPECT_FALSE(toggle_->is_processing());
		// The sentinel: the recorder hears a tap, and heard nothing before.
		EXPECT_TRUE(recorder_->reports.empty());
		run(Step::TAP);
		// True in both passes: a default of enabled changes the icon shown, but does not count as
		// a tap-on that this tap would undo.
		EXPECT_EQ(recorder_->states(), (std::vector<bool>{ true }));
		toggle_->queue_free();
		recorder_->queue_free();
		frames(1);
	}
	EXPECT_FALSE(log_.contains("| error |")) << log_.text();
}

TEST_F(MicToggleTest, ATapBeforeTheImagesReportsWithoutAnIcon) {
	add_toggle();
	// The images are first polled in this frame's process step, after the
	// physics step that delivers the tap.
	run(Step::TAP);
	ASSERT_EQ(recorder_->reports.size(), 1u);
	EXPECT_TRUE(recorder_->reports[0].enabled);
	EXPECT_EQ(recorder_->reports[0].icon, "");
	ASSERT_TRUE(wait_for_images());
	// The images' arrival updates the icon without repeating the earlier report.
	EXPECT_EQ(recorder_->reports.size(), 1u);
}

TEST_F(MicToggleTest, AnImageThatFailsIsLoggedEveryFrameAndTheOtherStillShows) {
	std::filesystem::remove(project_.path() / "images/mic_capture_enabled.png");
	// One image is absent and the other is present but undecodable, which covers both kinds of
	// failure.
	project_.write("images/mic_capture_disabled.png", "not an image");
	add_toggle(false);
	EXPECT_TRUE(qv_test::wait_until([this] {
		frames(1);
		return log_.contains("Failed to load the mic on texture") && log_.contains("Failed to load the mic off texture");
	}));
	// Counted only after both messages have appeared, since the two loads may fail in different
	// frames. From then on each frame adds one message per image, so three frames add three to
	// each count.
	const size_t on_failures = log_.count("Failed to load the mic on texture");
	const size_t off_failures = log_.count("Failed to load the mic off texture");
	frames(3);
	EXPECT_EQ(log_.count("Failed to load the mic on texture"), on_failures + 3);
	EXPECT_EQ(log_.count("Failed to load the mic off texture"), off_failures + 3);
	EXPECT_TRUE(toggle_->is_processing());
	EXPECT_TRUE(icon().is_null());
	// Taps still report, with no icon to show.
	run(Step::TAP);
	ASSERT_EQ(recorder_->reports.size(), 1u);
	EXPECT_EQ(recorder_->reports[0].icon, "");
	EXPECT_FALSE(log_.contains("Failed to request to load"));
}

TEST_F(MicToggleTest, WithOneImageMissingTheOtherShowsAndOnlyTheMissingOneIsPolled) {
	std::filesystem::remove(project_.path() / "images/mic_capture_enabled.png");
	add_toggle(false);
	// Waits for the icon, because the missing image keeps the toggle processing and
	// wait_for_images() would not succeed.
	ASSERT_TRUE(qv_test::wait_until([this] {
		frames(1);
		return icon().is_valid();
	}));
	EXPECT_EQ(standin::utf8(icon()->get_path()), MicToggle::MIC_OFF_TEXTURE);
	const size_t failures = log_.count("Failed to load the mic on texture");
	frames(2);
	EXPECT_EQ(log_.count("Failed to load the mic on texture"), failures + 2);
	// The image that loaded leaves no failure message, while the missing one gains one per frame.
	EXPECT_EQ(log_.count("mic off texture"), 0u);
	EXPECT_TRUE(toggle_->is_processing());
}

} // namespace
