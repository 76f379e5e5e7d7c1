#pragma once

#include <cstddef>
#include <optional>
#include <string>

class WorldSession;

// What must hold in the local game whatever the remote player sent: the
// local soldier in the tree, no player disconnected (the game screen would
// end the game or remove the local soldier), enemies within the enemy
// manager's cap, at most one gold piece and one spear per datagram or
// enemy, and every 3D node of the game at a finite place. The first broken
// rule, described; none after p_datagrams datagrams when the game holds.
std::optional<std::string> find_broken_invariant(const WorldSession &p_session, size_t p_datagrams);
