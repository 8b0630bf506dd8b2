#include "cli/review_answer.h"

#include <cstddef>
#include <cstdint>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trimmed(const std::string& line) {
  size_t first = 0;
  size_t end = line.size();
  while (first < end && IsBlank(line[first])) ++first;
  while (end > first && IsBlank(line[end - 1])) --end;
  return line.substr(first, end - first);
}

// Reads the digits at line[at]; false when there are none. Numbers past
// limit stay past it, however many digits follow.
bool ReadNumber(const std::string& line, size_t& at, uint64_t limit, uint64_t& number) {
  if (at >= line.size() || line[at] < '0' || line[at] > '9') return false;
  number = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    if (number <= limit) number = number * 10 + static_cast<uint64_t>(line[at] - '0');
  }
  return true;
}

void SkipBlanks(const std::string& line, size_t& at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
}

// Marks the files that numbers and ranges name ("1", "1,3", "2-4", "1 3");
// false for anything else, a number that names no file among them or a
// range that runs backwards.
bool ReadNumbers(const std::string& line, std::vector<bool>& named) {
  const uint64_t count = named.size();
  size_t at = 0;
  bool any = false;
  while (at < line.size()) {
    if (line[at] == ',' || IsBlank(line[at])) {
      ++at;
      continue;
    }
    uint64_t from = 0;
    if (!ReadNumber(line, at, count, from)) return false;
    uint64_t to = from;
    SkipBlanks(line, at);
    if (at < line.size() && line[at] == '-') {
      ++at;
      SkipBlanks(line, at);
      if (!ReadNumber(line, at, count, to)) return false;
    }
    if (from < 1 || to > count || to < from) return false;
    for (uint64_t number = from; number <= to; ++number) named[number - 1] = true;
    any = true;
  }
  return any;
}

// The roles once the files named are kept: the rule's kept file stays the
// one the others are compared with when it is kept still, else the first
// file named takes its place; every other file named is kept as it is, and
// every other file the user could choose is a copy.
std::vector<MemberRole> RolesKeeping(const std::vector<bool>& named, const std::vector<MemberRole>& ruleRoles,
                                     const std::vector<bool>& selectable) {
  std::vector<MemberRole> roles = ruleRoles;
  size_t ruleKept = roles.size();
  for (size_t i = 0; i < roles.size(); ++i) {
    if (roles[i] == RoleKept) ruleKept = i;
  }
  bool keptStays = ruleKept < roles.size() && (!selectable[ruleKept] || named[ruleKept]);
  for (size_t i = 0; i < roles.size(); ++i) {
    if (!selectable[i]) continue;
    if (!named[i]) {
      roles[i] = RoleCopy;
    } else if (i == ruleKept) {
      roles[i] = RoleKept;
    } else if (!keptStays) {
      roles[i] = RoleKept;
      keptStays = true;
    } else {
      roles[i] = RoleProtected;
    }
  }
  return roles;
}

}  // namespace

std::vector<bool> SelectableFiles(const std::vector<MemberRole>& ruleRoles, bool keptProtected) {
  std::vector<bool> selectable(ruleRoles.size(), false);
  bool anyCopy = false;
  for (MemberRole role : ruleRoles) anyCopy = anyCopy || role == RoleCopy;
  if (!anyCopy) return selectable;
  for (size_t i = 0; i < ruleRoles.size(); ++i) {
    selectable[i] = ruleRoles[i] == RoleCopy || (ruleRoles[i] == RoleKept && !keptProtected);
  }
  return selectable;
}

ReviewAnswer ReadReviewAnswer(const std::string& line, const std::vector<MemberRole>& ruleRoles,
                              const std::vector<bool>& selectable) {
  ReviewAnswer answer;
  std::string text = Trimmed(line);
  if (text.empty()) {
    answer.Kind = AnswerRule;
    answer.Roles = ruleRoles;
    return answer;
  }
  if (text.size() == 1) {
    switch (text[0]) {
      case 'a':
      case 'A':
        answer.Kind = AnswerKeepAll;
        answer.Roles = ruleRoles;
        for (size_t i = 0; i < answer.Roles.size(); ++i) {
          if (answer.Roles[i] == RoleCopy) answer.Roles[i] = RoleProtected;
        }
        return answer;
      case 's':
      case 'S':
        answer.Kind = AnswerSkip;
        return answer;
      case 'q':
      case 'Q':
        answer.Kind = AnswerQuit;
        return answer;
      case '?':
        answer.Kind = AnswerHelp;
        return answer;
      default:
        break;
    }
  }
  std::vector<bool> named(ruleRoles.size(), false);
  if (!ReadNumbers(text, named)) return answer;
  std::vector<MemberRole> roles = RolesKeeping(named, ruleRoles, selectable);
  // A link, or a file reached from outside, is no copy of its own to keep:
  // a group keeps a file only when one is left to compare the copies with.
  bool keepsOne = false;
  for (MemberRole role : roles) keepsOne = keepsOne || role == RoleKept;
  answer.Kind = keepsOne ? AnswerKeep : AnswerKeepsNone;
  if (keepsOne) answer.Roles = roles;
  return answer;
}
