// The stand-in Sync service, played by real clients over TLS on loopback.
#include "sync_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace qv_sync_test;
using testing::ElementsAre;

// One player: a connected, authenticated client whose received messages are
// read in order.
class Player {
public:
	// Blocks until the service has sent its welcome and, when asked to authenticate, the reply
	// that carries the id. A missing message throws MissingPart from expect(), so a Player that
	// exists has at least been welcomed. With p_authenticate false the id stays 0.
	Player(const qv_sync_service::SyncService &p_service, const std::string &p_name, bool p_authenticate = true) :
			test_("localhost", p_service.port()), name_(p_name) {
		test_.client->start();
		expect<flatsync::WelcomeResponse>();
		if (p_authenticate) {
			send(authenticate(p_name));
			id = expect<flatsync::AuthenticatePlayerResponse>().player_id();
		}
	}
	// Runs before the members go, so the client is stopped while the probe its callbacks write to
	// is still there. ~TestClient calls blocking_stop() once more, and a test may have called
	// stop() before, so blocking_stop() has to accept repeated calls.
	~Player() { stop(); }

	void send(const Bytes &p_bytes) { test_.send(p_bytes); }
	void stop() { test_.client->blocking_stop(); }

	// The next message of the member's type (others are passed over).
	template <typename T>
	const T &expect() {
		const auto type = flatsync::SYNC_MESSAGE_TYPETraits<T>::enum_value;
		// Waits up to WAIT for a match and marks that message as taken. Messages of other types
		// stay untaken, so a later expect() for their type still finds them.
		auto bytes = test_.probe->take(type);
		if (!bytes) {
			throw MissingPart(name_ + " received no " + flatsync::EnumNameSYNC_MESSAGE_TYPE(type));
		}
		// The returned reference points into these bytes, so they are kept as long as the Player
		// lives. Tests hold several replies at once. Adding at the end of a deque leaves its
		// elements in place, which last_ depends on.
		kept_.push_back(std::move(*bytes));
		return body<T>(kept_.back());
	}
	// The type of the next message in arrival order, whatever it is; the
	// message stays readable with expect().
	flatsync::SYNC_MESSAGE_TYPE peek_next_type() {
		// Takes the oldest message not yet taken, including one that an earlier expect() passed
		// over. A test that checks order this way must first have read what came before. The
		// message is marked as taken here, so last() reads it and a later expect() looks at the
		// others.
		auto bytes = test_.probe->next();
		if (!bytes) {
			throw MissingPart(name_ + " received nothing more");
		}
		const auto *message = root(*bytes);
		// Bytes that do not verify give NONE, and root() has already recorded a test failure for
		// them.
		const auto type = message != nullptr ? message->message_type() : flatsync::SYNC_MESSAGE_TYPE_NONE;
		kept_.push_back(std::move(*bytes));
		last_ = &kept_.back();
		return type;
	}
	// The message that peek_next_type() took.
	template <typename T>
	const T &last() {
		// Throws MissingPart when nothing was peeked yet, through ref(), or when T is not the type
		// of the peeked message, through body().
		return body<T>(ref(last_));
	}
	// A true result takes the full 200 ms, since the wait must run out. An unread message of this
	// type that arrived earlier also makes it false, and finding one takes it.
	bool received_nothing_of(flatsync::SYNC_MESSAGE_TYPE p_type) { return !test_.probe->take(p_type, 200ms).has_value(); }

	// Copied out of the authentication reply; 0 until then.
	std::int64_t id = 0;

private:
	TestClient test_;
	std::string name_;
	std::deque<Bytes> kept_;
	const Bytes *last_ = nullptr;
};

// Takes the oldest unread error, so each refused request should be followed by its own check.
// Otherwise the next check would read the wrong error.
void expect_error(Player &p_player, flatsync::SYNC_MESSAGE_TYPE p_request, flatsync::Validator p_validator) {
	const auto &error = p_player.expect<flatsync::ResponseError>();
	EXPECT_EQ(error.request_type(), p_request);
	EXPECT_EQ(error.validator(), p_validator);
}

// Takes the owner's snapshot as well, so that a later expect() for a snapshot does not return this
// one.
std::string make_room(Player &p_owner) {
	p_owner.send(join_new_room());
	return text(p_owner.expect<flatsync::GameRoomSnapshotResponse>().room_key());
}

