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
	Player(const qv_sync_service::SyncService &p_service, const std::string &p_name, bool p_authenticate = true) :
			test_("localhost", p_service.port()), name_(p_name) {
		test_.client->start();
		EXPECT_TRUE(expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE) != nullptr) << "no welcome for " << p_name;
		if (p_authenticate) {
			send(authenticate(p_name));
			const auto *answer = expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER);
			id = answer != nullptr ? answer->message_as_RESPONSE_AUTHENTICATE_PLAYER()->player_id() : 0;
		}
	}
	~Player() { stop(); }

	void send(const Bytes &p_bytes) { test_.send(p_bytes); }
	void stop() { test_.client->blocking_stop(); }

	// The next message of the type (others are passed over), verified.
	const flatsync::SyncMessage *expect(flatsync::SYNC_MESSAGE_TYPE p_type) {
		auto bytes = test_.probe->take(p_type);
		if (!bytes) {
			ADD_FAILURE() << name_ << " received no message of type " << flatsync::EnumNameSYNC_MESSAGE_TYPE(p_type);
			return nullptr;
		}
		kept_.push_back(std::move(*bytes));
		return root(kept_.back());
	}
	// The next message in arrival order, whatever its type.
	const flatsync::SyncMessage *next() {
		auto bytes = test_.probe->next();
		if (!bytes) {
			ADD_FAILURE() << name_ << " received nothing more";
			return nullptr;
		}
		kept_.push_back(std::move(*bytes));
		return root(kept_.back());
	}
	bool received_nothing_of(flatsync::SYNC_MESSAGE_TYPE p_type) { return !test_.probe->take(p_type, 200ms).has_value(); }

	std::int64_t id = 0;

private:
	TestClient test_;
	std::string name_;
	std::deque<Bytes> kept_;
};

void expect_error(Player &p_player, flatsync::SYNC_MESSAGE_TYPE p_request, flatsync::Validator p_validator) {
	const auto *message = p_player.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ERROR);
	ASSERT_NE(message, nullptr);
	const auto *error = message->message_as_RESPONSE_ERROR();
	EXPECT_EQ(error->request_type(), p_request);
	EXPECT_EQ(error->validator(), p_validator);
}

std::string make_room(Player &p_owner) {
	p_owner.send(join_new_room());
	const auto *message = p_owner.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	return message != nullptr ? message->message_as_RESPONSE_GAME_ROOM_SNAPSHOT()->room_key()->str() : std::string();
}

// The newcomer joins the owner's room; both sides describe and report their
// stream as the game does; every message of the exchange is taken. Returns
// the negotiation's ICE request id.
std::int64_t join_through_ice(Player &p_owner, Player &p_newcomer, const std::string &p_key) {
	p_newcomer.send(join_room(p_key));
	const auto *about = p_owner.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN);
	p_newcomer.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	const auto *streams = p_newcomer.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS);
	if (about == nullptr || streams == nullptr) {
		return 0;
	}
	const std::int64_t ice = about->message_as_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN()->ice_request_id();
	p_owner.send(sdp(true, p_newcomer.id, "owner-sdp", ice));
	p_newcomer.send(sdp(true, p_owner.id, "newcomer-sdp", ice));
	p_owner.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS);
	p_newcomer.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS);
	p_owner.send(connection_status(p_newcomer.id, true, ice));
	p_newcomer.send(connection_status(p_owner.id, true, ice));
	p_owner.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED);
	p_newcomer.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED);
	return ice;
}

const flatsync::GameRoomPlayerStateChangedResponse *state_change(Player &p_player) {
	const auto *message = p_player.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED);
	return message != nullptr ? message->message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED() : nullptr;
}

class SyncServiceTest : public testing::Test {
protected:
	void SetUp() override {
		test_pki();
		service_ = start_service();
	}
	std::unique_ptr<qv_sync_service::SyncService> service_;
};

