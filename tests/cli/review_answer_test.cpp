// The review's answers read against one group: which files they keep, what
// the acts are then told, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/review_answer.h"

namespace {

// One letter a file: K kept, P protected (kept too), C copy, L link, O outside.
std::vector<MemberRole> Roles(const std::string& letters) {
  std::vector<MemberRole> roles;
  for (char c : letters) {
    roles.push_back(c == 'K'   ? RoleKept
                    : c == 'P' ? RoleProtected
                    : c == 'C' ? RoleCopy
                    : c == 'L' ? RoleLink
                               : RoleOutside);
  }
  return roles;
}

std::string Letters(const std::vector<MemberRole>& roles) {
  std::string letters;
  for (MemberRole role : roles) {
    letters += role == RoleKept        ? 'K'
               : role == RoleProtected ? 'P'
               : role == RoleCopy      ? 'C'
               : role == RoleLink      ? 'L'
                                       : 'O';
  }
  return letters;
}

std::string Marks(const std::vector<bool>& selectable) {
  std::string marks;
  for (bool yes : selectable) marks += yes ? '+' : '-';
  return marks;
}

}  // namespace

TEST(ReviewAnswer, OnlyFilesTheRulesWouldActOnAreOffered) {
  struct Case {
    const char* roles;
    bool keptProtected;
    const char* selectable;
  };
  const Case cases[] = {
      {"KCC", false, "+++"}, {"CKC", false, "+++"}, {"KCL", false, "++-"}, {"KOC", false, "+-+"},
      {"KPC", true, "--+"},  {"KC", true, "-+"},    {"KLL", false, "---"}, {"KPP", true, "---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles);
    EXPECT_EQ(Marks(SelectableFiles(Roles(c.roles), c.keptProtected)), c.selectable);
  }
}

TEST(ReviewAnswer, EachAnswerGivesTheRolesItAsksFor) {
  struct Case {
    const char* roles;
    bool keptProtected;
    const char* line;
    AnswerKind kind;
    const char* after;  // the roles handed to the acts; "" when none
  };
  const Case cases[] = {
      // The rule's choice, and numbers and ranges of the files to keep.
      {"KCC", false, "", AnswerRule, "KCC"},
      {"KCC", false, "  \t", AnswerRule, "KCC"},
      {"KCC", false, "1", AnswerKeep, "KCC"},
      {"KCC", false, "2", AnswerKeep, "CKC"},
      {"CKC", false, "3", AnswerKeep, "CCK"},
      {"KCC", false, "1,3", AnswerKeep, "KCP"},
      {"KCC", false, "3 1", AnswerKeep, "KCP"},
      {"KCC", false, "1,,3,", AnswerKeep, "KCP"},
      {"KCCC", false, "2-4", AnswerKeep, "CKPP"},
      {"KCCC", false, " 3 - 4 ", AnswerKeep, "CCKP"},
      {"KCCC", false, "2-2,4", AnswerKeep, "CKCP"},
      {"KCC", false, "1-3", AnswerKeep, "KPP"},
      {"KCC", false, "2\r", AnswerKeep, "CKC"},  // a line end from a Windows console
      // The letters, either case.
      {"KCC", false, "a", AnswerKeepAll, "KPP"},
      {"KCL", false, "A", AnswerKeepAll, "KPL"},
      {"KCC", false, "s", AnswerSkip, ""},
      {"KCC", false, "S", AnswerSkip, ""},
      {"KCC", false, "q", AnswerQuit, ""},
      {"KCC", false, " Q ", AnswerQuit, ""},
      {"KCC", false, "?", AnswerHelp, ""},
      // Files kept by rule: named or not, they stay kept or left.
      {"KPC", true, "3", AnswerKeep, "KPP"},
      {"KPC", true, "1", AnswerKeep, "KPC"},
      {"KC", true, "2", AnswerKeep, "KP"},
      {"KCL", false, "2,3", AnswerKeep, "CKL"},
      {"KOC", false, "3", AnswerKeep, "COK"},
      // Keeping only a link or a file from outside keeps no copy of its own.
      {"KCL", false, "3", AnswerKeepsNone, ""},
      {"KOC", false, "2", AnswerKeepsNone, ""},
      // Anything else is asked again.
      {"KCC", false, "0", AnswerBad, ""},
      {"KCC", false, "4", AnswerBad, ""},
      {"KCC", false, "2-4", AnswerBad, ""},
      {"KCC", false, "3-2", AnswerBad, ""},
      {"KCC", false, "1-", AnswerBad, ""},
      {"KCC", false, "-1", AnswerBad, ""},
      {"KCC", false, ",", AnswerBad, ""},
      {"KCC", false, "1;2", AnswerBad, ""},
      {"KCC", false, "1.5", AnswerBad, ""},
      {"KCC", false, "x", AnswerBad, ""},
      {"KCC", false, "all", AnswerBad, ""},
      {"KCC", false, "as", AnswerBad, ""},
      {"KCC", false, "18446744073709551617", AnswerBad, ""},  // 2^64 + 1 is no 1
      {"KCC", false, "00000000000000000000002", AnswerKeep, "CKC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.roles) + " \"" + c.line + "\"");
    std::vector<MemberRole> roles = Roles(c.roles);
    ReviewAnswer answer = ReadReviewAnswer(c.line, roles, SelectableFiles(roles, c.keptProtected));
    EXPECT_EQ(answer.Kind, c.kind);
    EXPECT_EQ(Letters(answer.Roles), c.after);
  }
}
