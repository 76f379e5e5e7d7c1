// The settings screen on its project scene with the project's autoloads and a
// sound card of the test's own: what it shows from the settings file and the
// device lists, what each control changes, when the file is written, the
// playback test tone and the ways back to the home screen.

#include "voice_settings_fixture.hpp"

#include "support/wait_until.hpp"

#include "screen_ui/mic_tester.hpp"
#include "screens/loading_screen.hpp"
#include "screens/settings_screen.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/check_button.hpp>
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/classes/config_file.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/slider.hpp>

#include <standin/gui_choose.hpp>
#include <standin/gui_press.hpp>
#include <standin/text.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;

namespace {

constexpr const char *SCENE = "res://screens/settings_screen.tscn";
constexpr const char *HOME_SCREEN = "res://screens/HomeScreen.tscn";
// The unit for waiting on and measuring played samples: 20 periods are 19200 samples.
constexpr size_t PERIOD = 960;

// The stored choices: voice chat on, the second device each way, boost 1.5
// and volume 2.
constexpr const char *SECOND_DEVICES = R"([voice_chat]

enabled=true
preferred_capture_device_index=1
preferred_capture_device="Headset Mic"
preferred_playback_device_index=1
preferred_playback_device="Headphones"
microphone_boost=1.5
playback_amplification=2.0
)";

// The entries in list order, so that one comparison checks both the texts and their positions.
std::vector<std::string> items(const OptionButton *p_dropdown) {
	std::vector<std::string> out;
	for (int32_t i = 0; i < p_dropdown->get_item_count(); ++i) {
		out.push_back(standin::utf8(p_dropdown->get_item_text(i)));
	}
	return out;
}

class SettingsScreenTest : public qv_test::VoiceSettingsTest {
protected:
	SettingsScreen *screen_ = nullptr;

	// Call start first, and write any settings file before this, since the screen takes its values
	// from the file as it opens.
	void open_screen() {
		screen_ = open<SettingsScreen>(SCENE);
		ASSERT_NE(screen_, nullptr);
	}

	// A missing node fails the test with its path, but the null is still returned to the caller.
	template <typename T>
	T *node(const char *p_path) const {
		T *found = screen_->get_node<T>(p_path);
		EXPECT_NE(found, nullptr) << p_path;
		return found;
	}
	CheckButton *enabled() const { return node<CheckButton>("VoiceChatLabel/EnabledButton"); }
	OptionButton *capture() const { return node<OptionButton>("VoiceChatLabel/CaptureDevicesLabel/CaptureDevicesDropdown"); }
	OptionButton *playback() const {
		return node<OptionButton>("VoiceChatLabel/PlaybackDevicesLabel/PlaybackDevicesDropdown");
	}
	MicTester *tester() const { return node<MicTester>("VoiceChatLabel/CaptureDevicesLabel/MicTester"); }
	Button *mic_test_button() const { return node<Button>("VoiceChatLabel/CaptureDevicesLabel/MicTester/MicTestButton"); }
	Slider *boost() const { return node<Slider>("VoiceChatLabel/CaptureDevicesLabel/BoostLabel/MicBoostSlider"); }
	Slider *volume() const { return node<Slider>("VoiceChatLabel/PlaybackDevicesLabel/VolumeLabel/VolumeSlider"); }
	Button *playback_test() const { return node<Button>("VoiceChatLabel/PlaybackDevicesLabel/PlaybackTestButton"); }
	ColorRect *playback_bar() const {
		return node<ColorRect>("VoiceChatLabel/PlaybackDevicesLabel/PlaybackTestButton/PlaybackActivityRect");
	}
	Label *error() const { return node<Label>("ErrorLabel"); }
	std::string error_text() const { return standin::utf8(error()->get_text()); }
	Button *button(const char *p_name) const { return node<Button>(p_name); }

	// The device opened most recently, whether or not it is still open; empty when none has been
	// opened.
	std::string last_opened() const {
		const auto opened = audio_->opened();
		return opened.empty() ? "" : opened.back();
	}

