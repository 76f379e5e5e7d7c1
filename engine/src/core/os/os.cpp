#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/main_loop.hpp>
#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/os_features.hpp>
#include <standin/os_permissions.hpp>
#include <standin/text.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace standin {

namespace {

// The tags that tests set, with their answers; guarded, since has_feature may
// be asked from any thread.
std::mutex features_mutex;
std::map<std::string, bool> &feature_overrides() {
	static std::map<std::string, bool> *overrides = new std::map<std::string, bool>(); // lives until the process ends
	return *overrides;
}

bool host_has_feature(const std::string &p_tag) {
	return p_tag == "pc" || p_tag == "linux" || p_tag == "linuxbsd" || p_tag == "x86_64" || p_tag == "64";
}

// The permissions that tests withhold (false) or granted later (true), the
// requests waiting for the player's answer, and the number of requests;
// guarded like the features.
std::mutex permissions_mutex;
std::map<std::string, bool> &permission_overrides() {
	static std::map<std::string, bool> *overrides = new std::map<std::string, bool>(); // lives until the process ends
	return *overrides;
}
std::set<std::string> &open_requests() {
	static std::set<std::string> *requests = new std::set<std::string>(); // lives until the process ends
	return *requests;
}
int permission_requests = 0;

// The name the platform reports back: the short names of the engine's own
// requests stand for Android's permissions.
std::string platform_permission_name(const std::string &p_name) {
	if (p_name == "RECORD_AUDIO" || p_name == "CAMERA" || p_name == "VIBRATE") {
		return "android.permission." + p_name;
	}
	return p_name;
}

} // namespace

void set_os_permission(const std::string &p_name, bool p_granted) {
	std::lock_guard lock(permissions_mutex);
	permission_overrides()[p_name] = p_granted;
}

bool answer_os_permission_request(const std::string &p_name, bool p_granted) {
	{
		std::lock_guard lock(permissions_mutex);
		if (open_requests().erase(p_name) == 0) {
			return false;
		}
		if (p_granted) {
			permission_overrides()[p_name] = true;
		}
	}
	// Emitted without the lock: the handlers may ask again.
	godot::MainLoop *loop = godot::Engine::get_singleton()->get_main_loop();
	if (loop != nullptr) {
		loop->emit_signal("on_request_permissions_result", godot::String(platform_permission_name(p_name).c_str()),
				p_granted);
	}
	return true;
}

bool has_open_os_permission_request(const std::string &p_name) {
	std::lock_guard lock(permissions_mutex);
	return open_requests().count(p_name) != 0;
}

void reset_os_permissions() {
	std::lock_guard lock(permissions_mutex);
	permission_overrides().clear();
	open_requests().clear();
	permission_requests = 0;
}

int os_permission_requests() {
	std::lock_guard lock(permissions_mutex);
	return permission_requests;
}

void set_os_feature(const std::string &p_tag, bool p_present) {
	std::lock_guard lock(features_mutex);
	feature_overrides()[p_tag] = p_present;
}

void reset_os_features() {
	std::lock_guard lock(features_mutex);
	feature_overrides().clear();
}

} // namespace standin

namespace godot {

void OS::_bind_methods() {
	ClassDB::bind_method(D_METHOD("has_feature", "tag_name"), &OS::has_feature);
	ClassDB::bind_method(D_METHOD("request_permission", "name"), &OS::request_permission);
}

OS::~OS() = default;

OS *OS::get_singleton() {
	static OS *singleton = memnew(OS); // lives until the process ends
	return singleton;
}

bool OS::has_feature(const String &p_tag_name) const {
	const std::string tag = standin::utf8(p_tag_name);
	std::lock_guard lock(standin::features_mutex);
	auto it = standin::feature_overrides().find(tag);
	return it != standin::feature_overrides().end() ? it->second : standin::host_has_feature(tag);
}

} // namespace godot

namespace godot {

bool OS::request_permission(const String &p_name) {
	const std::string name = standin::utf8(p_name);
	std::lock_guard lock(standin::permissions_mutex);
	++standin::permission_requests;
	auto it = standin::permission_overrides().find(name);
	if (it == standin::permission_overrides().end() || it->second) {
		return true;
	}
	// Not granted yet: the player is asked, and answers later.
	standin::open_requests().insert(name);
	return false;
}

} // namespace godot
