#include "sync_test_support.hpp"

#include "support/temp_dir.hpp"

#include "flatsync_finish.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qv_sync_test {

namespace {

// The temporary folder goes away with the process.
struct PkiFolder {
	// Removed only when the static object in test_pki() is destroyed, so the certificate paths
	// stay usable for every test in the process.
	qv_test::TempDir folder{ "qv-sync-pki" };
	qv_sync_service::TestPki pki;

	PkiFolder() {
		pki = qv_sync_service::make_test_pki(folder.path());
		// The last argument replaces a value that is already set, so the test CA is used whatever
		// the environment held.
		setenv("SSL_CERT_FILE", pki.ca_certificate.c_str(), 1);
	}
};

using Builder = flatbuffers::FlatBufferBuilder;

using qv_flatsync::finish;
using qv_flatsync::finish_struct;

// For requests that say everything with their type: the member is present but has no fields.
Bytes empty_table(flatsync::SYNC_MESSAGE_TYPE p_type) {
	Builder builder;
	const auto start = builder.StartTable();
	return finish(builder, p_type, flatbuffers::Offset<void>(builder.EndTable(start)));
}

} // namespace

const qv_sync_service::TestPki &test_pki() {
	// Built on the first call and shared by later ones, so the folder and the environment variable
	// are set up once per process.
	static PkiFolder folder;
	return folder.pki;
}

std::unique_ptr<qv_sync_service::SyncService> start_service(const std::filesystem::path &p_certificate,
		const std::filesystem::path &p_key, std::chrono::milliseconds p_lifetime) {
	const auto &pki = test_pki();
	qv_sync_service::ServiceOptions options;
	// Each path falls back on its own. Passing a certificate without a key pairs it with the test
	// server's key.
	options.certificate_chain = p_certificate.empty() ? pki.server_certificate : p_certificate;
	options.private_key = p_key.empty() ? pki.server_key : p_key;
	options.lifetime = p_lifetime;
	auto service = std::make_unique<qv_sync_service::SyncService>(options);
	if (!service->start()) {
		// Records a failure without leaving the function, so the caller still gets a service
		// object, though not a running one.
		ADD_FAILURE() << "the stand-in service did not start";
	}
	return service;
}

// The callbacks hold a plain pointer to this probe, so the probe must live until the client has
// stopped calling them.
WebsocketClient::Options ClientProbe::options(const std::string &p_host, std::uint16_t p_port) {
	// The callbacks are called on the client's I/O thread.
	const std::string root_path = "/";
	WebsocketClient::Options options;
	options.host = p_host;
	options.port = std::to_string(p_port);
	options.path = root_path;
	options.on_connected = [this] {
		std::lock_guard lock(mutex_);
		++connected_;
		changed_.notify_all();
	};
	options.on_message = [this](std::span<const std::uint8_t> p_bytes) {
		std::lock_guard lock(mutex_);
		// The bytes are copied because the span only views them. The flag is added under the same
		// lock, which keeps taken_ as long as messages_; take() and next() index both together.
		messages_.emplace_back(p_bytes.begin(), p_bytes.end());
		taken_.push_back(false);
		changed_.notify_all();
		return true;
	};
	options.on_error = [this](const std::string_view &p_step) {
		std::lock_guard lock(mutex_);
		errors_.emplace_back(p_step);
		changed_.notify_all();
	};
	options.on_disconnected = [this] {
		std::lock_guard lock(mutex_);
		++disconnected_;
		changed_.notify_all();
	};
	return options;
}

bool ClientProbe::wait_connected(std::chrono::milliseconds p_timeout) const {
	std::unique_lock lock(mutex_);
	// A disconnect also ends the wait, so a connection that fails reports false at once instead of
	// after the timeout. A client that connected and has since disconnected still gives true.
	return changed_.wait_for(lock, p_timeout, [this] { return connected_ > 0 || disconnected_ > 0; }) && connected_ > 0;
}

bool ClientProbe::wait_disconnected(std::chrono::milliseconds p_timeout) const {
	std::unique_lock lock(mutex_);
	return changed_.wait_for(lock, p_timeout, [this] { return disconnected_ > 0; });
}

bool ClientProbe::wait_messages(std::size_t p_count, std::chrono::milliseconds p_timeout) const {
	std::unique_lock lock(mutex_);
	// Counts everything received so far, including messages already taken.
	return changed_.wait_for(lock, p_timeout, [&] { return messages_.size() >= p_count; });
}

std::optional<Bytes> ClientProbe::take(flatsync::SYNC_MESSAGE_TYPE p_type, std::chrono::milliseconds p_timeout) {
	std::unique_lock lock(mutex_);
	std::optional<Bytes> found;
	// The condition does the taking itself. It runs under the lock, first before waiting and then
	// at each wake-up, and the wait ends as soon as it returns true, so one call takes one
	// message. With types A, B, A waiting, taking B marks index 1, taking A then gives index 0,
	// and next() gives index 2.
	changed_.wait_for(lock, p_timeout, [&] {
		for (std::size_t i = 0; i < messages_.size(); ++i) {
			if (taken_[i]) {
				continue;
			}
			// Bytes that do not verify match no type and stay untaken, so next() can still return
			// them.
			flatbuffers::Verifier verifier(messages_[i].data(), messages_[i].size());
			if (flatsync::VerifySyncMessageBuffer(verifier) &&
					flatsync::GetSyncMessage(messages_[i].data())->message_type() == p_type) {
				taken_[i] = true;
				found = messages_[i];
				return true;
			}
		}
		return false;
	});
	return found;
}