	// The file as a new start would read it.
	Ref<ConfigFile> saved() const {
		Ref<ConfigFile> config;
		config.instantiate();
		// Loads from disk on each call, so a check sees what was really written and not what the
		// screen holds in memory.
		EXPECT_EQ(config->load(Settings::SAVE_LOCATION), OK);
		return config;
	}
	// A missing key comes back as a null Variant, which converts to 0 or false. Checks that a key
	// is absent therefore use has_section_key instead.
	Variant saved_value(const char *p_key) const { return saved()->get_value(Settings::VOICE_CHAT_SECTION, p_key); }

	// There can be no current scene while one is being replaced, hence the null check.
	bool on_home_screen() const {
		const Node *current = tree()->get_current_scene();
		return current != nullptr && current->get_scene_file_path() == String(HOME_SCREEN);
	}

	// Looks at the root's direct children only; the cast gives null for nodes of other classes,
	// which add nothing.
	int loading_screens() const {
		int count = 0;
		for (int64_t i = 0; i < root()->get_child_count(); ++i) {
			count += Object::cast_to<LoadingScreen>(root()->get_child(i)) != nullptr ? 1 : 0;
		}
		return count;
	}

	// Runs frames of real time until the home screen is current.
	bool wait_for_home_screen() {
		return realtime_frames_until([this] { return on_home_screen(); }, 10s);
	}
};

TEST_F(SettingsScreenTest, ShowsTheStoredSettingsWithTheDeviceLists) {
	start();
	write_settings(SECOND_DEVICES);
	open_screen();
	EXPECT_TRUE(enabled()->is_pressed());
	EXPECT_EQ(items(capture()), (std::vector<std::string>{ "Desk Mic", "Headset Mic" }));
	EXPECT_EQ(items(playback()), (std::vector<std::string>{ "Speakers", "Headphones" }));
	EXPECT_EQ(capture()->get_selected(), 1);
	EXPECT_EQ(playback()->get_selected(), 1);
	EXPECT_DOUBLE_EQ(boost()->get_value(), 1.5);
	EXPECT_DOUBLE_EQ(volume()->get_value(), 2.0);
	EXPECT_DOUBLE_EQ(voice_->get_mic_boost(), 1.5);
	EXPECT_FALSE(error()->is_visible());
	EXPECT_EQ(standin::os_permission_requests(), 1) << "an enabled voice chat asks for the microphone";
	EXPECT_TRUE(voice_->has_record_audio_permission());
	EXPECT_TRUE(voice_->is_process_capture_data());
	EXPECT_EQ(audio_->open_devices(), 0u) << "entering stops every device";
	EXPECT_EQ(settings_text(), SECOND_DEVICES) << "matching devices write nothing";
	EXPECT_TRUE(screen_->is_processing());
	EXPECT_TRUE(screen_->is_processing_input());
	EXPECT_FALSE(screen_->is_physics_processing());

	// The tester was told the stored devices.
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	// The first press on the test button starts recording on the capture device; the second plays
	// the recording on the playback device. The names opened show which devices the tester was
	// given.
	EXPECT_EQ(last_opened(), "Headset Mic");
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	EXPECT_EQ(last_opened(), "Headphones");

	// Choosing devices only tells the tester; the file waits for Save.
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	// The press above ended the playback, so the next press starts a new recording and opens the
	// device chosen here.
	ASSERT_TRUE(standin::choose_item(capture(), 0));
	ASSERT_TRUE(standin::choose_item(playback(), 0));
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	EXPECT_EQ(last_opened(), "Desk Mic");
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	EXPECT_EQ(last_opened(), "Speakers");
	EXPECT_EQ(settings_text(), SECOND_DEVICES);
}

