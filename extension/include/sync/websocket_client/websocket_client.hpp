#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// A WebSocket client carrying opaque binary messages. Implementations report
// the link's milestones through the callbacks of their options, always on
// their own I/O thread.
class WebsocketClient {
public:
	struct Options {
		std::string host;
		std::string port;
		std::string path;
		// The upgrade succeeded.
		std::function<void()> on_connected;
		// One received message; the view is valid only during the call. False
		// when the receiver can take no more: the client then closes the link
		// as a broken one ("read" fails) and reads nothing further.
		std::function<bool(std::span<const std::uint8_t>)> on_message;
		// A step failed; the text is the step's name, a constant NUL-terminated text.
		std::function<void(const std::string_view &)> on_error;
		// The connection is over; called at most once per client.
		std::function<void()> on_disconnected;
	};

	virtual ~WebsocketClient() = default;

	virtual void start() = 0;
	virtual bool is_connected() const = 0;
	virtual void blocking_stop() = 0;
	virtual void send(const std::string_view &p_bytes) = 0;
};
