#pragma once

#include <flatsync_generated.h>

#include <cstdint>
#include <string>
#include <string_view>

class LobbyPlayer;

// Requests to the Sync service. Each writes itself as one finished
// flatsync::SyncMessage into the builder it is given (empty, no table open)
// and returns a view of the finished bytes, valid until the builder is
// cleared, reused or destroyed. Requests are built, serialised and destroyed
// on the main thread; they keep no state between calls.
namespace sync_events {

class SyncEvent {
public:
	virtual ~SyncEvent() = default;

	virtual std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const = 0;

	// Ends the root table begun by p_root and finishes the buffer without file
	// identifier and without size prefix.
	static std::string_view to_string_view(flatbuffers::FlatBufferBuilder &p_builder,
			flatsync::SyncMessageBuilder &p_root) {
		p_builder.Finish(p_root.Finish());
		return { reinterpret_cast<const char *>(p_builder.GetBufferPointer()), p_builder.GetSize() };
	}
};

class AuthenticationRequest : public SyncEvent {
	std::string username_;
	int32_t level_;

public:
	AuthenticationRequest(std::string &&p_username, int32_t p_level);
	~AuthenticationRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class ChatMessageRequest : public SyncEvent {
	std::string text_;

public:
	explicit ChatMessageRequest(std::string p_text);
	~ChatMessageRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class GameDifficultyChangedRequest : public SyncEvent {
	int32_t difficulty_;

public:
	explicit GameDifficultyChangedRequest(int32_t p_difficulty);
	~GameDifficultyChangedRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class GameOverRequest : public SyncEvent {
	int32_t score_;

public:
	explicit GameOverRequest(int32_t p_score);
	~GameOverRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class IceConnectionStatus : public SyncEvent {
	int64_t player_id_;
	bool connected_;
	int64_t ice_request_id_;

public:
	IceConnectionStatus(int64_t p_player_id, bool p_connected, int64_t p_ice_request_id);
	~IceConnectionStatus() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class IceSDPRequest : public SyncEvent {
	bool success_;
	std::string sdp_;
	int64_t player_id_;
	int64_t ice_request_id_;

public:
	IceSDPRequest(bool p_success, std::string &&p_sdp, int64_t p_player_id, int64_t p_ice_request_id);
	// A reply without SDP, as failures send.
	IceSDPRequest(bool p_success, int64_t p_player_id, int64_t p_ice_request_id);
	~IceSDPRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class JoinGameRoomRequest : public SyncEvent {
	bool new_room_;
	std::string room_key_;

public:
	// A new room is asked for with an empty key, whatever p_room_key holds.
	JoinGameRoomRequest(bool p_new_room, const std::string &p_room_key);
	~JoinGameRoomRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class LeaveGameRoomRequest : public SyncEvent {
public:
	LeaveGameRoomRequest() = default;
	~LeaveGameRoomRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class PlayAgainRequest : public SyncEvent {
public:
	PlayAgainRequest() = default;
	~PlayAgainRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

// Borrows the row, which must outlive serialise; the row is read when
// serialise runs, so the message carries its state at send time.
class PlayerStateChangeRequest : public SyncEvent {
	const LobbyPlayer *row_;
	flatsync::GameRoomPlayerRequestChange change_;

public:
	PlayerStateChangeRequest(const LobbyPlayer *p_row, flatsync::GameRoomPlayerRequestChange p_change);
	~PlayerStateChangeRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

class StartGameRequest : public SyncEvent {
public:
	StartGameRequest() = default;
	~StartGameRequest() override;
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override;
};

} // namespace sync_events
