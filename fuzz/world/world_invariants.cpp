/*
 * Tests a running fuzz game against its rules in a fixed order and describes the first one broken.
 * The local soldier is looked up first because later steps use it; next come reported
 * disconnections, then the counts read from the managers' containers, and last a recursive search
 * for transforms that are not finite. Nothing here changes the game. The session must have a
 * started game, since its soldier manager and world nodes are dereferenced.
 */
#include "world_invariants.hpp"

#include "world_players.hpp"
#include "world_session.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy_manager.hpp"

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/core/object.hpp>

#include <standin/text.hpp>

#include <cstdint>
#include <vector>

using namespace godot;

namespace {

bool is_finite(const Transform3D &p_transform) {
	return p_transform.origin.is_finite() && p_transform.basis[0].is_finite() && p_transform.basis[1].is_finite() &&
			p_transform.basis[2].is_finite();
}

// The first 3D node under p_node, itself included, whose global transform
// is not finite.
const Node3D *first_not_finite(const Node *p_node) {
	// The cast gives null for a node without a 3D transform; such a node is passed over, but its
	// children are still searched.
	if (const auto *spatial = Object::cast_to<Node3D>(p_node); spatial != nullptr &&
			!is_finite(spatial->get_global_transform())) {
		return spatial;
	}
	// Depth first, each parent ahead of its children, so the node reported is the one nearest the
	// root of its branch and not a child that merely inherited the bad transform.
	for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
		if (const Node3D *found = first_not_finite(p_node->get_child(i)); found != nullptr) {
			return found;
		}
	}
	return nullptr;
}

// A container that is not found counts as empty, so the name passed must match the scene's for the
// limit to mean anything.
int32_t children_of(const Node *p_manager, const char *p_container) {
	const Node *container = p_manager->get_node_or_null(NodePath(p_container));
	return container != nullptr ? container->get_child_count() : 0;
}

std::string path_of(const Node *p_node) {
	return standin::utf8(String(p_node->get_path()));
}

} // namespace

std::optional<std::string> find_broken_invariant(const WorldSession &p_session, size_t p_datagrams) {
	// Looked up by instance id, as a soldier that has been freed then gives null where a kept
	// pointer would dangle.
	const auto *local = Object::cast_to<RomanSoldier>(ObjectDB::get_instance(p_session.local_soldier_id()));
	if (local == nullptr || local != p_session.soldiers().get_local_player()) {
		return "the local soldier is gone";
	}
	if (!local->is_inside_tree()) {
		return "the local soldier left the tree";
	}
	if (const std::vector<int64_t> disconnected = p_session.disconnections(); !disconnected.empty()) {
		return "player " + std::to_string(disconnected.front()) + " was reported disconnected: the local game would end";
	}

	const qv_test::GameWorld &world = p_session.world();
	const int32_t enemies = children_of(world.enemies, "EnemyContainer");
	if (enemies > EnemyManager::MAX_ENEMIES) {
		return std::to_string(enemies) + " enemies, more than the cap of " + std::to_string(EnemyManager::MAX_ENEMIES);
	}
	// Signed and 64 bits wide, so the int32_t counts compare with it without a sign conversion and
	// the sum below has room.
	const auto per_datagram = static_cast<int64_t>(p_datagrams);
	const int32_t gold = children_of(world.gold, GoldManager::GOLD_CONTAINER_NAME);
	// After 10 datagrams the limit is 10 plus MAX_ENEMIES, and one piece more breaks the rule.
	if (gold > per_datagram + EnemyManager::MAX_ENEMIES) {
		return std::to_string(gold) + " gold pieces after " + std::to_string(p_datagrams) + " datagrams";
	}
	const int32_t spears = children_of(world.spears, "SpearsContainer");
	if (spears > per_datagram) {
		return std::to_string(spears) + " spears after " + std::to_string(p_datagrams) + " datagrams";
	}

	// The soldiers are children of the engine's root beside the world, not under it, so each needs
	// a search of its own.
	for (const Node *tree : { static_cast<const Node *>(world.root), static_cast<const Node *>(local) }) {
		if (const Node3D *node = first_not_finite(tree); node != nullptr) {
			return "the node " + path_of(node) + " is at a place that is not finite";
		}
	}
	// A remote soldier that the manager no longer has breaks no rule; the check is then skipped.
	if (const auto remote = p_session.soldiers().get_player_from_id(FUZZ_REMOTE_PLAYER_ID); remote.has_value()) {
		if (const Node3D *node = first_not_finite(*remote); node != nullptr) {
			return "the node " + path_of(node) + " is at a place that is not finite";
		}
	}
	return std::nullopt;
}
