// `export`: the idea's markdown document written to a file.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"

namespace tarrydex::cli {

struct ExportOptions {
  std::string uuid;
  // The file to write; the name made from the title when absent.
  std::optional<std::string> output;
};

Status run_export(const ExportOptions& options, Context& ctx);

inline const Command<ExportOptions> kExportCommand{
    {.name = "export", .about = "Export an idea as a markdown file"},
    {
        uuid(&ExportOptions::uuid, "Full UUID or prefix"),
        path(&ExportOptions::output, {"-o", "--output"}, "OUTPUT",
             "Output file path (defaults to {title}.md)"),
    },
    run_export};

}  // namespace tarrydex::cli
