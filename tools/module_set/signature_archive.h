// Signature files as the community publishes them: a .cvd, .cld or .cud container (a 512-byte
// text header "ClamAV-VDB:build time:version:signatures:functionality level:MD5:digital
// signature:builder:stime", then a tar archive, gzip'ed in all but some .cld files) or a plain
// .tar.gz. The signature files the engine reads are taken out; the rest is counted as skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qws::tools {

struct SignatureFile {
  std::string name;  // a plain file name
  std::string bytes;
};

struct SignatureArchive {
  std::vector<SignatureFile> files;  // in the archive's order
  std::vector<std::string> skipped;  // members of other kinds
  // What the header said and what of it was checked ("version 27, 6 signatures, ..."); empty
  // for a plain archive.
  std::string header;
};

// True for names that end in .cvd, .cld, .cud, .tar.gz or .tgz (case-insensitive).
bool IsSignatureArchiveName(std::string_view name);

// Unpacks `bytes` (the file `name`); nothing and a message in `error` when the archive is
// damaged or its header's MD5 does not fit what follows.
std::optional<SignatureArchive> UnpackSignatureArchive(std::string_view name, std::string_view bytes,
                                                       std::string& error);

}  // namespace qws::tools
