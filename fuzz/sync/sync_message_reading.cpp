/*
 * Reduces one Sync message to a 64-bit number by switching on its type and adding up what the
 * matching member's accessors return. The overloads of fold call one another as the nesting needs:
 * a vector folds its entries, a player folds its name, and the name folds its bytes. A null
 * string, table or vector adds a small constant and is not read further. No state survives a call,
 * and sums wrap around as unsigned numbers.
 */
#include "sync_message_reading.hpp"

namespace {

// Seeds the sum with the length, then mixes in each byte, so order counts: "ab" gives 2 * 31 + 97
// = 159, then 159 * 31 + 98 = 5027. An empty string gives 0, while a missing one gives 1.
uint64_t fold(const flatbuffers::String *p_text) {
	if (p_text == nullptr) {
		return 1;
	}
	uint64_t sum = p_text->size();
	for (const char c : p_text->string_view()) {
		// Where char is signed, a byte of 0x80 or more would otherwise be widened as a negative
		// number and change the result between platforms.
		sum = sum * 31 + static_cast<uint8_t>(c);
	}
	return sum;
}

uint64_t fold(const flatsync::LobbyPlayer *p_player) {
	if (p_player == nullptr) {
		return 2;
	}
	// The first operand is already uint64_t, which keeps the whole chain unsigned; a negative
	// value converts modulo 2^64, and each flag adds 0 or 1.
	return static_cast<uint64_t>(p_player->player_id()) + fold(p_player->name()) +
			static_cast<uint64_t>(p_player->level()) + p_player->is_lobby_owner() +
			static_cast<uint64_t>(p_player->character_id()) + p_player->is_ready();
}

uint64_t fold(const flatsync::GamePlayer *p_player) {
	if (p_player == nullptr) {
		return 3;
	}
	return static_cast<uint64_t>(p_player->player_id()) + fold(p_player->username()) +
			static_cast<uint64_t>(p_player->level()) + p_player->is_lobby_owner() +
			static_cast<uint64_t>(p_player->character_id()) + static_cast<uint64_t>(p_player->spawn_index());
}

uint64_t fold(const flatsync::IceStream *p_stream) {
	if (p_stream == nullptr) {
		return 4;
	}
	return static_cast<uint64_t>(p_stream->player_id()) + fold(p_stream->sdp());
}

// A vector of tables: its size, then every entry.
template <typename T>
uint64_t fold(const flatbuffers::Vector<flatbuffers::Offset<T>> *p_vector) {
	if (p_vector == nullptr) {
		// Differs from the 0 that an empty vector folds to.
		return 5;
	}
	uint64_t sum = p_vector->size();
	for (const T *entry : *p_vector) {
		// Argument-dependent lookup searches flatsync, not this unnamed namespace, so a fold for a
		// new table type has to be declared above this template to be found. Two entries folding
		// to a and b give (2 * 7 + a) * 7 + b.
		sum = sum * 7 + fold(entry);
	}
	return sum;
}

uint64_t fold(const flatbuffers::Vector<int64_t> *p_vector) {
	if (p_vector == nullptr) {
		return 6;
	}
	uint64_t sum = p_vector->size();
	for (const int64_t value : *p_vector) {
		// A negative value wraps: { 5, -1 } goes from 2 to 19, then to 133 - 1 = 132.
		sum = sum * 7 + static_cast<uint64_t>(value);
	}
	return sum;
}

// A member, read through its accessors. A verified message may name a type
// and carry no member at all, so it is null-checked like every reader must.
template <typename T, typename Read>
uint64_t with(const T *p_member, Read p_read) {
	// The reader runs only on a member that exists, which is why the lambdas can take a reference
	// and call accessors without a check of their own.
	return p_member != nullptr ? static_cast<uint64_t>(p_read(*p_member)) : 8;
}

} // namespace

