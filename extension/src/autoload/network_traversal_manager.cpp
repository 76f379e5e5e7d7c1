/*
 * Owns one ICE manager and forwards stream, send and query calls to it, while keeping its own map
 * from player id to the stream id last requested for that player. The ICE manager is built around
 * three callback slots held here, so owners can install or clear their functions without
 * rebuilding it. The map has its own mutex because entries may be erased on an agent thread.
 * Entering the tree runs the manager's static setup, leaving it the matching close.
 */
#include "autoload/network_traversal_manager.hpp"

#include "multiplayer/juice/juice_manager.hpp"

#include <limits>

void NetworkTraversalManager::_bind_methods() {}

NetworkTraversalManager::NetworkTraversalManager() :
		NetworkTraversalManager([](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
										const ICEMessageCallback &p_message) -> std::unique_ptr<ICEManager> {
			return std::make_unique<JuiceManager>(p_gathering, p_state, p_message);
		}) {}

// The slots are handed over while the members are still being initialised, so the class must
// declare them before ice_manager_.
NetworkTraversalManager::NetworkTraversalManager(const ICEManagerFactory &p_factory) :
		ice_manager_(p_factory(on_candidate_gathering_complete_, on_candidate_state_changed_, on_message_)) {}

NetworkTraversalManager::~NetworkTraversalManager() {
	// Agents may still call back until they are gone: first no function of
	// an owner is called any more, then every agent is stopped, and only
	// then does the ICE manager go, before the functions it refers to.
	clear_callbacks();
	ice_manager_->stop();
	ice_manager_.reset();
}

void NetworkTraversalManager::_process(double) {}
void NetworkTraversalManager::_physics_process(double) {}

void NetworkTraversalManager::_enter_tree() {
	ice_manager_->static_init();
}

void NetworkTraversalManager::_exit_tree() {
	ice_manager_->static_close();
}

void NetworkTraversalManager::_ready() {
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
}

// The id is recorded before the ICE manager is called, so a callback raised during that call
// already finds it. The lock is released first, because such a callback may come back through
// disconnect_player or disconnect_stream and take the same mutex. A second request for a player
// replaces the earlier id.
bool NetworkTraversalManager::create_stream(const ICEOptions &p_options) {
	{
		std::lock_guard lock(ice_request_ids_mutex_);
		ice_request_ids_[p_options.player_id] = p_options.stream_id;
	}
	return ice_manager_->create_stream(p_options);
}

std::optional<std::string> NetworkTraversalManager::get_ice_sdp_string(int64_t p_player_id) const {
	return ice_manager_->get_ice_sdp_string(p_player_id);
}

std::optional<int64_t> NetworkTraversalManager::get_stream_id(int64_t p_player_id) const {
	return ice_manager_->get_stream_id(p_player_id);
}

// An unknown player yields the smallest int64_t, which keeps 0 and -1 distinguishable from "no
// request".
int64_t NetworkTraversalManager::get_ice_request_id(int64_t p_player_id) const {
	std::lock_guard lock(ice_request_ids_mutex_);
	const auto found = ice_request_ids_.find(p_player_id);
	return found == ice_request_ids_.end() ? std::numeric_limits<int64_t>::min() : found->second;
}

bool NetworkTraversalManager::connect_ice_player(int64_t p_player_id, const char *p_sdp) {
	return ice_manager_->connect_ice_player(p_player_id, p_sdp);
}

bool NetworkTraversalManager::disconnect_player(int64_t p_player_id) {
	// May run on an agent thread, from inside the state function.
	{
		std::lock_guard lock(ice_request_ids_mutex_);
		ice_request_ids_.erase(p_player_id);
	}
	return ice_manager_->disconnect_player(p_player_id);
}

// Forgets the request only if it is still the current one. With player 7 mapped to stream 12, a
// late call for stream 11 leaves the entry alone, yet still asks the ICE manager to drop stream
// 11.
bool NetworkTraversalManager::disconnect_stream(int64_t p_player_id, int64_t p_stream_id) {
	// May run on an agent thread, from inside the state function.
	{
		std::lock_guard lock(ice_request_ids_mutex_);
		const auto found = ice_request_ids_.find(p_player_id);
		if (found != ice_request_ids_.end() && found->second == p_stream_id) {
			ice_request_ids_.erase(found);
		}
	}
	return ice_manager_->disconnect_stream(p_player_id, p_stream_id);
}

// An empty message counts as success and never reaches the ICE manager.
bool NetworkTraversalManager::broadcast(const uint8_t *p_bytes, uint32_t p_size) {
	if (p_size == 0) {
		return true;
	}
	return ice_manager_->broadcast(p_bytes, p_size);
}

bool NetworkTraversalManager::broadcast(std::string &p_bytes) {
	return broadcast(reinterpret_cast<const uint8_t *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size()));
}

// Installed callbacks stay in place; clear_callbacks is the separate step for those.
void NetworkTraversalManager::stop_ice_manager() {
	ice_manager_->stop();
	{
		std::lock_guard lock(ice_request_ids_mutex_);
		ice_request_ids_.clear();
	}
	gathering_state_ = false;
}

bool NetworkTraversalManager::initialise_ice_manager() {
	return ice_manager_->static_init();
}

bool NetworkTraversalManager::is_ice_gathering_state() const {
	return gathering_state_;
}

void NetworkTraversalManager::set_on_candidate_gathering_complete(const GatheringFunction &p_function) {
	on_candidate_gathering_complete_.set(p_function);
}

void NetworkTraversalManager::set_on_candidate_state_changed(const StateFunction &p_function) {
	on_candidate_state_changed_.set(p_function);
}

void NetworkTraversalManager::set_on_message(const MessageFunction &p_function) {
	on_message_.set(p_function);
}

void NetworkTraversalManager::clear_callbacks() {
	on_candidate_gathering_complete_.clear();
	on_candidate_state_changed_.clear();
	on_message_.clear();
}
