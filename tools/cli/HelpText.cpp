#include "tools/cli/HelpText.h"

#include <string>
#include <vector>

namespace {

constexpr size_t kWidth = 79;
constexpr size_t kTextColumn = 24; // where an entry's text starts

// The words of text, where a bracketed group ("[-o OUT.gif | --dir DIR]")
// counts as one word, and in a synopsis so does an option with its value
// ("-o OUT.gif").
std::vector<std::string> Words(const std::string &text, bool synopsis) {
  std::vector<std::string> words;
  bool bareOption = false; // the last word is an option without its value
  int depth = 0;
  std::string word;
  const auto end = [&] {
    if (word.empty()) return;
    const bool isOption = word[0] == '-';
    if (synopsis && bareOption && !isOption && word[0] != '[') {
      words.back() += " " + word;
      bareOption = false;
    } else {
      words.push_back(word);
      bareOption = isOption;
    }
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' && depth == 0) {
      end();
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']' && depth > 0) --depth;
    word += c;
  }
  end();
  return words;
}

// text as lines of at most kWidth columns (unless a word alone is wider): the
// first starts with first, the others with `indent` blanks.
std::string Wrap(const std::string &first, const std::string &text, size_t indent, bool synopsis = false) {
  const std::vector<std::string> words = Words(text, synopsis);

  std::string out = first, line;
  size_t column = first.size();
  for (const std::string &w : words) {
    if (!line.empty() && column + 1 + w.size() > kWidth) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
      column = indent;
    }
    if (!line.empty()) {
      line += ' ';
      ++column;
    }
    line += w;
    column += w.size();
  }
  return out + line + "\n";
}

std::string EntryName(const TArgumentHelp &a) { return a.Value.empty() ? a.Names : a.Names + " " + a.Value; }

// "  NAME VALUE   text" entries; a long name puts the text on the next line.
std::string Entries(const std::string &heading, const std::vector<TArgumentHelp> &entries) {
  std::string out = heading + ":\n";
  for (const TArgumentHelp &a : entries) {
    std::string name = "  " + EntryName(a);
    if (name.size() + 2 > kTextColumn) {
      out += name + "\n";
      name.clear();
    }
    name.resize(kTextColumn, ' ');
    out += Wrap(name, a.Text, kTextColumn);
  }
  return out;
}

std::string Paragraphs(const std::vector<std::string> &paragraphs) {
  std::string out;
  for (const std::string &p : paragraphs) out += "\n" + Wrap("", p, 0);
  return out;
}

// first and the synopsis, its further lines lined up after first.
std::string Synopsis(const std::string &first, const std::string &synopsis) {
  return Wrap(first, synopsis, first.size(), true);
}

std::string ProgramUsageLine() { return Synopsis("usage: " + ProgramHelp().Name + " ", ProgramHelp().Synopsis); }

} // namespace

std::string UsageText(const TCommandHelp &command) {
  return Synopsis("usage: " + ProgramHelp().Name + " " + command.Name + " ", command.Synopsis);
}

std::string ProgramHelpText() {
  const TProgramHelp &help = ProgramHelp();
  std::vector<TArgumentHelp> commands;
  for (const TCommandHelp &c : help.Commands) commands.push_back({c.Name, "", c.Summary});
  return ProgramUsageLine() + Paragraphs(help.Description) + "\n" + Entries("Commands", commands) + "\n" +
         Entries("Options", help.Options) + "\n" + Entries("Exit status", help.ExitStatuses);
}

std::string ProgramUsageText() {
  std::string out = ProgramUsageLine();
  for (const TCommandHelp &c : ProgramHelp().Commands)
    out += Synopsis("  " + ProgramHelp().Name + " " + c.Name + " ", c.Synopsis);
  return out;
}

std::string CommandHelpText(const TCommandHelp &command) {
  std::vector<std::string> description = {command.Summary};
  description.insert(description.end(), command.Description.begin(), command.Description.end());
  std::vector<TArgumentHelp> arguments = command.Arguments;
  arguments.push_back({"--help, -h", "", "Prints this help and exits."});
  return UsageText(command) + Paragraphs(description) + "\n" + Entries("Arguments", arguments) + "\n" +
         Entries("Exit status", ProgramHelp().ExitStatuses);
}