// A stored device whose name differs at its index gives way to the default
// device, which is stored and written at once; the same holds for the empty
// devices of a first start.
TEST_F(SettingsScreenTest, AMissingStoredDeviceIsReplacedByTheDefaultAndSavedAtOnce) {
	struct Case {
		const char *name;
		const char *file; // null: no file yet
	};
	// In the first case "Desk Mic" is stored at index 1, where the list has "Headset Mic". The
	// name does exist at index 0, yet the log still speaks of a device not found: index and name
	// have to match together. The playback pair matches and is left alone.
	const Case cases[] = {
		{ "capture name differs at index 1", R"([voice_chat]

preferred_capture_device_index=1
preferred_capture_device="Desk Mic"
preferred_playback_device_index=1
preferred_playback_device="Headphones"
microphone_boost=2.0
)" },
		{ "first start", nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The old host is destroyed before the next is made. Assigning alone would construct the
		// new one while the old one still lived.
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		std::filesystem::remove(settings_file());
		if (c.file != nullptr) {
			write_settings(c.file);
		}
		start();
		open_screen();
		EXPECT_EQ(capture()->get_selected(), 0);
		// On a first start there is no stored name, so the expected text runs "name" and "not
		// found" together with two spaces between them.
		EXPECT_TRUE(log_.contains("Preferred capture device of index " + std::string(c.file ? "1 and name Desk Mic" : "0 and name ") +
				" not found. Using default device index 0 and name Desk Mic"));
		ASSERT_TRUE(settings_file_exists()) << "written before any button is pressed";
		EXPECT_EQ(int(saved_value("preferred_capture_device_index")), 0);
		EXPECT_EQ(String(saved_value("preferred_capture_device")), String("Desk Mic"));
		if (c.file != nullptr) {
			EXPECT_EQ(playback()->get_selected(), 1) << "the matching playback device is kept";
			EXPECT_EQ(String(saved_value("preferred_playback_device")), String("Headphones"));
			EXPECT_DOUBLE_EQ(double(saved_value("microphone_boost")), 2.0) << "the rest of the file is kept";
		} else {
			EXPECT_EQ(String(saved_value("preferred_playback_device")), String("Speakers"));
			EXPECT_FALSE(saved()->has_section_key(Settings::VOICE_CHAT_SECTION, Settings::ENABLED_KEY))
					<< "only the device pair is written";
		}
		// The host goes first, because its nodes may still hold devices of the audio backend. The
		// log is cleared so that the next round cannot match this round's message.
		host_.reset();
		audio_.reset();
		log_.clear();
	}
}

TEST_F(SettingsScreenTest, WithoutAnyDeviceTheListsShowDefaultAndSaveStoresIt) {
	// Options left as they are made list no devices in either direction.
	qv_test::FakeAudioBackend::Options no_devices;
	start(no_devices);
	open_screen();
	EXPECT_EQ(items(capture()), (std::vector<std::string>{ "Default" }));
	EXPECT_EQ(items(playback()), (std::vector<std::string>{ "Default" }));
	EXPECT_TRUE(log_.contains("No capture devices found. Using default device name: Default"));
	EXPECT_TRUE(log_.contains("No playback devices found. Using default device name: Default"));
	EXPECT_FALSE(error()->is_visible());
	EXPECT_FALSE(settings_file_exists()) << "no default device, nothing saved";

	// Save stores the placeholder entry as if it were a device: index 0 and the name "Default",
	// for both directions.
	ASSERT_TRUE(standin::press_button(button("SaveButton")));
	EXPECT_EQ(int(saved_value("preferred_capture_device_index")), 0);
	EXPECT_EQ(String(saved_value("preferred_capture_device")), String("Default"));
	EXPECT_EQ(int(saved_value("preferred_playback_device_index")), 0);
	EXPECT_EQ(String(saved_value("preferred_playback_device")), String("Default"));
}

// The volume reaches the voice chat as the loudness of the test tone (see the
// playback test).
TEST_F(SettingsScreenTest, TheSlidersTakeHalfStepsFromZeroToTwoAndAHalf) {
	start();
	open_screen();
	struct Case {
		double set, expected;
	};
	// A value goes to the nearest half and is held between 0 and 2.5: 1.2 is 2.4 steps, which
	// rounds to 2 and gives 1.0; 1.3 is 2.6 steps, which rounds to 3 and gives 1.5. Both 3.0 and
	// -1.0 end at the limits.
	const Case cases[] = { { 0.2, 0.0 }, { 0.3, 0.5 }, { 1.2, 1.0 }, { 1.3, 1.5 }, { 2.4, 2.5 }, { 3.0, 2.5 }, { -1.0, 0.0 },
		{ 2.0, 2.0 } };
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "set " << c.set);
		boost()->set_value(c.set);
		volume()->set_value(c.set);
		EXPECT_DOUBLE_EQ(boost()->get_value(), c.expected);
		EXPECT_DOUBLE_EQ(volume()->get_value(), c.expected);
		// Setting the slider from code reaches the voice chat as well, and with the rounded value,
		// not the one passed in.
		EXPECT_DOUBLE_EQ(voice_->get_mic_boost(), c.expected);
	}
}

