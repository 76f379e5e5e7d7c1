/*
 * Keeps the soldiers in a map by player id, answers look-ups on it and passes each peer's messages
 * to that peer's soldier. The main thread changes the map while the incoming thread reads it, so
 * every access to it takes soldiers_mutex_. The local soldier is also held in a pointer of its
 * own, which remove_player clears.
 */
#include "assets/characters/roman_soldier_manager.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "util/random_util.hpp"
#include "util/scene_instance.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/memory.hpp>

#include <iterator>
#include <limits>
#include <utility>

RomanSoldierManager::RomanSoldierManager() :
		soldier_scene_(godot::ResourceLoader::get_singleton()->load(SOLDIER_SCENE, "",
				godot::ResourceLoader::CACHE_MODE_REUSE)) {}

RomanSoldierManager::~RomanSoldierManager() {
	soldier_scene_.unref();
}

RomanSoldier *RomanSoldierManager::create_roman_soldier(int64_t p_player_id, bool p_is_local) {
	auto *soldier = instantiate_as<RomanSoldier>(soldier_scene_);
	if (soldier == nullptr) {
		return nullptr;
	}
	// Id and authority are set before the soldier is entered in the map, where the incoming thread
	// can find it, and before it joins the tree, where _ready reads the authority. Adding it to
	// the tree is left to the caller.
	soldier->set_player_id(p_player_id);
	soldier->set_is_local_authority(p_is_local);
	{
		const std::lock_guard lock(soldiers_mutex_);
		soldiers_.try_emplace(p_player_id, soldier);
	}
	if (p_is_local) {
		local_soldier_ = soldier;
	}
	return soldier;
}

// The lock covers the look-up, not the use of the result: the pointer holds until remove_player
// frees the soldier.
std::optional<godot::Node3D *> RomanSoldierManager::get_player_from_id(int64_t p_player_id) const {
	const std::lock_guard lock(soldiers_mutex_);
	const auto found = soldiers_.find(p_player_id);
	if (found == soldiers_.end()) {
		return std::nullopt;
	}
	return found->second;
}

// Returns 0 while there is no local soldier.
int64_t RomanSoldierManager::get_local_player_id() const {
	return local_soldier_ != nullptr ? local_soldier_->get_player_id() : 0;
}

RomanSoldier *RomanSoldierManager::get_random_player() const {
	const std::lock_guard lock(soldiers_mutex_);
	if (soldiers_.empty()) {
		return nullptr;
	}
	// The empty check above keeps size() - 1 from wrapping around. Three soldiers give indexes 0
	// to 2, and the map has to be walked to reach one.
	const uint32_t index = RandomUtil::get_instance().randui_range(0, static_cast<uint32_t>(soldiers_.size() - 1));
	return std::next(soldiers_.begin(), index)->second;
}

std::optional<godot::Node3D *> RomanSoldierManager::get_player_closest_to_point(const godot::Vector3 &p_point) const {
	const std::lock_guard lock(soldiers_mutex_);
	float best_distance = std::numeric_limits<float>::max();
	RomanSoldier *best = nullptr;
	for (const auto &[id, soldier] : soldiers_) {
		const float distance = (p_point - soldier->get_global_position()).length();
		// The null test accepts the first soldier at whatever distance; on a tie the one met first
		// stays.
		if (best == nullptr || distance < best_distance) {
			best_distance = distance;
			best = soldier;
		}
	}
	if (best == nullptr) {
		return std::nullopt;
	}
	return best;
}

bool RomanSoldierManager::remove_player(int64_t p_player_id) {
	RomanSoldier *soldier = nullptr;
	{
		// Once the entry is gone the incoming thread can no longer reach the
		// soldier, which is freed at the end of this frame.
		const std::lock_guard lock(soldiers_mutex_);
		const auto found = soldiers_.find(p_player_id);
		if (found == soldiers_.end()) {
			return false;
		}
		soldier = found->second;
		soldiers_.erase(found);
	}
	// Cleared before the free, so get_local_player_id does not follow a dangling pointer.
	if (soldier == local_soldier_) {
		local_soldier_ = nullptr;
	}
	soldier->queue_free();
	return true;
}

std::unordered_set<flatice::GAME_MESSAGE_TYPE> RomanSoldierManager::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED };
}

void RomanSoldierManager::unsafe_process_network_event(IncomingMessage &&p_message) {
	// The sender is the peer whose connection delivered the datagram. The lock
	// is held over the hand-over so that remove_player cannot free the soldier
	// in between.
	const std::lock_guard lock(soldiers_mutex_);
	const auto found = soldiers_.find(p_message.get_player_id());
	// Messages from a sender without a soldier, such as one just removed, are dropped.
	if (found != soldiers_.end()) {
		found->second->unsafe_process_network_event(std::move(p_message));
	}
}
