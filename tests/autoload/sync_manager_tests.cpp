// The Sync manager in a running stand-in engine, against the stand-in Sync
// service over real TLS. Each networked test runs in network and mount
// namespaces of its own: the service listens on 127.0.0.1 port 443 there, the
// endpoint the developer property file gives when it is absent, and the only
// name server answers nothing unless told to.

#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "sync/silent_name_server.hpp"
#include "sync/sync_test_support.hpp"

#include "autoload/sync_manager.hpp"
#include "debug_config/game_debug_config.hpp"
#include "sync/sync_events.hpp"
#include "util/gd_util.hpp"

#include "flatsync_finish.hpp"

#include <godot_cpp/core/class_db.hpp>
#include <standin/engine_host.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace qv_sync_test;
using testing::ElementsAre;

namespace {

// What the manager emitted, in order. The handlers run on whatever thread
// emits; the tests read the record on the main thread.
class SyncListener : public Node {
	GDCLASS(SyncListener, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_connected"), &SyncListener::on_connected);
		ClassDB::bind_method(D_METHOD("on_message", "message"), &SyncListener::on_message);
		ClassDB::bind_method(D_METHOD("on_error", "error"), &SyncListener::on_error);
		ClassDB::bind_method(D_METHOD("on_disconnected"), &SyncListener::on_disconnected);
		ClassDB::bind_method(D_METHOD("on_sentinel"), &SyncListener::on_sentinel);
	}

public:
	struct Emission {
		std::string signal;
		std::string text;
		Bytes bytes;
		std::thread::id thread;
	};
	std::vector<Emission> emissions;

	void on_connected() { record("connected"); }
	void on_message(const PackedByteArray &p_message) {
		record("message").bytes.assign(p_message.ptr(), p_message.ptr() + p_message.size());
	}
	void on_error(const String &p_error) { record("error").text = p_error.utf8().get_data(); }
	void on_disconnected() { record("disconnected"); }
	void on_sentinel() { record("sentinel"); }

	Emission &record(const char *p_signal) {
		emissions.push_back({ p_signal, {}, {}, std::this_thread::get_id() });
		return emissions.back();
	}
	std::vector<std::string> signals() const {
		std::vector<std::string> out;
		for (const Emission &e : emissions) {
			out.push_back(e.signal);
		}
		return out;
	}
	size_t count(const std::string &p_signal) const {
		size_t n = 0;
		for (const Emission &e : emissions) {
			n += e.signal == p_signal;
		}
		return n;
	}
	std::vector<Bytes> messages() const {
		std::vector<Bytes> out;
		for (const Emission &e : emissions) {
			if (e.signal == "message") {
				out.push_back(e.bytes);
			}
		}
		return out;
	}
};

// A request written with the bare builder.
class BareRequest : public sync_events::SyncEvent {
public:
	using Member = std::function<flatbuffers::Offset<void>(flatbuffers::FlatBufferBuilder &)>;

	BareRequest(flatsync::SYNC_MESSAGE_TYPE p_type, Member p_member) :
			type_(p_type), member_(std::move(p_member)) {}

	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override {
		const flatbuffers::Offset<void> member = member_(p_builder);
		flatsync::SyncMessageBuilder root(p_builder);
		root.add_message_type(type_);
		root.add_message(member);
		return to_string_view(p_builder, root);
	}

	// Its bytes, serialised into a builder of their own.
	Bytes bytes() const {
		flatbuffers::FlatBufferBuilder builder;
		const std::string_view view = serialise(builder);
		return Bytes(view.begin(), view.end());
	}

private:
	flatsync::SYNC_MESSAGE_TYPE type_;
	Member member_;
};

BareRequest authentication(const std::string &p_name) {
	return BareRequest(flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER, [p_name](auto &p_builder) {
		return flatsync::CreateAuthenticatePlayerRequestDirect(p_builder, p_name.c_str(), 1).Union();
	});
}

BareRequest join_new_room() {
	return BareRequest(flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, [](auto &p_builder) {
		return flatsync::CreateJoinGameRoomRequestDirect(p_builder, true, "").Union();
	});
}

// Stops half-way, as a request does when the builder cannot grow: a table is
// left open in the builder.
class FailingRequest : public sync_events::SyncEvent {
public:
	std::string_view serialise(flatbuffers::FlatBufferBuilder &p_builder) const override {
		p_builder.CreateString("half a request");
		p_builder.StartTable();
		throw std::bad_alloc();
	}
};

Bytes chat_response(int64_t p_player, const std::string &p_text) {
	flatbuffers::FlatBufferBuilder builder;
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE,
			flatsync::CreateChatMessageResponseDirect(builder, p_player, p_text.c_str()));
}