// Save writes the six values from the controls and goes home through the
// loading screen.
TEST_F(SettingsScreenTest, SaveWritesTheControlsAndGoesHome) {
	start();
	write_settings(SECOND_DEVICES);
	open_screen();
	// The stored file has voice chat on, so this press turns it off. Each control is moved away
	// from its stored value, so a value carried over from the file would show up in the checks
	// after Save.
	ASSERT_TRUE(standin::press_button(enabled()));
	ASSERT_FALSE(enabled()->is_pressed());
	ASSERT_TRUE(standin::choose_item(capture(), 0));
	ASSERT_TRUE(standin::choose_item(playback(), 0));
	boost()->set_value(0.5);
	volume()->set_value(2.5);
	EXPECT_EQ(settings_text(), SECOND_DEVICES) << "nothing is written before Save";

	ASSERT_TRUE(standin::press_button(button("SaveButton")));
	EXPECT_FALSE(bool(saved_value("enabled")));
	EXPECT_EQ(int(saved_value("preferred_capture_device_index")), 0);
	EXPECT_EQ(String(saved_value("preferred_capture_device")), String("Desk Mic"));
	EXPECT_EQ(int(saved_value("preferred_playback_device_index")), 0);
	EXPECT_EQ(String(saved_value("preferred_playback_device")), String("Speakers"));
	EXPECT_DOUBLE_EQ(double(saved_value("microphone_boost")), 0.5);
	EXPECT_DOUBLE_EQ(double(saved_value("playback_amplification")), 2.5);
	// No frame has run since the press, so the loading screen is added by the button's handler
	// itself.
	EXPECT_EQ(loading_screens(), 1);
	ASSERT_TRUE(wait_for_home_screen());
	EXPECT_EQ(audio_->open_devices(), 0u);
}

// Exit and "ui_cancel" leave without saving; what was moved stays in the
// voice chat node.
TEST_F(SettingsScreenTest, ExitAndCancelGoHomeWithoutSaving) {
	enum class Way { EXIT_BUTTON, CANCEL_ACTION };
	for (const Way way : { Way::EXIT_BUTTON, Way::CANCEL_ACTION }) {
		SCOPED_TRACE(way == Way::EXIT_BUTTON ? "exit button" : "ui_cancel");
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		write_settings(SECOND_DEVICES);
		start();
		open_screen();
		// Two unsaved changes, one on a slider and one in a list, so that a file written on the
		// way out would differ from SECOND_DEVICES.
		boost()->set_value(2.5);
		ASSERT_TRUE(standin::choose_item(capture(), 0));
		if (way == Way::EXIT_BUTTON) {
			ASSERT_TRUE(standin::press_button(button("ExitButton")));
			EXPECT_EQ(loading_screens(), 1);
		} else {
			// The Escape key of the project's input map, held down.
			Ref<InputEventKey> echo;
			// A pressed Escape marked as an echo is what a held key sends. A frame runs after it,
			// so a wrong exit would have had time to add a loading screen.
			echo.instantiate();
			echo->set_physical_keycode(KEY_ESCAPE);
			echo->set_pressed(true);
			echo->set_echo(true);
			Input::get_singleton()->parse_input_event(echo);
			frames(1);
			ASSERT_EQ(loading_screens(), 0) << "an echo does not leave";
			Ref<InputEventAction> cancel;
			cancel.instantiate();
			cancel->set_action("ui_cancel");
			cancel->set_pressed(true);
			// The event is handled in the frames that wait_for_home_screen runs, so the loading
			// screen is not counted here as it is for the button.
			Input::get_singleton()->parse_input_event(cancel);
		}
		ASSERT_TRUE(wait_for_home_screen());
		EXPECT_EQ(settings_text(), SECOND_DEVICES);
		EXPECT_DOUBLE_EQ(voice_->get_mic_boost(), 2.5);
		EXPECT_EQ(audio_->open_devices(), 0u);
		host_.reset();
		audio_.reset();
	}
}

