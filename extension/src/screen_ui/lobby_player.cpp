/*
 * Presents one player in the lobby and reports presses and slider moves as signals that carry the
 * player's id. A press changes nothing here; new readiness, ownership or character arrives through
 * the setters. Some state lives in fields, while name, level and ownership are kept only in the
 * child nodes and read back from them, so _ready has to run before those setters have any effect.
 * Images load in the background: a request is made first, and _process polls at intervals until
 * the texture can be put in place.
 */
#include "screen_ui/lobby_player.hpp"

#include "autoload/settings.hpp"
#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/slider.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace {

using autoload_paths::SETTINGS_PATH;
constexpr const char *FONT_COLOUR = "font_color";

const char *const KICK_HANDLER = FunctionNameResolver::resolve<LobbyPlayer, &LobbyPlayer::kick_button_pressed>();
const char *const READY_HANDLER = FunctionNameResolver::resolve<LobbyPlayer, &LobbyPlayer::ready_button_pressed>();
const char *const OWNER_HANDLER = FunctionNameResolver::resolve<LobbyPlayer, &LobbyPlayer::owner_button_pressed>();
const char *const CHARACTER_HANDLER = FunctionNameResolver::resolve<LobbyPlayer, &LobbyPlayer::character_input_event>();
const char *const MICROPHONE_HANDLER =
		FunctionNameResolver::resolve<LobbyPlayer, &LobbyPlayer::microphone_value_changed>();

godot::ResourceLoader *loader() {
	return godot::ResourceLoader::get_singleton();
}

// Starts a background load and returns at once; a cached resource is reused. The request has to
// come before update_image asks for the status, since a path never requested is reported as an
// invalid resource.
void request_image(std::string_view p_path) {
	loader()->load_threaded_request(GDStringUtil::to_string(p_path), "", false, godot::ResourceLoader::CACHE_MODE_REUSE);
}

std::string avatar_path(int32_t p_character_id) {
	// The format string is not checked at compile time, so AVATAR_PATH_FORMAT has to accept one
	// integer or fmt throws when this runs.
	return fmt::format(fmt::runtime(LobbyPlayer::AVATAR_PATH_FORMAT), p_character_id);
}

// The resource path of the rect's texture; empty without one.
godot::String texture_path(const godot::TextureRect *p_rect) {
	// The rect must not be null here; both callers check it beforehand.
	const godot::Ref<godot::Texture2D> texture = p_rect->get_texture();
	return texture.is_valid() ? texture->get_path() : godot::String();
}

// A null parent gives null, which lets the nested microphone nodes be looked up without a check at
// each level.
template <typename T>
T *child(godot::Node *p_parent, const char *p_name) {
	return p_parent != nullptr ? godot::Object::cast_to<T>(p_parent->get_node_or_null(p_name)) : nullptr;
}

void set_label_colour(godot::Label *p_label, const godot::Color &p_colour) {
	if (p_label != nullptr) {
		p_label->add_theme_color_override(FONT_COLOUR, p_colour);
	}
}

void set_enabled(godot::Button *p_button, bool p_enabled) {
	if (p_button != nullptr) {
		p_button->set_disabled(!p_enabled);
	}
}

} // namespace

void LobbyPlayer::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	using godot::MethodInfo;
	using godot::PropertyInfo;
	using godot::Variant;
	ClassDB::bind_method(D_METHOD(KICK_HANDLER), &LobbyPlayer::kick_button_pressed);
	ClassDB::bind_method(D_METHOD(READY_HANDLER), &LobbyPlayer::ready_button_pressed);
	ClassDB::bind_method(D_METHOD(OWNER_HANDLER), &LobbyPlayer::owner_button_pressed);
	ClassDB::bind_method(D_METHOD(CHARACTER_HANDLER, "event"), &LobbyPlayer::character_input_event);
	ClassDB::bind_method(D_METHOD(MICROPHONE_HANDLER, "value"), &LobbyPlayer::microphone_value_changed);
	ADD_SIGNAL(MethodInfo("kick_button_pressed", PropertyInfo(Variant::INT, "player_id")));
	ADD_SIGNAL(MethodInfo("ready_button_pressed", PropertyInfo(Variant::INT, "player_id")));
	ADD_SIGNAL(MethodInfo("owner_button_pressed", PropertyInfo(Variant::INT, "player_id")));
	ADD_SIGNAL(MethodInfo("character_changed", PropertyInfo(Variant::INT, "player_id"),
			PropertyInfo(Variant::INT, "character_id")));
	ADD_SIGNAL(MethodInfo("mic_volume_changed", PropertyInfo(Variant::INT, "player_id"),
			PropertyInfo(Variant::FLOAT, "mic_volume")));
}

