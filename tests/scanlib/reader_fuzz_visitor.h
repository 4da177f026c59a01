// The visitor of the container readers' fuzz targets: reads every member whole, within the
// bounds the engine would set (bytes per member and in all, members), as the engine does.
#pragma once

#include <cstdint>

#include "scanlib/containers/container.h"

namespace qws::test {

class ReadEveryMember final : public scan::MemberVisitor {
 public:
  bool Visit(const scan::Member&, const scan::MemberRead& read) override {
    uint64_t member = 0;
    read([&](const char*, size_t length) {
      member += length;
      total_ += length;
      return member < (16u << 20) && total_ < (64u << 20);
    });
    return ++members_ < 1000 && total_ < (64u << 20);
  }

 private:
  int members_ = 0;
  uint64_t total_ = 0;
};

}  // namespace qws::test