// Reset shows the defaults and stops the tests; nothing changes in the
// settings, in memory or in the file, until Save, which stores the defaults
// the controls show.
TEST_F(SettingsScreenTest, ResetShowsTheDefaultsAndStoresNothingUntilSave) {
	enum class Then { EXIT, SAVE };
	for (const Then then : { Then::EXIT, Then::SAVE }) {
		SCOPED_TRACE(then == Then::EXIT ? "then Exit" : "then Save");
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		write_settings(SECOND_DEVICES);
		start();
		open_screen();
		ASSERT_TRUE(standin::press_button(playback_test()));
		ASSERT_EQ(standin::utf8(playback_test()->get_text()), "Stop");

		ASSERT_TRUE(standin::press_button(button("ResetButton")));
		EXPECT_EQ(standin::utf8(playback_test()->get_text()), "Test");
		EXPECT_EQ(audio_->open_devices(), 0u);
		EXPECT_FALSE(enabled()->is_pressed());
		EXPECT_DOUBLE_EQ(boost()->get_value(), 1.0);
		EXPECT_DOUBLE_EQ(volume()->get_value(), 1.0);
		EXPECT_DOUBLE_EQ(voice_->get_mic_boost(), 1.0);
		EXPECT_EQ(capture()->get_selected(), 0);
		EXPECT_EQ(playback()->get_selected(), 0);
		EXPECT_FALSE(error()->is_visible());
		EXPECT_EQ(settings_text(), SECOND_DEVICES) << "Reset writes nothing";
		EXPECT_TRUE(settings_->is_voice_chat_enabled()) << "Reset leaves the settings in memory";
		EXPECT_EQ(settings_->get_preferred_capture_device(), std::make_pair(1, std::string("Headset Mic")));
		EXPECT_DOUBLE_EQ(settings_->get_microphone_boost(), 1.5);

		ASSERT_TRUE(standin::press_button(button(then == Then::EXIT ? "ExitButton" : "SaveButton")));
		ASSERT_TRUE(wait_for_home_screen());
		if (then == Then::EXIT) {
			EXPECT_EQ(settings_text(), SECOND_DEVICES);
			EXPECT_TRUE(settings_->is_voice_chat_enabled());
			EXPECT_EQ(settings_->get_preferred_playback_device(), std::make_pair(1, std::string("Headphones")));
		} else {
			EXPECT_FALSE(bool(saved_value("enabled")));
			EXPECT_EQ(int(saved_value("preferred_capture_device_index")), 0);
			EXPECT_EQ(String(saved_value("preferred_capture_device")), String("Desk Mic"));
			EXPECT_EQ(int(saved_value("preferred_playback_device_index")), 0);
			EXPECT_EQ(String(saved_value("preferred_playback_device")), String("Speakers"));
			EXPECT_DOUBLE_EQ(double(saved_value("microphone_boost")), 1.0);
			EXPECT_DOUBLE_EQ(double(saved_value("playback_amplification")), 1.0);
		}
		host_.reset();
		audio_.reset();
	}
}

// Without the device lists the screen still shows the stored switch and
// levels; the dropdowns choose nothing, and Save keeps the stored devices.
TEST_F(SettingsScreenTest, AfterAFailedDeviceListingSaveKeepsTheStoredDevices) {
	auto sound_card = two_devices_each();
	sound_card.enumeration = MA_ERROR;
	write_settings(SECOND_DEVICES);
	start(sound_card);
	open_screen();
	EXPECT_TRUE(error()->is_visible());
	EXPECT_EQ(error_text(), "Failed to initialise voice chat");
	EXPECT_TRUE(enabled()->is_pressed());
	EXPECT_DOUBLE_EQ(boost()->get_value(), 1.5);
	EXPECT_DOUBLE_EQ(volume()->get_value(), 2.0);
	EXPECT_FALSE(standin::choose_item(capture(), 0)) << "no device list to choose from";
	EXPECT_FALSE(standin::choose_item(playback(), 0));

	boost()->set_value(0.5);
	ASSERT_TRUE(standin::press_button(button("SaveButton")));
	EXPECT_TRUE(bool(saved_value("enabled")));
	EXPECT_EQ(int(saved_value("preferred_capture_device_index")), 1);
	EXPECT_EQ(String(saved_value("preferred_capture_device")), String("Headset Mic"));
	EXPECT_EQ(int(saved_value("preferred_playback_device_index")), 1);
	EXPECT_EQ(String(saved_value("preferred_playback_device")), String("Headphones"));
	EXPECT_DOUBLE_EQ(double(saved_value("microphone_boost")), 0.5) << "what the player changed is saved";
	EXPECT_DOUBLE_EQ(double(saved_value("playback_amplification")), 2.0);
	ASSERT_TRUE(wait_for_home_screen());
}

