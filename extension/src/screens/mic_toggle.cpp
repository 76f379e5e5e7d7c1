/*
 * Keeps the microphone icon and the capture signal in step with two inputs: taps on the icon and a
 * held voice chat key. Both states meet in report(), which sets the sprite and then emits the
 * signal, with a held key counting as on. The two images load in the background: _ready() requests
 * them, _process() polls for them each frame, and it switches itself off once both are in.
 */
#include "screens/mic_toggle.hpp"

#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/sprite2d.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <spdlog/spdlog.h>

#include <cstring>

namespace {

constexpr const char *MIC_CAPTURE_TOGGLE_SIGNAL = "signal_mic_capture_toggle";
constexpr const char *VOICE_CHAT_ACTION = "voice_chat";

// Resolved from the method itself, so the name bound in _bind_methods() and the name connected in
// _ready() are the same string.
const char *const EVENT_INPUT_HANDLER = FunctionNameResolver::resolve<MicToggle, &MicToggle::event_input>();

godot::ResourceLoader *loader() {
	return godot::ResourceLoader::get_singleton();
}

// A null resource or one that is not a texture becomes an empty Ref, which leaves the sprite
// without an image.
godot::Ref<godot::Texture2D> as_texture(const godot::Ref<godot::Resource> &p_resource) {
	return godot::Ref<godot::Texture2D>(godot::Object::cast_to<godot::Texture2D>(p_resource.ptr()));
}

} // namespace

void MicToggle::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(EVENT_INPUT_HANDLER, "viewport", "event", "shape_idx"), &MicToggle::event_input);
	ADD_SIGNAL(godot::MethodInfo(MIC_CAPTURE_TOGGLE_SIGNAL, godot::PropertyInfo(godot::Variant::BOOL, "is_enabled")));
}

MicToggle::~MicToggle() {
	mic_on_texture_.unref();
	mic_off_texture_.unref();
}

// Only picks which image appears as the textures arrive; it neither changes the tapped state nor
// emits the signal.
void MicToggle::set_default_enabled(bool p_enabled) {
	default_enabled_ = p_enabled;
}

// The flag is stored inverted: typing (true) turns the shortcut off, so a letter typed in a text
// field does not open the microphone.
void MicToggle::set_process_mic_keybinding_shortcut(bool p_is_typing) {
	process_mic_keybinding_shortcut_ = !p_is_typing;
}

void MicToggle::set_holding_down_voice_chat_key(bool p_holding) {
	holding_voice_chat_key_ = p_holding;
}

// Sends the current state again without changing either flag.
void MicToggle::toggle_changed() {
	report(holding_voice_chat_key_ || toggled_);
}

// The tapped state is stored even while the key is held. For example, false during a hold still
// reports true, and the false is reported on release.
void MicToggle::set_toggling_voice_icon(bool p_toggled) {
	toggled_ = p_toggled;
	report(holding_voice_chat_key_ ? true : toggled_);
}

void MicToggle::set_mic_texture(bool p_enabled) {
	if (mic_sprite_ == nullptr) {
		return;
	}
	mic_sprite_->set_texture(as_texture(p_enabled ? mic_on_texture_ : mic_off_texture_));
}

void MicToggle::report(bool p_enabled) {
	set_mic_texture(p_enabled);
	GDUtil::emit_signal(this, MIC_CAPTURE_TOGGLE_SIGNAL, p_enabled);
}

bool MicToggle::request_load_textures() {
	// Both requests are made whatever the first one answers.
	const godot::Error on_error =
			loader()->load_threaded_request(MIC_ON_TEXTURE, "", false, godot::ResourceLoader::CACHE_MODE_REUSE);
	if (on_error != godot::OK) {
		SPDLOG_ERROR("Failed to request to load the mic on texture at path {}. Error: {}", MIC_ON_TEXTURE,
				EnumUtil::to_string(on_error));
	}
	const godot::Error off_error =
			loader()->load_threaded_request(MIC_OFF_TEXTURE, "", false, godot::ResourceLoader::CACHE_MODE_REUSE);
	if (off_error != godot::OK) {
		SPDLOG_ERROR("Failed to request to load the mic off texture at path {}. Error: {}", MIC_OFF_TEXTURE,
				EnumUtil::to_string(off_error));
	}
	return on_error == godot::OK && off_error == godot::OK;
}

