// Text files the user names (symbol, list and source files, session scripts,
// label files): read whole, but only from a regular file and only up to a
// size, so that a device (/dev/zero), a FIFO or a huge file named by mistake
// is refused at once instead of filling memory or blocking in open.
#pragma once

#include <cstddef>
#include <string>

// The most a text file the program reads may hold. A list file of a whole
// 64 KB program is a few megabytes.
inline constexpr size_t MostTextFileBytes = 16 * 1024 * 1024;

// Why a file was not read, besides the system's own reasons.
namespace text_file_text {
inline constexpr char NotRegular[] = "not a regular file (a device, FIFO or socket is not read)";
inline constexpr char TooLarge[] = "larger than ";  // + size + ", the most a text file may hold"
inline constexpr char TooLarge2[] = ", the most a text file may hold";
}  // namespace text_file_text

// Reads the whole file at path into text. Returns "" when it was read, else
// the reason it was not, for the caller to put after its own words and the
// file's name: the system's reason ("No such file or directory"), "not a
// regular file" or "larger than 16 MB". text is left empty then.
std::string ReadTextFile(const std::string& path, std::string& text, size_t mostBytes = MostTextFileBytes);