// The newcomer joins the owner's room; both sides describe and report their
// stream as the game does; every message of the exchange is taken. Returns
// the negotiation's ICE request id.
std::int64_t join_through_ice(Player &p_owner, Player &p_newcomer, const std::string &p_key) {
	// The id comes from the owner's notice, and all four later requests must carry it. Reading
	// each reply before going on also puts the steps in order, since the two clients send over
	// separate connections.
	p_newcomer.send(join_room(p_key));
	const std::int64_t ice = p_owner.expect<flatsync::PlayerIsAboutToJoinResponse>().ice_request_id();
	p_newcomer.expect<flatsync::GameRoomSnapshotResponse>();
	p_newcomer.expect<flatsync::CreateICEStreamsResponse>();
	// Each side names the other player as the remote one, and the service passes the description
	// on to that player.
	p_owner.send(sdp(true, p_newcomer.id, "owner-sdp", ice));
	p_newcomer.send(sdp(true, p_owner.id, "newcomer-sdp", ice));
	p_owner.expect<flatsync::IceConnectPlayersResponse>();
	p_newcomer.expect<flatsync::IceConnectPlayersResponse>();
	p_owner.send(connection_status(p_newcomer.id, true, ice));
	p_newcomer.send(connection_status(p_owner.id, true, ice));
	// The join notice comes once both reports are in. Both copies are taken here, so the next
	// state_change() in a test sees what the test itself caused.
	p_owner.expect<flatsync::GameRoomPlayerStateChangedResponse>();
	p_newcomer.expect<flatsync::GameRoomPlayerStateChangedResponse>();
	return ice;
}

// Takes one notice per call, oldest first, so successive calls check the order in which notices
// came.
const flatsync::GameRoomPlayerStateChangedResponse &state_change(Player &p_player) {
	return p_player.expect<flatsync::GameRoomPlayerStateChangedResponse>();
}

class SyncServiceTest : public testing::Test {
protected:
	// The PKI comes first because it sets an environment variable, which must happen before the
	// service starts any threads. Each test gets a service of its own. Players are locals of the
	// test body, so they disconnect before the fixture releases the service.
	void SetUp() override {
		test_pki();
		service_ = start_service();
	}
	std::unique_ptr<qv_sync_service::SyncService> service_;
};

