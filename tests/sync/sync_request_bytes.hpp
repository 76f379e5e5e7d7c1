#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <string_view>
#include <vector>

// Expected Sync request bytes, written with the builder's bare table calls
// field by field, in the order the generated code adds them, and with each
// field's default spelt out by the caller, so that a field id, a default or a
// type tag that differs from the schema shows.
namespace qv_test {

using SyncBytes = std::vector<std::uint8_t>;

// Field n of a table sits at vtable offset 4 + 2n.
constexpr flatbuffers::voffset_t slot(int p_field) {
	return static_cast<flatbuffers::voffset_t>(4 + 2 * p_field);
}

// Finishes the root table (the type tag, then the member) around p_member.
inline SyncBytes sync_root(flatbuffers::FlatBufferBuilder &p_builder, std::uint8_t p_tag, flatbuffers::uoffset_t p_member) {
	const auto start = p_builder.StartTable();
	p_builder.AddElement<std::uint8_t>(slot(0), p_tag, 0);
	p_builder.AddOffset(slot(1), flatbuffers::Offset<void>(p_member));
	p_builder.Finish(flatbuffers::Offset<void>(p_builder.EndTable(start)));
	return SyncBytes(p_builder.GetBufferPointer(), p_builder.GetBufferPointer() + p_builder.GetSize());
}

inline SyncBytes bytes_of(std::string_view p_view) {
	return SyncBytes(p_view.begin(), p_view.end());
}

} // namespace qv_test
