// The microphone tester on its scene with the project's voice chat node and a
// sound card of the test's own: recording from the chosen microphone, playing
// the recording back, the level bar and the ways a test fails.

#include "voice_settings_fixture.hpp"

#include "support/wait_until.hpp"

#include "screen_ui/mic_tester.hpp"
#include "util/gd_colours.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/gui_press.hpp>
#include <standin/text.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;

namespace {

// Clicks the tester's one button through its cycle of idle, recording, playback and idle again,
// and compares what the player sees with what the fake sound card has open. open_tester() has to
// run before the helpers, since it starts the engine and opens the scene whose nodes they read.
// Two clocks are in play: timers and the level bar advance with the frames a test runs, while the
// length of a recording is measured in real time. The last test needs no scene and checks the
// bar's arithmetic alone.
constexpr const char *SCENE = "res://nodes/mic_tester/mic_tester.tscn";
constexpr const char *IDLE_HELP = "Click \"Test\" to record";
constexpr const char *RECORDING_HELP = "Recording... Click \"Play\" to stop recording and hear your beautiful voice";
constexpr const char *PLAYBACK_HELP = "Playing back... Click \"Stop\" to stop conclude the microphone test";
constexpr const char *ERROR_HELP = "Failed to start microphone test";
// The unit for positions in the played sound: 15 periods are 14400.
constexpr size_t PERIOD = 960;

// Counts "mic_test_started". Main thread.
class StartCounter : public Node {
	GDCLASS(StartCounter, Node)

protected:
	// The signal is connected by method name, which the engine can call only if the method is
	// bound.
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("on_started"), &StartCounter::on_started); }

public:
	int starts = 0;
	void on_started() { ++starts; }
};

class MicTesterTest : public qv_test::VoiceSettingsTest {
protected:
	MicTester *tester_ = nullptr;
	StartCounter *counter_ = nullptr;

	static void SetUpTestSuite() {
		VoiceSettingsTest::SetUpTestSuite();
		// The static runs its initialiser once in the process, so setting up the suite again does
		// not register the class twice. The comma expression exists to give it a value.
		static const bool registered = (ClassDB::register_class<StartCounter>(), true);
		(void)registered;
	}

	void open_tester(qv_test::FakeAudioBackend::Options p_sound_card = two_devices_each()) {
		start(std::move(p_sound_card));
		// The device list is read before the scene opens, so that the indexes the tests choose
		// refer to known devices.
		ASSERT_TRUE(voice_->update_device_info());
		tester_ = open<MicTester>(SCENE);
		ASSERT_NE(tester_, nullptr);
		counter_ = memnew(StartCounter);
		// In the tree the counter is freed together with the other nodes.
		root()->add_child(counter_);
		ASSERT_EQ(tester_->connect("mic_test_started", Callable(counter_, "on_started")), OK);
	}

	Button *button() const { return tester_->get_node<Button>("MicTestButton"); }
	Label *help() const { return tester_->get_node<Label>("MicTestButton/MicTestHelpLabel"); }
	ColorRect *bar() const { return tester_->get_node<ColorRect>("MicActivityRect"); }
	Timer *timer() const { return tester_->get_node<Timer>("MicRecordTimer"); }
	std::string help_text() const { return standin::utf8(help()->get_text()); }
	std::string button_text() const { return standin::utf8(button()->get_text()); }
	bool help_is_red() const { return help()->get_theme_color("font_color") == GDColours::RED; }
	std::string last_opened() const {
		// A history of opened devices that keeps the closed ones, so it tells which came last;
		// open_devices() tells how many are open now. Empty text means that none has been opened
		// yet.
		const auto opened = audio_->opened();
		return opened.empty() ? "" : opened.back();
	}
	void click() { ASSERT_TRUE(standin::press_button(button())); }

	// Runs frames until the condition holds, at most p_limit of them.
	bool frames_until(const std::function<bool()> &p_condition, int p_limit) {
		// The condition is checked before each frame, so no frame runs if it holds already, and
		// once more after the last.
		for (int i = 0; i < p_limit && !p_condition(); ++i) {
			frames(1);
		}
		return p_condition();
	}
};

