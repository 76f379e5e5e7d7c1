/*
 * Helpers for tests that connect two ICE transports over loopback. IceTestPeer owns a
 * NetworkTraversalManager whose callbacks append to an IceEvents log, and tests block on that log
 * through its wait methods instead of polling the manager. connect_peers runs the full exchange:
 * create both streams, wait for both local descriptions, hand them across, then wait for both
 * sides to connect. The other functions build settings and options, carry descriptions as single
 * lines, and recast a live description in the form of a stored one.
 */
#include "ice_test_peer.hpp"

#include "multiplayer/juice/sdp_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

namespace qv_test {

JuiceSettings loopback_settings(bool p_force_relay) {
	JuiceSettings settings;
	settings.local_addresses = { "127.0.0.1" };
	settings.force_relay = p_force_relay;
	return settings;
}

JuiceSettings quick_failure_settings() {
	JuiceSettings settings = loopback_settings();
	// A check without an answer is lost after 100 + 200 + 400 ms and an
	// agent with nothing left to check gives up a second later: a peer that
	// never answers is failed within about two seconds instead of seven.
	settings.stun_initial_timeout_ms = 100;
	// Two retransmissions mean three sends, with waits of 100 + 200 + 400 = 700 ms; with the idle
	// second that is about 1.7 s.
	settings.stun_max_retransmissions = 2;
	settings.idle_timeout_ms = 1000;
	return settings;
}

ICEOptions relay_options(uint16_t p_port, const std::string &p_username, const std::string &p_password,
		int64_t p_local_player_id, int64_t p_remote_player_id, int64_t p_stream_id) {
	ICEOptions options;
	options.stream_id = p_stream_id;
	// player_id names the far side of the stream. Two peers joined to each other therefore need
	// options with the two ids swapped.
	options.player_id = p_remote_player_id;
	options.local_player_id = p_local_player_id;
	options.stun_host = "127.0.0.1";
	// The same port serves both STUN and TURN, since one local server answers for both.
	options.stun_port = p_port;
	options.turn_servers.push_back(ICEOptions::TurnServer{ "127.0.0.1", p_port, p_username, p_password });
	return options;
}

ICEOptions relay_options(const TurnServer &p_turn, int64_t p_local_player_id, int64_t p_remote_player_id,
		int64_t p_stream_id, const std::string &p_password) {
	// An empty password stands for the server's own; other text is passed on as given, which lets
	// a test present wrong credentials.
	return relay_options(p_turn.port(), p_turn.username(), p_password.empty() ? p_turn.password() : p_password,
			p_local_player_id, p_remote_player_id, p_stream_id);
}

// Puts a description on one line for a line-based pipe. "\r" is dropped and "\n" becomes a
// backslash and an n, so after unescape_line_ends the lines end in a bare "\n", not CRLF.
std::string escape_line_ends(const std::string &p_text) {
	std::string out;
	for (const char c : p_text) {
		if (c == '\n') {
			out += "\\n";
		} else if (c != '\r') {
			out += c;
		}
	}
	return out;
}

std::string unescape_line_ends(const std::string &p_text) {
	std::string out;
	for (size_t i = 0; i < p_text.size(); ++i) {
		// The bounds check lets a backslash at the very end through as ordinary text.
		if (p_text[i] == '\\' && i + 1 < p_text.size() && p_text[i + 1] == 'n') {
			out += '\n';
			// Skips the n, which together with the backslash has already become one line end.
			++i;
		} else {
			out += p_text[i];
		}
	}
	return out;
}

std::string description_fixture(const std::string &p_name) {
	// Binary mode keeps the fixture's line ends as stored; in_shape_of copies them into its
	// result.
	std::ifstream file(std::string(QV_DESCRIPTION_FIXTURES) + "/" + p_name, std::ios::binary);
	if (!file) {
		// ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
		// empty string.
		ADD_FAILURE() << "no description fixture " << p_name;
		return {};
	}
	std::ostringstream text;
	text << file.rdbuf();
	return text.str();
}

// Walks the fixture line by line, replacing its credentials and candidates with the live ones and
// keeping the rest, including whether "a=end-of-candidates" is there.
std::string in_shape_of(const std::string &p_fixture, const std::string &p_live_sdp) {
	const sdp_text::ParseResult live = sdp_text::parse_description(p_live_sdp);
	if (!live.description.has_value()) {
		ADD_FAILURE() << "the live description is refused: " << live.error;
		return {};
	}
	std::string out;
	bool candidates_written = false;
	size_t begin = 0;
	while (begin < p_fixture.size()) {
		size_t end = p_fixture.find('\n', begin);
		// end lies just past the "\n", so line includes its line end; a last line without one runs
		// to the end of the text.
		end = end == std::string::npos ? p_fixture.size() : end + 1;
		const std::string_view line = std::string_view(p_fixture).substr(begin, end - begin);
		begin = end;
		// Without a line end find_first_of gives npos, which would make substr throw; the min
		// turns that into an empty line end. "a=x\r\n" gives "\r\n".
		const std::string line_end(line.substr(std::min(line.find_first_of("\r\n"), line.size())));
		if (line.starts_with("a=ice-ufrag:")) {
			out += "a=ice-ufrag:" + live.description->ufrag + line_end;
		} else if (line.starts_with("a=ice-pwd:")) {
			out += "a=ice-pwd:" + live.description->password + line_end;
		} else if (line.starts_with("a=candidate:")) {
			// The live candidates go where the fixture's first one stood and its later ones are
			// dropped: three in the fixture and two live ones give two lines.
			if (!candidates_written) {
				for (const std::string &candidate : live.description->candidates) {
					out += candidate + line_end;
				}
				candidates_written = true;
			}
		} else {
			out += line;
		}
	}
	return out;
}

// The inner scope releases the mutex before notify_all, so a woken waiter can take it at once.
// add_state and add_message work the same way.
void IceEvents::add_gathering(const GatheringEvent &p_event) {
	{
		std::lock_guard lock(mutex_);
		gathering_.push_back(p_event);
	}
	changed_.notify_all();
}

void IceEvents::add_state(const StateEvent &p_event) {
	{
		std::lock_guard lock(mutex_);
		states_.push_back(p_event);
	}
	changed_.notify_all();
}

void IceEvents::add_message(MessageEvent p_event) {
	{
		std::lock_guard lock(mutex_);
		messages_.push_back(std::move(p_event));
	}
	changed_.notify_all();
}

// The predicate runs with mutex_ held, so it must read the vectors directly: states() or
// has_state() would lock the mutex again. It is tested before the first sleep, so events already
// recorded count, and its final value is returned on timeout.
bool IceEvents::wait_for(const std::function<bool()> &p_predicate, std::chrono::milliseconds p_timeout) const {
	std::unique_lock lock(mutex_);
	return changed_.wait_for(lock, p_timeout, p_predicate);
}

// True once gathering has been reported for the player, whether or not it succeeded; the success
// flag is not looked at.
bool IceEvents::wait_gathered(int64_t p_player_id, std::chrono::milliseconds p_timeout) const {
	return wait_for([&] {
		for (const auto &event : gathering_) {
			if (event.player_id == p_player_id) {
				return true;
			}
		}
		return false;
	}, p_timeout);
}

// Searches the whole history, not the current state: a peer that was CONNECTED and then FAILED
// satisfies a wait for either.
bool IceEvents::wait_state(int64_t p_player_id, ICEConnectionState p_state, std::chrono::milliseconds p_timeout) const {
	return wait_for([&] {
		for (const auto &event : states_) {
			if (event.player_id == p_player_id && event.state == p_state) {
				return true;
			}
		}
		return false;
	}, p_timeout);
}

// Counts messages since the peer was created, so a second wait needs the running total, not the
// number of new ones.
bool IceEvents::wait_messages(size_t p_count, std::chrono::milliseconds p_timeout) const {
	return wait_for([&] { return messages_.size() >= p_count; }, p_timeout);
}

// Returns a copy made under the lock, so the caller can read it while more events arrive.
std::vector<GatheringEvent> IceEvents::gathering() const {
	std::lock_guard lock(mutex_);
	return gathering_;
}

std::vector<StateEvent> IceEvents::states() const {
	std::lock_guard lock(mutex_);
	return states_;
}

std::vector<MessageEvent> IceEvents::messages() const {
	std::lock_guard lock(mutex_);
	return messages_;
}

bool IceEvents::has_state(int64_t p_player_id, ICEConnectionState p_state) const {
	std::lock_guard lock(mutex_);
	for (const auto &event : states_) {
		if (event.player_id == p_player_id && event.state == p_state) {
			return true;
		}
	}
	return false;
}

IceTestPeer::IceTestPeer(int64_t p_player_id, JuiceSettings p_settings) :
		player_id(p_player_id),
		manager(memnew(NetworkTraversalManager(
				[settings = std::move(p_settings)](const ICEGatheringCallback &p_gathering,
						const ICEStateCallback &p_state, const ICEMessageCallback &p_message) {
					return std::make_unique<JuiceManager>(p_gathering, p_state, p_message, settings);
				}))) {
	manager->initialise_ice_manager();
	// The callbacks are in place before a caller can create a stream, so no early event is missed.
	record();
}

IceTestPeer::~IceTestPeer() {
	// The callbacks write to events through this, so the manager is destroyed while the other
	// members still exist, whatever their declaration order.
	manager.reset();
}

// The callbacks capture this, so the peer must stay at one address. A test that sets its own
// callback has to feed events itself if it still wants the waits to work.
void IceTestPeer::record() {
	manager->set_on_candidate_gathering_complete([this](int64_t p_player, int64_t p_stream, bool p_ok) {
		events.add_gathering({ p_player, p_stream, p_ok });
	});
	manager->set_on_candidate_state_changed([this](int64_t p_player, int64_t p_stream, ICEConnectionState p_state) {
		events.add_state({ p_player, p_stream, p_state });
	});
	manager->set_on_message([this](int64_t p_player, int64_t p_stream, std::span<const uint8_t> p_bytes) {
		// Copies the bytes, as a span does not own what it points to.
		events.add_message({ p_player, p_stream, std::string(p_bytes.begin(), p_bytes.end()) });
	});
}

std::string IceTestPeer::wait_sdp(int64_t p_remote_player_id) {
	if (!events.wait_gathered(p_remote_player_id)) {
		ADD_FAILURE() << "player " << player_id << " never finished gathering towards " << p_remote_player_id;
		return {};
	}
	// A missing description also comes back as an empty string, but without a recorded failure;
	// connect_peers checks for that.
	return manager->get_ice_sdp_string(p_remote_player_id).value_or("");
}

bool connect_peers(IceTestPeer &p_a, IceTestPeer &p_b, const ICEOptions &p_a_to_b, const ICEOptions &p_b_to_a) {
	if (!p_a.manager->create_stream(p_a_to_b) || !p_b.manager->create_stream(p_b_to_a)) {
		ADD_FAILURE() << "create_stream failed";
		return false;
	}
	// Both descriptions are collected before either side connects, so neither manager gets a
	// remote description while the other is still gathering.
	const std::string sdp_a = p_a.wait_sdp(p_b.player_id);
	const std::string sdp_b = p_b.wait_sdp(p_a.player_id);
	if (sdp_a.empty() || sdp_b.empty()) {
		ADD_FAILURE() << "no local description";
		return false;
	}
	if (!p_a.manager->connect_ice_player(p_b.player_id, sdp_b.c_str()) ||
			!p_b.manager->connect_ice_player(p_a.player_id, sdp_a.c_str())) {
		ADD_FAILURE() << "a remote description was refused";
		return false;
	}
	// The waits run one after the other, each with its own timeout. Since the history is searched,
	// it does not matter which side connects first.
	const bool connected = p_a.events.wait_state(p_b.player_id, ICEConnectionState::CONNECTED) &&
			p_b.events.wait_state(p_a.player_id, ICEConnectionState::CONNECTED);
	if (!connected) {
		ADD_FAILURE() << "the peers did not connect";
	}
	return connected;
}

} // namespace qv_test