void LobbyPlayer::_enter_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	// The settings node is not looked up in the editor. set_default_boost_slider_value checks for
	// null and then leaves the slider alone.
	settings_ = godot::Object::cast_to<Settings>(get_node_or_null(SETTINGS_PATH));
}

void LobbyPlayer::_exit_tree() {}

void LobbyPlayer::_ready() {
	kick_button_ = child<godot::Button>(this, "KickButton");
	ready_button_ = child<godot::Button>(this, "ReadyButton");
	owner_button_ = child<godot::Button>(this, "OwnerButton");
	avatar_image_ = child<godot::TextureRect>(this, "AvatarImage");
	GDUtil::connect(kick_button_, "pressed", godot::Callable(this, KICK_HANDLER), 0);
	GDUtil::connect(ready_button_, "pressed", godot::Callable(this, READY_HANDLER), 0);
	GDUtil::connect(owner_button_, "pressed", godot::Callable(this, OWNER_HANDLER), 0);
	GDUtil::connect(avatar_image_, "gui_input", godot::Callable(this, CHARACTER_HANDLER), 0);
	lobby_owner_image_ = child<godot::TextureRect>(this, "LobbyOwnerImage");
	status_label_ = child<godot::Label>(this, "StatusLabel");
	player_name_label_ = child<godot::Label>(this, "PlayerNameLabel");
	player_level_label_ = child<godot::Label>(this, "PlayerLevelLabel");
	// The order follows the scene tree: the microphone image sits under the name label, and the
	// slider and its label sit under that image.
	mic_image_ = child<godot::TextureRect>(player_name_label_, "MicImage");
	output_boost_slider_ = child<godot::Slider>(mic_image_, "OutputBoostSlider");
	// The range is set before the handler is connected, so a value that these calls clamp is not
	// sent out as a volume change. Steps of 0.5 from 0 to 2.5 give six positions, and a boost of
	// 1.2 snaps to 1.0.
	if (output_boost_slider_ != nullptr) {
		output_boost_slider_->set_min(0.0);
		output_boost_slider_->set_step(0.5);
		output_boost_slider_->set_max(2.5);
	}
	GDUtil::connect(output_boost_slider_, "value_changed", godot::Callable(this, MICROPHONE_HANDLER), 0);
	output_boost_label_ = child<godot::Label>(mic_image_, "OutputBoostLabel");
}

void LobbyPlayer::_process(double) {
	// Comparing texture paths and polling the loader on each frame would be wasted work, so a
	// finished load may wait up to REFRESH_FRAMES frames before it is shown.
	if (godot::Engine::get_singleton()->get_process_frames() % REFRESH_FRAMES != 0) {
		return;
	}
	update_avatar_image();
	update_microphone_image();
}

int64_t LobbyPlayer::get_player_id() const {
	return player_id_;
}

void LobbyPlayer::set_player_id(int64_t p_id) {
	player_id_ = p_id;
	// The node is named after the id, 42 becoming "42". Godot alters a name that a sibling already
	// has, so the field and not the node name is the authority on the id.
	set_name(godot::String::num_int64(p_id));
}

godot::String LobbyPlayer::get_player_name() const {
	return player_name_label_ != nullptr ? player_name_label_->get_text() : godot::String();
}

void LobbyPlayer::set_player_name(const godot::String &p_name) {
	if (player_name_label_ != nullptr) {
		player_name_label_->set_text(p_name);
	}
}

void LobbyPlayer::set_player_name_text_colour(const godot::Color &p_colour) {
	set_label_colour(player_name_label_, p_colour);
}

// The level is held only as label text. A missing label or a text that is not a whole number, such
// as an empty one, is logged and counts as level 1.
int32_t LobbyPlayer::get_level() const {
	const godot::String text = player_level_label_ != nullptr ? player_level_label_->get_text() : godot::String();
	if (text.is_valid_int()) {
		return GDStringUtil::to_int32(text);
	}
	SPDLOG_ERROR("Failed to convert the player level string '{}' to int. Assuming level is 1", GDStringUtil::to_string(text));
	return 1;
}

void LobbyPlayer::set_player_level(int32_t p_level) {
	if (player_level_label_ != nullptr) {
		player_level_label_->set_text(godot::String::num_int64(p_level));
	}
}

