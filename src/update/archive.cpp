#include "update/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include "core/text.hpp"

namespace tarrydex::update {
namespace {

std::string archive_message(archive* a) {
  const char* msg = archive_error_string(a);
  return msg != nullptr ? msg : "unknown archive error";
}

}  // namespace

void ExecutableMember::Closer::operator()(archive* a) const { archive_read_free(a); }

std::optional<std::string_view> member_file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (!part.empty() && part != ".") last = part;
    pos = slash + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

Result<ExecutableMember> ExecutableMember::find(std::string_view gzip_tar) {
  std::unique_ptr<archive, Closer> a(archive_read_new());
  if (!a) return Error("out of memory").context("Failed to read tar archive");
  if (archive_read_support_filter_gzip(a.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(a.get()) != ARCHIVE_OK) {
    return Error(archive_message(a.get())).context("Failed to read tar archive");
  }
  // Opening already decompresses the first block, so a stream that is not
  // gzip, or whose data is corrupt, fails where the first member is read.
  if (archive_read_open_memory(a.get(), gzip_tar.data(), gzip_tar.size()) != ARCHIVE_OK) {
    return Error(archive_message(a.get())).context("Failed to read tar entry");
  }
  // Without a gzip header the reader would take a bare tar as well.
  if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return Error("invalid gzip header").context("Failed to read tar entry");
  }

  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) return Error("Binary not found in downloaded archive");
    // A warning (for example a name that does not convert to the locale's
    // character set) still yields a usable header.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return Error(archive_message(a.get())).context("Failed to read tar entry");
    }
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) {
      return Error("entry path cannot be decoded").context("Failed to read entry path");
    }
    auto name = member_file_name(path);
    if (!name || !text::is_valid_utf8(*name)) continue;
    // A directory (or link) of that name has no content to install: a
    // release laid out as `tarrydex/tarrydex` would otherwise install an
    // empty file.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    if (*name == "tarrydex" || *name == "tarrydex-cli") break;
  }
  // A tar header always carries a size; a sparse member announces its full
  // size, holes included.
  const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  return ExecutableMember(std::move(a), size > 0 ? static_cast<std::uint64_t>(size) : 0);
}

Result<std::size_t> ExecutableMember::read(std::span<char> buf) {
  la_ssize_t n = archive_read_data(reader_.get(), buf.data(), buf.size());
  if (n < 0) return Error(archive_message(reader_.get()));
  return static_cast<std::size_t>(n);
}

}  // namespace tarrydex::update
