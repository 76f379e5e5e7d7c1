#pragma once

// The host's side of OS::request_permission, for tests. Every permission is
// granted, as on a PC, unless a test withholds one; then the host behaves as
// a device that asks the player: request_permission answers false and opens a
// request, and the player's answer comes later, when the test gives it with
// answer_os_permission_request, as the running main loop's signal
// "on_request_permissions_result". Library code never includes this.

#include <string>

namespace standin {

// Makes the permission granted (request_permission answers true) or not yet
// granted (it answers false and opens a request).
void set_os_permission(const std::string &p_name, bool p_granted);
// The player answers the open request for the permission: the running scene
// tree emits "on_request_permissions_result" with the platform's full name of
// the permission ("RECORD_AUDIO" is "android.permission.RECORD_AUDIO") and the
// answer, and a grant makes later requests answer true. Without an open
// request nothing happens and false is returned. Main thread, between frames.
bool answer_os_permission_request(const std::string &p_name, bool p_granted);
// Whether a request for the permission waits for the player's answer.
bool has_open_os_permission_request(const std::string &p_name);
// Every permission granted again, no request open (a new engine run starts
// so).
void reset_os_permissions();
// How many times request_permission was asked since the last reset.
int os_permission_requests();

} // namespace standin
