#include "autoload/game_sync_coordinator.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <spdlog/spdlog.h>

namespace {

using autoload_paths::TRAVERSAL_MANAGER_PATH;
using autoload_paths::SIGNAL_CARRIER_PATH;
using autoload_paths::SESSION_DATA_PATH;

// The names serve both the binding and the later calls by name, so each method must be bound in
// _bind_methods under the same constant.
constexpr const char *SYNC_HANDLER =
		FunctionNameResolver::resolve<GameSyncCoordinator, &GameSyncCoordinator::queue_outgoing_game_events_from_syncable_nodes>();
constexpr const char *DISCONNECTED_EMITTER =
		FunctionNameResolver::resolve<GameSyncCoordinator, &GameSyncCoordinator::emit_player_disconnected_signal>();

} // namespace

void GameSyncCoordinator::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(SYNC_HANDLER), &GameSyncCoordinator::queue_outgoing_game_events_from_syncable_nodes);
	godot::ClassDB::bind_method(godot::D_METHOD(DISCONNECTED_EMITTER), &GameSyncCoordinator::emit_player_disconnected_signal);
}

// Both counts start at 0, so the threads sleep until something is queued; every push is paired
// with one post.
GameSyncCoordinator::GameSyncCoordinator() :
		outgoing_semaphore_(SemaphoreFactory::create_semaphore(0)),
		incoming_semaphore_(SemaphoreFactory::create_semaphore(0)) {}

GameSyncCoordinator::~GameSyncCoordinator() {
	running_.store(false);
	// Also for threads started out of the tree, which no _exit_tree woke.
	wake_threads();
	if (outgoing_thread_ != nullptr) {
		SPDLOG_WARN("Waiting for broadcast outgoing messages thread to stop");
		outgoing_thread_->join();
		SPDLOG_WARN("Broadcast outgoing messages thread successfully joined");
	}
	if (incoming_thread_ != nullptr) {
		SPDLOG_WARN("Waiting for process incoming messages thread to stop");
		incoming_thread_->join();
		SPDLOG_WARN("Process incoming messages thread successfully joined");
	}
	// _exit_tree has taken the handlers back; this covers a reclaim_ice_callbacks
	// made out of the tree. None of them may run once this object is gone.
	release_ice_callbacks();
	clear_messages();
}

void GameSyncCoordinator::_process(double) {}
void GameSyncCoordinator::_physics_process(double) {}

void GameSyncCoordinator::_enter_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	auto *manager = get_node<NetworkTraversalManager>(TRAVERSAL_MANAGER_PATH);
	traversal_manager_.store(manager);
	traversal_manager_id_ = manager != nullptr ? manager->get_instance_id() : 0;
	reclaim_ice_callbacks();
}

// The session pointer is stored before the threads start. In the editor neither the threads nor
// the timer are started from here.
void GameSyncCoordinator::_ready() {
	sync_timer_ = get_node<godot::Timer>(SYNC_TIMER_NAME);
	GDUtil::connect(sync_timer_, "timeout", godot::Callable(this, SYNC_HANDLER), 0);
	if (!GDUtil::is_editor_mode()) {
		signal_carrier_ = get_node<GlobalSignalCarrier>(SIGNAL_CARRIER_PATH);
		session_data_.store(get_node<GameSessionData>(SESSION_DATA_PATH));
		start_multiplayer_services();
	}
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
}

void GameSyncCoordinator::_exit_tree() {
	// The counterpart of _enter_tree: the handlers still ours go, those a
	// screen installed since stay. No datagram is queued after this for an
	// incoming thread that is about to end.
	release_ice_callbacks();
	running_.store(false);
	wake_threads();
}

// One post per semaphore is enough, as each has a single waiting thread. If its queue is empty the
// thread finds nothing to pop and then sees the cleared running flag.
void GameSyncCoordinator::wake_threads() {
	outgoing_semaphore_->post();
	incoming_semaphore_->post();
}

// The node gets this object as its gateway, so it can also send events between ticks.
void GameSyncCoordinator::register_sync(NetworkSyncableNode *p_node) {
	if (p_node == nullptr) {
		return;
	}
	p_node->set_network_message_gateway(this);
	syncable_nodes_.insert(p_node);
}

void GameSyncCoordinator::unregister_sync(NetworkSyncableNode *p_node) {
	syncable_nodes_.erase(p_node);
	zero_frequency_nodes_.erase(p_node);
}

void GameSyncCoordinator::register_observer(NetworkMessageObserver *p_observer) {
	if (p_observer == nullptr) {
		return;
	}
	// The incoming thread reads this map in receive_nat_message while nodes register.
	std::lock_guard<std::mutex> lock(observers_mutex_);
	for (const flatice::GAME_MESSAGE_TYPE type : p_observer->get_observed_events()) {
		observers_.try_emplace(type, p_observer); // the first observer of a type keeps it
	}
}

