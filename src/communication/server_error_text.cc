/*
 * Limits how much of a server's error is kept, either as separate lines or as one text. Both
 * functions first make the bytes valid UTF-8, then cut by byte count, and add a note only when
 * something was dropped.
 */
#include "communication/server_error_text.h"

#include <algorithm>
#include <utility>

#include "rtl/unicode.h"

namespace orv {

namespace {

constexpr std::size_t kMaxServerErrorBytes = 4096;
constexpr std::size_t kMaxServerErrorHeadLine = 200;
constexpr std::size_t kServerErrorHeadLines = 6;

std::string CutNote(std::size_t whole) {
  return " ... (cut: the server's text held " + std::to_string(whole) + " bytes)";
}

}  // namespace

std::vector<std::string> CutServerError(std::vector<std::string> lines) {
  // The error file and the output are UTF-8 for their readers, whatever
  // bytes the server sent.
  std::size_t whole = 0;
  for (std::string& line : lines) {
    // Counted before the UTF-8 repair, which can change the length, so the note gives the size as
    // received.
    whole += line.size();
    line = ToValidUtf8(std::move(line));
  }
  std::size_t left = kMaxServerErrorBytes;
  bool cut = false;
  std::size_t kept = 0;
  for (; kept < lines.size() && left > 0; ++kept) {
    std::string& line = lines[kept];
    // A first line of 300 bytes gets room for 200, which leaves 3896 for the rest; from the
    // seventh line on, only what is left limits a line.
    const std::size_t room = std::min(left, kept < kServerErrorHeadLines ? kMaxServerErrorHeadLine
                                                                          : kMaxServerErrorBytes);
    if (line.size() > room) {
      line.resize(Utf8Prefix(line, room).size());
      cut = true;
    }
    left -= line.size();
  }
  if (kept < lines.size()) {
    lines.resize(kept);
    cut = true;
  }
  // The note comes on top of the limit, so the result can be slightly longer than 4096 bytes.
  if (cut && !lines.empty()) lines.back() += CutNote(whole);
  return lines;
}

std::string CutServerText(std::string text) {
  const std::size_t whole = text.size();
  text = ToValidUtf8(std::move(text));
  if (text.size() <= kMaxServerErrorBytes) return text;
  text.resize(Utf8Prefix(text, kMaxServerErrorBytes).size());
  return text + CutNote(whole);
}

}  // namespace orv
