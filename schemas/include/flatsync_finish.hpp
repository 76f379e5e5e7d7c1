#pragma once

#include "flatsync_generated.h"

#include <cstdint>
#include <vector>

// Finishing a Sync message: the root table with the member's type and offset,
// finished without file identifier and without size prefix, copied out of
// the builder.
namespace qv_flatsync {

template <typename T>
std::vector<std::uint8_t> finish(flatbuffers::FlatBufferBuilder &p_builder, flatsync::SYNC_MESSAGE_TYPE p_type,
		flatbuffers::Offset<T> p_member) {
	flatsync::SyncMessageBuilder root(p_builder);
	root.add_message_type(p_type);
	root.add_message(p_member.Union());
	p_builder.Finish(root.Finish());
	return std::vector<std::uint8_t>(p_builder.GetBufferPointer(), p_builder.GetBufferPointer() + p_builder.GetSize());
}

// A message whose member is a struct, in a builder of its own.
template <typename S>
std::vector<std::uint8_t> finish_struct(flatsync::SYNC_MESSAGE_TYPE p_type, const S &p_struct) {
	flatbuffers::FlatBufferBuilder builder;
	return finish(builder, p_type, builder.CreateStruct(p_struct));
}

} // namespace qv_flatsync
