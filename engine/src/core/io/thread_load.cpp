// Threaded loading: requests are counted per path, each get takes one, and
// the loads run on a small, fixed set of loader threads.

#include <standin/text.hpp>
#include <standin/resource_loading.hpp>

#include "core/io/resource_cache.hpp"
#include "core/io/resource_loading.hpp"
#include "core/string/text_hash.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace godot::internal {

namespace {

constexpr size_t LOADER_THREADS = 2;

struct LoadTask {
	String path; // as the caller gave it
	String type_hint;
	ResourceLoader::CacheMode cache_mode = ResourceLoader::CACHE_MODE_REUSE;
	// Written by the loader thread; the status and resource under the
	// state's lock, the progress at any time.
	ResourceLoader::ThreadLoadStatus status = ResourceLoader::THREAD_LOAD_IN_PROGRESS;
	std::atomic<float> progress{ 0.0f };
	Ref<Resource> resource;
	int64_t requests = 0; // requests not yet collected by a get
};

struct ThreadLoading {
	std::mutex mutex;
	std::condition_variable work; // a task was queued, the hold lifted, or the threads must stop
	std::condition_variable done; // a task finished
	std::unordered_map<String, std::shared_ptr<LoadTask>, standin::internal::TextHash> tasks; // by requested path
	std::deque<std::shared_ptr<LoadTask>> queue;
	std::vector<std::thread> threads;
	bool stopping = false;
	bool held = false;
};

ThreadLoading &thread_loading() {
	static ThreadLoading *state = new ThreadLoading(); // lives until the process ends
	return *state;
}

void run_loader_thread() {
	ThreadLoading &state = thread_loading();
	std::unique_lock<std::mutex> lock(state.mutex);
	while (true) {
		state.work.wait(lock, [&] { return state.stopping || (!state.held && !state.queue.empty()); });
		if (state.stopping) {
			return;
		}
		std::shared_ptr<LoadTask> task = state.queue.front();
		state.queue.pop_front();
		lock.unlock();
		// The task's path, hint and mode are not written after it is queued.
		Ref<Resource> resource = load_resource(task->path, task->type_hint, task->cache_mode, nullptr, &task->progress);
		lock.lock();
		task->resource = resource;
		task->status = resource.is_valid() ? ResourceLoader::THREAD_LOAD_LOADED : ResourceLoader::THREAD_LOAD_FAILED;
		state.done.notify_all();
	}
}

// Joins the loader threads when the process exits without a host shutdown.
struct JoinAtExit {
	~JoinAtExit() { standin::shutdown_resource_loading(); }
} join_at_exit;

} // namespace

Error threaded_load_request(const String &p_path, const String &p_type_hint, ResourceLoader::CacheMode p_cache_mode) {
	ThreadLoading &state = thread_loading();
	std::lock_guard<std::mutex> lock(state.mutex);
	auto it = state.tasks.find(p_path);
	if (it != state.tasks.end()) {
		// Another request for the same path: counted, and served by the same load.
		++it->second->requests;
		return OK;
	}
	auto task = std::make_shared<LoadTask>();
	task->path = p_path;
	task->type_hint = p_type_hint;
	task->cache_mode = p_cache_mode;
	task->requests = 1;
	state.tasks.emplace(p_path, task);
	if (p_cache_mode == ResourceLoader::CACHE_MODE_REUSE) {
		const String local = localize_resource_path(p_path);
		Ref<Resource> cached = local.is_empty() ? Ref<Resource>() : cached_resource(local);
		if (cached.is_valid()) {
			task->resource = cached;
			task->status = ResourceLoader::THREAD_LOAD_LOADED;
			task->progress.store(1.0f);
			return OK;
		}
	}
	state.queue.push_back(task);
	if (state.threads.empty()) {
		for (size_t i = 0; i < LOADER_THREADS; ++i) {
			state.threads.emplace_back(run_loader_thread);
		}
	}
	state.work.notify_one();
	return OK;
}

ResourceLoader::ThreadLoadStatus threaded_load_status(const String &p_path, float *r_progress) {
	ThreadLoading &state = thread_loading();
	std::lock_guard<std::mutex> lock(state.mutex);
	auto it = state.tasks.find(p_path);
	if (it == state.tasks.end()) {
		return ResourceLoader::THREAD_LOAD_INVALID_RESOURCE; // never requested, or collected
	}
	if (r_progress != nullptr) {
		*r_progress = it->second->progress.load();
	}
	return it->second->status;
}

Ref<Resource> threaded_load_get(const String &p_path) {
	ThreadLoading &state = thread_loading();
	std::unique_lock<std::mutex> lock(state.mutex);
	auto it = state.tasks.find(p_path);
	if (it == state.tasks.end()) {
		return Ref<Resource>();
	}
	std::shared_ptr<LoadTask> task = it->second;
	state.done.wait(lock, [&] { return task->status != ResourceLoader::THREAD_LOAD_IN_PROGRESS; });
	Ref<Resource> resource = task->resource;
	if (--task->requests == 0) {
		auto current = state.tasks.find(p_path);
		if (current != state.tasks.end() && current->second == task) {
			state.tasks.erase(current);
		}
	}
	return resource;
}

} // namespace godot::internal

namespace standin {

void hold_resource_loading(bool p_hold) {
	godot::internal::ThreadLoading &state = godot::internal::thread_loading();
	std::lock_guard<std::mutex> lock(state.mutex);
	state.held = p_hold;
	state.work.notify_all();
}

void shutdown_resource_loading() {
	godot::internal::ThreadLoading &state = godot::internal::thread_loading();
	std::vector<std::thread> threads;
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		state.stopping = true;
		threads.swap(state.threads);
		state.work.notify_all();
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	std::unordered_map<godot::String, std::shared_ptr<godot::internal::LoadTask>, standin::internal::TextHash> tasks;
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		for (auto &task : state.queue) {
			task->status = godot::ResourceLoader::THREAD_LOAD_FAILED;
		}
		state.queue.clear();
		tasks.swap(state.tasks); // released outside the lock
		state.stopping = false;
		state.held = false;
		state.done.notify_all();
	}
}

} // namespace standin
