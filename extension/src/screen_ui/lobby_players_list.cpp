/*
 * Keeps the lobby's LobbyPlayer rows in the PlayersContainer child, stacked downward at a fixed
 * pitch, and passes the rows' button, character and microphone signals on as its own. The
 * container is looked up in _ready, so rows can be added from then on. add_lobby_player
 * instantiates, wires and places a row, and its caller fills in the player data. Lookups go by
 * node name, while walks over the rows compare the ids they hold. An atomic count is kept
 * alongside the child list.
 */
#include "screen_ui/lobby_players_list.hpp"

#include "screen_ui/lobby_player.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_util.hpp"
#include "util/scene_instance.hpp"

#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The same resolved string names the method in _bind_methods and in the Callable made for each
// row, so binding and connection cannot drift apart.
const char *const KICK_HANDLER =
		FunctionNameResolver::resolve<LobbyPlayersList, &LobbyPlayersList::kick_button_pressed>();
const char *const READY_HANDLER =
		FunctionNameResolver::resolve<LobbyPlayersList, &LobbyPlayersList::ready_button_pressed>();
const char *const OWNER_HANDLER =
		FunctionNameResolver::resolve<LobbyPlayersList, &LobbyPlayersList::owner_button_pressed>();
const char *const CHARACTER_HANDLER =
		FunctionNameResolver::resolve<LobbyPlayersList, &LobbyPlayersList::on_request_change_character>();
const char *const MICROPHONE_HANDLER =
		FunctionNameResolver::resolve<LobbyPlayersList, &LobbyPlayersList::on_player_microphone_volume_changed>();

// Yields null when the child is not a LobbyPlayer, so the result needs a check.
LobbyPlayer *row_at(const godot::Node *p_container, int32_t p_index) {
	return godot::Object::cast_to<LobbyPlayer>(p_container->get_child(p_index));
}

} // namespace

void LobbyPlayersList::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	using godot::MethodInfo;
	using godot::PropertyInfo;
	using godot::Variant;
	ClassDB::bind_method(D_METHOD(KICK_HANDLER, "player_id"), &LobbyPlayersList::kick_button_pressed);
	ClassDB::bind_method(D_METHOD(READY_HANDLER, "player_id"), &LobbyPlayersList::ready_button_pressed);
	ClassDB::bind_method(D_METHOD(OWNER_HANDLER, "player_id"), &LobbyPlayersList::owner_button_pressed);
	ClassDB::bind_method(D_METHOD(CHARACTER_HANDLER, "player_id", "character_id"),
			&LobbyPlayersList::on_request_change_character);
	ClassDB::bind_method(D_METHOD(MICROPHONE_HANDLER, "player_id", "mic_volume"),
			&LobbyPlayersList::on_player_microphone_volume_changed);
	// The signals carry the player id first, because one handler here serves all rows and the id
	// is what tells them apart.
	ADD_SIGNAL(MethodInfo("kick_button_pressed", PropertyInfo(Variant::INT, "player_id")));
	ADD_SIGNAL(MethodInfo("ready_button_pressed", PropertyInfo(Variant::INT, "player_id")));
	ADD_SIGNAL(MethodInfo("owner_button_pressed", PropertyInfo(Variant::INT, "player_id")));
	ADD_SIGNAL(MethodInfo("character_changed", PropertyInfo(Variant::INT, "player_id"),
			PropertyInfo(Variant::INT, "character_id")));
	ADD_SIGNAL(MethodInfo("mic_volume_changed", PropertyInfo(Variant::INT, "player_id"),
			PropertyInfo(Variant::FLOAT, "mic_volume")));
}

// A failed load leaves the reference null. That surfaces later, in add_lobby_player, which tests
// it before each new row.
LobbyPlayersList::LobbyPlayersList() :
		row_scene_(godot::ResourceLoader::get_singleton()->load(ROW_SCENE, "",
				godot::ResourceLoader::CACHE_MODE_REUSE)) {}

LobbyPlayersList::~LobbyPlayersList() = default;

void LobbyPlayersList::_enter_tree() {}

void LobbyPlayersList::_exit_tree() {}

void LobbyPlayersList::_ready() {
	// Stays null if the child is missing or is not a Control; the other methods then treat the
	// list as empty.
	players_container_ = godot::Object::cast_to<godot::Control>(get_node_or_null("PlayersContainer"));
}