// Any path other than MIC_ON_TEXTURE is handled as the off image, so pass only the two constants.
void MicToggle::poll_load_texture(const char *p_path) {
	const bool on_image = std::strcmp(p_path, MIC_ON_TEXTURE) == 0;
	switch (loader()->load_threaded_get_status(p_path)) {
		case godot::ResourceLoader::THREAD_LOAD_INVALID_RESOURCE:
			if (on_image) {
				SPDLOG_ERROR("Invalid resource path: {} when loading the mic on texture", p_path);
			} else {
				SPDLOG_ERROR("Invalid resource path: {} when loading the mic off texture", p_path);
			}
			break;
		case godot::ResourceLoader::THREAD_LOAD_FAILED:
			if (on_image) {
				SPDLOG_ERROR("Failed to load the mic on texture");
			} else {
				SPDLOG_ERROR("Failed to load the mic off texture");
			}
			break;
		case godot::ResourceLoader::THREAD_LOAD_LOADED:
			// The first image that matches the default shows as it arrives;
			// nothing is reported.
			if (on_image) {
				mic_on_texture_ = loader()->load_threaded_get(p_path);
				if (default_enabled_) {
					set_mic_texture(true);
				}
			} else {
				mic_off_texture_ = loader()->load_threaded_get(p_path);
				if (!default_enabled_) {
					set_mic_texture(false);
				}
			}
			break;
		case godot::ResourceLoader::THREAD_LOAD_IN_PROGRESS:
			break;
	}
}

// Only the press half of a touch counts, so one tap flips the state once. Taps during a key hold
// are dropped, which is why toggled_ alone can be reported here.
void MicToggle::event_input(const godot::Node * /*p_viewport*/, const godot::Ref<godot::InputEvent> &p_event,
		int64_t /*p_shape_idx*/) {
	if (p_event.is_null()) {
		return;
	}
	const auto *touch = godot::Object::cast_to<godot::InputEventScreenTouch>(p_event.ptr());
	if (touch == nullptr || !touch->is_pressed() || holding_voice_chat_key_) {
		return;
	}
	toggled_ = !toggled_;
	report(toggled_);
}

void MicToggle::_process(double /*p_delta*/) {
	// One status query per missing image per frame, until both are in.
	if (mic_on_texture_.is_null()) {
		poll_load_texture(MIC_ON_TEXTURE);
		if (mic_off_texture_.is_valid()) {
			return;
		}
		poll_load_texture(MIC_OFF_TEXTURE);
	} else if (mic_off_texture_.is_valid()) {
		// Reached on the frame after the last image arrived.
		set_process(false);
	} else {
		poll_load_texture(MIC_OFF_TEXTURE);
	}
}

void MicToggle::_enter_tree() {}

void MicToggle::_exit_tree() {}

void MicToggle::_ready() {
	mic_sprite_ = get_node<godot::Sprite2D>("MicSprite");
	GDUtil::connect(this, "input_event", godot::Callable(this, EVENT_INPUT_HANDLER), 0);
	if (!request_load_textures()) {
		SPDLOG_ERROR("Failed to request to load the mic on and off textures");
	}
	set_process(true);
	set_physics_process(false);
	set_process_input(true);
}

void MicToggle::_input(const godot::Ref<godot::InputEvent> &p_event) {
	if (!process_mic_keybinding_shortcut_) {
		return;
	}
	// Pressing the key cancels a tapped-on state; releasing it goes back to
	// the tapped state, which the press cleared.
	if (p_event->is_action_pressed(VOICE_CHAT_ACTION)) {
		toggled_ = false;
		holding_voice_chat_key_ = true;
		report(true);
	} else if (p_event->is_action_released(VOICE_CHAT_ACTION)) {
		// The key is up whatever the icon was set to meanwhile: taps count
		// again.
		holding_voice_chat_key_ = false;
		// Reports true only if set_toggling_voice_icon(true) came during the hold; otherwise the
		// state is off, even if it was tapped on before the press.
		report(toggled_);
	}
}
