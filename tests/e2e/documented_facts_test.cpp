// The exit statuses and the order of the answers are written three times: in
// the man page, the full reference, and as summaries in the README and in
// --help. All three must give the same statuses, the same names for them and
// the same questions in the same order with the same answers taken, so that a
// change to one fails here until the others follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pty_screen.h"

namespace e2e {
namespace {

const std::string kSourceDir = VN_SOURCE_DIR;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A line of roff as text: font changes, escapes and a leading macro's name dropped.
std::string RoffText(std::string line) {
  for (const char* font : {"\\fB", "\\fR", "\\fI", "\\fP", "\\&"}) line = Replace(line, font, "");
  line = Replace(Replace(line, "\\-", "-"), "\\(aq", "'");
  if (line.starts_with(".")) {
    const auto space = line.find(' ');
    line = space == std::string::npos ? "" : line.substr(space + 1);
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
  }
  return line;
}

// Markdown as text: code spans kept without their backticks.
std::string MarkdownText(const std::string& text) {
  return Replace(text, "`", "");
}

// The lines from the one that `starts` the passage to the first after it that `ends` it.
std::vector<std::string> Passage(const std::vector<std::string>& lines, const std::string& starts,
                                 const std::regex& ends) {
  std::vector<std::string> passage;
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(starts); });
  if (at == lines.end()) return passage;
  for (++at; at != lines.end() && !std::regex_search(*at, ends); ++at) passage.push_back(*at);
  return passage;
}

// The cells of a Markdown table row, trimmed; none for a line that is no row.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  if (!line.starts_with("|")) return cells;
  std::istringstream in(line.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trim(cell));
  return cells;
}

// ---- Exit statuses

// What a document says of the statuses: those it lists one by one, the
// ranges it gives as one (150-162), and the name it gives a number in a
// list such as "3 path not found, 4 too many open files".
struct Statuses {
  std::set<int> single;
  std::vector<std::pair<int, int>> ranges;
  std::map<int, std::string> names;
  std::string text;  // the whole passage, as plain text
};

void AddListed(const std::string& listed, Statuses* statuses) {
  static const std::regex kItem("(\\d+)(?:-(\\d+))?");
  for (std::sregex_iterator it(listed.begin(), listed.end(), kItem), end; it != end; ++it) {
    const int first = std::stoi((*it)[1]);
    if ((*it)[2].matched) {
      statuses->ranges.emplace_back(first, std::stoi((*it)[2]));
    } else {
      statuses->single.insert(first);
    }
  }
}

// "3 path not found, 4 too many open files, 150-162 device faults": each
// number with the words after it, up to a comma, a parenthesis or a full stop.
void AddNamed(const std::string& text, Statuses* statuses) {
  static const std::regex kNamed("\\b(\\d+)(-\\d+)? ([a-z][a-z-]*(?: [a-z][a-z-]*)*)");
  for (std::sregex_iterator it(text.begin(), text.end(), kNamed), end; it != end; ++it) {
    AddListed((*it)[1].str() + (*it)[2].str(), statuses);
    if (!(*it)[2].matched) statuses->names[std::stoi((*it)[1])] = (*it)[3];
  }
}

// The man page's EXIT STATUS: each status an item `.TP` / `.B N`, its text
// the lines up to the next item or paragraph.
std::map<int, std::string> ManStatuses(const std::vector<std::string>& page, std::string* text) {
  std::map<int, std::string> entries;
  const std::vector<std::string> section = Passage(page, ".SH EXIT STATUS", std::regex("^\\.SH"));
  static const std::regex kItem("^\\.B (\\d+)$");
  int current = -1;
  for (std::size_t i = 0; i < section.size(); ++i) {
    std::smatch item;
    if (i > 0 && section[i - 1] == ".TP" && std::regex_match(section[i], item, kItem)) {
      current = std::stoi(item[1]);
      entries[current];
      continue;
    }
    if (section[i] == ".TP" || section[i] == ".PP") current = -1;
    const std::string line = RoffText(section[i]);
    *text += line + " ";
    if (current >= 0) entries[current] += line + " ";
  }
  return entries;
}