// Audio systems that flag no device as the default still list their devices;
// the first stands in for the default.
TEST_F(SettingsScreenTest, DevicesWithoutADefaultFlagAreListedAndTheFirstIsTaken) {
	qv_test::FakeAudioBackend::Options unflagged;
	unflagged.capture = { { "USB Mic", false }, { "Line In", false } };
	unflagged.playback = { { "Monitor", false }, { "Headphones", false } };
	start(unflagged);
	open_screen();
	EXPECT_EQ(items(capture()), (std::vector<std::string>{ "USB Mic", "Line In" }));
	EXPECT_EQ(items(playback()), (std::vector<std::string>{ "Monitor", "Headphones" }));
	EXPECT_EQ(capture()->get_selected(), 0);
	EXPECT_EQ(playback()->get_selected(), 0);
	EXPECT_FALSE(log_.contains("No capture devices found"));
	EXPECT_EQ(String(saved_value("preferred_capture_device")), String("USB Mic"));
	EXPECT_EQ(String(saved_value("preferred_playback_device")), String("Monitor"));

	// The player can pick the other one and test it.
	ASSERT_TRUE(standin::choose_item(capture(), 1));
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	EXPECT_EQ(last_opened(), "Line In");
}

// A save that fails shows its error and keeps the player on the screen.
TEST_F(SettingsScreenTest, AFailedSaveShowsTheErrorAndStays) {
	start();
	open_screen();
	// A folder where the file would go: the save cannot write it.
	std::filesystem::remove(settings_file());
	std::filesystem::create_directories(settings_file());
	boost()->set_value(2.0);
	ASSERT_TRUE(standin::press_button(button("SaveButton")));
	EXPECT_TRUE(log_.contains("Failed to save settings to user://settings.cfg"));
	EXPECT_TRUE(error()->is_visible());
	EXPECT_EQ(error_text(), "Failed to save settings");
	frames(5);
	EXPECT_EQ(tree()->get_current_scene(), screen_) << "the screen stays";
	EXPECT_EQ(loading_screens(), 0);

	// Once the file can be written, Save goes home.
	std::filesystem::remove(settings_file());
	ASSERT_TRUE(standin::press_button(button("SaveButton")));
	ASSERT_TRUE(wait_for_home_screen());
	EXPECT_DOUBLE_EQ(double(saved_value("microphone_boost")), 2.0);
}

// The permission dialog answers later: the switch waits for the answer, a
// refusal shows its error, a grant clears it and brings the audio system back.
TEST_F(SettingsScreenTest, TheEnableSwitchWaitsForThePlayersAnswerToThePermission) {
	start();
	open_screen();
	standin::set_os_permission("RECORD_AUDIO", false);
	ASSERT_TRUE(standin::press_button(enabled()));
	EXPECT_TRUE(standin::has_open_os_permission_request("RECORD_AUDIO"));
	frames(3);
	EXPECT_FALSE(error()->is_visible()) << "no answer yet";
	EXPECT_FALSE(voice_->has_record_audio_permission());

	ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", false));
	EXPECT_TRUE(error()->is_visible());
	EXPECT_EQ(error_text(), "Please grant the microphone permission to use the voice chat feature");
	EXPECT_FALSE(voice_->has_record_audio_permission());

	// Switching on again asks again; this time the player grants it.
	ASSERT_TRUE(standin::press_button(enabled()));
	ASSERT_TRUE(standin::press_button(enabled()));
	ASSERT_TRUE(standin::has_open_os_permission_request("RECORD_AUDIO"));
	log_.clear();
	ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", true));
	EXPECT_FALSE(error()->is_visible());
	EXPECT_TRUE(voice_->has_record_audio_permission());
	EXPECT_TRUE(log_.contains("Successfully re-initialised miniaudio context."));
	EXPECT_TRUE(voice_->is_initialised());
	// The devices listed before the grant still start.
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	EXPECT_EQ(last_opened(), "Desk Mic");
}