TEST_F(SyncServiceTest, NewcomerJoinsThroughTheIceNegotiationInOrder) {
	Player ann(*service_, "Ann");
	EXPECT_GT(ann.id, 0);
	ann.send(join_new_room());
	const auto *own = ann.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT)->message_as_RESPONSE_GAME_ROOM_SNAPSHOT();
	EXPECT_TRUE(own->just_joined());
	EXPECT_TRUE(own->is_lobby_owner());
	EXPECT_EQ(own->player_count(), 1u);
	EXPECT_EQ(own->players()->Get(0)->name()->str(), "Ann");
	const std::string key = own->room_key()->str();
	EXPECT_EQ(key.size(), 6u);

	Player bob(*service_, "Bob");
	EXPECT_NE(bob.id, ann.id);
	bob.send(join_room(key));

	const auto *about = ann.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN)->message_as_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN();
	EXPECT_EQ(about->player()->player_id(), bob.id);
	EXPECT_EQ(about->player()->name()->str(), "Bob");
	const std::int64_t ice = about->ice_request_id();
	EXPECT_GT(ice, 0);

	// The newcomer's snapshot comes before its stream list.
	const auto *first = bob.next();
	ASSERT_EQ(first->message_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	const auto *snapshot = first->message_as_RESPONSE_GAME_ROOM_SNAPSHOT();
	EXPECT_TRUE(snapshot->just_joined());
	EXPECT_FALSE(snapshot->is_lobby_owner());
	EXPECT_EQ(snapshot->player_count(), 2u);
	EXPECT_EQ(snapshot->players()->Get(0)->player_id(), ann.id);
	EXPECT_TRUE(snapshot->players()->Get(0)->is_lobby_owner());
	const auto *second = bob.next();
	ASSERT_EQ(second->message_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS);
	const auto *streams = second->message_as_RESPONSE_CREATE_ICE_STREAMS();
	EXPECT_THAT(std::vector<std::int64_t>(streams->player_ids()->begin(), streams->player_ids()->end()), ElementsAre(ann.id));
	EXPECT_EQ(streams->ice_request_id(), ice);

	// Each description reaches the other side, named by its sender.
	ann.send(sdp(true, bob.id, "ann-sdp", ice));
	const auto *to_bob = bob.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS)->message_as_RESPONSE_CONNECT_ICE_PLAYERS();
	ASSERT_EQ(to_bob->streams()->size(), 1u);
	EXPECT_EQ(to_bob->streams()->Get(0)->player_id(), ann.id);
	EXPECT_EQ(to_bob->streams()->Get(0)->sdp()->str(), "ann-sdp");
	EXPECT_EQ(to_bob->ice_request_id(), ice);
	bob.send(sdp(true, ann.id, "bob-sdp", ice));
	const auto *to_ann = ann.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS)->message_as_RESPONSE_CONNECT_ICE_PLAYERS();
	EXPECT_EQ(to_ann->streams()->Get(0)->player_id(), bob.id);
	EXPECT_EQ(to_ann->streams()->Get(0)->sdp()->str(), "bob-sdp");

	// A report with a stale id is refused; both reports end the negotiation.
	ann.send(connection_status(bob.id, true, ice + 100));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS, flatsync::Validator_ICE_UID_MATCHES);
	ann.send(connection_status(bob.id, true, ice));
	bob.send(connection_status(ann.id, true, ice));
	for (Player *player : { &ann, &bob }) {
		const auto *joined = state_change(*player);
		ASSERT_NE(joined, nullptr);
		EXPECT_EQ(joined->state(), flatsync::GameRoomPlayerState_PlayerJoined);
		EXPECT_EQ(joined->player()->player_id(), bob.id);
	}
	const auto room = service_->room(key);
	ASSERT_TRUE(room.has_value());
	EXPECT_THAT(room->player_ids, ElementsAre(ann.id, bob.id));
	EXPECT_EQ(room->joining_player_id, 0);
}

