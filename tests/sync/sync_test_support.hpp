#pragma once

#include "sync/websocket_client/ssl_websocket_client.hpp"
#include "sync_service/sync_service.hpp"
#include "sync_service/test_pki.hpp"

#include "flatsync_generated.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv_sync_test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Long enough for a loaded CI machine, short against the 30-second limits.
inline constexpr std::chrono::milliseconds WAIT = 10s;

// The test PKI of this process, made in a temporary folder on first use. The
// test CA becomes trusted by pointing SSL_CERT_FILE at it, so the client's
// default trust anchors include it; nothing else is changed. Call it before
// any thread that reads the environment starts.
const qv_sync_service::TestPki &test_pki();

// A running stand-in service with the test server certificate (or another).
std::unique_ptr<qv_sync_service::SyncService> start_service(const std::filesystem::path &p_certificate = {},
		const std::filesystem::path &p_key = {}, std::chrono::milliseconds p_lifetime = 60s);

// What a client reported through its callbacks, safe to read from the test's
// thread while the client's I/O thread writes it.
class ClientProbe {
public:
	WebsocketClient::Options options(const std::string &p_host, std::uint16_t p_port);

	bool wait_connected(std::chrono::milliseconds p_timeout = WAIT) const;
	bool wait_disconnected(std::chrono::milliseconds p_timeout = WAIT) const;
	bool wait_messages(std::size_t p_count, std::chrono::milliseconds p_timeout = WAIT) const;
	// The next message of the type after the ones already taken, in arrival
	// order; other types are passed over and stay available to next().
	std::optional<Bytes> take(flatsync::SYNC_MESSAGE_TYPE p_type, std::chrono::milliseconds p_timeout = WAIT);
	// The next message not yet taken, whatever its type.
	std::optional<Bytes> next(std::chrono::milliseconds p_timeout = WAIT);

	int connected_count() const;
	int disconnected_count() const;
	std::vector<Bytes> messages() const;
	std::vector<std::string> errors() const;

private:
	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	int connected_ = 0;
	int disconnected_ = 0;
	std::vector<Bytes> messages_;
	std::vector<bool> taken_;
	std::vector<std::string> errors_;
};

// A client and its probe.
struct TestClient {
	std::shared_ptr<ClientProbe> probe = std::make_shared<ClientProbe>();
	std::shared_ptr<SSLWebsocketClient> client;

	TestClient(const std::string &p_host, std::uint16_t p_port);
	// Stops the client if the test did not (a failed assertion returns early).
	~TestClient();
	TestClient(const TestClient &) = delete;
	TestClient &operator=(const TestClient &) = delete;
	void send(const Bytes &p_bytes) const;
};

// Requests as the game writes them.
Bytes authenticate(const std::string &p_username);
Bytes join_new_room();
Bytes join_room(const std::string &p_key);
Bytes sdp(bool p_success, std::int64_t p_remote, const std::string &p_sdp, std::int64_t p_ice_request_id);
Bytes connection_status(std::int64_t p_remote, bool p_connected, std::int64_t p_ice_request_id);
Bytes leave_room();
Bytes change(std::int64_t p_target, flatsync::GameRoomPlayerRequestChange p_change, bool p_ready = false, std::int32_t p_character = 0);
Bytes chat(const std::string &p_text);
Bytes difficulty(std::int32_t p_difficulty);
Bytes start_game();
Bytes game_over(std::int32_t p_score);
Bytes play_again();

// The verified root of a message; fails the test when it does not verify.
const flatsync::SyncMessage *root(const Bytes &p_bytes);

// Thrown (and reported by the test framework) when a test reads a part of a
// message that is not there.
struct MissingPart : std::runtime_error {
	using std::runtime_error::runtime_error;
};

template <typename T>
const T &ref(const T *p_part) {
	if (p_part == nullptr) {
		throw MissingPart("a sub-table or struct is absent");
	}
	return *p_part;
}

// The member of a verified message, of the type the message carries.
template <typename T>
const T &body(const Bytes &p_bytes) {
	const flatsync::SyncMessage *message = root(p_bytes);
	if (message == nullptr || message->message_type() != flatsync::SYNC_MESSAGE_TYPETraits<T>::enum_value) {
		throw MissingPart("not a message of the expected type");
	}
	return ref(message->template message_as<T>());
}

inline std::string text(const flatbuffers::String *p_string) {
	return p_string != nullptr ? p_string->str() : std::string();
}

template <typename T>
std::size_t count(const flatbuffers::Vector<T> *p_vector) {
	return p_vector != nullptr ? p_vector->size() : 0;
}

template <typename T>
const T &at(const flatbuffers::Vector<flatbuffers::Offset<T>> *p_vector, std::size_t p_index) {
	if (p_vector == nullptr || p_index >= p_vector->size()) {
		throw MissingPart("no such entry");
	}
	return ref(p_vector->Get(static_cast<flatbuffers::uoffset_t>(p_index)));
}

} // namespace qv_sync_test
