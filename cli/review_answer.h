// One answer typed at the review's prompt, read against one group: which of
// its files to keep, or what to do instead. Pure: no terminal, no files.
#pragma once

#include <string>
#include <vector>

#include "engine/keep_choice.h"

enum AnswerKind {
  AnswerKeep,       // numbers and ranges of the files to keep ("1", "1,3", "2-4")
  AnswerRule,       // an empty line: what the keep rules chose
  AnswerKeepAll,    // "a"
  AnswerSkip,       // "s"
  AnswerQuit,       // "q"
  AnswerHelp,       // "?"
  AnswerBad,        // no answer it knows: asked again
  AnswerKeepsNone,  // would keep no file of the group: refused, asked again
};

struct ReviewAnswer {
  AnswerKind Kind = AnswerBad;
  // With AnswerKeep, AnswerRule and AnswerKeepAll: the role of each file of
  // the group, for the acts to follow.
  std::vector<MemberRole> Roles;
};

// Which files of a group the user may choose: those the rules would act on,
// and the rule's kept file unless a rule keeps it anyway (a --keep-in
// folder). None when the group has no file to act on. keptProtected: whether
// the RoleKept file lies in a protected folder.
std::vector<bool> SelectableFiles(const std::vector<MemberRole>& ruleRoles, bool keptProtected);

// line: the answer without its line end; ruleRoles: what the keep rules
// chose for each file, in list order (file k is number k + 1). A number that
// names a file kept by rule is taken, and changes nothing.
ReviewAnswer ReadReviewAnswer(const std::string& line, const std::vector<MemberRole>& ruleRoles,
                              const std::vector<bool>& selectable);
