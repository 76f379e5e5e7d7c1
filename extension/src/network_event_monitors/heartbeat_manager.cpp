#include "network_event_monitors/heartbeat_manager.hpp"

#include "network_event_monitors/game_message_bus.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/game_events.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/string.hpp>

#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>

namespace {

using autoload_paths::SESSION_DATA_PATH;
using autoload_paths::SIGNAL_CARRIER_PATH;
using autoload_paths::TRAVERSAL_MANAGER_PATH;

int64_t steady_now_ms() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
			.count();
}

constexpr const char *TICK_HANDLER =
		FunctionNameResolver::resolve<HeartbeatManager, &HeartbeatManager::on_heartbeat_timer_timeout>();
constexpr const char *DISCONNECTED_EMITTER =
		FunctionNameResolver::resolve<HeartbeatManager, &HeartbeatManager::emit_player_disconnected_signal>();

} // namespace

// The timer's Callable and call_deferred find these methods by name at run time, so both must be
// bound under the same constants.
void HeartbeatManager::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(TICK_HANDLER), &HeartbeatManager::on_heartbeat_timer_timeout);
	godot::ClassDB::bind_method(godot::D_METHOD(DISCONNECTED_EMITTER), &HeartbeatManager::emit_player_disconnected_signal);
}

void HeartbeatManager::_process(double) {}
void HeartbeatManager::_physics_process(double) {}
void HeartbeatManager::_enter_tree() {}
void HeartbeatManager::_exit_tree() {}

void HeartbeatManager::_ready() {
	heartbeat_timer_ = get_node<godot::Timer>(HEARTBEAT_TIMER_NAME);
	latency_label_ = get_node<godot::Label>(LATENCY_LABEL_NAME);
	if (!GDUtil::is_editor_mode()) {
		game_state_.store(get_node<GameSessionData>(SESSION_DATA_PATH));
		signal_carrier_ = get_node<GlobalSignalCarrier>(SIGNAL_CARRIER_PATH);
		// Without it this peer has no stream to anyone.
		traversal_manager_.store(godot::Object::cast_to<NetworkTraversalManager>(get_node_or_null(TRAVERSAL_MANAGER_PATH)));
		if (heartbeat_timer_ != nullptr && heartbeat_timer_->get_wait_time() > 0) {
			heartbeat_interval_ms_.store(static_cast<int64_t>(heartbeat_timer_->get_wait_time() * 1000.0));
		}
		if (message_bus_ == nullptr) {
			SPDLOG_ERROR("The heartbeat monitor has no message bus; it stays idle");
		}
		if (message_bus_ != nullptr && message_bus_->is_playing_online()) {
			initialise_player_latencies();
			start_heartbeat_timer();
			update_latency_label(0);
		} else if (latency_label_ != nullptr) {
			latency_label_->set_visible(false);
		}
	}
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
}

int64_t HeartbeatManager::get_local_player_id() const {
	const GameSessionData *session = game_state_.load();
	// Without a session the id is 0.
	return session != nullptr ? session->get_local_player_id() : 0;
}

void HeartbeatManager::initialise_player_latencies() {
	const GameSessionData *session = game_state_.load();
	if (session == nullptr) {
		return;
	}
	for (const auto &[player_id, player] : session->get_players()) {
		// The local player gets no record: records are refreshed by echoes from peers, so its own
		// would only collect misses.
		if (player_id != session->get_local_player_id()) {
			heartbeats_.emplace(player_id, PlayerHeartbeat());
		}
	}
}

void HeartbeatManager::start_heartbeat_timer() {
	// The timer is started only once its time-out is connected.
	if (GDUtil::connect(heartbeat_timer_, "timeout", godot::Callable(this, TICK_HANDLER), 0)) {
		// The wait time set in the scene.
		heartbeat_timer_->start(-1.0);
	}
}

void HeartbeatManager::update_latency_label(int64_t p_milliseconds) {
	if (latency_label_ != nullptr) {
		latency_label_->set_text("Ping: " + godot::String::num_int64(p_milliseconds) + " ms");
	}
}

void HeartbeatManager::on_heartbeat_timer_timeout() {
	const int64_t now = get_current_timestamp();
	broadcast_event(std::make_unique<game_events::HeartbeatEvent>(get_local_player_id(), now));
	// The average comes before the disconnect check, because that check takes the received flags
	// by which the average selects its players.
	update_latency_label_with_average_ping();
	check_player_disconnects();
}