TEST_F(MicTesterTest, TheSceneStartsIdle) {
	open_tester();
	EXPECT_EQ(help_text(), IDLE_HELP);
	EXPECT_EQ(button_text(), "Test");
	EXPECT_DOUBLE_EQ(timer()->get_wait_time(), MicTester::RECORD_SECONDS);
	EXPECT_TRUE(timer()->is_one_shot());
	EXPECT_TRUE(timer()->is_stopped());
	EXPECT_FALSE(tester_->is_recording());
	EXPECT_FALSE(tester_->is_playing());
	// The tester processes frames while idle too, since the bar has to move in that state as well.
	EXPECT_TRUE(tester_->is_processing());
	EXPECT_EQ(audio_->open_devices(), 0u);
}

// "Play" after a short recording: the chosen microphone's voice comes back
// through the chosen speakers, and the test ends 0.2 s after the recorded
// length.
TEST_F(MicTesterTest, RecordsTheChosenMicrophoneAndPlaysItBackThroughTheChosenSpeakers) {
	open_tester();
	// A 440 Hz tone as the microphone's voice can be recognised by its frequency when it is played
	// back.
	audio_->set_capture_source(qv_test::tone(440, 8000));
	tester_->set_capture_device_index(1);
	tester_->set_playback_device_index(1);
	EXPECT_EQ(audio_->open_devices(), 0u) << "while idle a device is only stored";

	// Taken just before the click, to measure the length of the recording independently of the
	// tester.
	const auto clicked = std::chrono::steady_clock::now();
	click();
	EXPECT_TRUE(tester_->is_recording());
	EXPECT_EQ(counter_->starts, 1);
	EXPECT_EQ(standin::os_permission_requests(), 1) << "the first test asks for the microphone";
	EXPECT_EQ(last_opened(), "Headset Mic");
	EXPECT_EQ(audio_->open_devices(), 1u) << "no playback while recording";
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::LOOPBACK_RECORD);
	EXPECT_EQ(button_text(), "Play");
	EXPECT_EQ(help_text(), RECORDING_HELP);
	EXPECT_FALSE(help_is_red());
	EXPECT_DOUBLE_EQ(timer()->get_wait_time(), 10.0);
	EXPECT_FALSE(timer()->is_stopped());

	// The screen that holds the tester turns microphone processing on.
	voice_->set_process_capture_data(true);
	// The level comes from the sound card's side in real time, so the test waits for it on the
	// clock and not by running frames.
	ASSERT_TRUE(qv_test::wait_until([&] { return voice_->get_capture_activity_level() > 0; }, 3s));
	// Sleeping makes the recording longer without running a frame, so the bar stands still; the
	// five frames after it take the width from 0 to exactly 5.
	std::this_thread::sleep_for(400ms);
	frames(5);
	EXPECT_FLOAT_EQ(bar()->get_size().x, 5.0f) << "the bar grows a pixel a frame while recording";
	// Any level above 0 pulls the alpha toward a value above 0.5.
	EXPECT_GT(bar()->get_modulate().a, 0.5f);

	click();
	const double recorded =
			std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
	EXPECT_TRUE(tester_->is_playing());
	EXPECT_EQ(button_text(), "Stop");
	EXPECT_EQ(help_text(), PLAYBACK_HELP);
	EXPECT_EQ(last_opened(), "Headphones");
	EXPECT_EQ(audio_->open_devices(), 1u) << "the microphone is closed for the playback";
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::LOOPBACK_PLAYBACK);
	// The tolerance covers the time between the tester's own measurement and the one made here.
	EXPECT_NEAR(timer()->get_wait_time(), recorded + MicTester::PLAYBACK_TAIL_SECONDS, 0.05);
	EXPECT_FALSE(timer()->is_stopped());
	EXPECT_EQ(counter_->starts, 1);

	// The fake card has to have played this much before the sound can be measured; the first five
	// periods are left out of the measurement.
	ASSERT_TRUE(audio_->wait_played(15 * PERIOD));
	const auto played = audio_->played();
	EXPECT_NEAR(qv_test::dominant_frequency(played, 5 * PERIOD, 15 * PERIOD), 440, 5);

	// From a width of 5 the steps are 2, then 0, since the third pixel step would go below zero,
	// and the last frame stays at 0.
	frames(3);
	EXPECT_FLOAT_EQ(bar()->get_size().x, 0.0f) << "the bar falls 3 pixels a frame without a level";

	// The playback timer ends the test.
	ASSERT_TRUE(frames_until([&] { return !tester_->is_playing(); }, 200));
	EXPECT_EQ(button_text(), "Test");
	EXPECT_EQ(help_text(), IDLE_HELP);
	EXPECT_EQ(audio_->open_devices(), 0u);
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::LOOPBACK_PLAYBACK) << "stopping keeps the mode";

	click();
	EXPECT_TRUE(tester_->is_recording());
	EXPECT_EQ(standin::os_permission_requests(), 1) << "the permission is asked once";
	EXPECT_EQ(counter_->starts, 2);
	// Two clicks in a row: the first ends the recording and starts the playback, the second is the
	// "Stop" that cuts it short.
	click();
	click();
	EXPECT_FALSE(tester_->is_playing()) << "\"Stop\" ends the playback at once";
	EXPECT_EQ(audio_->open_devices(), 0u);
	EXPECT_TRUE(timer()->is_stopped());
}