// Follows one join step by step, checking the contents that join_through_ice() only reads past.
TEST_F(SyncServiceTest, NewcomerJoinsThroughTheIceNegotiationInOrder) {
	Player ann(*service_, "Ann");
	EXPECT_GT(ann.id, 0);
	ann.send(join_new_room());
	const auto &own = ann.expect<flatsync::GameRoomSnapshotResponse>();
	EXPECT_TRUE(own.just_joined());
	EXPECT_TRUE(own.is_lobby_owner());
	EXPECT_EQ(own.player_count(), 1u);
	EXPECT_EQ(text(at(own.players(), 0).name()), "Ann");
	const std::string key = text(own.room_key());
	EXPECT_EQ(key.size(), 6u);

	Player bob(*service_, "Bob");
	EXPECT_NE(bob.id, ann.id);
	bob.send(join_room(key));

	const auto &about = ann.expect<flatsync::PlayerIsAboutToJoinResponse>();
	EXPECT_EQ(ref(about.player()).player_id(), bob.id);
	EXPECT_EQ(text(ref(about.player()).name()), "Bob");
	const std::int64_t ice = about.ice_request_id();
	EXPECT_GT(ice, 0);

	// The newcomer's snapshot comes before its stream list.
	ASSERT_EQ(bob.peek_next_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	// Read with last(), since the peek has taken the message. Peeking is what proves the order
	// here: expect() would pass over a stream list that came first and still succeed.
	const auto &snapshot = bob.last<flatsync::GameRoomSnapshotResponse>();
	EXPECT_TRUE(snapshot.just_joined());
	EXPECT_FALSE(snapshot.is_lobby_owner());
	EXPECT_EQ(snapshot.player_count(), 2u);
	EXPECT_EQ(at(snapshot.players(), 0).player_id(), ann.id);
	EXPECT_TRUE(at(snapshot.players(), 0).is_lobby_owner());
	ASSERT_EQ(bob.peek_next_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS);
	const auto &streams = bob.last<flatsync::CreateICEStreamsResponse>();
	const auto &ids = ref(streams.player_ids());
	// The list names the players to connect to, so Bob gets Ann's id and not his own.
	EXPECT_THAT(std::vector<std::int64_t>(ids.begin(), ids.end()), ElementsAre(ann.id));
	EXPECT_EQ(streams.ice_request_id(), ice);

	// Each description reaches the other side, named by its sender.
	ann.send(sdp(true, bob.id, "ann-sdp", ice));
	const auto &to_bob = bob.expect<flatsync::IceConnectPlayersResponse>();
	ASSERT_EQ(count(to_bob.streams()), 1u);
	EXPECT_EQ(at(to_bob.streams(), 0).player_id(), ann.id);
	EXPECT_EQ(text(at(to_bob.streams(), 0).sdp()), "ann-sdp");
	EXPECT_EQ(to_bob.ice_request_id(), ice);
	bob.send(sdp(true, ann.id, "bob-sdp", ice));
	const auto &to_ann = ann.expect<flatsync::IceConnectPlayersResponse>();
	EXPECT_EQ(at(to_ann.streams(), 0).player_id(), bob.id);
	EXPECT_EQ(text(at(to_ann.streams(), 0).sdp()), "bob-sdp");

	// A report with a stale id is refused; both reports end the negotiation.
	ann.send(connection_status(bob.id, true, ice + 100));
	// The refusal leaves the negotiation open: the same report with the right id is accepted next.
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS, flatsync::Validator_ICE_UID_MATCHES);
	ann.send(connection_status(bob.id, true, ice));
	bob.send(connection_status(ann.id, true, ice));
	// Both sides get the same notice about the newcomer, so Bob is told of his own joining too.
	for (Player *player : { &ann, &bob }) {
		const auto &joined = state_change(*player);
		EXPECT_EQ(joined.state(), flatsync::GameRoomPlayerState_PlayerJoined);
		EXPECT_EQ(ref(joined.player()).player_id(), bob.id);
	}
	// Looks at the service's own state: the newcomer is listed after the owner, and 0 means that
	// nobody is joining any more.
	const auto room = service_->room(key);
	ASSERT_TRUE(room.has_value());
	EXPECT_THAT(room->player_ids, ElementsAre(ann.id, bob.id));
	EXPECT_EQ(room->joining_player_id, 0);
}