// A create-ICE-streams message laid out by hand, its list of one player id
// (42) starting at the given offset: 44 puts the id on an 8-byte boundary, 48
// does not, which the verifier lets through.
Bytes ice_streams_with_list_at(size_t p_list) {
	Bytes bytes(p_list + 12, 0);
	const auto put = [&](size_t p_at, auto p_value) { std::memcpy(&bytes[p_at], &p_value, sizeof(p_value)); };
	put(0, uint32_t{ 16 }); // the root table
	for (const auto &[at, value] : { std::pair{ 4, 8 }, { 6, 12 }, { 8, 8 }, { 10, 4 } }) {
		put(static_cast<size_t>(at), static_cast<uint16_t>(value)); // its vtable: type at 8, member at 4
	}
	put(16, int32_t{ 12 });
	put(20, uint32_t{ 16 }); // the member, at 36
	bytes[24] = flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS;
	for (const auto &[at, value] : { std::pair{ 28, 6 }, { 30, 8 }, { 32, 4 } }) {
		put(static_cast<size_t>(at), static_cast<uint16_t>(value)); // the member's vtable: the list at 4
	}
	put(36, int32_t{ 8 });
	put(40, static_cast<uint32_t>(p_list - 40));
	put(p_list, uint32_t{ 1 });
	put(p_list + 4, int64_t{ 42 });
	return bytes;
}

PackedByteArray packed(const Bytes &p_bytes) {
	PackedByteArray array;
	array.resize(static_cast<int64_t>(p_bytes.size()));
	if (!p_bytes.empty()) {
		std::memcpy(array.ptrw(), p_bytes.data(), p_bytes.size());
	}
	return array;
}

// The message's type, or -1 when it does not verify.
int type_of(const SyncManager &p_manager, const Bytes &p_bytes) {
	const PackedByteArray array = packed(p_bytes);
	const auto message = p_manager.get_sync_message(array);
	return message.has_value() ? static_cast<int>((*message)->message_type()) : -1;
}

// The manager in the tree beside a listener of its four signals.
class SyncManagerFixture : public qv_test::EngineTest {
protected:
	qv_test::LogCapture log_;
	SyncManager *manager = nullptr;
	SyncListener *listener = nullptr;
	std::thread::id main_thread = std::this_thread::get_id();

	static void SetUpTestSuite() {
		static const bool registered = [] {
			ClassDB::register_runtime_class<SyncManager>();
			ClassDB::register_class<SyncListener>();
			return true;
		}();
		(void)registered;
		// The CA is trusted before any client thread reads the environment.
		test_pki();
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		manager = memnew(SyncManager);
		manager->set_name("SyncManager");
		root()->add_child(manager);
		listener = memnew(SyncListener);
		listener->set_name("Listener");
		root()->add_child(listener);
		GDUtil::connect(manager, SyncManager::SIGNAL_CONNECTED, Callable(listener, "on_connected"), 0);
		GDUtil::connect(manager, SyncManager::SIGNAL_MESSAGE_RECEIVED, Callable(listener, "on_message"), 0);
		GDUtil::connect(manager, SyncManager::SIGNAL_ERROR, Callable(listener, "on_error"), 0);
		GDUtil::connect(manager, SyncManager::SIGNAL_DISCONNECTED, Callable(listener, "on_disconnected"), 0);
	}

	// Runs frames of one physics step each until the condition holds or the
	// time is up.
	bool run_until(const std::function<bool()> &p_done) { return realtime_frames_until(p_done, WAIT); }

	// Runs the deferred calls queued so far, then a sentinel queued after them.
	void flush_with_sentinel() {
		listener->call_deferred("on_sentinel");
		standin::flush_deferred_calls();
		ASSERT_EQ(listener->emissions.back().signal, "sentinel");
	}

	void expect_all_on_the_main_thread() const {
		for (const auto &emission : listener->emissions) {
			EXPECT_EQ(emission.thread, main_thread) << emission.signal;
		}
	}
};