// The record timer runs in engine time; the playback then lasts the wall-clock
// length of the recording plus 0.2 s.
TEST_F(MicTesterTest, TheTenSecondsRunOutIntoThePlaybackByThemselves) {
	open_tester();
	const auto clicked = std::chrono::steady_clock::now();
	click();
	ASSERT_TRUE(tester_->is_recording());
	// The 1000 frames are just an upper bound; the loop ends with the frame in which the record
	// timer runs out.
	ASSERT_TRUE(frames_until([&] { return tester_->is_playing(); }, 1000));
	const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
	// No device was chosen, so index 0 of the playback list is used.
	EXPECT_EQ(last_opened(), "Speakers");
	EXPECT_EQ(button_text(), "Stop");
	EXPECT_NEAR(timer()->get_wait_time(), recorded + MicTester::PLAYBACK_TAIL_SECONDS, 0.05);
	ASSERT_TRUE(frames_until([&] { return !tester_->is_playing(); }, 200));
	EXPECT_EQ(button_text(), "Test");
	EXPECT_EQ(audio_->open_devices(), 0u);
}

TEST_F(MicTesterTest, AnotherMicrophoneWhileRecordingTakesOverTheRecording) {
	open_tester();
	click();
	ASSERT_EQ(last_opened(), "Desk Mic");
	// During a recording a new index takes effect at once. One open device afterwards means that
	// the old microphone was closed.
	tester_->set_capture_device_index(1);
	EXPECT_TRUE(tester_->is_recording());
	EXPECT_EQ(last_opened(), "Headset Mic");
	EXPECT_EQ(audio_->open_devices(), 1u);
	// A playback device chosen while recording waits for the playback.
	tester_->set_playback_device_index(1);
	EXPECT_EQ(audio_->open_devices(), 1u);
	click();
	EXPECT_EQ(last_opened(), "Headphones");
	// The mirror case: during the playback it is the speakers that change at once.
	tester_->set_playback_device_index(0);
	EXPECT_TRUE(tester_->is_playing());
	EXPECT_EQ(last_opened(), "Speakers");
}