// Plays a whole round: lobby, game, score and return. Each step depends on the room state left by
// the one before.
TEST_F(SyncServiceTest, RoomGoesToTheGameAndBack) {
	Player ann(*service_, "Ann");
	Player bob(*service_, "Bob");
	const std::string key = make_room(ann);
	ASSERT_GT(join_through_ice(ann, bob, key), 0);

	// Chat reaches everybody, the sender included.
	bob.send(chat("hello there"));
	for (Player *player : { &ann, &bob }) {
		const auto &line = player->expect<flatsync::ChatMessageResponse>();
		EXPECT_EQ(line.player_id(), bob.id);
		EXPECT_EQ(text(line.message()), "hello there");
	}

	// The refused request carries the same value as the accepted one, so the sender makes the
	// difference. The value shows up again when the game starts.
	bob.send(difficulty(2));
	expect_error(bob, flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED, flatsync::Validator_PLAYER_IS_A_LOBBY_OWNER);
	ann.send(difficulty(2));
	for (Player *player : { &ann, &bob }) {
		EXPECT_EQ(player->expect<flatsync::DifficultyChangedResponse>().difficulty(), 2);
	}

	// A player changes its own character only; the room hears of it.
	bob.send(change(ann.id, flatsync::GameRoomPlayerRequestChange_Character, false, 3));
	// The refusal goes to Bob alone and shows the character still at 0. Had Ann received it too,
	// the loop below would read it as her next notice and fail.
	const auto &refused = state_change(bob);
	EXPECT_EQ(refused.state(), flatsync::GameRoomPlayerState_CharacterChangedFailed);
	EXPECT_EQ(ref(refused.player()).character_id(), 0);
	bob.send(change(bob.id, flatsync::GameRoomPlayerRequestChange_Character, false, 3));
	for (Player *player : { &ann, &bob }) {
		const auto &changed = state_change(*player);
		EXPECT_EQ(changed.state(), flatsync::GameRoomPlayerState_CharacterChanged);
		EXPECT_EQ(ref(changed.player()).character_id(), 3);
	}

	// Ann owns the room, so this refusal is about readiness: neither player is ready yet.
	ann.send(start_game());
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME, flatsync::Validator_GAME_ROOM_EVERYONE_READY);
	ann.send(change(ann.id, flatsync::GameRoomPlayerRequestChange_Ready, true));
	bob.send(change(bob.id, flatsync::GameRoomPlayerRequestChange_Ready, true));
	for (Player *player : { &ann, &bob }) {
		// Two players became ready, so each client gets two notices. Which comes first is not
		// checked, because the requests travel over different connections.
		for (int i = 0; i < 2; ++i) {
			const auto &ready = state_change(*player);
			EXPECT_EQ(ready.state(), flatsync::GameRoomPlayerState_Ready);
			EXPECT_TRUE(ref(ready.player()).is_ready());
		}
	}

	ann.send(start_game());
	for (Player *player : { &ann, &bob }) {
		// Players are listed in room order and the spawn index follows it: Ann has 0 and Bob has
		// 1. The difficulty and Bob's character 3 are the values set in the lobby.
		const auto &move = player->expect<flatsync::MoveToGameScreenResponse>();
		EXPECT_EQ(move.difficulty(), 2);
		ASSERT_EQ(count(move.players()), 2u);
		EXPECT_EQ(at(move.players(), 0).player_id(), ann.id);
		EXPECT_TRUE(at(move.players(), 0).is_lobby_owner());
		EXPECT_EQ(at(move.players(), 0).spawn_index(), 0);
		EXPECT_EQ(text(at(move.players(), 1).username()), "Bob");
		EXPECT_EQ(at(move.players(), 1).character_id(), 3);
		EXPECT_EQ(at(move.players(), 1).spawn_index(), 1);
	}

	// The owner's score reaches the others only.
	ann.send(game_over(150));
	EXPECT_EQ(bob.expect<flatsync::GameOverResponse>().score(), 150);
	// Bob already has the score at this point, so the service has handled the request and a copy
	// for Ann would be due within the short wait.
	EXPECT_TRUE(ann.received_nothing_of(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER));

	// Back in the lobby: authenticating again keeps the id. The first to play
	// again has the room to itself; the next comes back through the
	// negotiation, for the lobbies dropped their streams.
	bob.send(authenticate("Bob"));
	EXPECT_EQ(bob.expect<flatsync::AuthenticatePlayerResponse>().player_id(), bob.id);
	bob.send(play_again());
	// The key is the old one, but the count is 1 and Bob is now the owner, although Ann made the
	// room. Reading this before Ann sends her request settles who is back first.
	const auto &again = bob.expect<flatsync::GameRoomSnapshotResponse>();
	EXPECT_TRUE(again.just_joined());
	EXPECT_EQ(text(again.room_key()), key);
	EXPECT_EQ(again.player_count(), 1u);
	EXPECT_TRUE(again.is_lobby_owner());
	ann.send(play_again());
	const auto &about = bob.expect<flatsync::PlayerIsAboutToJoinResponse>();
	EXPECT_EQ(ref(about.player()).player_id(), ann.id);
	const auto &back = ann.expect<flatsync::GameRoomSnapshotResponse>();
	EXPECT_EQ(back.player_count(), 2u);
	EXPECT_FALSE(back.is_lobby_owner());
	const auto &streams = ann.expect<flatsync::CreateICEStreamsResponse>();
	ASSERT_EQ(count(streams.player_ids()), 1u);
	// The ids are plain integers, and at() accepts vectors of tables, so this uses Get(), which
	// the count check above makes valid.
	EXPECT_EQ(ref(streams.player_ids()).Get(0), bob.id);
	EXPECT_EQ(streams.ice_request_id(), about.ice_request_id());
}

