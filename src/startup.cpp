/*
 * Turns the argument list into start-up decisions that need no window. parseCommandLine sorts
 * arguments into options and operands, and stops at the first help, version or unknown option.
 * startupFile looks only at the first argument after the program path, and only takes it when
 * isMarkdownArgument accepts it. handOff feeds a later launch's Markdown arguments into the shared
 * PendingFile and announces each one.
 */
#include "startup.hpp"

#include "config.hpp"
#include "documents/text.hpp"

namespace vesk {

bool isMarkdownArgument(std::string_view arg) {
  const std::string lower = text::lowerFull(arg);
  // The size check keeps compare in range; "NOTES.MD" lowers to "notes.md" and passes, and ".md"
  // alone also passes.
  return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, ".md") == 0;
}

std::optional<std::string> startupFile(std::span<const std::string> argsAfterProgram) {
  if (argsAfterProgram.empty() || !isMarkdownArgument(argsAfterProgram.front())) return std::nullopt;
  return argsAfterProgram.front();
}

CommandLine parseCommandLine(std::span<const std::string> argsAfterProgram) {
  CommandLine line;
  auto args = argsAfterProgram;
  // Only a leading "--automation" is taken; anywhere later it reaches the unknown-option branch.
  if (!args.empty() && args.front() == "--automation") {
    line.automation = true;
    args = args.subspan(1);
  }
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    // A lone "-" and everything after "--" are operands, so "--", "--help" is a file.
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      line.operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
      // Returning at once leaves later arguments unread; operands gathered so far stay in line.
      return line;
    } else if (arg == "--version" || arg == "-V") {
      line.action = CommandLine::Action::Version;
      return line;
    } else {
      line.action = CommandLine::Action::Error;
      line.error = "vesk: unknown option '" + arg + "'\nTry 'vesk --help' for more information.\n";
      return line;
    }
  }
  return line;
}

std::string usageText() {
  return "Usage: vesk [OPTION] [FILE.md]\n" + std::string(config::kDescription) +
         ": read, search and edit the Markdown files of a folder.\n"
         "\n"
         "  FILE.md        open this Markdown file and its folder; when Vesk already\n"
         "                 runs, the file goes to the running window\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             end of options (for a file whose name starts with '-')\n";
}

std::string versionText() { return std::string(config::kProductName) + " " + std::string(config::kVersion) + "\n"; }

void handOff(std::span<const std::string> argv, vesk::PendingFile& pending,
             const std::function<void(const std::string&)>& emitOpen) {
  // Index 0 is the program path; since each match replaces the pending file, take() sees only the
  // last one, while emitOpen hears them all.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (!isMarkdownArgument(argv[i])) continue;
    pending.replace(argv[i]);
    emitOpen(argv[i]);
  }
}

}  // namespace vesk
