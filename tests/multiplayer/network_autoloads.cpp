/*
 * Puts the nodes a networked test needs under its root window and returns raw pointers to them,
 * which the tree owns once they are added. add_network_singletons does the assembly for whatever
 * transport factory it gets; add_network_autoloads calls it with the loopback one and then fills
 * the session with two players. The signal carrier and the session are in the tree before the
 * traversal manager, and the coordinator enters last.
 */
#include "network_autoloads.hpp"

#include "ice_test_peer.hpp"

#include "support/log_capture.hpp"
#include "support/wait_until.hpp"

#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/juice/juice_manager.hpp"

#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <memory>

namespace qv_test {

namespace {

// The root's node of that name, or a new one added under it.
template <typename T>
T *kept_or_added(godot::Window *p_root, const char *p_name) {
	// The cast gives null both for a missing node and for one of another type, so either case
	// leads to a new node.
	if (auto *kept = godot::Object::cast_to<T>(p_root->get_node_or_null(p_name)); kept != nullptr) {
		return kept;
	}
	T *added = memnew(T);
	added->set_name(p_name);
	p_root->add_child(added);
	return added;
}

} // namespace

NetworkAutoloads add_network_singletons(godot::Window *p_root, const NetworkTraversalManager::ICEManagerFactory &p_transport,
		const CoordinatorFactory &p_coordinator) {
	// godot-cpp needs a class registered before memnew can make an instance of it.
	godot::ClassDB::register_runtime_class<NetworkTraversalManager>();
	godot::ClassDB::register_runtime_class<GameSyncCoordinator>();
	godot::ClassDB::register_runtime_class<GameSessionData>();
	godot::ClassDB::register_runtime_class<GlobalSignalCarrier>();

	NetworkAutoloads autoloads;
	autoloads.carrier = kept_or_added<GlobalSignalCarrier>(p_root, "SignalCarrier");
	autoloads.session = kept_or_added<GameSessionData>(p_root, "GameSessionData");
	// Made anew on each call, never looked up under the root, because it has to carry this call's
	// transport.
	autoloads.traversal = memnew(NetworkTraversalManager(p_transport));
	autoloads.traversal->set_name("GlobalNetworkTraversalManager");
	p_root->add_child(autoloads.traversal);
	autoloads.coordinator = p_coordinator ? p_coordinator() : memnew(GameSyncCoordinator);
	autoloads.coordinator->set_name("GlobalGameSyncCoordinator");
	// The timer becomes a child while the coordinator is still outside the tree, so it is there
	// when the coordinator's _ready runs.
	auto *timer = memnew(godot::Timer);
	timer->set_name(GameSyncCoordinator::SYNC_TIMER_NAME);
	autoloads.coordinator->add_child(timer);
	// The coordinator's threads say that they started from their own side,
	// at a time of their own; once both have said it, a test's later log
	// captures hold only what the test made happen.
	const LogCapture started;
	p_root->add_child(autoloads.coordinator);
	// Under a root that is itself outside the tree, _ready does not run, so there would be no
	// thread lines to wait for.
	if (autoloads.coordinator->is_inside_tree() && !godot::Engine::get_singleton()->is_editor_hint()) {
		wait_until([&] { return started.count("messages thread started") >= 2; });
	}
	return autoloads;
}

NetworkTraversalManager::ICEManagerFactory loopback_transport() {
	return [](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state, const ICEMessageCallback &p_message) {
		// The lambda captures nothing, so the factory can be kept and called at any later time.
		return std::make_unique<JuiceManager>(p_gathering, p_state, p_message, loopback_settings());
	};
}

NetworkAutoloads add_network_autoloads(godot::Window *p_root, int64_t p_local_id, int64_t p_remote_id,
		bool p_local_is_owner) {
	const NetworkAutoloads autoloads = add_network_singletons(p_root, loopback_transport());
	GamePlayer local(p_local_id, "local", 1, p_local_is_owner, 0, 0);
	GamePlayer remote(p_remote_id, "remote", 1, !p_local_is_owner, 0, 1);
	autoloads.session->add_player(local);
	autoloads.session->add_player(remote);
	autoloads.session->set_local_player_id(p_local_id);
	return autoloads;
}

} // namespace qv_test