void LobbyPlayersList::set_loading() {
	clear_players();
}

void LobbyPlayersList::set_online() {}

// Offline play shows a single row with id 0, marked as both local and lobby owner. Kick and
// make-owner are disabled on it, since no other player is there to act on.
void LobbyPlayersList::set_offline(const godot::String &p_name, int32_t p_level) {
	clear_players();
	LobbyPlayer *row = add_lobby_player();
	if (row != nullptr) {
		row->set_player_id(0);
		row->set_local_authority(true);
		row->set_player_name(p_name);
		row->set_player_level(p_level);
		row->enable_kick_button(false);
		row->enable_ready_button(true);
		row->enable_make_owner_button(false);
		row->set_is_lobby_owner(true);
		row->set_status_text("Not ready");
		row->set_status_text_colour(GDColours::RED);
		row->update_microphone_ui();
	}
	update_players_container_height();
}

void LobbyPlayersList::clear_players() {
	if (players_container_ != nullptr) {
		// Removing shifts the rest down to index 0.
		while (players_container_->get_child_count() > 0) {
			godot::Node *child = players_container_->get_child(0);
			// Detach first: queue_free defers deletion, so without remove_child the child count
			// would not drop and this loop would not end.
			players_container_->remove_child(child);
			child->queue_free();
		}
	}
	player_count_.store(0);
	update_players_container_height();
}

// Returns a wired and positioned row that has no player data yet, or null after logging the
// reason. Once added, the row belongs to the container. The list's height is left alone here, so
// set_offline refits it after adding.
LobbyPlayer *LobbyPlayersList::add_lobby_player() {
	if (players_container_ == nullptr || row_scene_.is_null()) {
		SPDLOG_ERROR("Failed to add a lobby player. Reason: {}",
				players_container_ == nullptr ? "no PlayersContainer" : "the row scene did not load");
		return nullptr;
	}
	auto *row = instantiate_as<LobbyPlayer>(row_scene_);
	if (row == nullptr) {
		SPDLOG_ERROR("Failed to add a lobby player. Reason: {} is not a LobbyPlayer scene", ROW_SCENE);
		return nullptr;
	}
	// Wired before add_child, so a signal the row emits while entering the tree already reaches
	// the list.
	GDUtil::connect(row, "kick_button_pressed", godot::Callable(this, KICK_HANDLER), 0);
	GDUtil::connect(row, "ready_button_pressed", godot::Callable(this, READY_HANDLER), 0);
	GDUtil::connect(row, "owner_button_pressed", godot::Callable(this, OWNER_HANDLER), 0);
	GDUtil::connect(row, "mic_volume_changed", godot::Callable(this, MICROPHONE_HANDLER), 0);
	GDUtil::connect(row, "character_changed", godot::Callable(this, CHARACTER_HANDLER), 0);
	// Read before add_child, when the number of existing children equals the new row's slot. With
	// two rows present, the third lands at y = 2 * ROW_PITCH.
	const int32_t slot = players_container_->get_child_count();
	players_container_->add_child(row);
	row->set_position(godot::Vector2(0, static_cast<real_t>(slot * ROW_PITCH)));
	player_count_.fetch_add(1);
	return row;
}

void LobbyPlayersList::update_players_container_height() {
	const int32_t rows = players_container_ != nullptr ? players_container_->get_child_count() : 0;
	// The last row has no gap below it, so three rows need 3 * ROW_PITCH - ROW_GAP. Zero rows are
	// handled apart because the formula would then give -ROW_GAP.
	const int32_t height = rows > 0 ? rows * ROW_PITCH - ROW_GAP : 0;
	set_custom_minimum_size(godot::Vector2(get_custom_minimum_size().x, static_cast<real_t>(height)));
}

// Keeps no record of the earlier button states: unlocking enables all three buttons on each row,
// so enable_ownership and disable_ownership must run after it for their settings to hold.
void LobbyPlayersList::lock_ui(bool p_locked) {
	for_each_player([p_locked](LobbyPlayer *p_row) {
		p_row->enable_kick_button(!p_locked);
		p_row->enable_ready_button(!p_locked);
		p_row->enable_make_owner_button(!p_locked);
	});
}

