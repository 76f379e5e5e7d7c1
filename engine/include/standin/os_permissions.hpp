#pragma once

// The host's side of OS::request_permission: tests make the player refuse a
// permission. Library code never includes this.

#include <string>

namespace standin {

// Makes request_permission answer p_granted for the permission.
void set_os_permission(const std::string &p_name, bool p_granted);
// Every permission granted again (a new engine run starts so).
void reset_os_permissions();
// How many times request_permission was asked since the last reset.
int os_permission_requests();

} // namespace standin