// The README's "Exit status" table: the first column lists the statuses,
// the second may name some.
Statuses ReadmeStatuses(const std::vector<std::string>& readme) {
  Statuses statuses;
  for (const std::string& line : Passage(readme, "### Exit status", std::regex("^#"))) {
    statuses.text += MarkdownText(line) + " ";
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() < 2 || cells[0].empty() || !std::isdigit(cells[0][0])) continue;
    AddListed(cells[0], &statuses);
    AddNamed(MarkdownText(cells[1]), &statuses);
  }
  return statuses;
}

// --help's "Exit status:" block: a status at the start of a line, then its
// text, which may name more ("3 path not found, ..., 150-162 device faults").
Statuses HelpStatuses(const std::vector<std::string>& help) {
  Statuses statuses;
  static const std::regex kStatusLine("^  (\\d+)  +(.*)$");
  for (const std::string& line : Passage(help, "Exit status:", std::regex("^$"))) {
    statuses.text += line + " ";
    std::smatch parts;
    if (std::regex_match(line, parts, kStatusLine)) {
      statuses.single.insert(std::stoi(parts[1]));
      AddNamed(parts[2], &statuses);
    } else {
      AddNamed(line, &statuses);
    }
  }
  return statuses;
}

std::string Normalised(const std::string& text) {
  std::string words = Lower(Replace(text, "-", " "));
  return std::regex_replace(words, std::regex("\\s+"), " ");
}

// A summary agrees with the man page when it covers every status the man page
// gives and no other (a range stands for the man page's statuses within it,
// and its ends must be two of them), and each name it gives a status is in
// that status's entry.
void ExpectSummaryAgrees(const std::string& summary, const Statuses& statuses,
                         const std::map<int, std::string>& man) {
  SCOPED_TRACE(summary);
  std::set<int> covered = statuses.single;
  for (const auto& [first, last] : statuses.ranges) {
    EXPECT_TRUE(man.contains(first) && man.contains(last))
        << "the range " << first << "-" << last << " does not run between two of the man page's "
        << "statuses";
    for (const auto& [status, entry] : man) {
      if (status >= first && status <= last) covered.insert(status);
    }
  }
  for (int status : covered) {
    EXPECT_TRUE(man.contains(status)) << "status " << status << " is not in the man page";
  }
  for (const auto& [status, entry] : man) {
    EXPECT_TRUE(covered.contains(status)) << "the man page's status " << status << " is missing";
  }
  for (const auto& [status, name] : statuses.names) {
    const auto entry = man.find(status);
    if (entry == man.end()) continue;  // reported above
    EXPECT_NE(Normalised(entry->second).find(Normalised(name)), std::string::npos)
        << "status " << status << " is called \"" << name << "\", the man page says \""
        << entry->second << "\"";
  }
  EXPECT_NE(statuses.text.find("Runtime error NNN at FFFF:LLLL."), std::string::npos)
      << "the run-time error report is not shown as the man page shows it";
}

// ---- The answers in the order asked

struct Answer {
  int line = 0;
  std::string question;
  std::string answer;
};

std::vector<Answer> ManAnswers(const std::vector<std::string>& page) {
  std::vector<Answer> answers;
  static const std::regex kRow("^(\\d+)\t([^\t]*)\t(.*)$");
  for (const std::string& line : Passage(page, ".TS", std::regex("^\\.TE"))) {
    std::smatch row;
    if (std::regex_match(line, row, kRow)) {
      answers.push_back({std::stoi(row[1]), RoffText(row[2]), RoffText(row[3])});
    }
  }
  return answers;
}

std::vector<Answer> ReadmeAnswers(const std::vector<std::string>& readme) {
  std::vector<Answer> answers;
  for (const std::string& line :
       Passage(readme, "| line | question | answer |", std::regex("^[^|]"))) {
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() < 3 || cells[0].empty() || !std::isdigit(cells[0][0])) continue;
    answers.push_back({std::stoi(cells[0]), MarkdownText(cells[1]), MarkdownText(cells[2])});
  }
  return answers;
}

std::vector<Answer> HelpAnswers(const std::vector<std::string>& help) {
  std::vector<Answer> answers;
  static const std::regex kRow("^  (\\d+)  (.*?)  +(.*)$");
  for (const std::string& line : Passage(help, "Answers, in the order asked", std::regex("^$"))) {
    std::smatch row;
    if (std::regex_match(line, row, kRow)) answers.push_back({std::stoi(row[1]), row[2], row[3]});
  }
  return answers;
}

