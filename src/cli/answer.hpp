// The frame every idea command runs in: the idea source opened with the
// command line's rules, one question asked of it, and what it found handed
// on to be shown. An answer with nothing to show ends it with its error (a
// session that ended carries one that has been reported already).
#pragma once

#include <string>
#include <utility>

#include "context/context.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "ideas/idea_source.hpp"

namespace tarrydex::cli {

// `ask(IdeaSource&)` returns a Fetched<T>; `show(const Fetched<T>&)` the
// command's status.
template <class Ask, class Show>
Status with_answer(Context& ctx, const Ask& ask, const Show& show) {
  auto source = ideas::IdeaSource::open(ctx, ideas::Rules::commands());
  if (!source) return std::move(source).error();
  const auto got = ask(*source);
  if (!got.has_data()) return *got.error;
  return show(got);
}

// A markdown document, byte for byte for a pipe or a file; on a terminal
// the service's text must not drive it.
inline void print_document(const Output& out, const std::string& document) {
  out.print(out.out_is_terminal() ? text::neutralize_controls(document) : document);
}

// `--json`: the service's records as pretty JSON, and nothing else.
template <class T>
Status print_json(const Output& out, const T& found) {
  out.print(api::to_json_pretty(found) + "\n");
  return {};
}

}  // namespace tarrydex::cli