void GameSyncCoordinator::unregister_observer(NetworkMessageObserver *p_observer) {
	if (p_observer == nullptr) {
		return;
	}
	std::lock_guard<std::mutex> lock(observers_mutex_);
	for (const flatice::GAME_MESSAGE_TYPE type : p_observer->get_observed_events()) {
		const auto mapped = observers_.find(type);
		if (mapped != observers_.end() && mapped->second == p_observer) {
			observers_.erase(mapped); // another observer keeps a type it holds
		}
	}
}

// A null event or a NoEvent is how a node says it has nothing to send this time. Events are also
// dropped, not kept for later, while the game is not online.
void GameSyncCoordinator::send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) {
	if (p_event == nullptr || dynamic_cast<const game_events::NoEvent *>(p_event.get()) != nullptr) {
		return;
	}
	const GameSessionData *session = session_data_.load();
	if (session == nullptr || !session->is_playing_online()) {
		return;
	}
	// To the outgoing thread.
	outgoing_queue_.push(std::move(p_event));
	// Posted after the push, so the woken thread finds the event in the queue.
	outgoing_semaphore_->post();
}

void GameSyncCoordinator::send_voice_message(std::unique_ptr<game_events::VoiceMessageEvent> p_event) {
	if (p_event == nullptr) {
		return;
	}
	outgoing_queue_.push(std::move(p_event));
	outgoing_semaphore_->post();
}

void GameSyncCoordinator::receive_nat_message(IncomingMessage &&p_message) {
	const flatice::GameMessage *message = p_message.get_message();
	if (message == nullptr) {
		return;
	}
	// The lock is held through the delivery, so an unregister_observer call on another thread
	// waits until the observer has returned. The observer must not register or unregister from
	// inside that call, because the mutex is not recursive. Messages of a type nobody observes are
	// discarded.
	std::lock_guard<std::mutex> lock(observers_mutex_);
	auto it = observers_.find(message->message_type());
	if (it != observers_.end()) {
		it->second->unsafe_process_network_event(std::move(p_message));
	}
}

void GameSyncCoordinator::reclaim_ice_callbacks() {
	NetworkTraversalManager *manager = traversal_manager_.load();
	if (manager == nullptr) {
		SPDLOG_ERROR("Failed to reclaim the ICE callbacks. Reason: {} is not in the tree", TRAVERSAL_MANAGER_PATH);
		return;
	}
	manager->set_on_candidate_gathering_complete(
			[this](int64_t, int64_t, bool p_ok) { unsafe_ice_candidate_gathering_complete(p_ok); }, this);
	manager->set_on_candidate_state_changed(
			[this](int64_t p_player_id, int64_t p_stream_id, ICEConnectionState p_state) {
				unsafe_ice_candidate_state_changed(p_player_id, p_stream_id, p_state);
			},
			this);
	manager->set_on_message(
			[this](int64_t p_player_id, int64_t p_stream_id, std::span<const uint8_t> p_bytes) {
				unsafe_ice_message(p_player_id, p_stream_id, p_bytes);
			},
			this);
}

void GameSyncCoordinator::release_ice_callbacks() {
	// The traversal manager may already be gone; instance ids are not reused.
	if (auto *manager = godot::Object::cast_to<NetworkTraversalManager>(godot::ObjectDB::get_instance(traversal_manager_id_));
			manager != nullptr && manager == traversal_manager_.load()) {
		manager->clear_callbacks_of(this);
	}
}

void GameSyncCoordinator::unsafe_ice_candidate_gathering_complete(bool p_ok) {
	if (p_ok) {
		SPDLOG_INFO("ICE candidate gathering complete successfully");
	} else {
		SPDLOG_ERROR("ICE candidate gathering failed");
	}
}

void GameSyncCoordinator::unsafe_ice_candidate_state_changed(int64_t p_player_id, int64_t p_stream_id,
		ICEConnectionState p_state) {
	if (p_state != ICEConnectionState::FAILED) {
		SPDLOG_WARN("Ignoring {} for player {} with Ice uid {} as they should already be connected",
				EnumUtil::to_string(p_state), p_player_id, p_stream_id);
		return;
	}
	// Only the stream that failed is dropped: a late failure of a player's
	// old stream leaves the newer one alone, and the player is announced
	// only once no stream serves it any more.
	NetworkTraversalManager *manager = traversal_manager_.load();
	const bool removed = manager != nullptr && manager->disconnect_stream(p_player_id, p_stream_id);
	// Without a manager removed is false, so the pointer is not followed when it is null.
	if (removed && !manager->get_stream_id(p_player_id).has_value()) {
		// The signal is emitted on the main thread.
		call_deferred(DISCONNECTED_EMITTER, p_player_id);
	}
	SPDLOG_WARN("Player {} disconnected due to ICE connection failure. Removed from streams: {}. Ice uid: {}", p_player_id,
			removed, p_stream_id);
}

