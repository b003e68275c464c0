// `export`: the idea's markdown document written to a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"

namespace tarrydex::cli {

// The `-o` path that means standard output rather than a file named "-".
inline constexpr std::string_view kStandardOutput = "-";

struct ExportOptions {
  std::string uuid;
  // The file to write; the name made from the title when absent.
  std::optional<std::string> output;
};

Status run_export(const ExportOptions& options, Context& ctx);

inline const Command<ExportOptions> kExportCommand{
    {.name = "export",
     .about = "Export an idea as a markdown file",
     .after_help = "With -o -, the document is written to standard output and no file is made."},
    {
        uuid(&ExportOptions::uuid, "Full UUID or prefix"),
        path(&ExportOptions::output, {"-o", "--output"}, "OUTPUT",
             "Output file path (defaults to {title}.md)"),
    },
    run_export};

}  // namespace tarrydex::cli