// The networked tests: an isolated loopback, the service on port 443.
class SyncManagerTest : public SyncManagerFixture {
protected:
	SilentNameServer names_;
	std::unique_ptr<qv_sync_service::SyncService> service;
	bool isolated_ = false;

	void SetUp() override {
		SyncManagerFixture::SetUp();
		std::string reason;
		isolated_ = names_.enter(reason);
		if (!isolated_) {
			GTEST_SKIP() << "no namespaces of our own: " << reason;
		}
		const GameDebugConfig &config = GameDebugConfig::get_instance();
		if (config.get_sync_host() != "localhost" || config.get_sync_port() != "443") {
			GTEST_SKIP() << "the developer property file or the build points elsewhere: " << config.get_sync_host() << ":"
						 << config.get_sync_port();
		}
		qv_sync_service::ServiceOptions options;
		options.certificate_chain = test_pki().server_certificate;
		options.private_key = test_pki().server_key;
		options.port = 443;
		options.lifetime = std::chrono::seconds(60);
		service = std::make_unique<qv_sync_service::SyncService>(options);
		ASSERT_TRUE(service->start());
	}

	void TearDown() override {
		// The manager's link first, then the service.
		SyncManagerFixture::TearDown();
		service.reset();
		if (isolated_) {
			// The files mounted here go with their folders; the next test's
			// namespaces are copied from these, so the mounts go first.
			::umount2("/etc/resolv.conf", MNT_DETACH);
			::umount2("/etc/hosts", MNT_DETACH);
		}
	}

	// Starts and runs frames until the welcome has been emitted.
	void connect_and_welcome() {
		const size_t messages = listener->count("message");
		manager->start();
		ASSERT_TRUE(run_until([&] { return listener->count("message") > messages; })) << log_.text();
		ASSERT_TRUE(manager->is_connected());
	}

	// The next message emission of the type, waiting for it.
	std::optional<Bytes> wait_message(flatsync::SYNC_MESSAGE_TYPE p_type, size_t p_after) {
		std::optional<Bytes> found;
		run_until([&] {
			const auto messages = listener->messages();
			for (size_t i = p_after; i < messages.size(); ++i) {
				if (type_of(*manager, messages[i]) == p_type) {
					found = messages[i];
					return true;
				}
			}
			return false;
		});
		return found;
	}
};

TEST_F(SyncManagerFixture, BindsItsSignalsThenTheirEmittersUnderTheSignalNames) {
	for (const char *signal : { "SYNC_CONNECTED", "SYNC_MESSAGE_RECEIVED", "SYNC_ERROR", "SYNC_DISCONNECTED" }) {
		EXPECT_TRUE(manager->has_signal(signal)) << signal;
		EXPECT_TRUE(manager->has_method(signal)) << signal;
	}
	manager->call("SYNC_CONNECTED");
	manager->call("SYNC_MESSAGE_RECEIVED", packed({ 1, 2, 3 }));
	manager->call("SYNC_ERROR", String("read"));
	manager->call("SYNC_DISCONNECTED");
	EXPECT_THAT(listener->signals(), ElementsAre("connected", "message", "error", "disconnected"));
	EXPECT_EQ(listener->emissions[1].bytes, (Bytes{ 1, 2, 3 }));
	EXPECT_EQ(listener->emissions[2].text, "read");

	frames(1);
	EXPECT_FALSE(manager->is_processing());
	EXPECT_FALSE(manager->is_physics_processing());
}

