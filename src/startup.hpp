// Start-up decisions that need no window: the startup file, the hand-off of a
// second launch, and the close guard.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state.hpp"

namespace vesk {

// True when the full Unicode lower-case form of arg ends in ".md".
bool isMarkdownArgument(std::string_view arg);

// The startup file: the first argument after the program path, unchanged,
// when it names a Markdown file. Later arguments are never looked at.
std::optional<std::string> startupFile(std::span<const std::string> argsAfterProgram);

// What the command line asks for. Options come before or among the files;
// "--" ends them, so a file named "-x.md" can still be given.
struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  bool automation = false;            // test-only first argument "--automation"
  std::vector<std::string> operands;  // everything that is not an option
  std::string error;                  // for Action::Error: the message for standard error
};
CommandLine parseCommandLine(std::span<const std::string> argsAfterProgram);

// The text of "--help" and "--version", each ending in a line feed.
std::string usageText();
std::string versionText();

// A second launch's argument list (its program path first): every Markdown
// argument, in order, replaces the pending file and is announced to the page.
void handOff(std::span<const std::string> argv, vesk::PendingFile& pending,
             const std::function<void(const std::string&)>& emitOpen);

enum class CloseAction { Close, Ask };
inline CloseAction onCloseRequest(const vesk::DirtyFlag& dirty) {
  return dirty.load() ? CloseAction::Ask : CloseAction::Close;
}

inline constexpr std::string_view kCloseGuardTitle = "Vesk";
inline constexpr std::string_view kCloseGuardMessage = "当前文件有未保存的修改，关闭会丢弃它们。确定关闭吗？";
inline constexpr std::string_view kCloseGuardDiscard = "关闭并丢弃";
inline constexpr std::string_view kCloseGuardKeep = "留着继续写";

}  // namespace vesk