void GameSyncCoordinator::unsafe_ice_message(int64_t p_player_id, int64_t p_stream_id, std::span<const uint8_t> p_bytes) {
	// The bytes are copied here, on the agent's thread, for the incoming thread.
	const size_t dropped = incoming_queue_.push(IncomingMessage(p_player_id, p_stream_id, p_bytes));
	{
		// The incoming thread looks at the queue a last time and raises the
		// flag under this lock: either it sees this datagram or this push
		// sees the flag.
		std::lock_guard<std::mutex> lock(incoming_idle_mutex_);
		if (incoming_idle_) {
			incoming_idle_ = false;
			incoming_semaphore_->post();
		}
	}
	if (dropped > 0) {
		QV_PEER_WARN(incoming_warnings_, p_player_id, "incoming queue full",
				"Dropped the {} oldest datagrams waiting to be read: player {} sends faster than they are read", dropped,
				p_player_id);
	}
}

// Can be called again: a running timer is left alone and no second thread is made for either
// direction.
void GameSyncCoordinator::start_multiplayer_services() {
	if (sync_timer_ != nullptr && sync_timer_->is_stopped()) {
		sync_timer_->start(SYNC_PERIOD);
	}
	if (outgoing_thread_ == nullptr) {
		outgoing_thread_ = std::make_unique<std::thread>(&GameSyncCoordinator::broadcast_outgoing_messages_thread, this);
	}
	if (incoming_thread_ == nullptr) {
		incoming_thread_ = std::make_unique<std::thread>(&GameSyncCoordinator::process_incoming_messages_thread, this);
	}
}

void GameSyncCoordinator::queue_outgoing_game_events_from_syncable_nodes() {
	// Shared by every node and running on across ticks; main thread only.
	static uint32_t syncCounter = 0;
	for (NetworkSyncableNode *node : syncable_nodes_) {
		if (!node->is_serialisation_enabled_for_this_instance()) {
			continue;
		}
		const uint32_t frequency = node->get_serialisation_frequency();
		if (frequency == 0) {
			// Skipped like a disabled node: the counter does not move.
			if (zero_frequency_nodes_.insert(node).second) {
				SPDLOG_ERROR("Not syncing node {}: its serialisation frequency is 0", fmt::ptr(node));
			}
			continue;
		}
		const uint32_t counter = syncCounter++;
		if (counter % frequency == 0) {
			send_nat_message(node->serialise_state());
		}
	}
}

// Bound as a method so that the ICE handler can reach it through call_deferred.
void GameSyncCoordinator::emit_player_disconnected_signal(int64_t p_player_id) {
	GDUtil::emit_signal(signal_carrier_, GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED, p_player_id);
}

void GameSyncCoordinator::broadcast_outgoing_messages_thread() {
	SPDLOG_INFO("Broadcast outgoing messages thread started");
	std::unique_ptr<game_events::GameEvent> event;
	while (running_.load()) {
		builder_.Clear();
		outgoing_semaphore_->wait();
		if (outgoing_queue_.try_pop(event) && event != nullptr) {
			const auto [bytes, size] = event->serialise(builder_);
			if (NetworkTraversalManager *manager = traversal_manager_.load(); manager != nullptr) {
				sent_traffic_.count({ bytes, size });
				manager->broadcast(bytes, size);
			}
		}
	}
	SPDLOG_WARN("Broadcast outgoing messages thread stopped");
}

void GameSyncCoordinator::process_incoming_messages_thread() {
	SPDLOG_INFO("Process incoming messages thread started");
	IncomingMessage message;
	while (running_.load()) {
		if (!incoming_queue_.try_pop(message)) {
			// Nothing waiting: one more look and the flag under the lock, then
			// sleep until a push takes the flag down or the coordinator wakes
			// the thread.
			bool popped = false;
			{
				std::lock_guard<std::mutex> lock(incoming_idle_mutex_);
				popped = incoming_queue_.try_pop(message);
				incoming_idle_ = !popped;
			}
			if (!popped) {
				incoming_semaphore_->wait();
				continue;
			}
		}
		if (message.deserialise()) {
			receive_nat_message(std::move(message));
		}
	}
	SPDLOG_WARN("Process incoming messages thread stopped");
}

void GameSyncCoordinator::clear_messages() {
	size_t outgoing = 0;
	std::unique_ptr<game_events::GameEvent> event;
	while (outgoing_queue_.try_pop(event)) {
		outgoing_semaphore_->wait();
		++outgoing;
	}
	event.reset();
	SPDLOG_INFO("Cleared {} outgoing messages", outgoing);
	size_t incoming = 0;
	IncomingMessage message;
	while (incoming_queue_.try_pop(message)) {
		++incoming;
	}
	SPDLOG_INFO("Cleared {} incoming messages", incoming);
}

void GameSyncCoordinator::reset() {
	syncable_nodes_.clear();
	zero_frequency_nodes_.clear();
	{
		std::lock_guard<std::mutex> lock(observers_mutex_);
		observers_.clear();
	}
	clear_messages();
}