TEST_F(SyncManagerFixture, VerifiesReceivedBytesAsASyncMessage) {
	flatbuffers::FlatBufferBuilder bare;
	bare.Finish(flatsync::CreateSyncMessage(bare));
	const Bytes no_type(bare.GetBufferPointer(), bare.GetBufferPointer() + bare.GetSize());
	ASSERT_EQ(no_type.size(), 12u);
	const Bytes chat = chat_response(3, "hello");
	Bytes outside = no_type;
	outside[0] = 0xf0; // the root offset points past the end

	struct Case {
		const char *name;
		Bytes bytes;
		int type;
	};
	const Case cases[] = {
		{ "empty", {}, -1 },
		{ "eleven bytes", Bytes(no_type.begin(), no_type.begin() + 11), -1 },
		{ "twelve bytes without a type", no_type, 0 },
		{ "a chat message", chat, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE },
		{ "a chat message cut short", Bytes(chat.begin(), chat.end() - 4), -1 },
		{ "the root outside the buffer", outside, -1 },
		{ "noise", Bytes(64, 0xa5), -1 },
		{ "an id list on its alignment", ice_streams_with_list_at(44), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS },
		{ "an id list off its alignment", ice_streams_with_list_at(48), -1 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(type_of(*manager, c.bytes), c.type) << c.name;
	}

	const PackedByteArray aligned = packed(ice_streams_with_list_at(44));
	const auto streams = manager->get_sync_message(aligned);
	ASSERT_TRUE(streams.has_value());
	const auto *ids = ref((*streams)->message_as_RESPONSE_CREATE_ICE_STREAMS()).player_ids();
	ASSERT_EQ(count(ids), 1u);
	EXPECT_EQ(ids->Get(0), 42);
	// The id list off its alignment passes the bare verifier: it is the
	// manager that refuses it.
	const PackedByteArray misaligned = packed(ice_streams_with_list_at(48));
	flatbuffers::Verifier verifier(misaligned.ptr(), static_cast<size_t>(misaligned.size()));
	EXPECT_TRUE(flatsync::VerifySyncMessageBuffer(verifier));

	// The root points into the array it was given.
	const PackedByteArray array = packed(chat);
	const auto message = manager->get_sync_message(array);
	ASSERT_TRUE(message.has_value());
	const flatbuffers::String &said = ref(ref((*message)->message_as_RESPONSE_CHAT_MESSAGE()).message());
	const auto *start = reinterpret_cast<const uint8_t *>(said.c_str());
	EXPECT_GE(start, array.ptr());
	EXPECT_LT(start, array.ptr() + array.size());
	EXPECT_EQ(said.str(), "hello");
}

TEST_F(SyncManagerFixture, SendWithoutALinkReturnsFalseAndWritesNothing) {
	EXPECT_FALSE(manager->is_connected());
	EXPECT_FALSE(manager->send(authentication("early")));
	EXPECT_EQ(manager->get_buffer_size(), 0u);
	manager->close();
	EXPECT_FALSE(log_.contains("Stopping Sync client...")) << "close without a link does nothing";
}

TEST_F(SyncManagerTest, StartConnectsThenTheServiceAnswersEachRequest) {
	manager->start();
	EXPECT_TRUE(log_.contains("Starting the Sync services..."));
	EXPECT_FALSE(manager->send(authentication("too early"))) << "not connected yet";
	EXPECT_EQ(manager->get_buffer_size(), 0u);

	const auto welcome = wait_message(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE, 0);
	ASSERT_TRUE(welcome.has_value()) << log_.text();
	EXPECT_EQ(text(body<flatsync::WelcomeResponse>(*welcome).sync_version()), "20240213");
	EXPECT_THAT(listener->signals(), ElementsAre("connected", "message"));
	ASSERT_TRUE(manager->is_connected());

	const BareRequest authenticate = authentication("alice");
	ASSERT_TRUE(manager->send(authenticate));
	EXPECT_EQ(manager->get_buffer_size(), 0u);
	const auto id = wait_message(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER, 1);
	ASSERT_TRUE(id.has_value());
	EXPECT_GT(body<flatsync::AuthenticatePlayerResponse>(*id).player_id(), 0);

	const BareRequest join = join_new_room();
	ASSERT_TRUE(manager->send(join));
	const auto snapshot = wait_message(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT, 2);
	ASSERT_TRUE(snapshot.has_value());
	EXPECT_TRUE(body<flatsync::GameRoomSnapshotResponse>(*snapshot).just_joined());
	EXPECT_EQ(count(body<flatsync::GameRoomSnapshotResponse>(*snapshot).players()), 1u);

	// Each request arrived alone: the builder was cleared between them.
	const auto received = service->received();
	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[0].bytes, authenticate.bytes());
	EXPECT_EQ(received[1].bytes, join.bytes());
	EXPECT_THAT(listener->signals(), ElementsAre("connected", "message", "message", "message"));
	expect_all_on_the_main_thread();
}