bool LobbyPlayer::is_lobby_owner() const {
	// This reads the image's own visibility flag, so hiding a parent node does not change who the
	// owner is. Without the image the player is never the owner.
	return lobby_owner_image_ != nullptr && lobby_owner_image_->is_visible();
}

void LobbyPlayer::set_is_lobby_owner(bool p_owner) {
	if (lobby_owner_image_ != nullptr) {
		lobby_owner_image_->set_visible(p_owner);
	}
}

void LobbyPlayer::set_status_text(const godot::String &p_text) {
	if (status_label_ != nullptr) {
		status_label_->set_text(p_text);
	}
}

void LobbyPlayer::set_status_text_colour(const godot::Color &p_colour) {
	set_label_colour(status_label_, p_colour);
}

bool LobbyPlayer::is_ready() const {
	return is_ready_;
}

void LobbyPlayer::set_is_ready(bool p_ready) {
	is_ready_ = p_ready;
	set_status_text(p_ready ? "Ready" : "Not ready");
	set_status_text_colour(p_ready ? GDColours::GREEN : GDColours::RED);
}

// The button names what a press would lead to, the reverse of the status label: a ready player
// reads "Not ready" on it. set_is_ready does not touch the button, so this needs its own call
// after a change.
void LobbyPlayer::update_ready_button_text() {
	if (ready_button_ != nullptr) {
		ready_button_->set_text(is_ready_ ? "Not ready" : "  Ready  ");
	}
}

void LobbyPlayer::toggle_ready() {
	set_is_ready(!is_ready_);
}

int32_t LobbyPlayer::get_character_id() const {
	return character_id_;
}

// The id comes from the Sync service: one without an avatar would name a
// file that does not exist and a negative next character.
void LobbyPlayer::set_character_id(int32_t p_id) {
	// A repeated id ends here and starts no second load.
	if (p_id == character_id_) {
		return;
	}
	if (p_id < 0 || p_id >= CHARACTER_COUNT) {
		SPDLOG_WARN("Refused character id {} for player {}: the characters are 0 to {}", p_id, player_id_,
				CHARACTER_COUNT - 1);
		return;
	}
	character_id_ = p_id;
	// The load only begins here. The old avatar stays until a later refresh finds the new one
	// loaded.
	request_image(avatar_path(p_id));
}

void LobbyPlayer::set_is_speaking(bool p_speaking) {
	// Only the state is recorded; the picture follows at the next refresh, and a slider at zero
	// still shows the player as muted.
	microphone_state_ = p_speaking ? ACTIVE : IDLE;
}

void LobbyPlayer::boost_slider_value(double p_value) {
	if (output_boost_slider_ != nullptr) {
		// Setting the value from code also fires value_changed when it differs from the old one,
		// so mic_volume_changed goes out just as if the player had moved the slider.
		output_boost_slider_->set_value(p_value);
	}
}

void LobbyPlayer::set_local_authority(bool p_local) {
	local_authority_ = p_local;
}

bool LobbyPlayer::is_local_authority() const {
	return local_authority_;
}

void LobbyPlayer::enable_kick_button(bool p_enabled) {
	set_enabled(kick_button_, p_enabled);
}

void LobbyPlayer::enable_ready_button(bool p_enabled) {
	set_enabled(ready_button_, p_enabled);
}

void LobbyPlayer::enable_make_owner_button(bool p_enabled) {
	set_enabled(owner_button_, p_enabled);
}

void LobbyPlayer::update_microphone_ui() {
	if (output_boost_label_ != nullptr) {
		output_boost_label_->set_text("Volume");
	}
}

// With voice chat off the slider goes to 0, which also shows the muted image. Otherwise the local
// player gets the saved microphone boost and other players get 1.0. set_local_authority therefore
// has to be called before this.
void LobbyPlayer::set_default_boost_slider_value() {
	if (settings_ == nullptr) {
		return;
	}
	double value = 1.0;
	if (!settings_->is_voice_chat_enabled()) {
		value = 0.0;
	} else if (local_authority_) {
		value = settings_->get_microphone_boost();
	}
	boost_slider_value(value);
}

void LobbyPlayer::kick_button_pressed() {
	GDUtil::emit_signal(this, "kick_button_pressed", player_id_);
}

void LobbyPlayer::ready_button_pressed() {
	GDUtil::emit_signal(this, "ready_button_pressed", player_id_);
}

void LobbyPlayer::owner_button_pressed() {
	GDUtil::emit_signal(this, "owner_button_pressed", player_id_);
}