TEST_F(SyncServiceTest, RoomGoesToTheGameAndBack) {
	Player ann(*service_, "Ann");
	Player bob(*service_, "Bob");
	const std::string key = make_room(ann);
	ASSERT_GT(join_through_ice(ann, bob, key), 0);

	// Chat reaches everybody, the sender included.
	bob.send(chat("hello there"));
	for (Player *player : { &ann, &bob }) {
		const auto *line = player->expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE)->message_as_RESPONSE_CHAT_MESSAGE();
		EXPECT_EQ(line->player_id(), bob.id);
		EXPECT_EQ(line->message()->str(), "hello there");
	}

	bob.send(difficulty(2));
	expect_error(bob, flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED, flatsync::Validator_PLAYER_IS_A_LOBBY_OWNER);
	ann.send(difficulty(2));
	for (Player *player : { &ann, &bob }) {
		EXPECT_EQ(player->expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_DIFFICULTY_CHANGED)->message_as_RESPONSE_DIFFICULTY_CHANGED()->difficulty(), 2);
	}

	ann.send(start_game());
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME, flatsync::Validator_GAME_ROOM_EVERYONE_READY);
	ann.send(change(ann.id, flatsync::GameRoomPlayerRequestChange_Ready, true));
	bob.send(change(bob.id, flatsync::GameRoomPlayerRequestChange_Ready, true));
	for (Player *player : { &ann, &bob }) {
		for (int i = 0; i < 2; ++i) {
			const auto *ready = state_change(*player);
			ASSERT_NE(ready, nullptr);
			EXPECT_EQ(ready->state(), flatsync::GameRoomPlayerState_Ready);
			EXPECT_TRUE(ready->player()->is_ready());
		}
	}

	ann.send(start_game());
	for (Player *player : { &ann, &bob }) {
		const auto *move = player->expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN)->message_as_RESPONSE_MOVE_TO_GAME_SCREEN();
		EXPECT_EQ(move->difficulty(), 2);
		ASSERT_EQ(move->players()->size(), 2u);
		EXPECT_EQ(move->players()->Get(0)->player_id(), ann.id);
		EXPECT_TRUE(move->players()->Get(0)->is_lobby_owner());
		EXPECT_EQ(move->players()->Get(0)->spawn_index(), 0);
		EXPECT_EQ(move->players()->Get(1)->username()->str(), "Bob");
		EXPECT_EQ(move->players()->Get(1)->spawn_index(), 1);
	}

	// The owner's score reaches the others only.
	ann.send(game_over(150));
	EXPECT_EQ(bob.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER)->message_as_RESPONSE_GAME_OVER()->score(), 150);
	EXPECT_TRUE(ann.received_nothing_of(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER));

	// Back in the lobby: authenticating again keeps the id; play again answers
	// with the room's snapshot.
	bob.send(authenticate("Bob"));
	EXPECT_EQ(bob.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER)->message_as_RESPONSE_AUTHENTICATE_PLAYER()->player_id(), bob.id);
	bob.send(play_again());
	const auto *again = bob.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT)->message_as_RESPONSE_GAME_ROOM_SNAPSHOT();
	EXPECT_TRUE(again->just_joined());
	EXPECT_EQ(again->room_key()->str(), key);
	EXPECT_EQ(again->player_count(), 2u);
}

TEST_F(SyncServiceTest, RefusesRequestsItCannotServe) {
	Player stranger(*service_, "Stranger", false);
	stranger.send(join_new_room());
	expect_error(stranger, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::Validator_PLAYER_AUTHENTICATED);

	Player ann(*service_, "Ann");
	ann.send(join_room("NOROOM"));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::Validator_GAME_ROOM_EXISTS);
	const std::string key = make_room(ann);
	ann.send(join_room(key));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::Validator_JOINING_UNIQUE_GAME_ROOM);
	ann.send(chat(""));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE, flatsync::Validator_VALID_CHAT_MESSAGE);
	ann.send(game_over(3));
	expect_error(ann, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, flatsync::Validator_GAME_ROOM_IN_STATE);
	// Kicking oneself fails in the failed twin of the state.
	ann.send(change(ann.id, flatsync::GameRoomPlayerRequestChange_Kick));
	EXPECT_EQ(state_change(ann)->state(), flatsync::GameRoomPlayerState_KickFailed);

	// What the service received, for assertions: types in arrival order.
	std::vector<std::uint8_t> types;
	for (const auto &message : service_->received_from(ann.id)) {
		types.push_back(message.type);
	}
	EXPECT_EQ(types.size(), 6u); // the first authentication came before the id
}