// The words of a question that say which it is.
std::set<std::string> QuestionWords(const std::string& question) {
  static const std::set<std::string> kSmall = {"a", "an", "the", "to", "be", "or", "with"};
  static const std::regex kWord("[a-z]+");
  std::set<std::string> words;
  const std::string text = Normalised(question);
  for (std::sregex_iterator it(text.begin(), text.end(), kWord), end; it != end; ++it) {
    if (!kSmall.contains(it->str())) words.insert(it->str());
  }
  return words;
}

// What an answer says that a reader acts on: the drive letters taken, the
// subdirectory's length and default, what a Yes or a No does.
std::vector<std::string> AnswerFacts(const std::string& answer) {
  static const std::regex kFacts(
      "\\b[A-Z] (?:or|to) [A-Z]\\b|at most \\d+ characters|empty: \\S+|ends the program|"
      "for an update|writes");
  static const std::regex kAgainFrom("again from (?:line |question )?(\\d+)");
  std::vector<std::string> facts;
  for (std::sregex_iterator it(answer.begin(), answer.end(), kFacts), end; it != end; ++it) {
    if (it->str() != "Y or N") facts.push_back(it->str());  // a question's keys, not drives
  }
  std::smatch again;
  if (std::regex_search(answer, again, kAgainFrom)) facts.push_back("again from " + again[1].str());
  return facts;
}

void ExpectAnswersAgree(const std::string& summary, const std::vector<Answer>& answers,
                        const std::vector<Answer>& man) {
  SCOPED_TRACE(summary);
  ASSERT_EQ(answers.size(), man.size()) << "another number of answers than the man page's";
  for (std::size_t i = 0; i < man.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(man[i].line) + ": " + man[i].question);
    EXPECT_EQ(answers[i].line, man[i].line);
    const std::set<std::string> words = QuestionWords(answers[i].question);
    for (const std::string& word : QuestionWords(man[i].question)) {
      EXPECT_TRUE(words.contains(word))
          << "\"" << answers[i].question << "\" is not the man page's question here";
    }
    EXPECT_EQ(AnswerFacts(answers[i].answer), AnswerFacts(man[i].answer))
        << "answer \"" << answers[i].answer << "\", in the man page \"" << man[i].answer << "\"";
  }
}

class DocumentedFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    man_ = Lines(ReadFile(kSourceDir + "/docs/vninstal.1"));
    readme_ = Lines(ReadFile(kSourceDir + "/README.md"));
    PipeRunOptions options;
    options.args = {"--help"};
    const PipeRunResult result = RunWithPipes(options);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_TRUE(result.status.exited && result.status.code == 0) << result.status.Describe();
    help_ = Lines(result.output);
  }
  std::vector<std::string> man_;
  std::vector<std::string> readme_;
  std::vector<std::string> help_;
};

TEST_F(DocumentedFactsTest, ExitStatusesAgreeWithTheManPage) {
  std::string man_text;
  const std::map<int, std::string> man = ManStatuses(man_, &man_text);
  // The statuses every version has had: a man page that lost them is misread.
  for (int status : {0, 1, 2, 255, 3, 4, 5, 101}) {
    EXPECT_TRUE(man.contains(status)) << "the man page lacks status " << status;
  }
  EXPECT_NE(man_text.find("Runtime error NNN at FFFF:LLLL."), std::string::npos);
  ExpectSummaryAgrees("README.md", ReadmeStatuses(readme_), man);
  ExpectSummaryAgrees("--help", HelpStatuses(help_), man);
}

TEST_F(DocumentedFactsTest, AnswerOrderAgreesWithTheManPage) {
  const std::vector<Answer> man = ManAnswers(man_);
  ASSERT_EQ(man.size(), 6U) << "the man page's table of answers was not found whole";
  for (std::size_t i = 0; i < man.size(); ++i) EXPECT_EQ(man[i].line, static_cast<int>(i + 1));
  ExpectAnswersAgree("README.md", ReadmeAnswers(readme_), man);
  ExpectAnswersAgree("--help", HelpAnswers(help_), man);
}

}  // namespace
}  // namespace e2e