// A play again while the room is still in game ends the game for the service;
// a player still away who leaves is no news to the players back in the room.
TEST_F(SyncServiceTest, APlayerStillAwayAfterTheGameLeavesWithoutANoticeToThoseBack) {
	// Readiness, start and the move to the game screen are all read for both players, so that the
	// later peek on Bob's side meets no leftovers.
	Player ann(*service_, "Ann");
	Player bob(*service_, "Bob");
	const std::string key = make_room(ann);
	ASSERT_GT(join_through_ice(ann, bob, key), 0);
	ann.send(change(ann.id, flatsync::GameRoomPlayerRequestChange_Ready, true));
	bob.send(change(bob.id, flatsync::GameRoomPlayerRequestChange_Ready, true));
	for (Player *player : { &ann, &bob }) {
		for (int i = 0; i < 2; ++i) {
			EXPECT_EQ(state_change(*player).state(), flatsync::GameRoomPlayerState_Ready);
		}
	}
	ann.send(start_game());
	for (Player *player : { &ann, &bob }) {
		player->expect<flatsync::MoveToGameScreenResponse>();
	}

	bob.send(play_again());
	const auto &again = bob.expect<flatsync::GameRoomSnapshotResponse>();
	EXPECT_EQ(again.player_count(), 1u);
	EXPECT_TRUE(again.is_lobby_owner());
	// Bob's snapshot has been read, so the service has handled his request before this score is
	// sent. The room is no longer in game, and the score is refused.
	ann.send(game_over(10));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, flatsync::Validator_GAME_ROOM_IN_STATE);

	ann.send(leave_room());
	// The snapshot shows that the leave has been handled. Only then does Bob's chat prove
	// anything: a notice about Ann would have reached him ahead of the chat line.
	EXPECT_TRUE(ann.expect<flatsync::GameRoomSnapshotResponse>().just_joined());
	bob.send(chat("still here"));
	ASSERT_EQ(bob.peek_next_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE) << "no leave before it";
	const auto room = service_->room(key);
	ASSERT_TRUE(room.has_value());
	EXPECT_EQ(room->player_ids, std::vector<std::int64_t>{ bob.id });
	EXPECT_EQ(room->owner_id, bob.id);
}

TEST_F(SyncServiceTest, RefusesRequestsItCannotServe) {
	// Welcomed but not authenticated, so its first request is refused.
	Player stranger(*service_, "Stranger", false);
	stranger.send(join_new_room());
	expect_error(stranger, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::Validator_PLAYER_AUTHENTICATED);

	Player ann(*service_, "Ann");
	// Six characters, as long as a real key, but no room has it.
	ann.send(join_room("NOROOM"));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::Validator_GAME_ROOM_EXISTS);
	const std::string key = make_room(ann);
	// Ann is already in this room, so joining it again fails on a different check than the unknown
	// key.
	ann.send(join_room(key));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::Validator_JOINING_UNIQUE_GAME_ROOM);
	ann.send(chat(""));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE, flatsync::Validator_VALID_CHAT_MESSAGE);
	// The room exists but is still in the lobby, where a score is not accepted.
	ann.send(game_over(3));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, flatsync::Validator_GAME_ROOM_IN_STATE);
	// Kicking oneself is answered with the failed twin of the state.
	ann.send(change(ann.id, flatsync::GameRoomPlayerRequestChange_Kick));
	EXPECT_EQ(state_change(ann).state(), flatsync::GameRoomPlayerState_KickFailed);

	// What the service received, for assertions, by sender and in order.
	std::vector<int> types;
	// Refused requests are recorded like accepted ones. The three joins are the unknown key, the
	// new room and the repeated key. The authentication request, sent before Ann had an id, is not
	// in the list.
	for (const auto &message : service_->received_from(ann.id)) {
		types.push_back(message.type);
	}
	EXPECT_THAT(types, ElementsAre(flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM,
							   flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE,
							   flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE));
}

