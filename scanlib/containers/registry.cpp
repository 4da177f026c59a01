/*
 * Collects the container readers that formats.h lists and finds the first that recognises an
 * object's leading bytes, then applies the size and executable checks.
 */
#include "scanlib/containers/registry.h"

#include <array>

namespace qws::scan {

// formats.h expands QWS_CONTAINER once per format: here it declares each accessor, below it lists
// them, so both stay in step.
#define QWS_CONTAINER(name) const ContainerReader& name##Container();
#include "scanlib/containers/formats.h"
#undef QWS_CONTAINER

std::span<const ContainerReader* const> ContainerReaders() {
  static const auto readers = std::to_array<const ContainerReader*>({
#define QWS_CONTAINER(name) &name##Container(),
#include "scanlib/containers/formats.h"
#undef QWS_CONTAINER
  });
  return readers;
}

const ContainerReader* RecogniseContainer(std::string_view head) {
  // The first reader in formats.h order whose mark matches wins.
  for (const ContainerReader* reader : ContainerReaders())
    if (reader->Recognises(head)) return reader;
  return nullptr;
}

const ContainerReader* RecogniseContainer(std::string_view head, std::optional<uint64_t> size, bool executables) {
  return OpenableContainer(RecogniseContainer(head), head, size, executables);
}

const ContainerReader* OpenableContainer(const ContainerReader* reader, std::string_view head,
                                         std::optional<uint64_t> size, bool executables) {
  if (!reader || (reader->executable() && !executables)) return nullptr;
  // An unknown size skips the Opens check.
  return !size || reader->Opens(head, *size) ? reader : nullptr;
}

}  // namespace qws::scan
