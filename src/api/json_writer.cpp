/*
 * Appends JSON to the caller's string as calls arrive, with a small stack recording each open
 * container's kind and whether it is still empty. In an array element() places the comma and line;
 * in an object key() does, so it must precede each value. Begin and end calls must pair, since
 * close() pops whatever is on top.
 */
#include "api/json_writer.hpp"

#include <charconv>
#include <cstdlib>

#include "api/json_escape.hpp"

namespace tarrydex::json {

void Writer::newline() {
  if (!pretty_) return;
  out_ += '\n';
  out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void Writer::element() {
  if (count_ == 0 || !top().array) return;
  if (!top().empty) out_ += ',';
  top().empty = false;
  newline();
}

Writer& Writer::open(char c) {
  element();
  out_ += c;
  // Checked before the store: a 17th open level aborts. The starting depth does not count.
  if (count_ == kMostLevels) std::abort();
  levels_[count_++] = {c == '[', true};
  ++depth_;
  return *this;
}

Writer& Writer::close(char c) {
  const bool empty = top().empty;
  --count_;
  --depth_;
  // Depth has already dropped, so the bracket aligns with its opener's line; an empty container
  // stays `[]`.
  if (!empty) newline();
  out_ += c;
  return *this;
}

Writer& Writer::begin_object() { return open('{'); }
Writer& Writer::end_object() { return close('}'); }
Writer& Writer::begin_array() { return open('['); }
Writer& Writer::end_array() { return close(']'); }

Writer& Writer::key(std::string_view name) {
  if (!top().empty) out_ += ',';
  top().empty = false;
  newline();
  append_quoted(out_, name);
  out_ += pretty_ ? ": " : ":";
  return *this;
}

Writer& Writer::null() {
  element();
  out_ += "null";
  return *this;
}

Writer& Writer::text(std::string_view value) {
  element();
  append_quoted(out_, value);
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  element();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars always fits.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
  return *this;
}

Writer& Writer::boolean(bool value) {
  element();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::raw(std::string_view json) {
  element();
  out_.append(json);
  return *this;
}

}  // namespace tarrydex::json