// The switch and the microphone test both wait for one answer: the grant
// brings the audio system back once, and the test the player asked for runs.
TEST_F(SettingsScreenTest, OneGrantServesTheSwitchAndTheMicrophoneTest) {
	start();
	open_screen();
	standin::set_os_permission("RECORD_AUDIO", false);
	ASSERT_TRUE(standin::press_button(enabled()));
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	EXPECT_FALSE(tester()->is_recording());
	log_.clear();
	ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", true));
	EXPECT_TRUE(tester()->is_recording());
	EXPECT_EQ(audio_->open_devices(), 1u) << "the recording survives the other listener";
	EXPECT_EQ(log_.count("Successfully re-initialised miniaudio context."), 1u);
	EXPECT_FALSE(error()->is_visible());
}

// A grant after which the audio system does not come back shows that failure,
// whether the grant came at once or through the dialog.
TEST_F(SettingsScreenTest, AGrantThatLeavesNoAudioSystemShowsTheFailure) {
	for (const bool through_dialog : { false, true }) {
		SCOPED_TRACE(through_dialog ? "granted through the dialog" : "granted at once");
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		start();
		open_screen();
		ASSERT_FALSE(error()->is_visible());
		audio_->set_context_init_result(MA_ERROR);
		if (through_dialog) {
			standin::set_os_permission("RECORD_AUDIO", false);
		}
		ASSERT_TRUE(standin::press_button(enabled()));
		if (through_dialog) {
			EXPECT_FALSE(error()->is_visible());
			ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", true));
		}
		EXPECT_TRUE(error()->is_visible());
		EXPECT_EQ(error_text(), "Failed to initialise voice chat");
		host_.reset();
		audio_.reset();
	}
}

// The tone plays at 220 Hz through the chosen speakers at the chosen volume,
// and the bar follows it; the button, a microphone test and leaving stop it.
TEST_F(SettingsScreenTest, ThePlaybackTestPlaysTheToneUntilItIsStopped) {
	start();
	write_settings(SECOND_DEVICES);
	open_screen();
	// The tone passes through the microphone's processing, boost and all.
	boost()->set_value(1.0);
	volume()->set_value(0.5);
	ASSERT_TRUE(standin::press_button(playback_test()));
	EXPECT_EQ(standin::utf8(playback_test()->get_text()), "Stop");
	EXPECT_EQ(last_opened(), "Headphones");
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::LOOPBACK_PLAYBACK);
	EXPECT_FALSE(error()->is_visible());
	ASSERT_TRUE(audio_->wait_played(20 * PERIOD));
	const auto played = audio_->played();
	const size_t end = played.size();
	const size_t begin = end - 10 * PERIOD;
	EXPECT_NEAR(qv_test::dominant_frequency(played, begin, end), 220, 5);
	EXPECT_NEAR(qv_test::root_mean_square(played, begin, end), 0.5 * 0.2 * 32767 / std::sqrt(2.0), 300);
	// A new volume applies to the running tone.
	volume()->set_value(1.5);
	audio_->clear_played();
	ASSERT_TRUE(audio_->wait_played(20 * PERIOD));
	const auto louder = audio_->played();
	EXPECT_NEAR(qv_test::root_mean_square(louder, louder.size() - 10 * PERIOD, louder.size()),
			1.5 * 0.2 * 32767 / std::sqrt(2.0), 300);
	frames(4);
	EXPECT_FLOAT_EQ(playback_bar()->get_size().x, 4.0f) << "the bar follows the tone";

	ASSERT_TRUE(standin::press_button(playback_test()));
	EXPECT_EQ(standin::utf8(playback_test()->get_text()), "Test");
	EXPECT_EQ(audio_->open_devices(), 0u);
	frames(1);
	EXPECT_FLOAT_EQ(playback_bar()->get_size().x, 1.0f) << "without a test the bar falls";

	// A microphone test ends the playback test.
	ASSERT_TRUE(standin::press_button(playback_test()));
	ASSERT_EQ(audio_->open_devices(), 1u);
	ASSERT_TRUE(standin::press_button(mic_test_button()));
	EXPECT_TRUE(tester()->is_recording());
	EXPECT_EQ(standin::utf8(playback_test()->get_text()), "Test");
	EXPECT_EQ(audio_->open_devices(), 1u);
	EXPECT_EQ(last_opened(), "Headset Mic");
	audio_->clear_played();
	// Three periods of the microphone pass, counted by its (silent) source,
	// and nothing is played meanwhile.
	const auto periods = std::make_shared<std::atomic<int>>(0);
	audio_->set_capture_source([periods](uint64_t p_frame) {
		if (p_frame % PERIOD == 0) {
			periods->fetch_add(1);
		}
		return int16_t{ 0 };
	});
	ASSERT_TRUE(qv_test::wait_until([&] { return periods->load() >= 3; }, 2s));
	EXPECT_TRUE(audio_->played().empty()) << "no speaker plays while recording";

	// Starting the playback test stops the microphone test.
	ASSERT_TRUE(standin::press_button(playback_test()));
	EXPECT_FALSE(tester()->is_recording());
	EXPECT_EQ(audio_->open_devices(), 1u);
	EXPECT_EQ(last_opened(), "Headphones");

	screen_->queue_free();
	frames(1);
	EXPECT_EQ(audio_->open_devices(), 0u) << "leaving stops every device";
}

