// The container formats the engine knows, and recognition by content.
#pragma once

#include <span>
#include <string_view>

#include "scanlib/containers/container.h"

namespace qws::scan {

// Every format, in the order of formats.h.
std::span<const ContainerReader* const> ContainerReaders();

// The format whose mark `head` (an object's first bytes) begins with; nullptr for none.
const ContainerReader* RecogniseContainer(std::string_view head);

}  // namespace qws::scan
