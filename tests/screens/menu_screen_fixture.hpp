#pragma once

// What the home and game-over screen tests share: an engine with the
// project's autoloads, input map and scenes read in place, a sound card of the
// tests' own, and the stand-in Sync service on 127.0.0.1 port 443 inside
// network namespaces of the test's own (the endpoint the game uses when no
// developer property file says otherwise).

#include "fake_audio_backend.hpp"
#include "game_screen_classes.hpp"
#include "project_autoloads.hpp"
#include "project_in_place.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "sync/silent_name_server.hpp"
#include "sync/sync_test_support.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "debug_config/game_debug_config.hpp"
#include "screens/loading_screen.hpp"
#include "util/logger.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

#include <project.hpp>
#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/user_data.hpp>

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

class MenuScreenTest : public EngineTest {
protected:
	LogCapture log_;
	TempDir user_dir_{ "qv-menu-screen" };
	std::unique_ptr<FakeAudioBackend> audio_;
	GameSessionData *session_ = nullptr;
	SyncManager *sync_ = nullptr;
	NetworkTraversalManager *traversal_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	VoiceChat *voice_ = nullptr;
	std::unique_ptr<qv_sync_test::SilentNameServer> names_;
	std::unique_ptr<qv_sync_service::SyncService> service_;

	static void SetUpTestSuite() {
		// Once per process, in the library's order: the bindings keep a class
		// for the program's life.
		static const bool registered = [] {
			init_logger();
			register_game_screen_classes();
			godot::ClassDB::register_class<SyncLinkListener>();
			return true;
		}();
		(void)registered;
		// The CA is trusted before any client thread reads the environment.
		qv_sync_test::test_pki();
	}

	// The ICE transport of the traversal manager: tests have loopback only.
	virtual NetworkTraversalManager::ICEManagerFactory transport() = 0;

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_user_data_dir(user_dir_.path().string());
		standin::ProjectConfig config;
		std::string project_error;
		ASSERT_TRUE(open_project(QV_PROJECT_DIR, config, project_error)) << project_error;
		FakeAudioBackend::Options sound_card;
		sound_card.capture = { { "Mic", true } };
		sound_card.playback = { { "Speaker", true } };
		audio_ = std::make_unique<FakeAudioBackend>(std::move(sound_card));
		audio_->install();
		add_project_autoloads(tree(), config.autoloads, transport());
		session_ = root()->get_node<GameSessionData>("GameSessionData");
		sync_ = root()->get_node<SyncManager>("SyncManager");
		traversal_ = root()->get_node<NetworkTraversalManager>("GlobalNetworkTraversalManager");
		coordinator_ = root()->get_node<GameSyncCoordinator>("GlobalGameSyncCoordinator");
		voice_ = root()->get_node<VoiceChat>("GlobalVoiceChat");
		ASSERT_NE(voice_, nullptr);
		ASSERT_NE(coordinator_, nullptr);
	}

	void TearDown() override {
		// The nodes go before the sound card their context runs on, and the
		// link before the service.
		host_.reset();
		audio_.reset();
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

	// The screen as the loading screen puts it in place: under the root, the
	// current scene.
	template <typename T>
	T *enter(const char *p_path) {
		const godot::Ref<godot::PackedScene> scene = godot::ResourceLoader::get_singleton()->load(p_path);
		EXPECT_TRUE(scene.is_valid()) << p_path;
		if (scene.is_null()) {
			return nullptr;
		}
		T *screen = godot::Object::cast_to<T>(scene->instantiate());
		EXPECT_NE(screen, nullptr) << p_path;
		if (screen != nullptr) {
			root()->add_child(screen);
			tree()->set_current_scene(screen);
		}
		return screen;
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
