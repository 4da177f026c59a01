// PDF's stream filters, each a streaming decoder that holds a bounded state: Flate (zlib) and
// LZW with their PNG and TIFF predictors, ASCIIHex, ASCII85 and RunLength, chained as a stream's
// /Filter array names them. Image codecs are not decoded: their bytes pass as they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scanlib/containers/container.h"
#include "scanlib/containers/pdf_syntax.h"

namespace qws::scan {

// How decoding a stream ended, shared by every decoder of its chain.
struct PdfDecodeState {
  MemberStatus status = MemberStatus::kOk;
  std::string detail;
};

class PdfDecoder {
 public:
  virtual ~PdfDecoder() = default;
  // Decodes a block, passing what it yields on; false once the chain should stop (the sink
  // refused, or the data is broken and the state says so).
  virtual bool Push(const char* data, size_t length) = 0;
  // The input ended: passes on what is held.
  virtual bool Finish() = 0;
};

// The chain of decoders that a stream dictionary's /Filter and /DecodeParms describe, ending in
// `sink`. A filter that is no image codec and that the reader lacks sets the state to
// unsupported; the chain then passes on what the filters before it yield.
class PdfFilterChain {
 public:
  PdfFilterChain(const PdfObject& dictionary, const BlockSink& sink, PdfDecodeState& state);
  bool Push(const char* data, size_t length) { return first_->Push(data, length); }
  bool Finish();

 private:
  std::vector<std::unique_ptr<PdfDecoder>> decoders_;  // the last one first
  PdfDecoder* first_ = nullptr;
};

}  // namespace qws::scan
