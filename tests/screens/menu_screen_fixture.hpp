#pragma once

// What the home and game-over screen tests share: an engine with the
// project's autoloads, input map and scenes read in place, a sound card of the
// tests' own, and the stand-in Sync service on 127.0.0.1 port 443 inside
// network namespaces of the test's own (the endpoint the game uses when no
// developer property file says otherwise).

#include "project_autoloads.hpp"
#include "project_screen_fixture.hpp"
#include "sync/silent_name_server.hpp"
#include "sync/sync_test_support.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "debug_config/game_debug_config.hpp"
#include "screens/loading_screen.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

#include <project.hpp>

#include <sys/mount.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qv_test {

// The engine runs as the editor while this lives.
struct EditorHint {
	EditorHint() { standin::EngineHost::set_editor_hint(true); }
	~EditorHint() { standin::EngineHost::set_editor_hint(false); }
	EditorHint(const EditorHint &) = delete;
	EditorHint &operator=(const EditorHint &) = delete;
};

// Stands for the screen that opened the Sync link and listens to it, as the
// lobby does: the link's thread hands "SYNC_CONNECTED" and the messages to the
// main thread as deferred calls, and a test waits for the first of them
// instead of for the link's state alone. Main thread.
class SyncLinkListener : public godot::Node {
	GDCLASS(SyncLinkListener, godot::Node)

protected:
	static void _bind_methods() {
		godot::ClassDB::bind_method(godot::D_METHOD("on_connected"), &SyncLinkListener::on_connected);
		godot::ClassDB::bind_method(godot::D_METHOD("on_message", "message"), &SyncLinkListener::on_message);
	}

public:
	int connected = 0;
	int messages = 0;
	void on_connected() { ++connected; }
	void on_message(const godot::PackedByteArray &) { ++messages; }
};

class MenuScreenTest : public ProjectScreenTest {
protected:
	NetworkTraversalManager *traversal_ = nullptr;
	std::unique_ptr<qv_sync_test::SilentNameServer> names_;
	std::unique_ptr<qv_sync_service::SyncService> service_;

	MenuScreenTest() : ProjectScreenTest("qv-menu-screen") {}

	static void SetUpTestSuite() {
		ProjectScreenTest::SetUpTestSuite();
		static const bool registered = [] {
			godot::ClassDB::register_class<SyncLinkListener>();
			return true;
		}();
		(void)registered;
		// The CA is trusted before any client thread reads the environment.
		qv_sync_test::test_pki();
	}

	// The ICE transport of the traversal manager: tests have loopback only.
	virtual NetworkTraversalManager::ICEManagerFactory transport() = 0;

	void add_autoloads(const standin::ProjectConfig &p_config) override {
		add_project_autoloads(tree(), p_config.autoloads, transport());
	}

	void SetUp() override {
		ProjectScreenTest::SetUp();
		if (IsSkipped() || HasFatalFailure()) {
			return;
		}
		traversal_ = root()->get_node<NetworkTraversalManager>("GlobalNetworkTraversalManager");
	}

	void TearDown() override {
		// The nodes go before the sound card their context runs on, and the
		// link before the service.
		ProjectScreenTest::TearDown();
		service_.reset();
		if (names_ != nullptr) {
			::umount2("/etc/resolv.conf", MNT_DETACH);
			::umount2("/etc/hosts", MNT_DETACH);
		}
	}

	// The stand-in service where the game looks for it, or a reason to skip.
	bool start_service(std::string &r_reason) {
		names_ = std::make_unique<qv_sync_test::SilentNameServer>();
		if (!names_->enter(r_reason)) {
			names_.reset();
			r_reason = "no namespaces of our own: " + r_reason;
			return false;
		}
		const GameDebugConfig &config = GameDebugConfig::get_instance();
		if (config.get_sync_host() != "localhost" || config.get_sync_port() != "443") {
			r_reason = "the developer property file points elsewhere";
			return false;
		}
		qv_sync_service::ServiceOptions options;
		options.certificate_chain = qv_sync_test::test_pki().server_certificate;
		options.private_key = qv_sync_test::test_pki().server_key;
		options.port = 443;
		options.lifetime = std::chrono::seconds(60);
		service_ = std::make_unique<qv_sync_service::SyncService>(options);
		if (!service_->start()) {
			r_reason = "the service did not start";
			return false;
		}
		return true;
	}

	// Starts the game's Sync link and runs real-time frames until it is up.
	bool connect_sync() {
		auto *listener = memnew(SyncLinkListener);
		// Under the Sync manager: scene switches leave it in place.
		sync_->add_child(listener);
		sync_->connect(SyncManager::SIGNAL_CONNECTED, godot::Callable(listener, "on_connected"));
		sync_->connect(SyncManager::SIGNAL_MESSAGE_RECEIVED, godot::Callable(listener, "on_message"));
		sync_->start();
		return frames_until_realtime([&] { return sync_->is_connected() && listener->connected == 1; });
	}

	// Runs frames of real time until the condition holds (bounded).
	bool frames_until_realtime(const std::function<bool()> &p_condition) {
		return realtime_frames_until(p_condition, qv_sync_test::WAIT);
	}

	bool current_scene_is(const char *p_path) const {
		const godot::Node *current = tree()->get_current_scene();
		return current != nullptr && current->get_scene_file_path() == godot::String(p_path);
	}

	bool loading_screen_is_current() const {
		return godot::Object::cast_to<LoadingScreen>(tree()->get_current_scene()) != nullptr;
	}

	// The loading screen took the switch to the path and the scene became
	// current; false as soon as the loading screen reports that it could not
	// load it.
	bool switch_reaches(const char *p_path) {
		const std::string failed = std::string("Failed to load resource: ") + p_path + ". Status: ";
		return frames_until_realtime([&] { return current_scene_is(p_path) || log_.contains(failed); }) &&
				current_scene_is(p_path);
	}

	// The lines of the log at the level holding the text.
	size_t logged(const char *p_level, const std::string &p_text) const {
		size_t count = 0;
		for (const std::string &line : log_.lines()) {
			count += line.find(std::string("| ") + p_level + " |") != std::string::npos &&
					line.find(p_text) != std::string::npos;
		}
		return count;
	}
};

} // namespace qv_test