// Collects the ids the rows hold, not their node names. Rows sharing an id yield one entry, so the
// set can be smaller than get_player_count.
std::unordered_set<int64_t> LobbyPlayersList::get_current_players() const {
	std::unordered_set<int64_t> ids;
	if (players_container_ != nullptr) {
		for (int32_t i = 0; i < players_container_->get_child_count(); ++i) {
			if (const LobbyPlayer *row = row_at(players_container_, i)) {
				ids.insert(row->get_player_id());
			}
		}
	}
	return ids;
}

// Children that are not LobbyPlayer are skipped. The callback must not add or remove rows, because
// the walk goes by index and a removal would make it step over the next row.
void LobbyPlayersList::for_each_player(const std::function<void(LobbyPlayer *)> &p_function) {
	if (players_container_ == nullptr) {
		return;
	}
	for (int32_t i = 0; i < players_container_->get_child_count(); ++i) {
		if (LobbyPlayer *row = row_at(players_container_, i)) {
			p_function(row);
		}
	}
}

// Matches a child whose node name is the id in decimal, so id 42 is looked up as "42".
bool LobbyPlayersList::has_lobby_player(int64_t p_id) {
	return players_container_ != nullptr &&
			players_container_->get_node_or_null(godot::String::num_int64(p_id)) != nullptr;
}

// A filled optional holds a non-null row; a missing container, a missing child and a child of
// another type all give nullopt. get_or_create_lobby_player relies on this when it dereferences
// the result.
std::optional<LobbyPlayer *> LobbyPlayersList::get_lobby_player(int64_t p_id) {
	if (players_container_ == nullptr) {
		return std::nullopt;
	}
	godot::Node *child = players_container_->get_node_or_null(godot::String::num_int64(p_id));
	if (child == nullptr) {
		return std::nullopt;
	}
	auto *row = godot::Object::cast_to<LobbyPlayer>(child);
	if (row == nullptr) {
		SPDLOG_ERROR("Failed to cast the player id {} to LobbyPlayer", p_id);
		return std::nullopt;
	}
	return row;
}

LobbyPlayer *LobbyPlayersList::get_first_lobby_player() {
	if (players_container_ == nullptr || players_container_->get_child_count() == 0) {
		return nullptr;
	}
	return row_at(players_container_, 0);
}

// A new row carries nothing but its id, so the caller still has to set the name, level and status.
// The result is null when add_lobby_player fails.
LobbyPlayer *LobbyPlayersList::get_or_create_lobby_player(int64_t p_id) {
	if (const std::optional<LobbyPlayer *> row = get_lobby_player(p_id)) {
		return *row;
	}
	LobbyPlayer *row = add_lobby_player();
	if (row != nullptr) {
		row->set_player_id(p_id);
	}
	return row;
}

// Finds the row by the id it holds and closes the hole in the same pass. With ids 7, 9 and 12 at
// slots 0, 1 and 2, removing 9 moves 12 up to slot 1. An unknown id changes nothing, and if two
// rows share the id the first one goes.
void LobbyPlayersList::remove_lobby_player(int64_t p_id) {
	if (players_container_ == nullptr) {
		return;
	}
	LobbyPlayer *removed = nullptr;
	for (int32_t i = 0; i < players_container_->get_child_count(); ++i) {
		auto *row = godot::Object::cast_to<godot::Control>(players_container_->get_child(i));
		if (row == nullptr) {
			continue;
		}
		// True for the rows after the match, which each move up by one pitch; rows above it keep
		// their place.
		if (removed != nullptr) {
			const godot::Vector2 position = row->get_position();
			row->set_position(godot::Vector2(position.x, position.y - static_cast<real_t>(ROW_PITCH)));
			continue;
		}
		auto *player = godot::Object::cast_to<LobbyPlayer>(row);
		if (player != nullptr && player->get_player_id() == p_id) {
			removed = player;
		}
	}
	if (removed == nullptr) {
		return;
	}
	// Detached after the loop, so the indexes do not shift during the walk. The child count drops
	// at once, while deletion itself is deferred.
	players_container_->remove_child(removed);
	removed->queue_free();
	player_count_.fetch_sub(1);
}

void LobbyPlayersList::remove_lobby_players(const std::unordered_set<int64_t> &p_ids) {
	for (const int64_t id : p_ids) {
		remove_lobby_player(id);
	}
}