uint64_t read_every_field(const flatsync::SyncMessage &p_message) {
	using namespace flatsync;
	// The type goes in first, so it counts even when the member adds nothing.
	uint64_t sum = p_message.message_type();
	// Because of the default branch, a type newly added to the schema compiles without a case, but
	// its fields are read only once it has one here.
	switch (p_message.message_type()) {
		case SYNC_MESSAGE_TYPE_NONE:
			// Adds 1 when there is no member, as the type says.
			sum += p_message.message() == nullptr;
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE:
			// The message_as_ accessors return null unless the type matches, so the case and the
			// accessor must name the same type; a mixed-up pair would add 8 and read no field.
			sum += with(p_message.message_as_RESPONSE_WELCOME_MESSAGE(), [](const auto &m) { return fold(m.sync_version()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER:
			sum += with(p_message.message_as_REQUEST_AUTHENTICATE_PLAYER(), [](const auto &m) { return fold(m.username()) + static_cast<uint64_t>(m.level()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER:
			sum += with(p_message.message_as_RESPONSE_AUTHENTICATE_PLAYER(),
					[](const AuthenticatePlayerResponse &s) { return static_cast<uint64_t>(s.player_id()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM:
			sum += with(p_message.message_as_REQUEST_JOIN_ROOM(), [](const auto &m) { return m.new_room() + fold(m.room_key()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN:
			sum += with(p_message.message_as_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN(), [](const auto &m) { return fold(m.player()) + static_cast<uint64_t>(m.ice_request_id()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM:
			sum += with(p_message.message_as_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM(), [](const auto &m) { return fold(m.failed_player()) + fold(m.cause_player()) + fold(m.room_key()) + m.reserved(); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT:
			// The player count is a field of its own, added beside the size that the fold of the
			// vector starts from; nothing here needs the two to agree.
			sum += with(p_message.message_as_RESPONSE_GAME_ROOM_SNAPSHOT(), [](const auto &m) { return fold(m.room_key()) + static_cast<uint64_t>(m.difficulty()) + m.is_lobby_owner() +
					m.player_count() + fold(m.players()) + m.just_joined(); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS:
			sum += with(p_message.message_as_RESPONSE_CREATE_ICE_STREAMS(), [](const auto &m) { return fold(m.player_ids()) + static_cast<uint64_t>(m.ice_request_id()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING:
			sum += with(p_message.message_as_REQUEST_ICE_SDP_STRING(), [](const auto &m) { return m.success() + fold(m.stream()) + static_cast<uint64_t>(m.ice_request_id()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS:
			sum += with(p_message.message_as_RESPONSE_CONNECT_ICE_PLAYERS(), [](const auto &m) { return fold(m.streams()) + static_cast<uint64_t>(m.ice_request_id()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS:
			sum += with(p_message.message_as_REQUEST_ICE_CONNECTION_STATUS(), [](const IceConnectionStatusRequest &s) {
				return static_cast<uint64_t>(s.player_id()) + s.connected() + static_cast<uint64_t>(s.ice_request_id());
			});
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM:
			// Only the member's presence is counted, as 0 or 1; no accessor is called on it.
			sum += p_message.message_as_REQUEST_LEAVE_ROOM() != nullptr;
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE:
			sum += with(p_message.message_as_REQUEST_GAME_ROOM_PLAYER_CHANGE(), [](const auto &m) { return fold(m.player()) + static_cast<uint64_t>(m.change()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED:
			sum += with(p_message.message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED(), [](const auto &m) { return fold(m.player()) + static_cast<uint64_t>(m.state()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE:
			sum += with(p_message.message_as_REQUEST_CHAT_MESSAGE(), [](const auto &m) { return fold(m.message()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE:
			sum += with(p_message.message_as_RESPONSE_CHAT_MESSAGE(), [](const auto &m) { return static_cast<uint64_t>(m.player_id()) + fold(m.message()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED:
			sum += with(p_message.message_as_REQUEST_DIFFICULTY_CHANGED(),
					[](const DifficultyChangedRequest &s) { return static_cast<uint64_t>(s.difficulty()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_DIFFICULTY_CHANGED:
			sum += with(p_message.message_as_RESPONSE_DIFFICULTY_CHANGED(),
					[](const DifficultyChangedResponse &s) { return static_cast<uint64_t>(s.difficulty()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_START_GAME:
			sum += p_message.message_as_REQUEST_START_GAME() != nullptr;
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN:
			sum += with(p_message.message_as_RESPONSE_MOVE_TO_GAME_SCREEN(), [](const auto &m) { return fold(m.players()) + static_cast<uint64_t>(m.difficulty()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER:
			sum += with(p_message.message_as_REQUEST_GAME_OVER(),
					[](const GameOverRequest &s) { return static_cast<uint64_t>(s.score()); });
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER:
			sum += with(p_message.message_as_RESPONSE_GAME_OVER(),
					[](const GameOverResponse &s) { return static_cast<uint64_t>(s.score()); });
			break;
		case SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN:
			sum += p_message.message_as_REQUEST_PLAY_AGAIN() != nullptr;
			break;
		case SYNC_MESSAGE_TYPE_RESPONSE_ERROR:
			// The mask keeps the low eight bits, so the request type adds between 0 and 255.
			sum += with(p_message.message_as_RESPONSE_ERROR(), [](const auto &m) { return static_cast<uint64_t>(m.request_type() & 0xff) + static_cast<uint64_t>(m.validator()); });
			break;
		default:
			// A type this build does not know: the member stays unread.
			break;
	}
	return sum;
}
