/*
 * Keeps a process-wide map from path to live resource in step with the path_ and cached_ fields of
 * the resources themselves. The map holds raw pointers that own nothing, so a resource takes its
 * own entry out when destroyed, and lookups go through live_locked to get a counted reference.
 * Where both locks are needed, the cache's mutex is taken before a resource's mutex_; the opposite
 * order could deadlock.
 */
#include <godot_cpp/classes/resource.hpp>
#include <standin/text.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"
#include "core/io/resource_cache.hpp"
#include "core/string/text_hash.hpp"

#include <mutex>
#include <unordered_map>

namespace godot {

namespace {

struct ResourceCache {
	std::mutex mutex;
	std::unordered_map<String, Resource *, standin::internal::TextHash> resources;
};

ResourceCache &resource_cache() {
	static ResourceCache *cache = new ResourceCache(); // lives until the process ends
	return *cache;
}

// A reference to the cached resource unless it is already being freed. The
// caller holds the cache's lock, which a resource's destructor takes before
// the memory goes.
Ref<Resource> live_locked(ResourceCache &p_cache, const String &p_path) {
	auto it = p_cache.resources.find(p_path);
	// A resource whose count has reached zero can still be listed while its destructor waits for
	// the lock; it is treated as absent.
	if (it == p_cache.resources.end() || !it->second->_standin_reference_if_alive()) {
		return Ref<Resource>();
	}
	Ref<Resource> result(it->second);
	it->second->unreference(); // the Ref holds its own reference now
	return result;
}

} // namespace

void Resource::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_path", "path"), &Resource::set_path);
	ClassDB::bind_method(D_METHOD("take_over_path", "path"), &Resource::take_over_path);
	ClassDB::bind_method(D_METHOD("get_path"), &Resource::get_path);
	ClassDB::bind_method(D_METHOD("set_name", "name"), &Resource::set_name);
	ClassDB::bind_method(D_METHOD("get_name"), &Resource::get_name);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "resource_path"), "set_path", "get_path");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "resource_name"), "set_name", "get_name");
}

Resource::~Resource() {
	ResourceCache &cache = resource_cache();
	std::lock_guard<std::mutex> lock(cache.mutex);
	if (cached_) {
		auto it = cache.resources.find(path_);
		// The entry may belong to a successor: while this resource was dying, another could be
		// registered under the same path. Erasing without the pointer check would drop that one
		// from the cache.
		if (it != cache.resources.end() && it->second == this) {
			cache.resources.erase(it);
		}
	}
}

void Resource::set_path(const String &p_path) {
	ResourceCache &cache = resource_cache();
	std::lock_guard<std::mutex> lock(cache.mutex);
	{
		std::lock_guard<std::mutex> own(mutex_);
		// Nothing to do when the path is the same and registered, or empty. A resource that has
		// this path but is uncached goes on, and gets registered below.
		if (path_ == p_path && (cached_ || p_path.is_empty())) {
			return;
		}
	}
	if (!p_path.is_empty()) {
		Ref<Resource> existing = live_locked(cache, p_path);
		// A path held by another live resource is refused with an error and this resource keeps
		// its old path; take_over_path is the way to displace the holder.
		if (existing.is_valid() && existing.ptr() != this) {
			standin::log_engine_error("Another resource is loaded from path '" + standin::utf8(p_path) +
					"' (possible cyclic resource inclusion).");
			return;
		}
	}
	std::lock_guard<std::mutex> own(mutex_);
	// The old entry has to go before path_ changes, since path_ is the key it is found by.
	if (cached_) {
		auto it = cache.resources.find(path_);
		if (it != cache.resources.end() && it->second == this) {
			cache.resources.erase(it);
		}
	}
	path_ = p_path;
	cached_ = !p_path.is_empty();
	if (cached_) {
		cache.resources[p_path] = this;
	}
}

void Resource::take_over_path(const String &p_path) {
	{
		ResourceCache &cache = resource_cache();
		std::lock_guard<std::mutex> lock(cache.mutex);
		Ref<Resource> existing = live_locked(cache, p_path);
		if (existing.is_valid() && existing.ptr() != this) {
			// The displaced resource loses its path and cached mark together with its entry, so
			// its destructor will not touch the new owner's entry.
			std::lock_guard<std::mutex> other(existing->mutex_);
			existing->path_ = String();
			existing->cached_ = false;
			cache.resources.erase(p_path);
		}
	}
	// Called after the block has released the cache's lock, because set_path takes that same
	// non-recursive mutex.
	set_path(p_path);
}

String Resource::get_path() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return path_;
}

void Resource::set_name(const String &p_name) {
	std::lock_guard<std::mutex> lock(mutex_);
	name_ = p_name;
}

String Resource::get_name() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return name_;
}

namespace internal {

void ResourceAccess::set_path_uncached(Resource *p_resource, const String &p_path) {
	ResourceCache &cache = resource_cache();
	std::lock_guard<std::mutex> lock(cache.mutex);
	std::lock_guard<std::mutex> own(p_resource->mutex_);
	// A resource registered earlier leaves the map first; otherwise its entry would stay under a
	// path it no longer has, and the cleared cached_ would keep the destructor from removing it.
	if (p_resource->cached_) {
		auto it = cache.resources.find(p_resource->path_);
		if (it != cache.resources.end() && it->second == p_resource) {
			cache.resources.erase(it);
		}
	}
	p_resource->path_ = p_path;
	p_resource->cached_ = false;
}

Ref<Resource> ResourceAccess::register_path(const Ref<Resource> &p_resource, const String &p_path, bool p_replace) {
	if (!p_replace) {
		ResourceCache &cache = resource_cache();
		std::lock_guard<std::mutex> lock(cache.mutex);
		Ref<Resource> existing = live_locked(cache, p_path);
		// Lookup and registration share one lock, so when two threads finish loading the same
		// path, the second gets the first one's resource back instead of its own.
		if (existing.is_valid()) {
			return existing;
		}
		std::lock_guard<std::mutex> own(p_resource->mutex_);
		p_resource->path_ = p_path;
		p_resource->cached_ = true;
		cache.resources[p_path] = p_resource.ptr();
		return p_resource;
	}
	p_resource->take_over_path(p_path);
	return p_resource;
}

Ref<Resource> cached_resource(const String &p_path) {
	ResourceCache &cache = resource_cache();
	std::lock_guard<std::mutex> lock(cache.mutex);
	return live_locked(cache, p_path);
}

} // namespace internal

} // namespace godot