TEST_F(SyncServiceTest, FailedNegotiationMovesTheNewcomerToARoomOfItsOwn) {
	Player ann(*service_, "Ann");
	Player bob(*service_, "Bob");
	const std::string key = make_room(ann);
	bob.send(join_room(key));
	const std::int64_t ice = ann.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN)
									 ->message_as_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN()
									 ->ice_request_id();
	bob.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	bob.send(sdp(false, ann.id, "", ice));

	for (Player *player : { &ann, &bob }) {
		const auto *failed = player->expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM)
										 ->message_as_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM();
		EXPECT_EQ(failed->failed_player()->player_id(), bob.id);
		EXPECT_EQ(failed->cause_player()->player_id(), ann.id);
		EXPECT_EQ(failed->room_key()->str(), key);
	}
	const auto *own = bob.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT)->message_as_RESPONSE_GAME_ROOM_SNAPSHOT();
	EXPECT_FALSE(own->just_joined());
	EXPECT_TRUE(own->is_lobby_owner());
	EXPECT_NE(own->room_key()->str(), key);
	EXPECT_THAT(service_->room(key)->player_ids, ElementsAre(ann.id));
}

TEST_F(SyncServiceTest, KickLeaveAndDisconnectHandTheRoomOn) {
	Player ann(*service_, "Ann");
	Player bob(*service_, "Bob");
	std::string key = make_room(ann);
	ASSERT_GT(join_through_ice(ann, bob, key), 0);

	// A kicked player lands in a room of its own, then learns why.
	ann.send(change(bob.id, flatsync::GameRoomPlayerRequestChange_Kick));
	EXPECT_EQ(state_change(ann)->state(), flatsync::GameRoomPlayerState_Kick);
	const auto *own = bob.next();
	ASSERT_EQ(own->message_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	EXPECT_TRUE(own->message_as_RESPONSE_GAME_ROOM_SNAPSHOT()->just_joined());
	const auto *kicked = bob.next();
	ASSERT_EQ(kicked->message_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED);
	EXPECT_EQ(kicked->message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED()->state(), flatsync::GameRoomPlayerState_Kick);

	// The owner leaves: the other player is told and becomes the owner.
	ASSERT_GT(join_through_ice(ann, bob, key), 0);
	ann.send(leave_room());
	const auto *left = state_change(bob);
	EXPECT_EQ(left->state(), flatsync::GameRoomPlayerState_PlayerLeave);
	EXPECT_EQ(left->player()->player_id(), ann.id);
	const auto *owner = state_change(bob);
	EXPECT_EQ(owner->state(), flatsync::GameRoomPlayerState_Owner);
	EXPECT_EQ(owner->player()->player_id(), bob.id);
	EXPECT_TRUE(ann.expect(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT)->message_as_RESPONSE_GAME_ROOM_SNAPSHOT()->just_joined());
	EXPECT_EQ(service_->room(key)->owner_id, bob.id);

	// A player whose link ends leaves its room.
	ASSERT_GT(join_through_ice(bob, ann, key), 0);
	bob.stop();
	const auto *gone = state_change(ann);
	EXPECT_EQ(gone->state(), flatsync::GameRoomPlayerState_PlayerLeave);
	EXPECT_EQ(gone->player()->player_id(), bob.id);
	EXPECT_EQ(state_change(ann)->state(), flatsync::GameRoomPlayerState_Owner);
	EXPECT_THAT(service_->room(key)->player_ids, ElementsAre(ann.id));
}

TEST(SyncServiceLifetime, StopsByItselfAndEndsItsConnections) {
	test_pki();
	auto service = start_service({}, {}, 500ms);
	TestClient test("localhost", service->port());
	test.client->start();
	ASSERT_TRUE(test.probe->wait_connected());
	EXPECT_TRUE(service->wait_until_stopped(WAIT));
	EXPECT_FALSE(service->is_running());
	EXPECT_TRUE(test.probe->wait_disconnected());
	test.client->blocking_stop();
}

} // namespace
