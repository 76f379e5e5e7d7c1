#include "autoload/sync_manager.hpp"

#include "debug_config/game_debug_config.hpp"
#include "sync/sync_events.hpp"
#include "sync/websocket_client/ssl_websocket_client.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

void SyncManager::_bind_methods() {
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_CONNECTED));
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_MESSAGE_RECEIVED, godot::PropertyInfo(godot::Variant::PACKED_BYTE_ARRAY, "message")));
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_ERROR, godot::PropertyInfo(godot::Variant::STRING, "error")));
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_DISCONNECTED));

	godot::ClassDB::bind_method(godot::D_METHOD(SIGNAL_CONNECTED), &SyncManager::emit_connect_signal);
	godot::ClassDB::bind_method(godot::D_METHOD(SIGNAL_ERROR, "error"), &SyncManager::emit_error_signal);
	godot::ClassDB::bind_method(godot::D_METHOD(SIGNAL_MESSAGE_RECEIVED, "message"), &SyncManager::emit_message_received_signal);
	godot::ClassDB::bind_method(godot::D_METHOD(SIGNAL_DISCONNECTED), &SyncManager::emit_disconnect_signal);
}

SyncManager::~SyncManager() {
	// The I/O thread ends here, before the builder and this object go. What it
	// defers on its way out is dropped by the engine once this object is freed.
	close();
}

void SyncManager::_process(double) {}
void SyncManager::_physics_process(double) {}
void SyncManager::_enter_tree() {}
void SyncManager::_exit_tree() {}

void SyncManager::_ready() {
	set_process(false);
	set_physics_process(false);
}

void SyncManager::emit_connect_signal() {
	GDUtil::emit_signal(this, SIGNAL_CONNECTED);
}

void SyncManager::emit_error_signal(const godot::String &p_error) {
	GDUtil::emit_signal(this, SIGNAL_ERROR, p_error);
}

namespace {

// Lowers a pending count without passing 0: the emitter may also be called
// directly, for a message that was never counted.
void release(std::atomic<size_t> &r_count, size_t p_amount) {
	size_t current = r_count.load();
	while (!r_count.compare_exchange_weak(current, current > p_amount ? current - p_amount : 0)) {
	}
}

} // namespace

void SyncManager::emit_message_received_signal(const godot::PackedByteArray &p_message) {
	release(pending_messages_, 1);
	release(pending_bytes_, static_cast<size_t>(p_message.size()));
	GDUtil::emit_signal(this, SIGNAL_MESSAGE_RECEIVED, p_message);
}

bool SyncManager::hand_over_message(std::span<const std::uint8_t> p_bytes) {
	const size_t messages = pending_messages_.fetch_add(1) + 1;
	const size_t bytes = pending_bytes_.fetch_add(p_bytes.size()) + p_bytes.size();
	if (messages > MAX_PENDING_MESSAGES || bytes > MAX_PENDING_BYTES) {
		release(pending_messages_, 1);
		release(pending_bytes_, p_bytes.size());
		SPDLOG_ERROR("Refused a Sync message of {} bytes: {} messages of {} bytes wait for the main thread already",
				p_bytes.size(), messages - 1, bytes - p_bytes.size());
		return false;
	}
	godot::PackedByteArray message;
	message.resize(static_cast<int64_t>(p_bytes.size()));
	if (!p_bytes.empty()) {
		std::memcpy(message.ptrw(), p_bytes.data(), p_bytes.size());
	}
	call_deferred(SIGNAL_MESSAGE_RECEIVED, message);
	return true;
}

void SyncManager::emit_disconnect_signal() {
	GDUtil::emit_signal(this, SIGNAL_DISCONNECTED);
}

WebsocketClient::Options SyncManager::make_client_options(const GameDebugConfig &p_config) {
	WebsocketClient::Options options;
	options.host = p_config.get_sync_host();
	options.port = p_config.get_sync_port();
	// The root path, built from its one character: assigning the one-character
	// literal trips a false -Wrestrict of g++ 12 at -O2.
	options.path = std::string(1, '/');
	// These four run on the client's I/O thread: they copy what they are given
	// into a deferred call, which the engine runs on the main thread, or drops
	// when this object has been freed by then. Past the bound on received
	// messages waiting, the client is told to close the link.
	options.on_connected = [this] { call_deferred(SIGNAL_CONNECTED); };
	options.on_message = [this](std::span<const std::uint8_t> p_bytes) { return hand_over_message(p_bytes); };
	options.on_error = [this](const std::string_view &p_step) {
		call_deferred(SIGNAL_ERROR, GDStringUtil::to_string(p_step));
	};
	options.on_disconnected = [this] { call_deferred(SIGNAL_DISCONNECTED); };
	return options;
}

void SyncManager::start() {
	SPDLOG_INFO("Starting the Sync services...");
	const GameDebugConfig &config = GameDebugConfig::get_instance();
	if (client_ != nullptr) {
		SPDLOG_WARN("Sync services are already running. Closing previous connection...");
		client_->blocking_stop();
	}
	client_ = std::make_shared<SSLWebsocketClient>(make_client_options(config));
	client_->start();
}

void SyncManager::close() {
	if (client_ == nullptr) {
		return;
	}
	SPDLOG_WARN("Stopping Sync client...");
	client_->blocking_stop();
	client_.reset();
	SPDLOG_WARN("Successfully stopped the Sync client");
}

bool SyncManager::send(const sync_events::SyncEvent &p_event) {
	// Nothing of this request reaches the next one, even when serialising
	// throws half-way with a table open.
	struct ClearOnExit {
		flatbuffers::FlatBufferBuilder &builder;
		~ClearOnExit() { builder.Clear(); }
	} clear{ builder_ };
	if (!is_connected()) {
		return false;
	}
	// The client copies the bytes before this returns.
	client_->send(p_event.serialise(builder_));
	return true;
}

bool SyncManager::is_connected() const {
	return client_ != nullptr && client_->is_connected();
}

std::optional<const flatsync::SyncMessage *> SyncManager::get_sync_message(const godot::PackedByteArray &p_bytes) const {
	if (p_bytes.is_empty()) {
		return std::nullopt;
	}
	flatbuffers::Verifier verifier(p_bytes.ptr(), static_cast<size_t>(p_bytes.size()));
	if (!flatsync::VerifySyncMessageBuffer(verifier)) {
		return std::nullopt;
	}
	const flatsync::SyncMessage *root = flatsync::GetSyncMessage(p_bytes.ptr());
	// The verifier checks the alignment of a vector's length, not that of its
	// 8-byte elements; the one such list is refused when it is misaligned.
	const flatsync::CreateICEStreamsResponse *streams = root->message_as_RESPONSE_CREATE_ICE_STREAMS();
	if (streams != nullptr && streams->player_ids() != nullptr &&
			reinterpret_cast<uintptr_t>(streams->player_ids()->Data()) % alignof(int64_t) != 0) {
		return std::nullopt;
	}
	return root;
}

void SyncManager::clear_buffer() {
	builder_.Clear();
}