// What goes wrong shows in the error label.
TEST_F(SettingsScreenTest, FailuresShowInTheErrorLabel) {
	enum class Failure { UNREADABLE_FILE, ENUMERATION_FAILS, PERMISSION_REFUSED, NO_SPEAKER_FOR_THE_TONE, NO_AUDIO_SYSTEM_ON_RESET };
	struct Case {
		const char *name;
		Failure failure;
		const char *shown;
	};
	const Case cases[] = {
		{ "settings file unreadable", Failure::UNREADABLE_FILE, "Failed to load settings" },
		{ "device enumeration fails", Failure::ENUMERATION_FAILS, "Failed to initialise voice chat" },
		{ "microphone permission refused", Failure::PERMISSION_REFUSED,
				"Please grant the microphone permission to use the voice chat feature" },
		{ "no speaker for the tone", Failure::NO_SPEAKER_FOR_THE_TONE, "Failed to start playback device" },
		{ "no audio system after Reset", Failure::NO_AUDIO_SYSTEM_ON_RESET, "Failed to initialise voice chat" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		std::filesystem::remove(settings_file());
		auto sound_card = two_devices_each();
		switch (c.failure) {
			case Failure::UNREADABLE_FILE:
				write_settings("[voice_chat\nenabled=");
				break;
			case Failure::ENUMERATION_FAILS:
				sound_card.enumeration = MA_ERROR;
				break;
			case Failure::PERMISSION_REFUSED:
				standin::set_os_permission("RECORD_AUDIO", false);
				break;
			case Failure::NO_SPEAKER_FOR_THE_TONE:
				sound_card.playback.clear();
				break;
			case Failure::NO_AUDIO_SYSTEM_ON_RESET:
				sound_card.context_init = MA_ERROR;
				break;
		}
		start(sound_card);
		open_screen();
		if (c.failure == Failure::PERMISSION_REFUSED) {
			EXPECT_FALSE(error()->is_visible());
			ASSERT_TRUE(standin::press_button(enabled()));
			ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", false));
			EXPECT_TRUE(enabled()->is_pressed()) << "the switch stays on";
		} else if (c.failure == Failure::NO_SPEAKER_FOR_THE_TONE) {
			ASSERT_TRUE(standin::press_button(playback_test()));
			EXPECT_EQ(standin::utf8(playback_test()->get_text()), "Test");
			EXPECT_EQ(audio_->open_devices(), 0u);
		} else if (c.failure == Failure::NO_AUDIO_SYSTEM_ON_RESET) {
			// The tone fails first, then Reset finds the audio system missing.
			ASSERT_TRUE(standin::press_button(playback_test()));
			ASSERT_EQ(error_text(), "Failed to start playback device");
			ASSERT_TRUE(standin::press_button(button("ResetButton")));
		}
		EXPECT_TRUE(error()->is_visible());
		EXPECT_EQ(error_text(), c.shown);
		host_.reset();
		audio_.reset();
	}
}

} // namespace