TEST_F(SyncServiceTest, FailedNegotiationMovesTheNewcomerToARoomOfItsOwn) {
	Player ann(*service_, "Ann");
	Player bob(*service_, "Bob");
	const std::string key = make_room(ann);
	bob.send(join_room(key));
	const std::int64_t ice = ann.expect<flatsync::PlayerIsAboutToJoinResponse>().ice_request_id();
	// Bob's stream list is left unread on purpose of no check; expect() passes over it below.
	bob.expect<flatsync::GameRoomSnapshotResponse>();
	// Bob reports that he could not make a description, naming Ann as the remote player. That
	// makes him the failed player and Ann the cause.
	bob.send(sdp(false, ann.id, "", ice));

	for (Player *player : { &ann, &bob }) {
		const auto &failed = player->expect<flatsync::IcePlayerFailedToJoinGameRoomResponse>();
		EXPECT_EQ(ref(failed.failed_player()).player_id(), bob.id);
		EXPECT_EQ(ref(failed.cause_player()).player_id(), ann.id);
		EXPECT_EQ(text(failed.room_key()), key);
	}
	const auto &own = bob.expect<flatsync::GameRoomSnapshotResponse>();
	// The flag is false here, unlike after a kick or a leave, where the snapshot of the new room
	// has it true.
	EXPECT_FALSE(own.just_joined());
	EXPECT_TRUE(own.is_lobby_owner());
	EXPECT_NE(text(own.room_key()), key);
	// value() throws if the room is gone, so this also checks that Ann's room outlives the
	// failure.
	EXPECT_THAT(service_->room(key).value().player_ids, ElementsAre(ann.id));
}

// Goes through three ways out of one room. The players join again between them, and the key stays
// the same throughout.
TEST_F(SyncServiceTest, KickLeaveAndDisconnectHandTheRoomOn) {
	Player ann(*service_, "Ann");
	Player bob(*service_, "Bob");
	const std::string key = make_room(ann);
	ASSERT_GT(join_through_ice(ann, bob, key), 0);

	// A kicked player lands in a room of its own, then learns why.
	ann.send(change(bob.id, flatsync::GameRoomPlayerRequestChange_Kick));
	EXPECT_EQ(state_change(ann).state(), flatsync::GameRoomPlayerState_Kick);
	// Both messages are peeked, which fixes their order and takes them, so the second join below
	// starts with nothing unread.
	ASSERT_EQ(bob.peek_next_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	EXPECT_TRUE(bob.last<flatsync::GameRoomSnapshotResponse>().just_joined());
	ASSERT_EQ(bob.peek_next_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED);
	EXPECT_EQ(bob.last<flatsync::GameRoomPlayerStateChangedResponse>().state(), flatsync::GameRoomPlayerState_Kick);

	// The owner leaves: the other player is told and becomes the owner.
	ASSERT_GT(join_through_ice(ann, bob, key), 0);
	ann.send(leave_room());
	const auto &left = state_change(bob);
	EXPECT_EQ(left.state(), flatsync::GameRoomPlayerState_PlayerLeave);
	EXPECT_EQ(ref(left.player()).player_id(), ann.id);
	// A second call takes the next notice, so the leave must come before the change of owner. The
	// earlier reference stays valid.
	const auto &owner = state_change(bob);
	EXPECT_EQ(owner.state(), flatsync::GameRoomPlayerState_Owner);
	EXPECT_EQ(ref(owner.player()).player_id(), bob.id);
	EXPECT_TRUE(ann.expect<flatsync::GameRoomSnapshotResponse>().just_joined());
	EXPECT_EQ(service_->room(key).value().owner_id, bob.id);

	// A player whose link ends leaves its room.
	ASSERT_GT(join_through_ice(bob, ann, key), 0);
	// The roles are swapped by now: Bob owns the room and Ann is the newcomer. Closing the link
	// without a leave request must give Ann the same two notices.
	bob.stop();
	const auto &gone = state_change(ann);
	EXPECT_EQ(gone.state(), flatsync::GameRoomPlayerState_PlayerLeave);
	EXPECT_EQ(ref(gone.player()).player_id(), bob.id);
	EXPECT_EQ(state_change(ann).state(), flatsync::GameRoomPlayerState_Owner);
	EXPECT_THAT(service_->room(key).value().player_ids, ElementsAre(ann.id));
}

TEST(SyncServiceLifetime, StopsByItselfAndEndsItsConnections) {
	test_pki();
	// Empty paths select the test certificate and key; the lifetime of 500 ms is what ends the
	// service.
	auto service = start_service({}, {}, 500ms);
	TestClient test("localhost", service->port());
	test.client->start();
	// Checked first, because a client that never connected would make the later check for a
	// disconnect meaningless.
	ASSERT_TRUE(test.probe->wait_connected());
	EXPECT_TRUE(service->wait_until_stopped(WAIT));
	EXPECT_FALSE(service->is_running());
	// The client has not been stopped yet, so the disconnect comes from the service's side.
	EXPECT_TRUE(test.probe->wait_disconnected());
	test.client->blocking_stop();
}

} // namespace
