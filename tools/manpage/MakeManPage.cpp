// vantacel-make-manpage OUT: writes the manual page of vantacel-cli (troff,
// man macros) from the same description of its commands as its --help.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/Version.h"
#include "tools/cli/CommandHelp.h"

namespace {

// One line of text as troff reads it literally: backslashes and minus signs
// escaped, and no control character at its start.
std::string Escape(const std::string &text) {
  std::string out = !text.empty() && (text[0] == '.' || text[0] == '\'') ? "\\&" : "";
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

std::string Bold(const std::string &text) { return "\\fB" + Escape(text) + "\\fR"; }
std::string Italic(const std::string &text) { return "\\fI" + Escape(text) + "\\fR"; }

// An option's names in bold and its value in italics; an operand in italics.
std::string EntryTag(const TArgumentHelp &a) {
  const bool option = !a.Names.empty() && a.Names[0] == '-';
  std::string tag = option ? Bold(a.Names) : Italic(a.Names);
  if (!a.Value.empty()) tag += " " + Italic(a.Value);
  return tag;
}

void Entries(std::string &page, const std::vector<TArgumentHelp> &entries) {
  for (const TArgumentHelp &a : entries) page += ".TP\n" + EntryTag(a) + "\n" + Escape(a.Text) + "\n";
}

void Paragraphs(std::string &page, const std::vector<std::string> &paragraphs) {
  for (size_t i = 0; i < paragraphs.size(); ++i) page += (i ? ".PP\n" : "") + Escape(paragraphs[i]) + "\n";
}

std::string ManPage() {
  const TProgramHelp &help = ProgramHelp();
  const std::string name = Bold(help.Name);
  std::string page = ".TH VANTACEL\\-CLI 1 \"\" \"Vantacel " + ProgramVersionText() + "\" \"User Commands\"\n";
  page += ".nh\n.ad l\n"; // option texts read better neither hyphenated nor stretched
  page += ".SH NAME\n" + Escape(help.Name) + " \\- " + Escape(help.Summary) + "\n";
  page += ".SH SYNOPSIS\n" + name + " " + Escape(help.Synopsis) + "\n.br\n";
  page += name + " " + Italic("COMMAND") + " " + Bold("--help") + "\n.br\n";
  page += name + " " + Bold("--version") + "\n";
  page += ".SH DESCRIPTION\n";
  Paragraphs(page, help.Description);
  page += ".SH OPTIONS\n";
  Entries(page, help.Options);
  page += ".SH COMMANDS\n";
  for (const TCommandHelp &c : help.Commands) {
    page += ".SS " + Escape(c.Name) + "\n" + name + " " + Bold(c.Name) + " " + Escape(c.Synopsis) + "\n.PP\n";
    std::vector<std::string> paragraphs = {c.Summary};
    paragraphs.insert(paragraphs.end(), c.Description.begin(), c.Description.end());
    Paragraphs(page, paragraphs);
    Entries(page, c.Arguments);
  }
  page += ".SH \"EXIT STATUS\"\n";
  Entries(page, help.ExitStatuses);
  page += ".SH ENVIRONMENT\n";
  Entries(page, help.Environment);
  page += ".SH FILES\n";
  Entries(page, help.Files);
  page += ".SH \"SEE ALSO\"\n" + Bold("vantacel") + "(1)\n";
  return page;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantacel-make-manpage OUT\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << ManPage();
  out.close();
  if (!out) {
    std::fprintf(stderr, "vantacel-make-manpage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