// Moves the owner mark to the given player and clears it on the other rows. Returns true when that
// player did not have the mark before, so repeating the call with the same id returns false.
bool LobbyPlayersList::make_lobby_owner(int64_t p_id) {
	// An owner the list does not show takes no mark from anybody.
	if (!has_lobby_player(p_id)) {
		return false;
	}
	bool had_mark = false;
	for_each_player([p_id, &had_mark](LobbyPlayer *p_row) {
		const bool match = p_row->get_player_id() == p_id;
		// The old mark has to be read before set_is_lobby_owner overwrites it.
		if (match) {
			had_mark = p_row->is_lobby_owner();
		}
		p_row->set_is_lobby_owner(match);
	});
	return !had_mark;
}

void LobbyPlayersList::disable_ownership() {
	for_each_player([](LobbyPlayer *p_row) {
		p_row->enable_make_owner_button(false);
		p_row->enable_kick_button(false);
	});
}

// The local player's own row gets neither button, so an owner cannot kick or promote themselves
// from the list. Ready buttons are not touched.
void LobbyPlayersList::enable_ownership(int64_t p_local_player_id) {
	for_each_player([p_local_player_id](LobbyPlayer *p_row) {
		const bool enabled = p_row->get_player_id() != p_local_player_id;
		p_row->enable_make_owner_button(enabled);
		p_row->enable_kick_button(enabled);
	});
}

// Reorders the child list as well as the positions, so get_first_lobby_player returns the lowest
// row by LobbyPlayer's operator< afterwards.
void LobbyPlayersList::sort() {
	std::vector<LobbyPlayer *> rows;
	std::vector<real_t> slots;
	for_each_player([&rows, &slots](LobbyPlayer *p_row) {
		rows.push_back(p_row);
		// The y values are kept in child order and handed out again by rank: the first row after
		// sorting takes the first recorded y.
		slots.push_back(p_row->get_position().y);
	});
	// Stable, so rows that compare equal keep their relative order and do not swap places on
	// repeated sorts.
	std::stable_sort(rows.begin(), rows.end(), [](const LobbyPlayer *p_a, const LobbyPlayer *p_b) { return *p_a < *p_b; });
	// Without a container rows is empty, so neither loop dereferences the null pointer. Detaching
	// all rows first lets add_child append them in sorted order.
	for (LobbyPlayer *row : rows) {
		players_container_->remove_child(row);
	}
	for (size_t i = 0; i < rows.size(); ++i) {
		players_container_->add_child(rows[i]);
		rows[i]->set_position(godot::Vector2(0, slots[i]));
	}
}

// An empty list is not ready. A child that is not a LobbyPlayer also makes the answer false here,
// whereas for_each_player would skip it.
bool LobbyPlayersList::is_everyone_ready() const {
	if (players_container_ == nullptr || players_container_->get_child_count() == 0) {
		return false;
	}
	for (int32_t i = 0; i < players_container_->get_child_count(); ++i) {
		const LobbyPlayer *row = row_at(players_container_, i);
		if (row == nullptr || !row->is_ready()) {
			return false;
		}
	}
	return true;
}

// Reads the atomic counter instead of the node tree. The counter follows add_lobby_player,
// remove_lobby_player and clear_players, so rows put into the container by other means would not
// be counted.
int32_t LobbyPlayersList::get_player_count() const {
	return player_count_.load();
}

void LobbyPlayersList::kick_button_pressed(int64_t p_player_id) {
	GDUtil::emit_signal(this, "kick_button_pressed", p_player_id);
}

void LobbyPlayersList::ready_button_pressed(int64_t p_player_id) {
	GDUtil::emit_signal(this, "ready_button_pressed", p_player_id);
}

void LobbyPlayersList::owner_button_pressed(int64_t p_player_id) {
	GDUtil::emit_signal(this, "owner_button_pressed", p_player_id);
}

void LobbyPlayersList::on_request_change_character(int64_t p_player_id, int32_t p_character_id) {
	GDUtil::emit_signal(this, "character_changed", p_player_id, p_character_id);
}

void LobbyPlayersList::on_player_microphone_volume_changed(int64_t p_player_id, float p_mic_volume) {
	GDUtil::emit_signal(this, "mic_volume_changed", p_player_id, p_mic_volume);
}