// Each failure ends in idle with the red help; only a started recording
// announces itself.
TEST_F(MicTesterTest, AFailedStepEndsTheTestWithTheRedHelp) {
	enum class Failure { PERMISSION_REFUSED, NO_SUCH_MICROPHONE, NO_SPEAKER, MICROPHONE_GONE_WHILE_RECORDING };
	struct Case {
		const char *name;
		Failure failure;
		// How often a recording got started before the failure: a missing speaker shows up at the
		// second click, when the start has already been announced.
		int starts;
	};
	const Case cases[] = {
		{ "permission refused", Failure::PERMISSION_REFUSED, 0 },
		{ "no such microphone", Failure::NO_SUCH_MICROPHONE, 0 },
		{ "no speaker at all", Failure::NO_SPEAKER, 1 },
		{ "microphone switched to one that is not there", Failure::MICROPHONE_GONE_WHILE_RECORDING, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The old engine is destroyed first; with the assignment below alone, the new one would be
		// built while the old still lives.
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		auto sound_card = two_devices_each();
		if (c.failure == Failure::NO_SPEAKER) {
			// The microphones stay, so the recording works and the failure comes with the
			// playback.
			sound_card.playback.clear();
		}
		open_tester(sound_card);
		switch (c.failure) {
			case Failure::PERMISSION_REFUSED:
				// With the permission withheld the click leaves a request open, and the test fails
				// when the refusal arrives.
				standin::set_os_permission("RECORD_AUDIO", false);
				click();
				ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", false));
				break;
			case Failure::NO_SUCH_MICROPHONE:
				// The card has two microphones, indexes 0 and 1, so 5 names none. While idle the
				// index is just stored and the click brings the failure.
				tester_->set_capture_device_index(5);
				click();
				break;
			case Failure::NO_SPEAKER:
				click();
				ASSERT_TRUE(tester_->is_recording());
				click();
				break;
			case Failure::MICROPHONE_GONE_WHILE_RECORDING:
				click();
				ASSERT_TRUE(tester_->is_recording());
				// The same bad index during a recording is tried at once and ends the test without
				// another click.
				tester_->set_capture_device_index(5);
				break;
		}
		EXPECT_FALSE(tester_->is_recording());
		EXPECT_FALSE(tester_->is_playing());
		EXPECT_EQ(help_text(), ERROR_HELP);
		EXPECT_TRUE(help_is_red());
		EXPECT_EQ(button_text(), "Test");
		EXPECT_TRUE(timer()->is_stopped());
		EXPECT_EQ(audio_->open_devices(), 0u);
		EXPECT_EQ(counter_->starts, c.starts);
		// The next test starts afresh, with white help.
		standin::reset_os_permissions();
		// Puts a valid microphone back, as two of the cases leave index 5 behind.
		tester_->set_capture_device_index(0);
		click();
		EXPECT_TRUE(tester_->is_recording());
		EXPECT_FALSE(help_is_red());
		// The nodes go before the sound card that their audio context runs on.
		host_.reset();
		audio_.reset();
	}
}

// The permission dialog answers later: the test waits for the answer and
// starts on a grant, unless it was stopped meanwhile; a grant that leaves no
// audio system fails the test.
TEST_F(MicTesterTest, ATestWaitsForThePermissionAndStartsOnTheGrant) {
	enum class Answer { GRANTED, STOPPED_THEN_GRANTED, GRANTED_WITHOUT_AUDIO, GRANTED_AT_ONCE_WITHOUT_AUDIO };
	struct Case {
		const char *name;
		Answer answer;
		bool recording;
		bool red_help;
	};
	const Case cases[] = {
		{ "granted", Answer::GRANTED, true, false },
		{ "stopped before the grant", Answer::STOPPED_THEN_GRANTED, false, false },
		{ "granted, audio system gone", Answer::GRANTED_WITHOUT_AUDIO, false, true },
		{ "granted at once, audio system gone", Answer::GRANTED_AT_ONCE_WITHOUT_AUDIO, false, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		host_.reset();
		host_ = std::make_unique<standin::EngineHost>();
		open_tester();
		tester_->set_capture_device_index(1);
		if (c.answer == Answer::GRANTED_AT_ONCE_WITHOUT_AUDIO) {
			// The permission is there already, so the click goes straight on to the audio system,
			// whose context cannot be created.
			audio_->set_context_init_result(MA_ERROR);
			click();
		} else {
			standin::set_os_permission("RECORD_AUDIO", false);
			click();
			// Time passes without an answer, to show that the waiting test opens no device and
			// reports no error.
			frames(3);
			EXPECT_FALSE(tester_->is_recording()) << "no test before the answer";
			EXPECT_EQ(audio_->open_devices(), 0u);
			EXPECT_EQ(counter_->starts, 0);
			EXPECT_FALSE(help_is_red());
			if (c.answer == Answer::STOPPED_THEN_GRANTED) {
				// Stops the waiting test, so the grant that arrives later must not start a
				// recording nobody wants any more.
				tester_->stop();
			}
			if (c.answer == Answer::GRANTED_WITHOUT_AUDIO) {
				// Set after the click and before the answer, so the failure happens while the
				// grant is being handled.
				audio_->set_context_init_result(MA_ERROR);
			}
			ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", true));
		}
		// A stopped test leaves the grant to the next one.
		EXPECT_EQ(voice_->has_record_audio_permission(), c.answer != Answer::STOPPED_THEN_GRANTED);
		EXPECT_EQ(tester_->is_recording(), c.recording);
		EXPECT_EQ(counter_->starts, c.recording ? 1 : 0);
		EXPECT_EQ(help_is_red(), c.red_help);
		// A recording shows its own help, a failure the error, and a test stopped while waiting
		// the idle text.
		EXPECT_EQ(help_text(), c.recording ? RECORDING_HELP : c.red_help ? ERROR_HELP : IDLE_HELP);
		EXPECT_EQ(audio_->open_devices(), c.recording ? 1u : 0u);
		if (c.recording) {
			EXPECT_EQ(last_opened(), "Headset Mic");
		}
		if (c.answer == Answer::STOPPED_THEN_GRANTED) {
			// This click picks up the grant that the stopped test left: it records at once and
			// opens no further request.
			click();
			EXPECT_TRUE(tester_->is_recording()) << "the granted permission needs no second answer";
			EXPECT_FALSE(standin::has_open_os_permission_request("RECORD_AUDIO"));
		}
		host_.reset();
		audio_.reset();
	}
}

// One frame's step of the bar toward the level: the alpha eases 5 % of the
// way to 0.5 + 0.5 level in the rect's own colour; the width moves a pixel
// toward level times 500, or falls 3 pixels once the level is 0.
TEST_F(MicTesterTest, TheBarStepsTowardTheLevel) {
	struct Case {
		float width, alpha, level;
		float expected_width, expected_alpha;
	};
	// For level 1 the targets are width 500 and alpha 1, so from 0 and 0.5 one step gives 1 and
	// 0.5 + 0.05 * 0.5 = 0.525. For level 0.5 they are 250 and 0.75, so an alpha of 0.5 becomes
	// 0.5125. At level 0 the alpha still eases toward 0.5, from 1 to 0.975.
	const Case cases[] = {
		{ 0, 0.5f, 1.0f, 1, 0.525f },
		{ 100, 0.5f, 0.5f, 101, 0.5125f },
		{ 300, 0.75f, 0.5f, 299, 0.75f }, // above 250: down one pixel
		{ 250, 0.5f, 0.5f, 250, 0.5125f }, // at the target: stays
		{ 10, 1.0f, 0.0f, 7, 0.975f },
		{ 2, 0.5f, 0.0f, 0, 0.5f }, // no width below zero
		{ 0, 0.5f, 0.0f, 0, 0.5f },
		{ 500, 1.0f, 1.0f, 500, 1.0f },
	};
	start();
	auto *rect = memnew(ColorRect);
	root()->add_child(rect);
	// The 0.9 is there to show that the colour's own alpha plays no part in the result.
	rect->set_color(Color(0.2f, 0.4f, 0.6f, 0.9f));
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "width " << c.width << " alpha " << c.alpha << " level " << c.level);
		rect->set_size(Vector2(c.width, 16));
		// Starts from white, so the red, green and blue checked below must have come from the
		// rect's colour.
		rect->set_modulate(Color(1, 1, 1, c.alpha));
		MicTester::update_device_activity_rect(c.level, rect);
		EXPECT_FLOAT_EQ(rect->get_size().x, c.expected_width);
		// The step changes the width alone; the height of 16 has to survive it.
		EXPECT_FLOAT_EQ(rect->get_size().y, 16);
		const Color modulate = rect->get_modulate();
		EXPECT_FLOAT_EQ(modulate.r, 0.2f);
		EXPECT_FLOAT_EQ(modulate.g, 0.4f);
		EXPECT_FLOAT_EQ(modulate.b, 0.6f);
		EXPECT_NEAR(modulate.a, c.expected_alpha, 1e-6);
	}
	// A missing rect is accepted and nothing happens; getting past this call is the check.
	MicTester::update_device_activity_rect(1.0f, nullptr);
}

} // namespace