TEST_F(SyncManagerTest, MessagesBackToBackAreEmittedInOrderEachWithItsOwnBytes) {
	connect_and_welcome();
	const auto connection = service->upgrade_requests().at(0).connection;
	const Bytes first = chat_response(7, "first");
	const Bytes second = chat_response(7, "second, longer");
	service->send(connection, first);
	service->send(connection, second);
	ASSERT_TRUE(run_until([&] { return listener->count("message") == 3; }));
	flush_with_sentinel();
	EXPECT_THAT(listener->messages(), ElementsAre(testing::_, first, second));
	expect_all_on_the_main_thread();
}

// While the main thread is busy, received messages wait for it in deferred
// calls. Past the bound, by count or by bytes, the link is closed with an
// error as a broken link is: what waits is still emitted, then "read" fails
// and the link is over.
TEST_F(SyncManagerTest, MessagesPastTheBoundOfThoseWaitingCloseTheLinkAsBroken) {
	struct Case {
		const char *what;
		size_t count;
		size_t size;
		size_t kept;
	};
	constexpr size_t LARGE = 15 * 1024 * 1024;
	const Case cases[] = {
		{ "by count", SyncManager::MAX_PENDING_MESSAGES + 20, 16, SyncManager::MAX_PENDING_MESSAGES },
		{ "by bytes", 6, LARGE, SyncManager::MAX_PENDING_BYTES / LARGE },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (&c != &cases[0]) {
			TearDown();
			SetUp();
			if (IsSkipped()) {
				return;
			}
		}
		connect_and_welcome();
		const auto connection = service->upgrade_requests().at(0).connection;
		Bytes message = chat_response(7, std::string(c.size, 'x'));
		for (size_t i = 0; i < c.count; ++i) {
			service->send(connection, message);
		}
		// No frame runs meanwhile: everything waits for the main thread.
		ASSERT_TRUE(qv_test::wait_until([&] { return !manager->is_connected(); })) << log_.text();
		EXPECT_EQ(manager->get_pending_messages(), c.kept);
		EXPECT_LE(manager->get_pending_bytes(), SyncManager::MAX_PENDING_BYTES);
		EXPECT_TRUE(log_.contains("Refused a Sync message of")) << log_.text();
		ASSERT_TRUE(service->wait_for_closed(1, WAIT)) << "the client closed its end";

		ASSERT_TRUE(run_until([&] { return listener->count("disconnected") == 1; })) << log_.text();
		flush_with_sentinel();
		EXPECT_EQ(listener->count("message"), 1 + c.kept) << "the welcome and the messages that waited";
		std::vector<std::string> tail = listener->signals();
		tail.erase(tail.begin(), tail.end() - 3);
		EXPECT_THAT(tail, ElementsAre("error", "disconnected", "sentinel"));
		EXPECT_EQ(listener->count("error"), 1u);
		for (const auto &emission : listener->emissions) {
			if (emission.signal == "error") {
				EXPECT_EQ(emission.text, "read") << "as for a broken link";
			}
		}
		EXPECT_EQ(manager->get_pending_messages(), 0u);
		EXPECT_EQ(manager->get_pending_bytes(), 0u);
		expect_all_on_the_main_thread();
	}
}

TEST_F(SyncManagerTest, StartWhileConnectedClosesTheOldLinkWithNormalClosure) {
	connect_and_welcome();
	log_.clear();
	manager->start();
	EXPECT_TRUE(log_.contains("| warning | sync_manager.cpp:"));
	EXPECT_TRUE(log_.contains("Sync services are already running. Closing previous connection..."));
	EXPECT_THAT(listener->signals(), ElementsAre("connected", "message")) << "the disconnect waits for the main loop";

	ASSERT_TRUE(run_until([&] { return listener->count("message") == 2; })) << log_.text();
	EXPECT_THAT(listener->signals(), ElementsAre("connected", "message", "disconnected", "connected", "message"));
	ASSERT_TRUE(service->wait_for_closed(1, WAIT));
	const auto closed = service->closed();
	EXPECT_EQ(closed[0].connection, service->upgrade_requests().at(0).connection);
	EXPECT_TRUE(closed[0].close_frame_received);
	EXPECT_EQ(closed[0].close_code, 1000);
	EXPECT_TRUE(manager->is_connected());
	expect_all_on_the_main_thread();
}

