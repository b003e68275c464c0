// Writes the shell completions and the manual page from the grammar, so they
// cannot drift from what the parser accepts.
// Usage: tarrydex-docgen bash|zsh|fish|man
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/cli_args.hpp"
#include "app/completions.hpp"
#include "core/version.hpp"
#include "tui/keymap.hpp"

namespace tarrydex {
namespace {

using app::join;
using app::takes_uuid;

// main picks one of four texts by its argument, builds it whole in memory and writes it to
// standard output. The three completion scripts come ready from the app library, while man() puts
// the page together from fixed roff prose, the commands in app::grammar() and the key tables in
// the tui key map. This function is the escape they share: help texts, flags and key labels go
// through it on their way in, whereas the prose literals are already roff and must not. The pieces
// are appended in page order, so moving a call moves its section.
std::string roff(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Working character by character keeps the backslashes added here from being escaped again.
    // `\e` prints a backslash, and `\-` a plain minus that can be copied into a shell, where a
    // bare hyphen may be set as a typographic one: `--json` becomes `\-\-json`.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line that begins with a full stop or an apostrophe is read as a roff request and would
  // vanish from the page; the zero-width `\&` in front prevents that, so `.token` becomes
  // `\&.token`. Only the start of the string is looked at, so text of several lines must be split
  // first, as after_help does.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A command's closing paragraph of its help page: a blank line starts a new
// paragraph, and an indented line (a table of the help page) keeps its own
// line and its blanks.
std::string after_help(std::string_view text) {
  // Nothing at all for a command without such a text, so that no empty paragraph is left in the
  // page.
  if (text.empty()) return {};
  std::string out = ".PP\n";
  while (!text.empty()) {
    // Without a further line end find gives npos, which min turns into the length, so the last
    // line needs no line end of its own.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // Drops the line and its line end, but no more than is left. "a\n\nb" yields "a", an empty
    // line and "b", written as `.PP`, `a`, `.PP`, `b`; a single line end at the close of the text
    // adds no paragraph.
    text.remove_prefix(std::min(end + 1, text.size()));
    out += line.empty() ? std::string(".PP") : roff(line);
    out += '\n';
  }
  return out;
}

// The keys of the full-screen application, from the key map the program
// runs on, so that the page cannot drift from the program.
std::string key_table(tui::KeyScope scope) {
  std::string out = fmt::format(".SS \"{}\"\n", tui::scope_title(scope));
  // Each entry is a `.TP` with the keys in bold as its tag and the text as its body. The full stop
  // is added here, so the key map's texts should come without one.
  for (const tui::HelpLine& line : tui::help_lines(scope))
    out += fmt::format(".TP\n\\fB{}\\fR\n{}.\n", roff(tui::keys_label(line)), roff(line.text));
  return out;
}

std::string application_keys() {
  // This prose is written by hand, unlike the tables after it: a change to what a key does has to
  // be made here too. It is roff already, so its hyphens and fonts carry their own escapes, each
  // backslash doubled for C++.
  std::string out =
      ".SH APPLICATION KEYS\n"
      "The keys of the full\\-screen application, per view. Letters are told apart by case; Control with a "
      "letter counts as the letter, except Control\\-C, which quits from any view, and these: \\fBd\\fR, "
      "\\fBu\\fR and \\fBl\\fR act only without Control; Control\\-D and Control\\-U move half a screen, "
      "Control\\-L draws the screen again and Control\\-Z suspends the application (the shell's "
      "\\fBfg\\fR brings it back, drawn whole). "
      "In the list and the detail view, \\fB?\\fR shows the keys of the view in a box over it; the next "
      "key closes the box and does nothing else. With the mouse, the wheel scrolls the list, the search "
      "results and the detail view, a click selects a row and a double click opens it (see "
      "\\fBNO_MOUSE\\fR). A status is shown whole when it fits the footer, the key help giving way to it.\n";
  // The tables come between the two stretches of prose, in the order kKeyScopes gives.
  for (tui::KeyScope scope : tui::kKeyScopes) out += key_table(scope);
  // Quotation marks, the ellipsis and the accented letter are written as roff names such as
  // `\(lq`, so the source stays plain ASCII here. The line ends around `.B NO_COLOR` are needed
  // because a request counts only at the start of a line.
  out +=
      ".PP\n"
      "A call to the service starts at once and its answer comes later; meanwhile every key acts at once, "
      "on the screen as it is. A call that is given up counts as a failed call: a fetch or a search falls "
      "back to the cache, and the status line says it was cancelled. A done toggle that is given up may "
      "have reached the service all the same: the status says its state is unknown, and the idea is read "
      "back from the service; while that cannot be done, its status shows as unknown. When a list "
      "arrives, each tab and the detail view stay on their idea, and an idea toggled meanwhile keeps what "
      "its toggle answered. A second \\fBd\\fR on an idea whose toggle is still on its way sends "
      "nothing and says so.\n"
      ".PP\n"
      "When the cache holds ideas, the first screen shows them at once, marked \\(lqSyncing\\[u2026]\\(rq, "
      "while the first fetch runs.\n"
      ".PP\n"
      "\\fBu\\fR toggles again the idea whose done state this session last changed, found by its uuid "
      "wherever the list now has it, with the same status texts as \\fBd\\fR; a second \\fBu\\fR redoes. "
      "With nothing to undo it says so and sends nothing.\n"
      ".PP\n"
      "While a query is typed in the search view, the loaded ideas whose title or text contain it are shown "
      "as local results, without a selection; case and the accents of Latin letters do not count "
      "(\\fBcafe\\fR finds \\(lqCaf\\('e\\(rq). \\fBEnter\\fR asks the service, and its answer "
      "replaces them.\n"
      ".PP\n"
      "\\fBy\\fR says the document was copied when a clipboard tool took it; when only the terminal's "
      "clipboard escape could be sent, which the terminal never confirms, it says it was sent.\n"
      ".PP\n"
      "With\n.B NO_COLOR\nset, and\n.B CLICOLOR_FORCE\nnot forcing colour, the application draws without "
      "colours: bold stays, and the selected row and the offline badge are shown in reverse video.\n";
  return out;
}

// The commands whose UUID the shells complete, in bold: "a, b and c".
std::string uuid_commands() {
  std::vector<std::string> names;
  for (const auto* sub : app::grammar()) {
    // The choice comes from takes_uuid, so a command added to the grammar with a uuid shows up in
    // the sentence without an edit here.
    if (takes_uuid(*sub)) names.push_back(fmt::format("\\fB{}\\fR", sub->name));
  }
  // Covers no name, which gives an empty string, and a single one, which stands alone. It also
  // keeps back() below from being called on an empty list.
  if (names.size() < 2) return join(names, "");
  // A copy, since pop_back destroys the element that back() refers to.
  const std::string last = names.back();
  names.pop_back();
  return fmt::format("{} and {}", join(names, ", "), last);
}

std::string man() {
  // The two placeholders are the version in the title line and the one-line description under
  // NAME. As this is a format string, a literal brace added to it would have to be doubled.
  std::string out = fmt::format(
      ".TH TARRYDEX 1 \"\" \"tarrydex {}\" \"User Commands\"\n"
      ".SH NAME\ntarrydex \\- {}\n"
      ".SH SYNOPSIS\n.B tarrydex\n.RI [ COMMAND ]\n.RI [ OPTIONS ]\n"
      ".SH DESCRIPTION\n"
      "Without a command, or with\n.BR tui ,\n"
      "tarrydex starts the full\\-screen terminal application: open and done tabs, a detail view, "
      "search, marking ideas done, re\\-sorting, and copying an idea as markdown.\n"
      "The other commands list, search, show, mark done and export ideas from the command line. "
      "When the service cannot be reached, ideas come from the local cache.\n"
      ".SH OPTIONS\n.TP\n.BR \\-h \", \" \\-\\-help\nPrint help.\n.TP\n.BR \\-V \", \" \\-\\-version\nPrint "
      "version.\n"
      ".SH COMMANDS\n",
      kVersion, roff(app::kAbout));
  for (const auto* s : app::grammar()) {
    const cli::CommandInfo& sub = *s;
    // Positional arguments are named one by one in the grammar's order, while options of any
    // number fold into a single [OPTIONS] at the end. A command `x` with a positional UUID and two
    // flags reads `tarrydex x UUID [OPTIONS]`.
    std::string synopsis = fmt::format("\\fBtarrydex {}\\fR", sub.name);
    bool has_options = false;
    for (const auto& a : sub.args) {
      if (a.positional())
        synopsis += fmt::format(" \\fI{}\\fR", a.value_name);
      else
        has_options = true;
    }
    if (has_options) synopsis += " [\\fIOPTIONS\\fR]";
    // The closing full stop is added here, so a command's description should not bring its own.
    out += fmt::format(".SS \"{}\"\n{}\n.PP\n{}.\n", sub.name, synopsis, roff(sub.about));
    for (const auto& a : sub.args) {
      // `.TP` takes the next line as the tag and what follows as its body, so the tag must stay on
      // a single line, for flags with a short form and a value too: `-o, --output FILE`.
      out += ".TP\n";
      if (a.positional()) {
        out += fmt::format(".I {}\n", a.value_name);
      } else {
        std::string flags;
        if (!a.short_flag.empty()) flags += fmt::format("\\fB{}\\fR, ", roff(a.short_flag));
        flags += fmt::format("\\fB{}\\fR", roff(a.long_flag));
        if (a.takes_value()) flags += fmt::format(" \\fI{}\\fR", a.value_name);
        out += flags + "\n";
      }
      // The default and the possible values are added before the closing full stop, giving for
      // example "Sort order (default: a). Possible values: a, b." An argument with neither keeps
      // just its help and the full stop.
      std::string help = roff(a.help);
      if (!a.default_value.empty()) help += fmt::format(" (default: {})", roff(a.default_value));
      if (!a.possible_values.empty()) {
        // Copied into a vector of strings, the form in which join is also used for the command
        // names above.
        std::vector<std::string> values(a.possible_values.begin(), a.possible_values.end());
        help += fmt::format(". Possible values: {}", join(values, ", "));
      }
      out += help + ".\n";
    }
    // Comes after the arguments, and its opening `.PP` ends the last `.TP` entry, so the text is
    // not indented under that flag.
    out += after_help(sub.after_help);
  }
  out += application_keys();
  // The one placeholder is the list from uuid_commands(), so the sentence follows the grammar; the
  // rest is fixed text.
  out += fmt::format(
      ".SH SHELL COMPLETION\n"
      "The bash, zsh and fish completions complete the \\fIUUID\\fR of {}\n"
      "from the cache, open ideas first and newest first; zsh and fish show each idea's title beside it.\n"
      "Completing reads only the cache: it never reaches the service and never prompts.\n"
      ".PP\n"
      "\\fBtarrydex completion bash\\fR (or \\fBzsh\\fR, \\fBfish\\fR) prints the script, for a copied "
      "executable: "
      "\\fBtarrydex completion bash > ~/.local/share/bash-completion/completions/tarrydex\\fR, or, for the "
      "current shell only, \\fBsource <(tarrydex completion bash)\\fR.\n",
      uuid_commands());
  // Appended as it stands and not passed through fmt::format, which would take the literal {title}
  // for a placeholder. In a raw string the backslashes are single, and a line that starts with a
  // full stop is a request, so rewrapping must not move one to the front of a line by accident.
  // The limits and file names in this text are not taken from the code and have to be kept in step
  // by hand.
  out += R"(.SH AGENT SERVER
\fBtarrydex mcp\fR speaks the Model Context Protocol over standard input and output: JSON\-RPC 2.0,
one message a line, protocol versions 2025\-11\-25, 2025\-06\-18, 2025\-03\-26 and 2024\-11\-05 (the
client's when it is one of these, else the newest). Its tools are \fBlist_ideas\fR (\fIsort\fR,
\fIlimit\fR, \fIall\fR, \fIstate\fR, \fIpriority\fR, \fIdue_before\fR, \fIoverdue\fR, \fIsince\fR),
\fBsearch_ideas\fR (\fIquery\fR, \fIlimit\fR), \fBshow_idea\fR (\fIuuid\fR: the text of \fBshow
\-\-markdown\fR) and \fBset_idea_state\fR (\fIuuid\fR, \fIstate\fR: as \fBdone \-\-state\fR, the only
one that changes anything); each cached idea is a resource \fItarrydex://idea/UUID\fR, as markdown.
The reading tools answer from the cache when the service cannot be reached and say so; a rejected
token is deleted as the commands delete it. A message is at most 4 MiB: a longer line is refused and
skipped. The server ends when its input ends (after answering what it was asked), or on SIGTERM or
SIGINT (giving up what is in flight, writing nothing more). Started without \fBXDG_RUNTIME_DIR\fR and
\fBDBUS_SESSION_BUS_ADDRESS\fR, as agents start it, it looks for the keyring's session bus in
\fI/run/user/UID\fR when that folder is this user's alone.
.SH UPDATING
\fBtarrydex update\fR replaces the running executable only after the release's SHA\-256 digest
(in either case of hex letters), its signature and its executable have been checked, and the new executable,
run once as \fBtarrydex \-\-version\fR with an empty environment, has printed the offered
version within 5 seconds; otherwise it reports "the downloaded program does not run here" and the
reason, and changes nothing. A version that is not numbers separated by full stops (after an
optional \fBv\fR, with an optional pre\-release after a hyphen, which comes before its release)
is an error. An executable that a Debian package installed is left to the package manager:
\fBupdate\fR says so and exits with status 1, and \fBupdate \-\-check\fR still reports a newer
version. One update runs at a time in a directory; it holds \fI.tarrydex\-update.lock\fR beside
the executable while it runs.
.PP
Only a release signed with one of the Ed25519 keys built into the program is installed. The
signature covers the version, the platform and the archive's digest together, and is checked
before anything of the archive is read or run. A release without one, with a wrong one, one by
another key or one made for another version or platform ends the update with "the release is not
signed by a key this program trusts", status 1, and nothing changed; \fBupdate \-\-check\fR notes
on standard error a record whose entry for this platform has no signature.
.SH ENVIRONMENT
.TP
.B TARRYDEX_API_URL
Base URL of the service's REST API. Takes precedence over the configuration file. A URL that is
neither https nor http://localhost draws a warning, since the token would travel in cleartext.
A value that is not valid UTF\-8 is an error.
.TP
.B XDG_CONFIG_HOME
Configuration directory (when an absolute path); otherwise \fI~/.config\fR.
.TP
.B XDG_CACHE_HOME
Cache directory (when an absolute path); otherwise \fI~/.cache\fR.
.TP
.B HOME
The home directory.
.TP
.B NO_COLOR
When set, output is not coloured. Without these three, standard output and standard error are
each coloured when they are a terminal.
.TP
.B CLICOLOR
When "0", output is not coloured.
.TP
.B CLICOLOR_FORCE
When set to anything but "0", output is coloured even when it is not a terminal; wins over NO_COLOR.
.TP
.B TARRYDEX_DEBUG
When \fBapi\fR, a line on standard error for every request (method, URL, status, bytes, time) and
for the token store and the cache used; never the token, the password or a body. Any other value is
ignored, with a warning.
.TP
.B NO_MOUSE
When set and not empty, the full\-screen application leaves the mouse to the terminal (for
selecting text); otherwise the wheel scrolls, a click selects a row and a double click opens it.
.SH FILES
.TP
.I $XDG_CONFIG_HOME/tarrydex\-cli/config.toml
The configuration: \fBapi_url\fR, a string, and optionally \fBmouse\fR, a boolean (\fBfalse\fR
leaves the mouse to the terminal, as \fBNO_MOUSE\fR does). Never written by the program.
.TP
.I $XDG_CONFIG_HOME/tarrydex\-cli/.token
The bearer token, mode 0600, used only when the desktop keyring (Secret Service item with
service "tarrydex\-cli" and account "api\-token") cannot be used.
.TP
.I $XDG_CACHE_HOME/tarrydex\-cli/cache.db
The SQLite cache of the ideas fetched so far, used when the service cannot be reached. It holds one
account's ideas: a login as another account, or a listing of another account's ideas, removes the
others. Offline, \fBshow\fR and \fBexport\fR take an idea from it only when exactly one cached uuid
begins with the text given; when several do, they end with an error that lists them. While it is
in use SQLite keeps its write\-ahead log and the log's index beside it (\fIcache.db\-wal\fR,
\fIcache.db\-shm\fR); in a folder where they cannot be made, the cache is only read. A cache SQLite
finds unreadable is moved aside to \fIcache.db.corrupt\fR, with those files, and a fresh one started.
.TP
.I ~/.cache/tarrydex\-cli/latest_version
The latest version seen by \fBtarrydex update\fR, written as a new file (mode 0600) renamed into
place. \fBtarrydex status\fR reads it back, without a network call, to tell whether a newer release
is known; anything there but a small regular file holding one version counts as not known.
.TP
.I {title}.md
What \fBexport\fR writes without \fB\-o\fR: the lower\-cased title with each character that is not a
letter, a digit or "\-" as "\-", at most 255 bytes with ".md"; a title that leaves no name gives
"idea\-" and the first eight characters of the uuid. The file, or the \fB\-o\fR path, is written to a
temporary file beside it and renamed into place; only a regular file there is replaced, and a symbolic
link, a FIFO, a device or a directory is refused. With \fB\-o \-\fR the document goes to standard output
instead, and no file is written.
.SH EXIT STATUS
.TP
.B 0
Success.
.TP
.B 1
An error, reported on standard error as "Error: " and its causes; or an expired session, reported
as "Session expired" with the stored token deleted; or \fBstatus\fR finding no stored token, or one
the service does not accept.
.TP
.B 2
A usage error on the command line, a value given to a flag (\fB\-\-json=false\fR) included.
)";
  return out;
}

}  // namespace
}  // namespace tarrydex

int main(int argc, char** argv) {
  // A missing argument becomes an empty string, which matches none of the names and so ends in the
  // usage message. Arguments after the first are ignored.
  const std::string_view what = argc > 1 ? argv[1] : "";
  std::string text;
  if (what == "bash")
    text = tarrydex::app::bash_completion();
  else if (what == "zsh")
    text = tarrydex::app::zsh_completion();
  else if (what == "fish")
    text = tarrydex::app::fish_completion();
  else if (what == "man")
    text = tarrydex::man();
  else {
    // The message goes to standard error and the status is 2, so a build step that redirects
    // standard output to a file gets no usage text in it and can see the failure.
    std::fputs("usage: tarrydex-docgen bash|zsh|fish|man\n", stderr);
    return 2;
  }
  // Written by length and not as a format string, so percent signs in the scripts pass through
  // untouched.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
