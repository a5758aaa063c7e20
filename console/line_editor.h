// The line editor behind standard input: one line at a time is edited in
// the stream's buffer, with erase and restore keys, and delivered with its
// line end. The settings are the editor's; others change them by routine.
#pragma once
#include <cstdint>
#include <string_view>

struct TextStream;

// The settings as the console's start-up leaves them: no Ctrl-Z end of file,
// the longest line the buffer takes.
void StartLineEditor();

// Most characters of the next edited line; 0 or more than the buffer takes
// means all it takes (126). Holds for one line only.
[[nodiscard]] std::uint16_t LineLimit();
void SetLineLimit(std::uint16_t limit);
// Ctrl-Z ends an edited line as end of file.
[[nodiscard]] bool EofKeyEnabled();
void SetEofKeyEnabled(bool enabled);

// Transfer routine of standard input: edits one line into its buffer.
[[nodiscard]] std::uint16_t ReadLineEdited(TextStream& stream);
// The characters the last edited line was given, as they came, before any
// erase or restore and without its line end (0 for a key without a
// character): the first 64 of them. From a pipe or a file, the line as the
// script wrote it.
[[nodiscard]] std::string_view LineAsItCame();
// The last edited line held input that gives no keystroke (a NoKeyCode, from
// a pipe or a file only); LineAsItCame has its bytes, and the line no text
// of them.
[[nodiscard]] bool LineHeldNoKey();