TEST_F(SyncManagerTest, CloseStopsTheLinkOnceAndItsDisconnectFollows) {
	connect_and_welcome();
	log_.clear();
	manager->close();
	EXPECT_TRUE(log_.contains("Stopping Sync client..."));
	EXPECT_TRUE(log_.contains("Successfully stopped the Sync client"));
	EXPECT_EQ(listener->count("disconnected"), 0u);
	log_.clear();
	manager->close();
	EXPECT_EQ(log_.text(), "") << "the second close does nothing";

	flush_with_sentinel();
	EXPECT_THAT(listener->signals(), ElementsAre("connected", "message", "disconnected", "sentinel"));
	EXPECT_FALSE(manager->is_connected());
	EXPECT_FALSE(manager->send(authentication("late")));
	EXPECT_EQ(manager->get_buffer_size(), 0u);
	ASSERT_TRUE(service->wait_for_closed(1, WAIT));
	EXPECT_EQ(service->closed()[0].close_code, 1000);
	EXPECT_TRUE(service->received().empty());
	expect_all_on_the_main_thread();
}

TEST_F(SyncManagerTest, AnUnresolvableHostGivesResolveThenDisconnected) {
	// "localhost" is known to no hosts file here; the name server refuses it.
	qv_test::TempDir folder("qv-hosts");
	const std::string hosts = folder.write("hosts", "");
	ASSERT_EQ(::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
	manager->start();
	ASSERT_TRUE(run_until([&] {
		names_.refuse_waiting();
		return listener->count("disconnected") == 1;
	})) << log_.text();
	flush_with_sentinel();
	EXPECT_THAT(listener->signals(), ElementsAre("error", "disconnected", "sentinel"));
	EXPECT_EQ(listener->emissions[0].text, "resolve");
	EXPECT_FALSE(manager->is_connected());
	EXPECT_EQ(service->accepted_count(), 0u);
	expect_all_on_the_main_thread();
}

TEST_F(SyncManagerTest, TheServiceClosingLeavesADeadLinkUntilTheNextStart) {
	service->set_fault(qv_sync_service::Fault::CLOSE_AFTER_UPGRADE);
	manager->start();
	ASSERT_TRUE(run_until([&] { return listener->count("disconnected") == 1; })) << log_.text();
	flush_with_sentinel();
	EXPECT_THAT(listener->signals(), ElementsAre("connected", "error", "disconnected", "sentinel"));
	EXPECT_EQ(listener->emissions[1].text, "read");
	EXPECT_FALSE(manager->is_connected());
	EXPECT_FALSE(manager->send(authentication("nobody listens")));
	EXPECT_EQ(service->accepted_count(), 1u) << "no reconnection by itself";

	service->set_fault(qv_sync_service::Fault::NONE);
	connect_and_welcome();
	EXPECT_EQ(service->accepted_count(), 2u);
}

// A request that fails half-way, with a table open in the builder, leaves
// nothing behind: the next request on the same link is sent whole.
TEST_F(SyncManagerTest, AHalfBuiltRequestDoesNotReachTheNextOne) {
	connect_and_welcome();
	EXPECT_THROW(manager->send(FailingRequest()), std::bad_alloc);
	EXPECT_EQ(manager->get_buffer_size(), 0u);
	const BareRequest authenticate = authentication("bob");
	ASSERT_TRUE(manager->send(authenticate));
	ASSERT_TRUE(service->wait_for_received(1, WAIT));
	EXPECT_EQ(service->received()[0].bytes, authenticate.bytes());
}

// The manager freed with its connection and welcome still queued for the main
// thread, and the disconnect its destructor's close adds: none of them runs.
TEST_F(SyncManagerTest, NothingIsEmittedFromAFreedManager) {
	frames(1);
	const size_t queued = standin::pending_deferred_calls();
	manager->start();
	// The client's I/O thread queues these; nothing runs them yet.
	ASSERT_TRUE(qv_test::wait_until([&] { return standin::pending_deferred_calls() >= queued + 2; }, WAIT));
	root()->remove_child(manager);
	memdelete(manager);
	manager = nullptr;
	flush_with_sentinel();
	EXPECT_THAT(listener->signals(), ElementsAre("sentinel"));
	EXPECT_TRUE(standin::take_engine_errors().empty());
	ASSERT_TRUE(service->wait_for_closed(1, WAIT));
	EXPECT_EQ(service->closed()[0].close_code, 1000);
}

} // namespace
