#pragma once

#include <memory>
#include <optional>
#include <string>

// What the game asks of the operating system. Main thread only.
class OsAPI {
public:
	virtual ~OsAPI() = default;
	virtual void initialise_sockets() = 0;
	virtual void deinitialise_sockets() = 0;
	// The log-in name of the user running the game, or no value.
	virtual std::optional<std::string> get_user_name() const = 0;
};

class UnixOsAPI : public OsAPI {
public:
	void initialise_sockets() override;
	void deinitialise_sockets() override;
	std::optional<std::string> get_user_name() const override;
};

class OsAPIFactory {
public:
	static std::unique_ptr<OsAPI> get_os_api();
};
