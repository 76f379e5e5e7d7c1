#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/os_features.hpp>
#include <standin/os_permissions.hpp>
#include <standin/text.hpp>

#include <map>
#include <mutex>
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

// The permissions that tests refuse, and the number of requests; guarded
// like the features.
std::mutex permissions_mutex;
std::map<std::string, bool> &permission_overrides() {
	static std::map<std::string, bool> *overrides = new std::map<std::string, bool>(); // lives until the process ends
	return *overrides;
}
int permission_requests = 0;

} // namespace

void set_os_permission(const std::string &p_name, bool p_granted) {
	std::lock_guard lock(permissions_mutex);
	permission_overrides()[p_name] = p_granted;
}

void reset_os_permissions() {
	std::lock_guard lock(permissions_mutex);
	permission_overrides().clear();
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
	return it == standin::permission_overrides().end() || it->second;
}

} // namespace godot
