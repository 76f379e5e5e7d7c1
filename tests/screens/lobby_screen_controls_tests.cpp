// The lobby's voice controls: the voice key and the microphone toggle switch
// the voice chat's capture, and typing in the room code or the chat keeps the
// key from doing so.

#include "lobby_screen_fixture.hpp"

#include "screen_ui/lobby_room_connector.hpp"
#include "screens/lobby_screen.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/label.hpp>

using namespace godot;

namespace {

class LobbyScreenControlsTest : public qv_test::LobbyScreenTest {
protected:
	void open_offline_lobby() {
		open_lobby();
		ASSERT_TRUE(run_until([&] { return status_label()->get_text() == String("DISCONNECTED"); })) << log_.text();
	}

	// The voice key, pressed or released, handled in the next frame.
	void voice_key(bool p_pressed) {
		auto *event = memnew(InputEventAction);
		event->set_action("voice_chat");
		event->set_pressed(p_pressed);
		Input::get_singleton()->parse_input_event(Ref<InputEventAction>(event));
		frames(1);
	}

	void typing(bool p_typing) { room_connector()->emit_signal("signal_is_focus_typing", p_typing); }
	bool capturing() const { return voice_->is_process_capture_data(); }
};

TEST_F(LobbyScreenControlsTest, TheVoiceKeyCapturesWhileHeldUnlessThePlayerIsTyping) {
	open_offline_lobby();
	ASSERT_FALSE(capturing());
	voice_key(true);
	EXPECT_TRUE(capturing()) << "held";
	voice_key(false);
	EXPECT_FALSE(capturing()) << "released";

	// Typing starts while the key is held: the capture stops, and the key does
	// nothing until the typing ends.
	voice_key(true);
	ASSERT_TRUE(capturing());
	typing(true);
	EXPECT_FALSE(capturing()) << "typing lets go of the key";
	voice_key(false);
	voice_key(true);
	EXPECT_FALSE(capturing()) << "the key while typing";
	voice_key(false);
	typing(false);
	EXPECT_FALSE(capturing());
	voice_key(true);
	EXPECT_TRUE(capturing()) << "the key after typing";
	voice_key(false);
}

TEST_F(LobbyScreenControlsTest, TheMicrophoneToggleSwitchesTheCapture) {
	open_offline_lobby();
	Node *toggle = screen_->get_node<Node>("TopBar/MicToggle");
	ASSERT_NE(toggle, nullptr);
	for (const bool enabled : { true, false, true }) {
		toggle->emit_signal("signal_mic_capture_toggle", enabled);
		EXPECT_EQ(capturing(), enabled);
	}
}

} // namespace
