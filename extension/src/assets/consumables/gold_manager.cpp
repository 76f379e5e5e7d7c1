/*
 * Keeps the gold pieces lying in the game and the running score, using the node names inside the
 * container as the index from gold id to piece. An enemy's death drops a piece under that enemy's
 * id and broadcasts the spawn; a collection adds the piece's value to the score, shows and stores
 * the total, and broadcasts both. Messages from peers are queued and then applied in _process
 * through the same drop and collect code. The set of collected ids keeps a piece from being
 * counted twice or dropped again after it was taken.
 */
#include "assets/consumables/gold_manager.hpp"

#include "assets/consumables/gold.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/world_bounds.hpp"
#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "util/autoload_paths.hpp"
#include "util/scene_instance.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/node_path.hpp>
#include <godot_cpp/variant/string.hpp>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using autoload_paths::SESSION_DATA_PATH;
using autoload_paths::SIGNAL_CARRIER_PATH;

constexpr const char *GOLD_COLLECTED_HANDLER =
		FunctionNameResolver::resolve<GoldManager, &GoldManager::on_gold_collected>();
constexpr const char *ENEMY_DIED_HANDLER = FunctionNameResolver::resolve<GoldManager, &GoldManager::on_enemy_died>();

// The id in decimal is the node's name: id 42 is looked up as the child 42. drop_gold has to name
// its pieces the same way, or find_gold misses them.
godot::NodePath gold_name(int64_t p_gold_id) {
	return godot::NodePath(godot::String::num_int64(p_gold_id));
}

// The score after adding a piece's value, held within the 32 bits the score
// travels in.
int32_t add_to_score(int32_t p_score, int32_t p_gold_value) {
	// Widened to 64 bits first, because a signed 32-bit sum that overflows is undefined. A score
	// of 2147483600 plus 100 makes 2147483700 here and is held at 2147483647.
	const int64_t sum = static_cast<int64_t>(p_score) + p_gold_value;
	return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
			std::numeric_limits<int32_t>::max()));
}

} // namespace

void GoldManager::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(GOLD_COLLECTED_HANDLER, "gold_id"), &GoldManager::on_gold_collected);
	godot::ClassDB::bind_method(godot::D_METHOD(ENEMY_DIED_HANDLER, "enemy_id", "position"), &GoldManager::on_enemy_died);
}

// A failed load leaves the reference null, which drop_gold tests before each drop.
GoldManager::GoldManager() :
		gold_scene_(godot::ResourceLoader::get_singleton()->load(GOLD_SCENE_PATH, "",
				godot::ResourceLoader::CACHE_MODE_REUSE)) {}

GoldManager::~GoldManager() {
	gold_scene_.unref();
}

void GoldManager::_process(double p_delta) {
	process_network_events(p_delta);
}

void GoldManager::_physics_process(double) {}
void GoldManager::_enter_tree() {}
void GoldManager::_exit_tree() {}

void GoldManager::_ready() {
	gold_label_ = get_node<godot::Label>(GOLD_LABEL_NAME);
	gold_container_ = get_node<godot::Node>(GOLD_CONTAINER_NAME);
	if (!GDUtil::is_editor_mode()) {
		game_state_ = get_node<GameSessionData>(SESSION_DATA_PATH);
		signal_carrier_ = get_node<GlobalSignalCarrier>(SIGNAL_CARRIER_PATH);
		GDUtil::connect(signal_carrier_, GlobalSignalCarrier::SIGNAL_GOLD_COLLECTED,
				godot::Callable(this, GOLD_COLLECTED_HANDLER), 0);
		GDUtil::connect(signal_carrier_, GlobalSignalCarrier::SIGNAL_ENEMY_DIED, godot::Callable(this, ENEMY_DIED_HANDLER),
				0);
		// _process does nothing but drain messages from peers, so an offline game leaves it
		// switched off.
		set_process(game_state_ != nullptr && game_state_->is_playing_online());
	}
	set_physics_process(false);
	set_process_input(false);
}

// Returns null whenever no new piece was made; on_enemy_died relies on that to know whether there
// is a spawn to announce.
Gold *GoldManager::drop_gold(int64_t p_gold_id, const godot::Vector3 &p_position) {
	if (gold_container_ == nullptr || gold_scene_.is_null()) {
		return nullptr;
	}
	const godot::NodePath name = gold_name(p_gold_id);
	// An id is refused while its piece lies here and also once it was collected. Without the
	// second test, a spawn message that arrives after the collection would bring the piece back.
	if (gold_container_->has_node(name) || collected_ids_.count(p_gold_id) != 0) {
		return nullptr;
	}
	// This counts children of the container, so a collected piece still waiting for its queue_free
	// takes up a place until it is deleted.
	if (gold_container_->get_child_count() >= MAX_LIVE_GOLD) {
		if (!gold_cap_reported_) {
			// Set before the warning so that it is logged once and not again for each further
			// death.
			gold_cap_reported_ = true;
			SPDLOG_WARN("Not dropping more gold: {} pieces is the most that lie in a game at once", MAX_LIVE_GOLD);
		}
		return nullptr;
	}
	Gold *gold = instantiate_as<Gold>(gold_scene_);
	if (gold == nullptr) {
		SPDLOG_ERROR("Failed to drop gold {}. Reason: {} is not a gold scene", p_gold_id, GOLD_SCENE_PATH);
		return nullptr;
	}
	// Named before add_child, so that the piece enters the container already under the name
	// find_gold looks for.
	gold->set_name(godot::String::num_int64(p_gold_id));
	gold->set_id(p_gold_id);
	gold_container_->add_child(gold);
	// A global position needs the node to be in the tree, so this comes after add_child.
	gold->set_global_position(p_position);
	return gold;
}

