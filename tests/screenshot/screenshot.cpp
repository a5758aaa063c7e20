// Draws docs/screen.svg from a real run: vninstal in a pseudo-terminal of
// the end-to-end harness, answered as a user would, pictured from the
// harness's terminal model (cell text, colours and cursor) while the program
// waits at the confirmation question. The run is then finished and must
// have written the batch line, so the picture is of a run that works.
//
//   screenshot OUT.svg          writes the picture
//   screenshot --check FILE     fails when FILE is not the picture of today
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "pty_screen.h"

namespace {

// The PC text palette, in the terminal's (ANSI) colour order.
constexpr const char* kPalette[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};
constexpr int kDefaultForeground = 7;
constexpr int kDefaultBackground = 0;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
constexpr int kFontSize = 15;
constexpr int kBaseline = 14;  // from the top of a cell

const char* Colour(int index, int fallback) {
  if (index < 0 || index > 15) index = fallback;
  return kPalette[index];
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Background runs as rectangles, then text runs of one foreground, each
// stretched to its cells so that columns line up in any monospace font.
std::string Svg(const e2e::PtyScreen& screen) {
  const int width = screen.Cols() * kCellWidth;
  const int height = screen.Rows() * kCellHeight;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
      << "<title>vninstal on an 80x25 terminal, at the confirmation question</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"" << kPalette[kDefaultBackground] << "\"/>\n"
      << "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" << kFontSize
      << "\" xml:space=\"preserve\">\n";
  for (int row = 0; row < screen.Rows(); ++row) {
    const int top = row * kCellHeight;
    for (int col = 0; col < screen.Cols();) {
      const char* back = Colour(screen.BackgroundIndex(row, col), kDefaultBackground);
      int end = col + 1;
      while (end < screen.Cols() &&
             Colour(screen.BackgroundIndex(row, end), kDefaultBackground) == back) {
        ++end;
      }
      if (back != kPalette[kDefaultBackground]) {
        svg << "<rect x=\"" << col * kCellWidth << "\" y=\"" << top << "\" width=\""
            << (end - col) * kCellWidth << "\" height=\"" << kCellHeight << "\" fill=\"" << back
            << "\"/>\n";
      }
      col = end;
    }
    for (int col = 0; col < screen.Cols();) {
      if (screen.CellText(row, col) == " ") {
        ++col;
        continue;
      }
      const char* fore = Colour(screen.ForegroundIndex(row, col), kDefaultForeground);
      std::string run;
      int end = col;
      // A run keeps its inner blanks and ends at a change of colour.
      while (end < screen.Cols()) {
        std::string cell = screen.CellText(row, end);
        if (cell != " " && Colour(screen.ForegroundIndex(row, end), kDefaultForeground) != fore) {
          break;
        }
        run += cell;
        ++end;
      }
      const std::string trimmed = e2e::TrimRight(run);
      int cells = end - col;
      while (cells > 0 && run.size() > trimmed.size()) {
        run.pop_back();
        --cells;
      }
      svg << "<text x=\"" << col * kCellWidth << "\" y=\"" << top + kBaseline << "\" fill=\""
          << fore << "\" textLength=\"" << cells * kCellWidth
          << "\" lengthAdjust=\"spacingAndGlyphs\">" << EscapeXml(run) << "</text>\n";
      col += cells;
    }
  }
  const e2e::Cursor cursor = screen.CursorPosition();
  svg << "</g>\n<rect x=\"" << cursor.col * kCellWidth << "\" y=\""
      << cursor.row * kCellHeight + kCellHeight - 3 << "\" width=\"" << kCellWidth
      << "\" height=\"2\" fill=\"" << Colour(screen.ForegroundIndex(cursor.row, cursor.col), 7)
      << "\"/>\n</svg>\n";
  return svg.str();
}

// One first-time installation from A: to C:\VN, pictured at the last question.
bool Picture(std::string* svg, std::string* error) {
  e2e::TempDir dir;
  if (!dir.Ok()) {
    *error = "no temporary directory";
    return false;
  }
  e2e::PtyScreen screen;
  if (!e2e::StartInstaller(&screen, dir.Path(), error)) return false;
  struct Step {
    std::string_view prompt;
    std::string_view keys;
  };
  const Step steps[] = {{e2e::kProceed, "y"},
                        {e2e::kFirstTime, "y"},
                        {e2e::kSourcePrompt, "A\r"},
                        {e2e::kTargetPrompt, "C\r"},
                        {e2e::kCreatedPrompt, "\r"}};
  for (const Step& step : steps) {
    if (!e2e::WaitForPrompt(&screen, step.prompt) || !screen.Send(step.keys)) {
      *error = "no prompt \"" + std::string(step.prompt) + "\"\n" + screen.Dump();
      return false;
    }
  }
  if (!e2e::WaitForPrompt(&screen, e2e::kSatisfied)) {
    *error = "no confirmation question\n" + screen.Dump();
    return false;
  }
  *svg = Svg(screen);
  if (!screen.Send("y")) {
    *error = "could not confirm";
    return false;
  }
  const e2e::ExitStatus status = screen.WaitExit();
  const std::string line = e2e::ReadFile(dir.File(e2e::kBatchName));
  if (!status.exited || status.code != 0 || line != "install A: C: VN Y\r\n") {
    *error = "the run did not complete: " + status.Describe() + ", batch file \"" +
             e2e::Escape(line) + "\"";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s OUT.svg | --check FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[argc - 1];
  std::string svg;
  std::string error;
  if (!Picture(&svg, &error)) {
    std::fprintf(stderr, "screenshot: %s\n", error.c_str());
    return 1;
  }
  if (check) {
    if (e2e::ReadFile(path) != svg) {
      std::fprintf(stderr, "%s is not the screen of today's vninstal: run `make screenshot`\n",
                   path.c_str());
      return 1;
    }
    std::printf("%s shows today's screen\n", path.c_str());
    return 0;
  }
  if (!e2e::WriteFile(path, svg)) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("wrote %s\n", path.c_str());
  return 0;
}
