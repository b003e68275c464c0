// A list of command declarations, turned into what the parser and the
// dispatcher need: one parsed-command type with an alternative per command,
// the descriptions in order, and the run of whichever command was parsed.
// Because a parsed command can only be made through its own declaration,
// every command the parser accepts has its binding and its run function.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <variant>

#include "cli/command.hpp"

namespace tarrydex::cli {

template <class T, class... Types>
constexpr int occurrences() {
  return ((std::is_same_v<T, Types> ? 1 : 0) + ... + 0);
}

template <class... Types>
constexpr bool distinct() {
  return ((occurrences<Types, Types...>() == 1) && ...);
}

template <const auto&... Declarations>
class CommandSet {
 public:
  // One alternative per command, in the declarations' order; each command's
  // options type must be its own.
  using Parsed = std::variant<typename std::remove_cvref_t<decltype(Declarations)>::Options...>;
  static constexpr std::size_t kSize = sizeof...(Declarations);
  static_assert(distinct<typename std::remove_cvref_t<decltype(Declarations)>::Options...>(),
                "each command needs an options type of its own: it tells the parsed commands apart");

  static const std::array<const CommandInfo*, kSize>& infos() {
    static const std::array<const CommandInfo*, kSize> all = {&Declarations.info()...};
    return all;
  }

  static const CommandInfo& info(const Parsed& parsed) { return *infos()[parsed.index()]; }

  // The command at `index` of the list, with what the command line gave it.
  static Parsed bind(std::size_t index, const GivenArgs& given) { return bind_from<0>(index, given); }

  static Status run(const Parsed& parsed, Context& ctx) {
    return std::visit([&](const auto& options) { return declaration_of(options).run(options, ctx); }, parsed);
  }

 private:
  static constexpr std::tuple kDeclarations = {&Declarations...};

  template <class Options>
  static const Command<Options>& declaration_of(const Options&) {
    return *std::get<const Command<Options>*>(kDeclarations);
  }

  template <std::size_t I>
  static Parsed bind_from(std::size_t index, const GivenArgs& given) {
    if constexpr (I + 1 < kSize) {
      if (index != I) return bind_from<I + 1>(index, given);
    }
    return Parsed(std::in_place_index<I>, std::get<I>(kDeclarations)->bind(given));
  }
};

}  // namespace tarrydex::cli
