/*
 * Unpacks a signature container or a plain .tar.gz in memory and keeps only the members whose
 * plain names are signature files the engine reads. UnpackSignatureArchive sends .tar.gz and .tgz
 * bodies straight to ReadTar; for .cvd, .cld and .cud it first splits the fixed-size text header
 * on colons and checks its MD5 against the rest of the file. ReadTar streams each member through
 * libarchive, enforcing limits on the member count and on the total size unpacked, and rejects two
 * members with the same plain name. The header fields and what was checked end up as one line of
 * text in `header`.
 */
#include "tools/module_set/signature_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "base/crypto.h"
#include "scanlib/signature_set.h"

namespace qws::tools {
namespace {

// The container's text header fills exactly this many bytes, so the tar body always starts at this
// offset.
constexpr size_t kHeaderSize = 512;
// 2ull << 30 is 2147483648 bytes in total over all members taken; skipped members are never read,
// so they do not count. The error message reports it as 2147483648 >> 20 = 2048 MB.
constexpr uint64_t kMaxUnpacked = 2ull << 30;  // the largest published sets unpack to well under this
// Counts every header read, including directories and skipped members.
constexpr size_t kMaxMembers = 100000;

// Only ASCII A to Z are changed, so the result does not depend on the locale and bytes outside
// that range pass through.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// Only the name's tail is lowered, so the suffix must already be lowercase: "main.CVD" ends with
// ".cvd".
bool EndsWith(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && Lower(name.substr(name.size() - suffix.size())) == suffix;
}

// The last part of a member's path, when it is a name the manifest can carry.
std::string PlainName(std::string_view path) {
  // Keeps only the part after the last '/', so "db/daily.ndb" gives "daily.ndb". Any character
  // outside letters, digits, '.', '_' and '-' gives an empty name, which the caller counts as
  // skipped.
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return {};
  }
  return std::string(name);
}

// Empty fields are kept and there is always at least one field: "a::b" gives "a", "" and "b", and
// text with no colon gives one field.
std::vector<std::string_view> SplitColons(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    // When no colon is left, substr(start, npos) takes the rest of the text as the last field.
    fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) return fields;
    start = colon + 1;
  }
}

bool ReadTar(std::string_view bytes, SignatureArchive& archive, std::string& error) {
  // The deleter frees the reader on every return below, including early errors.
  std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    error = std::string("the archive cannot be opened: ") + archive_error_string(reader.get());
    return false;
  }
  uint64_t unpacked = 0;
  size_t members = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      error = std::string("the archive is damaged: ") + archive_error_string(reader.get());
      return false;
    }
    // Counted before the type check, so directories and links also use up the limit.
    if (++members > kMaxMembers) {
      error = "the archive has more than " + std::to_string(kMaxMembers) + " members";
      return false;
    }
    // Directories and other non-regular members are passed over without being listed in `skipped`.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* path = archive_entry_pathname(entry);
    const std::string name = PlainName(path ? path : "");
    if (name.empty() || scan::FormatOfModuleName(name) == scan::ModuleFormat::kUnknown) {
      archive.skipped.push_back(path ? path : "");
      continue;
    }
    std::string data;
    char block[65536];
    while (true) {
      const la_ssize_t got = archive_read_data(reader.get(), block, sizeof block);
      if (got < 0) {
        error = "the archive's member " + name + " is damaged: " + archive_error_string(reader.get());
        return false;
      }
      if (got == 0) break;
      unpacked += static_cast<uint64_t>(got);
      // Checked before the append, so `data` never grows past the limit.
      if (unpacked > kMaxUnpacked) {
        error = "the archive unpacks to more than " + std::to_string(kMaxUnpacked >> 20) + " MB";
        return false;
      }
      data.append(block, static_cast<size_t>(got));
    }
    // Plain names are compared, so "a/main.ndb" and "b/main.ndb" collide.
    for (const SignatureFile& file : archive.files) {
      if (file.name == name) {
        error = "the archive holds two members named " + name;
        return false;
      }
    }
    archive.files.push_back({name, std::move(data)});
  }
  return true;
}

}  // namespace

// Also accepts .tgz, although the tool's usage text does not list it.
bool IsSignatureArchiveName(std::string_view name) {
  return EndsWith(name, ".cvd") || EndsWith(name, ".cld") || EndsWith(name, ".cud") || EndsWith(name, ".tar.gz") ||
         EndsWith(name, ".tgz");
}

std::optional<SignatureArchive> UnpackSignatureArchive(std::string_view name, std::string_view bytes,
                                                       std::string& error) {
  SignatureArchive archive;
  // A plain archive has no header, so `header` stays empty.
  if (EndsWith(name, ".tar.gz") || EndsWith(name, ".tgz")) {
    if (!ReadTar(bytes, archive, error)) return std::nullopt;
    return archive;
  }
  if (bytes.size() < kHeaderSize || !bytes.starts_with("ClamAV-VDB:")) {
    error = "it has no signature container header";
    return std::nullopt;
  }
  // Trailing padding is stripped so that the last field does not carry spaces, NULs or newlines.
  std::string_view header = bytes.substr(0, kHeaderSize);
  while (!header.empty() && (header.back() == ' ' || header.back() == '\0' || header.back() == '\n'))
    header.remove_suffix(1);
  const std::vector<std::string_view> fields = SplitColons(header);
  // More than nine fields are accepted; 1, 2, 3, 4, 5 and 7 are read below.
  if (fields.size() < 9) {
    error = "its header has " + std::to_string(fields.size()) + " fields, not 9";
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(kHeaderSize);
  const bool gzipped = body.starts_with("\x1F\x8B");
  // The MD5 covers the body after the header, not the header itself; the header's field is lowered
  // so uppercase hex also matches.
  const std::string actual = crypto::ToHex(crypto::Md5(body));
  std::string md5_note;
  if (Lower(fields[5]) == actual) {
    md5_note = "MD5 checked";
  } else if (EndsWith(name, ".cld") && !gzipped) {
    // A .cld may have been unpacked after it was published: the MD5 is the published file's.
    md5_note = "MD5 not checked (an unpacked .cld)";
  } else {
    error = "the header's MD5 " + std::string(fields[5]) + " does not fit the contents (" + actual +
            "): the file is damaged or was changed";
    return std::nullopt;
  }
  // A .cld body that is not gzip'ed reaches this call too, so ReadTar has to take a plain tar as
  // well as a gzip'ed one.
  if (!ReadTar(body, archive, error)) return std::nullopt;
  archive.header = "version " + std::string(fields[2]) + ", built " + std::string(fields[1]) + " by " +
                   std::string(fields[7]) + ", " + std::string(fields[3]) + " signatures, functionality level " +
                   std::string(fields[4]) + "; " + md5_note + "; the digital signature is not checked";
  return archive;
}

}  // namespace qws::tools