std::optional<Bytes> ClientProbe::next(std::chrono::milliseconds p_timeout) {
	std::unique_lock lock(mutex_);
	std::optional<Bytes> found;
	// Nothing is verified here, so malformed bytes come out too and the caller has to check them,
	// as root() does.
	changed_.wait_for(lock, p_timeout, [&] {
		for (std::size_t i = 0; i < messages_.size(); ++i) {
			if (!taken_[i]) {
				taken_[i] = true;
				found = messages_[i];
				return true;
			}
		}
		return false;
	});
	return found;
}

int ClientProbe::connected_count() const {
	std::lock_guard lock(mutex_);
	return connected_;
}

int ClientProbe::disconnected_count() const {
	std::lock_guard lock(mutex_);
	return disconnected_;
}

std::vector<Bytes> ClientProbe::messages() const {
	// Returns a copy, so the caller can read it without the lock while more messages arrive.
	std::lock_guard lock(mutex_);
	return messages_;
}

std::vector<std::string> ClientProbe::errors() const {
	std::lock_guard lock(mutex_);
	return errors_;
}

TestClient::TestClient(const std::string &p_host, std::uint16_t p_port) {
	// Must come before the client is made, so that the test CA is already named in the
	// environment. The client is not started here.
	test_pki();
	// The probe outlives the client: the options refer to it.
	client = std::make_shared<SSLWebsocketClient>(probe->options(p_host, p_port));
}

TestClient::~TestClient() {
	// Stopping here, before the members are destroyed, means the probe is still alive for the last
	// callbacks.
	if (client) {
		client->blocking_stop();
	}
}

void TestClient::send(const Bytes &p_bytes) const {
	// The length is passed along because the binary message may contain zero bytes.
	client->send(std::string_view(reinterpret_cast<const char *>(p_bytes.data()), p_bytes.size()));
}

Bytes authenticate(const std::string &p_username) {
	Builder builder;
	// Strings are written before the table that refers to them, since FlatBuffers does not allow
	// building one inside another. The other builders keep this order too.
	const auto name = builder.CreateString(p_username);
	return finish(builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER,
			flatsync::CreateAuthenticatePlayerRequest(builder, name, 1));
}

Bytes join_new_room() {
	Builder builder;
	const auto key = builder.CreateString("");
	return finish(builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::CreateJoinGameRoomRequest(builder, true, key));
}

Bytes join_room(const std::string &p_key) {
	Builder builder;
	const auto key = builder.CreateString(p_key);
	return finish(builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::CreateJoinGameRoomRequest(builder, false, key));
}

// p_remote is the player the description is meant for. The receiver sees the sender's id in that
// place instead.
Bytes sdp(bool p_success, std::int64_t p_remote, const std::string &p_sdp, std::int64_t p_ice_request_id) {
	Builder builder;
	const auto text = builder.CreateString(p_sdp);
	const auto stream = flatsync::CreateIceStream(builder, p_remote, text);
	return finish(builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING,
			flatsync::CreateIceSdpRequest(builder, p_success, stream, p_ice_request_id));
}

Bytes connection_status(std::int64_t p_remote, bool p_connected, std::int64_t p_ice_request_id) {
	// This request is a fixed-size struct, not a table, so it takes the other finishing helper and
	// needs no builder here.
	return finish_struct(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS,
			flatsync::IceConnectionStatusRequest(p_remote, p_connected, p_ice_request_id));
}

Bytes leave_room() {
	return empty_table(flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM);
}

Bytes change(std::int64_t p_target, flatsync::GameRoomPlayerRequestChange p_change, bool p_ready, std::int32_t p_character) {
	Builder builder;
	const auto name = builder.CreateString("row");
	// The whole player row is sent for any change, and p_change says which part is meant. A kick
	// therefore needs just the target and leaves ready and character at their defaults.
	const auto player = flatsync::CreateLobbyPlayer(builder, p_target, name, 1, false, p_character, p_ready);
	return finish(builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE,
			flatsync::CreateGameRoomPlayerStateChangeRequest(builder, player, p_change));
}

Bytes chat(const std::string &p_text) {
	Builder builder;
	const auto text = builder.CreateString(p_text);
	return finish(builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE, flatsync::CreateChatMessageRequest(builder, text));
}

Bytes difficulty(std::int32_t p_difficulty) {
	return finish_struct(flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED, flatsync::DifficultyChangedRequest(p_difficulty));
}

Bytes start_game() {
	return empty_table(flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME);
}

Bytes game_over(std::int32_t p_score) {
	return finish_struct(flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, flatsync::GameOverRequest(p_score));
}

Bytes play_again() {
	return empty_table(flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN);
}

// The result points into p_bytes, so the caller must keep them alive and unchanged. Null comes
// with a recorded failure, and body() turns it into MissingPart.
const flatsync::SyncMessage *root(const Bytes &p_bytes) {
	flatbuffers::Verifier verifier(p_bytes.data(), p_bytes.size());
	if (!flatsync::VerifySyncMessageBuffer(verifier)) {
		ADD_FAILURE() << "not a Sync message";
		return nullptr;
	}
	return flatsync::GetSyncMessage(p_bytes.data());
}

} // namespace qv_sync_test
