// An object's types for the signatures limited to OLE2 files, mail, images or PDFs, decided once
// from what the engine has anyway: the recognition of its first bytes and the container that
// holds it, plus the marks of the image formats.
#pragma once

#include <string_view>

#include "scanlib/containers/container.h"
#include "scanlib/target_type.h"

namespace qws::scan {

// `head`: the object's first bytes; `recognised`: the container format they begin like (nullptr
// for none); `holder`: the format of the container the object is a member of (nullptr for none).
FileKinds FileKindsOf(std::string_view head, const ContainerReader* recognised, const ContainerReader* holder);

}  // namespace qws::scan
