/*
 * Builds the review's lines as strings and prints nothing itself. The wording comes from
 * MessageText, while numbers, padding, marks and line ends are put together here. LocalTimeText
 * gives an empty string on failure, which ReviewFileText takes as an unknown time.
 */
#include "cli/review_text.h"

#include <ctime>

#include "cli/messages.h"
#include "cli/report_text.h"
#include "cli/terminal_names.h"

std::string ReviewHeaderText(uint64_t group, uint64_t groups, uint64_t files, uint64_t size) {
  uint64_t copies = files == 0 ? 0 : files - 1;
  // Stops at UINT64_MAX where the product would wrap; testing copies first also keeps the division
  // from a zero divisor.
  uint64_t taken = copies != 0 && size > UINT64_MAX / copies ? UINT64_MAX : size * copies;
  return MessageText(MsgReviewHeader, {std::to_string(group), std::to_string(groups), std::to_string(files),
                                       HumanSize(size), HumanSize(taken)}) +
         "\n";
}

std::string ReviewFileText(uint64_t number, const std::string& writeTime, LPCWSTR path, ReviewMark mark) {
  std::string line = mark == MarkRuleKept ? " *" : "  ";
  std::string digits = std::to_string(number);
  // Pads to three places, so 7 and 120 line up; from 1000 on the row just grows wider.
  if (digits.size() < 3) line.append(3 - digits.size(), ' ');
  // The 19 question marks are as wide as "YYYY-MM-DD hh:mm:ss", so paths stay aligned.
  line += digits + "  " + (writeTime.empty() ? std::string(19, '?') : writeTime) + "  " +
          ShownName(PathBytes(path), ShownOnStderr);
  // There is no default: a new mark without a case here would look like a choosable file.
  switch (mark) {
    case MarkChoosable:
      break;
    case MarkRuleKept:
      line += "  (" + MessageText(MsgReviewRuleKeeps) + ")";
      break;
    case MarkProtected:
      line += "  [" + MessageText(MsgReviewKeptIn) + "]";
      break;
    case MarkLink:
      line += "  [" + MessageText(MsgReviewLink) + "]";
      break;
    case MarkOutside:
      line += "  [" + MessageText(MsgReviewOutside) + "]";
      break;
    case MarkEmpty:
      line += "  [" + MessageText(MsgReviewEmpty) + "]";
      break;
  }
  return line + "\n";
}

std::string LocalTimeText(uint64_t fileTime) {
  constexpr int64_t SecondsFrom1601 = 11644473600;
  // Dividing first makes the value fit int64_t, and the signed subtraction lets times before 1970
  // go negative: 116444736000000000 gives 0.
  time_t seconds = static_cast<time_t>(static_cast<int64_t>(fileTime / 10000000) - SecondsFrom1601);
  std::tm local = {};
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return {};
  return text;
}

std::string ReviewPromptText(uint64_t last) { return MessageText(MsgReviewPrompt, {std::to_string(last)}); }
// Returned as the message stands, with no line end added.
std::string ReviewHelpText() { return MessageText(MsgReviewHelp); }
std::string ReviewBadAnswerText() { return MessageText(MsgReviewBadAnswer) + "\n"; }
std::string ReviewKeepsNoneText() { return MessageText(MsgReviewKeepsNone) + "\n"; }
std::string ReviewNothingToChooseText() { return MessageText(MsgReviewNothingToChoose) + "\n"; }
std::string ReviewSkippedText() { return MessageText(MsgReviewSkipped) + "\n"; }

std::string ReviewCountsText(uint64_t acted, uint64_t skipped, uint64_t notReached) {
  return MessageText(MsgReviewCounts, {std::to_string(acted), std::to_string(skipped), std::to_string(notReached)}) +
         "\n";
}
