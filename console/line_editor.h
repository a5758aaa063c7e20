// The line editor behind standard input: one line at a time is edited in
// the stream's buffer, with erase and restore keys, and delivered with its
// line end. The settings are the editor's; others change them by routine.
// The line as it came, before any edit, is kept in piped_input.
#pragma once
#include <cstdint>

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