void HeartbeatManager::update_latency_label_with_average_ping() {
	// Each latency is at most MAX_LATENCY_MS, so the sum cannot overflow.
	int64_t sum = 0;
	int64_t count = 0;
	for (const auto &[player_id, record] : heartbeats_) {
		// Silent and disconnected players are left out. Latencies of 40 and 61 beside one silent
		// player give 101 / 2 = 50; with nobody to count, the label shows 0.
		if (record.is_received_heartbeat() && record.is_player_connected()) {
			sum += record.get_latency();
			++count;
		}
	}
	update_latency_label(count > 0 ? sum / count : 0);
}

void HeartbeatManager::check_player_disconnects() {
	for (auto &[player_id, record] : heartbeats_) {
		// A player is heard when an echo of this peer's heartbeat or a
		// heartbeat of their own came since the last check; both are used up.
		const bool echoed = record.take_received_heartbeat();
		const bool heard = record.take_heard_from_player();
		if (echoed || heard) {
			continue;
		}
		const uint8_t missed = record.increment_missed_heartbeat_count();
		if (missed < MISSED_HEARTBEAT_LIMIT) {
			SPDLOG_WARN("Missed heartbeat from player {}. Missed count: {}", player_id, missed);
			continue;
		}
		if (!record.is_player_connected()) {
			continue;
		}
		SPDLOG_WARN("Player {} has disconnected due to inactivity. Missed count: {}", player_id, missed);
		call_deferred(DISCONNECTED_EMITTER, player_id);
		record.set_player_connected(false);
		broadcast_event(std::make_unique<game_events::HeartbeatPlayerDisconnected>(player_id));
	}
}

void HeartbeatManager::emit_player_disconnected_signal(int64_t p_player_id) {
	GDUtil::emit_signal(signal_carrier_, GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED, p_player_id);
}

// The record is marked rather than erased, so check_player_disconnects will not announce this
// player and the id still counts as a player of the game. An unknown id changes nothing.
void HeartbeatManager::player_disconnected(int64_t p_player_id) {
	if (auto it = heartbeats_.find(p_player_id); it != heartbeats_.end()) {
		it->second.set_player_connected(false);
	}
}

// This is wall-clock time, which can jump when the system clock is set; measure_latency absorbs
// such jumps.
int64_t HeartbeatManager::get_current_timestamp() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
			.count();
}

// The result lies between 0 and MAX_LATENCY_MS whatever timestamp a peer returns. Sent at 1000 and
// received at 1045 gives 45; sent at 1045 and received at 1000 gives 0.
int64_t HeartbeatManager::measure_latency(int64_t p_sent_ms, int64_t p_now_ms) {
	if (p_sent_ms >= p_now_ms) {
		return 0;
	}
	int64_t elapsed = 0;
	// A very negative timestamp can push the difference past int64_t; that counts as the maximum
	// too.
	if (__builtin_sub_overflow(p_now_ms, p_sent_ms, &elapsed) || elapsed > MAX_LATENCY_MS) {
		return MAX_LATENCY_MS;
	}
	return elapsed;
}

// Keep this set in step with the switch in unsafe_process_network_event, where a type without a
// case is dropped.
std::unordered_set<flatice::GAME_MESSAGE_TYPE> HeartbeatManager::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_HEARTBEAT, flatice::GAME_MESSAGE_TYPE_HEARTBEAT_PLAYER_DISCONNECTED };
}

void HeartbeatManager::unsafe_process_network_event(IncomingMessage &&p_message) {
	const flatice::GameMessage *message = p_message.get_message();
	if (message == nullptr) {
		return;
	}
	switch (message->message_type()) {
		case flatice::GAME_MESSAGE_TYPE_HEARTBEAT:
			process_heartbeat_event(p_message.get_player_id(), message->message_as_HEARTBEAT());
			break;
		case flatice::GAME_MESSAGE_TYPE_HEARTBEAT_PLAYER_DISCONNECTED:
			process_player_disconnected_event(p_message.get_player_id(),
					message->message_as_HEARTBEAT_PLAYER_DISCONNECTED());
			break;
		default:
			break;
	}
}

