#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <standin/engine_host.hpp>
#include <standin/text.hpp>

#include "core/object/class_registry.hpp"
#include "core/io/engine_log.hpp"

#include <deque>
#include <mutex>
#include <vector>

namespace godot {

// Deferred calls: queued from any thread, run on the main thread.

namespace {

struct DeferredCall {
	Callable callable;
	std::vector<Variant> args;
};

struct MessageQueue {
	std::mutex mutex;
	std::deque<DeferredCall> calls;
};

MessageQueue &message_queue() {
	static MessageQueue *queue = new MessageQueue(); // lives until the process ends
	return *queue;
}

} // namespace

void internal::push_deferred_call(const Callable &p_callable, std::vector<Variant> &&p_args) {
	MessageQueue &queue = message_queue();
	std::lock_guard<std::mutex> lock(queue.mutex);
	queue.calls.push_back(DeferredCall{ p_callable, std::move(p_args) });
}

} // namespace godot

namespace standin {

void flush_deferred_calls() {
	godot::MessageQueue &queue = godot::message_queue();
	// Calls queued while flushing run in the same flush, as in the engine.
	while (true) {
		godot::DeferredCall call;
		{
			std::lock_guard<std::mutex> lock(queue.mutex);
			if (queue.calls.empty()) {
				return;
			}
			call = std::move(queue.calls.front());
			queue.calls.pop_front();
		}
		if (call.callable.get_object() == nullptr) {
			continue; // the target was freed: the call is dropped
		}
		std::vector<const godot::Variant *> argptrs;
		for (const godot::Variant &arg : call.args) {
			argptrs.push_back(&arg);
		}
		GDExtensionCallError error{};
		godot::String text;
		godot::internal::call_callable(call.callable, argptrs.data(), static_cast<int>(argptrs.size()), error, text);
		if (error.error != GDEXTENSION_CALL_OK) {
			log_engine_error("Error calling deferred method: " + standin::utf8(text) + ".");
		}
	}
}

size_t pending_deferred_calls() {
	godot::MessageQueue &queue = godot::message_queue();
	std::lock_guard<std::mutex> lock(queue.mutex);
	return queue.calls.size();
}

} // namespace standin