// The enemy's id doubles as the gold's id, so peers that handle the same death name the same
// piece. A death at x 3, z -2 drops gold at that x and z. A refused drop is not broadcast.
void GoldManager::on_enemy_died(int64_t p_enemy_id, const godot::Vector3 &p_position) {
	// The drop height is absolute, whatever the height of the death.
	const godot::Vector3 position(p_position.x, DROP_HEIGHT, p_position.z);
	if (drop_gold(p_enemy_id, position) != nullptr) {
		broadcast_event(std::make_unique<game_events::GoldSpawned>(p_enemy_id, position));
	}
}

// The way in for a spawn announced by a peer: it drops the piece without broadcasting, so the
// announcement is not sent round again.
void GoldManager::create_gold(int64_t p_gold_id, const godot::Vector3 &p_position) {
	drop_gold(p_gold_id, p_position);
}

void GoldManager::on_gold_collected(int64_t p_gold_id) {
	const std::optional<Gold *> gold = find_gold(p_gold_id);
	if (!gold.has_value()) {
		return;
	}
	// insert tells whether the id is new. A collected piece stays in the container until its
	// deletion at the end of the frame, so a second report can still find it, and this test keeps
	// it from scoring twice. A collection learned from a peer is broadcast from here too; its echo
	// finds the id known or the piece gone and ends there.
	if (collected_ids_.insert(p_gold_id).second) {
		score_ = add_to_score(score_, (*gold)->get_gold_value());
		if (gold_label_ != nullptr) {
			gold_label_->set_text(godot::String::num(score_));
		}
		if (game_state_ != nullptr) {
			game_state_->set_game_score(score_);
		}
		broadcast_event(std::make_unique<game_events::GoldCollected>(p_gold_id));
		broadcast_event(std::make_unique<game_events::GameScoreUpdated>(score_));
	}
	(*gold)->queue_free();
}

// When there is a value it is never a null pointer, so callers need only has_value before using
// it. A missing child and a node that is not Gold both give no value.
std::optional<Gold *> GoldManager::find_gold(int64_t p_gold_id) const {
	if (gold_container_ == nullptr) {
		return std::nullopt;
	}
	Gold *gold = godot::Object::cast_to<Gold>(gold_container_->get_node_or_null(gold_name(p_gold_id)));
	if (gold == nullptr) {
		return std::nullopt;
	}
	return gold;
}

// Replaces the total instead of adding to it, and broadcasts nothing.
void GoldManager::update_game_score(int32_t p_score) {
	score_ = p_score;
	if (gold_label_ != nullptr) {
		gold_label_->set_text(godot::String::num(score_));
	}
	if (game_state_ != nullptr) {
		game_state_->set_game_score(score_);
	}
}

void GoldManager::process_gold_spawned_event(int64_t p_sender_id, const flatice::GoldSpawned *p_event) {
	if (p_event == nullptr) {
		return;
	}
	const godot::Vector3 position = game_events::GameEvent::deserialise_vector3(p_event->position());
	// drop_gold takes a position as it comes, so one sent by a peer has to be refused here.
	if (!world_bounds::is_in_world(position)) {
		QV_PEER_WARN(peer_warnings_, p_sender_id, "gold position",
				"Ignoring gold {} dropped at a position that is not finite or outside the world by player {}",
				p_event->gold_id(), p_sender_id);
		return;
	}
	create_gold(p_event->gold_id(), position);
}

void GoldManager::process_gold_collected_event(const flatice::GoldCollected *p_event) {
	if (p_event != nullptr) {
		on_gold_collected(p_event->gold_id());
	}
}

void GoldManager::process_game_score_updated_event(const flatice::GameScoreUpdated *p_event) {
	// The score only goes up.
	if (p_event != nullptr && p_event->score() > score_) {
		update_game_score(p_event->score());
	}
}

// These types match the cases in process_network_events; one added here alone would end in its
// default branch.
std::unordered_set<flatice::GAME_MESSAGE_TYPE> GoldManager::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_GOLD_SPAWNED, flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED,
		flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED };
}

void GoldManager::unsafe_process_network_event(IncomingMessage &&p_message) {
	// To the main thread, which drains the queue in _process.
	queue_networking_event(std::move(p_message));
}

void GoldManager::process_network_events(double) {
	// The limit is tested before popping, so the message after the last one handled stays queued
	// for the next frame instead of being lost. Messages that turn out null count towards the
	// limit too.
	for (int handled = 0; handled < MESSAGES_PER_FRAME && pop_network_event(); ++handled) {
		const flatice::GameMessage *message = get_next_network_event().get_message();
		if (message == nullptr) {
			continue;
		}
		switch (message->message_type()) {
			case flatice::GAME_MESSAGE_TYPE_GOLD_SPAWNED:
				process_gold_spawned_event(get_next_network_event().get_player_id(), message->message_as_GOLD_SPAWNED());
				break;
			case flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED:
				process_game_score_updated_event(message->message_as_GAME_SCORE_UPDATED());
				break;
			case flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED:
				process_gold_collected_event(message->message_as_GOLD_COLLECTED());
				break;
			default:
				SPDLOG_CRITICAL("Unhandled event type: {}", EnumUtil::to_string(message->message_type()));
				break;
		}
	}
}
