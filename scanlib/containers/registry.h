// The container formats the engine knows, and recognition by content.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "scanlib/containers/container.h"

namespace qws::scan {

// Every format, in the order of formats.h.
std::span<const ContainerReader* const> ContainerReaders();

// The format whose mark `head` (an object's first bytes) begins with; nullptr for none.
const ContainerReader* RecogniseContainer(std::string_view head);

// The same for an object of `size` bytes, when known: nullptr also when the format's reader
// finds nothing to open in it (ContainerReader::Opens), or when it is the executables' reader
// and `executables` is false.
const ContainerReader* RecogniseContainer(std::string_view head, std::optional<uint64_t> size, bool executables);
// The same for the format `recognised` that RecogniseContainer(head) found.
const ContainerReader* OpenableContainer(const ContainerReader* recognised, std::string_view head,
                                         std::optional<uint64_t> size, bool executables);

}  // namespace qws::scan
