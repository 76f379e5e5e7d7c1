/*
 * Puts the coordinator on top of a fake ICE manager and turns its two background threads into
 * something a test can wait for. Datagrams enter through deliver, leave through the fake's list of
 * broadcasts, and a sentinel sent after them marks the point up to which each queue has been
 * worked off. The sentinel counters and the position in the broadcast list grow over the harness's
 * whole life, so each flush continues where the one before it ended.
 */
#include "coordinator_harness.hpp"

#include "network_autoloads.hpp"

#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/opus_data.hpp"

#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <thread>

namespace qv_test {

namespace {

constexpr int64_t SENTINEL_SENDER = -99;

std::unique_ptr<game_events::VoiceMessageEvent> sentinel_voice() {
	// The content is fixed so that every sentinel serialises to the same bytes; flush_outgoing
	// recognises its own by comparing them.
	OpusData packet;
	packet.set_size(3);
	std::memset(packet.get_data(), 0x5e, 3);
	return std::make_unique<game_events::VoiceMessageEvent>(std::move(packet));
}

} // namespace

std::string datagram_of(game_events::GameEvent &p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [bytes, size] = p_event.serialise(builder);
	return std::string(reinterpret_cast<const char *>(bytes), size);
}

CoordinatorHarness::CoordinatorHarness(godot::Window *p_root) {
	const qv_test::NetworkAutoloads autoloads = qv_test::add_network_singletons(p_root,
			[this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
					const ICEMessageCallback &p_message) {
				auto manager = std::make_unique<FakeICEManager>(p_gathering, p_state, p_message);
				// Ownership leaves with the returned pointer, so ice is only borrowed.
				ice = manager.get();
				return manager;
			});
	carrier = autoloads.carrier;
	session = autoloads.session;
	traversal = autoloads.traversal;
	coordinator = autoloads.coordinator;
	// Kept apart from the pointer, because a freed node can no longer be asked for its id.
	coordinator_id_ = coordinator->get_instance_id();
	coordinator->register_observer(sentinel_);
}

CoordinatorHarness::~CoordinatorHarness() {
	// Freed with the tree, the coordinator has joined its threads already.
	if (godot::ObjectDB::get_instance(coordinator_id_) != nullptr) {
		coordinator->unregister_observer(sentinel_);
	}
}

void CoordinatorHarness::add_players(int64_t p_local_id, std::initializer_list<int64_t> p_remote_ids) {
	GamePlayer local(p_local_id, "local", 1, true, 0, 0);
	session->add_player(local);
	session->set_local_player_id(p_local_id);
	session->set_is_lobby_owner(true);
	int32_t spawn_index = 1;
	for (const int64_t remote_id : p_remote_ids) {
		GamePlayer remote(remote_id, "remote", 1, false, 0, spawn_index++);
		session->add_player(remote);
		// Remote player 7 gets stream 1007, the same pair that deliver reports for that sender.
		ice->add_stream(remote_id, remote_id + 1000);
	}
}

void CoordinatorHarness::deliver(int64_t p_sender_id, const std::string &p_datagram) {
	const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(p_datagram.data()), p_datagram.size());
	std::thread agent([&] { ice->on_message(p_sender_id, p_sender_id + 1000, bytes); });
	agent.join();
}

void CoordinatorHarness::deliver(int64_t p_sender_id, game_events::GameEvent &&p_event) {
	deliver(p_sender_id, datagram_of(p_event));
}

void CoordinatorHarness::flush_incoming() {
	deliver(SENTINEL_SENDER, datagram_of(*sentinel_voice()));
	// The count is cumulative: the third call waits for three sentinels in total.
	EXPECT_TRUE(sentinel_.wait(++incoming_sentinels_)) << "the incoming sentinel arrived";
}

std::vector<std::string> CoordinatorHarness::flush_outgoing() {
	const std::string marker = datagram_of(*sentinel_voice());
	coordinator->send_voice_message(sentinel_voice());
	EXPECT_TRUE(ice->wait_broadcasts_of(marker, ++outgoing_sentinels_)) << "the outgoing sentinel went out";
	const auto all = ice->broadcasts();
	std::vector<std::string> sent;
	for (size_t i = broadcasts_seen_; i < all.size(); ++i) {
		if (all[i] != marker) {
			sent.push_back(all[i]);
		}
	}
	// A datagram broadcast after the snapshot was taken has a higher index and turns up in the
	// next call.
	broadcasts_seen_ = all.size();
	return sent;
}

} // namespace qv_test
