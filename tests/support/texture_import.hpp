#pragma once

#include <string>

namespace qv_test {

// The ".import" file the editor writes beside an image of the project, in
// its [remap] and [deps] sections: imported as a texture from p_source_file
// (a "res://" path), the image itself unless another is given.
std::string texture_import(const std::string &p_source_file);

} // namespace qv_test
