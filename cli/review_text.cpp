#include "cli/review_text.h"

#include <ctime>

#include "cli/report_text.h"

namespace {

// Both languages of one message; the review's texts, in one place.
struct Message {
  const char* Ja;
  const char* En;
};

const Message HeaderMessage = {"グループ {1} / {2}: {3} ファイル、各 {4}、コピーが {5} を使っています",
                               "group {1} of {2}: {3} files of {4}, the copies take {5}"};
const Message RuleKeptMark = {"規則で残すファイル", "the rule keeps it"};
const Message ProtectedMark = {"--keep-in: 必ず残します", "--keep-in: always kept"};
const Message LinkMark = {"シンボリックリンク: そのままです", "symbolic link: left"};
const Message OutsideMark = {"検索したフォルダの外: そのままです", "outside the searched folders: left"};
const Message PromptMessage = {"残すファイル", "keep"};
const Message HelpMessage = {
    "  番号か範囲で残すファイルを選びます（1、1,3、2-4）。ほかのファイルに\n"
    "  --delete、--link か --clone をします。\n"
    "  Enter: 規則どおり（* のファイルを残します）  a: 全部残します\n"
    "  s: このグループを飛ばします  q: 終わります（したことはそのままです）\n"
    "  どのファイルも残さない答えはできません。",
    "  Numbers or ranges of the files to keep (1, 1,3, 2-4); the others are\n"
    "  deleted, linked or cloned as asked.\n"
    "  Enter: as the keep rules choose (the file marked *)  a: keep them all\n"
    "  s: skip this group  q: stop here (what was done stays done)\n"
    "  An answer must keep at least one file."};
const Message BadAnswerMessage = {"答えがわかりません。? で説明を表示します", "no such answer; ? shows the answers"};
const Message KeepsNoneMessage = {"少なくとも一つのファイルを残してください（全部の削除はできません）",
                                  "keep at least one file: there is no deleting them all"};
const Message NothingToChooseMessage = {"選べるファイルはありません。規則どおりにします",
                                        "nothing to choose: done by rule"};
const Message SkippedMessage = {"飛ばしました", "skipped"};
const Message CountsMessage = {"{1} グループを処理し、{2} グループを飛ばしました。{3} グループは見ていません",
                               "groups: {1} acted on, {2} skipped, {3} not reached"};

// A message with {1} to {9} filled in, in both languages.
std::string Said(const Message& message, std::initializer_list<std::string> values = {}) {
  auto fill = [&](const char* format) {
    std::string text;
    for (const char* c = format; *c != '\0'; ++c) {
      if (c[0] == '{' && c[1] >= '1' && c[1] <= '9' && c[2] == '}') {
        size_t index = static_cast<size_t>(c[1] - '1');
        if (index < values.size()) text += *(values.begin() + index);
        c += 2;
      } else {
        text += *c;
      }
    }
    return text;
  };
  return fill(message.Ja) + " / " + fill(message.En);
}

std::string Number(uint64_t n) { return std::to_string(n); }

}  // namespace

std::string ReviewHeaderText(uint64_t group, uint64_t groups, uint64_t files, uint64_t size) {
  uint64_t copies = files == 0 ? 0 : files - 1;
  uint64_t taken = copies != 0 && size > UINT64_MAX / copies ? UINT64_MAX : size * copies;
  return Said(HeaderMessage, {Number(group), Number(groups), Number(files), HumanSize(size), HumanSize(taken)}) + "\n";
}

std::string ReviewFileText(uint64_t number, const std::string& writeTime, LPCWSTR path, ReviewMark mark) {
  std::string line = mark == MarkRuleKept ? " *" : "  ";
  std::string digits = Number(number);
  if (digits.size() < 3) line.append(3 - digits.size(), ' ');
  line += digits + "  " + (writeTime.empty() ? std::string(19, '?') : writeTime) + "  " + PathBytes(path);
  switch (mark) {
    case MarkChoosable:
      break;
    case MarkRuleKept:
      line += "  (" + Said(RuleKeptMark) + ")";
      break;
    case MarkProtected:
      line += "  [" + Said(ProtectedMark) + "]";
      break;
    case MarkLink:
      line += "  [" + Said(LinkMark) + "]";
      break;
    case MarkOutside:
      line += "  [" + Said(OutsideMark) + "]";
      break;
  }
  return line + "\n";
}

std::string LocalTimeText(uint64_t fileTime) {
  constexpr int64_t SecondsFrom1601 = 11644473600;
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

std::string ReviewPromptText(uint64_t last) {
  return Said(PromptMessage) + " [1-" + Number(last) + ", Enter, a, s, q, ?]: ";
}

std::string ReviewHelpText() { return std::string(HelpMessage.Ja) + "\n" + HelpMessage.En + "\n"; }

std::string ReviewBadAnswerText() { return Said(BadAnswerMessage) + "\n"; }

std::string ReviewKeepsNoneText() { return Said(KeepsNoneMessage) + "\n"; }

std::string ReviewNothingToChooseText() { return Said(NothingToChooseMessage) + "\n"; }

std::string ReviewSkippedText() { return Said(SkippedMessage) + "\n"; }

std::string ReviewCountsText(uint64_t acted, uint64_t skipped, uint64_t notReached) {
  return Said(CountsMessage, {Number(acted), Number(skipped), Number(notReached)}) + "\n";
}