void HeartbeatManager::process_heartbeat_event(int64_t p_sender_id, const flatice::Heartbeat *p_heartbeat) {
	if (p_heartbeat == nullptr) {
		return;
	}
	const int64_t player_id = p_heartbeat->player_id();
	const int64_t timestamp = p_heartbeat->timestamp_ms();
	if (player_id == get_local_player_id()) {
		// Our own heartbeat, echoed by the sender.
		auto it = heartbeats_.find(p_sender_id);
		if (it == heartbeats_.end()) {
			return;
		}
		PlayerHeartbeat &record = it->second;
		note_heard(p_sender_id, record);
		const int64_t now = get_current_timestamp();
		const int64_t latency = measure_latency(timestamp, now);
		if (timestamp > now || latency == MAX_LATENCY_MS) {
			QV_PEER_WARN(peer_warnings_, p_sender_id, "heartbeat timestamp",
					"Player {} echoed the heartbeat timestamp {} at {}; latency taken as {} ms", p_sender_id, timestamp,
					now, latency);
		}
		record.set_latency(latency);
		record.set_received_heartbeat(true);
	} else if (player_id == p_sender_id) {
		// The sender's own heartbeat: the sender is heard, whether or not the
		// echoes of this peer's heartbeats reach us (latency comes from those
		// alone). It goes back unchanged, to every peer, at most once per
		// heartbeat interval: each echo is a datagram to every peer, and only
		// a player of this game is answered.
		auto it = heartbeats_.find(p_sender_id);
		if (it == heartbeats_.end()) {
			return;
		}
		PlayerHeartbeat &record = it->second;
		note_heard(p_sender_id, record);
		record.set_heard_from_player(true);
		if (!record.take_echo_allowance(steady_now_ms(), heartbeat_interval_ms_.load())) {
			return;
		}
		broadcast_event(std::make_unique<game_events::HeartbeatEvent>(player_id, timestamp));
	}
	// An echo meant for a third player is ignored.
}

void HeartbeatManager::process_player_disconnected_event(int64_t p_sender_id,
		const flatice::HeartbeatPlayerDisconnected *p_event) {
	if (p_event == nullptr) {
		return;
	}
	const int64_t player_id = p_event->player_id();
	// A peer reports only the other players it watches: a report on this
	// peer's own player, on the sender itself or on someone who is not in the
	// game would end or break the local game for nothing.
	if (player_id == get_local_player_id()) {
		QV_PEER_WARN(peer_warnings_, p_sender_id, "report on the local player",
				"Ignoring the report of player {} that the local player {} has disconnected", p_sender_id, player_id);
		return;
	}
	if (player_id == p_sender_id) {
		QV_PEER_WARN(peer_warnings_, p_sender_id, "report on itself",
				"Ignoring the report of player {} that it has disconnected itself", p_sender_id);
		return;
	}
	auto it = heartbeats_.find(player_id);
	if (it == heartbeats_.end()) {
		QV_PEER_WARN(peer_warnings_, p_sender_id, "report on a stranger",
				"Ignoring the report of player {} that player {} has disconnected: not a player of this game",
				p_sender_id, player_id);
		return;
	}
	// One peer's word is not enough: the report holds only when this peer
	// has not heard the player either, or no longer has a stream to them.
	PlayerHeartbeat &record = it->second;
	if (!is_missing(player_id, record)) {
		if (record.take_false_report_log()) {
			SPDLOG_WARN("Ignoring the report of player {} that player {} has disconnected: this peer still hears them",
					p_sender_id, player_id);
		}
		return;
	}
	// Passed on once; the game screen drops the player for good.
	if (!record.take_loss_report()) {
		return;
	}
	SPDLOG_WARN("Player {} has disconnected (identified by another player)", player_id);
	call_deferred(DISCONNECTED_EMITTER, player_id);
}

void HeartbeatManager::note_heard(int64_t p_player_id, PlayerHeartbeat &p_record) {
	if (p_record.get_missed_heartbeat_count() != 0) {
		SPDLOG_INFO("Player {} has reconnected", p_player_id);
	}
	p_record.set_missed_heartbeat_count(0);
}

bool HeartbeatManager::is_missing(int64_t p_player_id, const PlayerHeartbeat &p_record) const {
	if (!p_record.is_player_connected() || p_record.get_missed_heartbeat_count() >= REPORT_MISSED_LIMIT) {
		return true;
	}
	const NetworkTraversalManager *manager = traversal_manager_.load();
	return manager == nullptr || !manager->get_stream_id(p_player_id).has_value();
}