void LobbyPlayer::character_input_event(const godot::Ref<godot::InputEvent> &p_event) {
	const auto *touch = godot::Object::cast_to<godot::InputEventScreenTouch>(p_event.ptr());
	if (touch == nullptr || !touch->is_pressed()) {
		return;
	}
	// The modulo wraps the last character to the first: with four characters, 3 leads to 0. The
	// choice is only announced, and character_id_ stays as it is until set_character_id is called,
	// so a second press before that proposes the same character.
	const int32_t next = (character_id_ + 1) % CHARACTER_COUNT;
	GDUtil::emit_signal(this, "character_changed", player_id_, next);
}

void LobbyPlayer::microphone_value_changed(float p_value) {
	GDUtil::emit_signal(this, "mic_volume_changed", player_id_, p_value);
}

void LobbyPlayer::update_avatar_image() {
	update_image(avatar_image_, avatar_path(character_id_));
}

void LobbyPlayer::update_microphone_image() {
	if (mic_image_ == nullptr) {
		return;
	}
	// Muting wins over speaking. The negated comparison makes a value that is not a number count
	// as muted as well, while a missing slider counts as not muted.
	const bool muted = output_boost_slider_ != nullptr && !(output_boost_slider_->get_value() > 0.0);
	const char *path = get_microphone_image(muted ? DISABLED : microphone_state_);
	// Once the wanted image is shown, later refreshes stop here and request nothing more.
	if (texture_path(mic_image_) == path) {
		return;
	}
	request_image(path);
	update_image(mic_image_, path);
}

const char *LobbyPlayer::get_microphone_image(MicrophoneState p_state) {
	switch (p_state) {
		case ACTIVE:
			return MIC_ACTIVE_PATH;
		case DISABLED:
			return MIC_DISABLED_PATH;
		// IDLE lands here, along with a value outside the enum.
		default:
			return MIC_IDLE_PATH;
	}
}

// Makes one attempt to show the image and never waits for the loader. In each case but a finished
// load of a texture, the rect keeps what it had.
void LobbyPlayer::update_image(godot::TextureRect *p_rect, std::string_view p_path) {
	if (p_rect == nullptr) {
		return;
	}
	const godot::String path = GDStringUtil::to_string(p_path);
	// This test also guards the status query: fetching a loaded resource uses up its request, and
	// asking again afterwards would report an invalid resource.
	if (texture_path(p_rect) == path) {
		return;
	}
	const godot::ResourceLoader::ThreadLoadStatus status = loader()->load_threaded_get_status(path);
	switch (status) {
		case godot::ResourceLoader::THREAD_LOAD_LOADED: {
			// The status is already loaded, so this call does not block. A resource of another
			// type turns into a null reference.
			const godot::Ref<godot::Texture2D> texture = loader()->load_threaded_get(path);
			if (texture.is_null()) {
				SPDLOG_ERROR("Failed to load resource: {}. Reason: it is not a Texture2D", p_path);
				break;
			}
			p_rect->set_texture(texture);
			break;
		}
		case godot::ResourceLoader::THREAD_LOAD_IN_PROGRESS:
			break;
		case godot::ResourceLoader::THREAD_LOAD_INVALID_RESOURCE:
		case godot::ResourceLoader::THREAD_LOAD_FAILED:
			SPDLOG_ERROR("Failed to load resource: {}. Status: {}", p_path, EnumUtil::to_string(status));
			break;
	}
}

// Puts the lobby owner first and the rest by ascending id: owner 9 with players 3 and 5 gives 9,
// 3, 5. Ownership is read from the image's visibility, so an order made earlier goes stale when
// set_is_lobby_owner is called.
bool LobbyPlayer::operator<(const LobbyPlayer &p_other) const {
	const bool owner = is_lobby_owner();
	if (owner != p_other.is_lobby_owner()) {
		return owner;
	}
	return player_id_ < p_other.player_id_;
}

std::ostream &operator<<(std::ostream &p_stream, const LobbyPlayer &p_player) {
	// boolalpha stays set on the stream after this returns. Printing reads the level through
	// get_level, so a player without a numeric level also logs an error.
	p_stream << std::boolalpha << "LobbyPlayer{" << "player_id=" << p_player.get_player_id() << ", name='"
			 << GDStringUtil::to_string(p_player.get_player_name()) << "'" << ", level=" << p_player.get_level()
			 << ", character_id=" << p_player.get_character_id() << ", is_ready=" << p_player.is_ready()
			 << ", is_lobby_owner=" << p_player.is_lobby_owner() << ", status='"
			 << GDStringUtil::to_string(p_player.status_label_ != nullptr ? p_player.status_label_->get_text() : godot::String()) << "'" << "}";
	return p_stream;
}
