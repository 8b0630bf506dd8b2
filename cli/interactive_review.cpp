#include "cli/interactive_review.h"

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/review_answer.h"
#include "cli/review_text.h"
#include "engine/keep_choice.h"

namespace {

// Rows first to end - 1 of list as a list of their own.
GroupList OneGroup(const GroupList& list, size_t first, size_t end) {
  GroupList group;
  for (size_t row = first; row < end; ++row) group.Add(list.PathText(row).c_str(), list.Size(row), 1);
  return group;
}

ReviewMark MarkOf(MemberRole role, bool keptProtected) {
  switch (role) {
    case RoleKept:
      return keptProtected ? MarkProtected : MarkRuleKept;
    case RoleProtected:
      return MarkProtected;
    case RoleLink:
      return MarkLink;
    case RoleOutside:
      return MarkOutside;
    case RoleEmpty:
      return MarkEmpty;
    case RoleCopy:
      break;
  }
  return MarkChoosable;
}

std::string GroupText(const GroupList& group, uint64_t number, uint64_t groups, const std::vector<MemberRole>& roles,
                      bool keptProtected) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about "\n" + a string.
  std::string text = "\n";
  text += ReviewHeaderText(number, groups, group.Count(), group.Count() ? group.Size(0) : 0);
  for (size_t row = 0; row < group.Count(); ++row) {
    uint64_t time = 0;
    const std::basic_string<WCHAR> path = group.PathText(row);
    std::string when = ReadLastWriteTime(path.c_str(), time) ? LocalTimeText(time) : std::string();
    text += ReviewFileText(row + 1, when, path.c_str(), MarkOf(roles[row], keptProtected));
  }
  return text;
}

void AddTotals(ActTotals& sum, const ActTotals& group) {
  sum.Acted += group.Acted;
  sum.BytesFreed = group.BytesFreed > UINT64_MAX - sum.BytesFreed ? UINT64_MAX : sum.BytesFreed + group.BytesFreed;
  sum.AlreadyShared += group.AlreadyShared;
  sum.Left += group.Left;
  sum.Stopped = sum.Stopped || group.Stopped;
  sum.Started = sum.Started && group.Started;
}

// Asks until an answer is one to act on or to end with; AnswerQuit also
// for the end of input and a Ctrl-C.
ReviewAnswer Ask(const std::vector<MemberRole>& roles, const std::vector<bool>& selectable) {
  for (;;) {
    // An answer is one typed after its question was there to be read: a key
    // pressed twice, typed while the last group was acted on, or sent by the
    // terminal itself, answers nothing.
    DiscardTypedAhead();
    WriteStderr(ReviewPromptText(roles.size()));
    std::string line;
    LineOutcome read = ReadTerminalLine(line);
    if (read != LineTyped) {
      WriteStderr("\n");
      ReviewAnswer quit;
      quit.Kind = AnswerQuit;
      return quit;
    }
    ReviewAnswer answer = ReadReviewAnswer(line, roles, selectable);
    switch (answer.Kind) {
      case AnswerHelp:
        WriteStderr(ReviewHelpText());
        break;
      case AnswerBad:
        WriteStderr(ReviewBadAnswerText());
        break;
      case AnswerKeepsNone:
        WriteStderr(ReviewKeepsNoneText());
        break;
      default:
        return answer;
    }
  }
}

}  // namespace

ReviewOutcome ReviewGroups(const GroupList& list, const ActSettings& settings, ReviewedGroupActor act, void* context) {
  ReviewOutcome outcome;
  for (size_t row = 0; row < list.Count(); ++row) outcome.Groups += list.StartsGroup(row) ? 1 : 0;
  KeepPlaces places(settings.Keep);
  uint64_t number = 0;
  for (size_t first = 0; first < list.Count();) {
    size_t end = list.EndOfGroup(first);
    GroupList group = OneGroup(list, first, end);
    first = end;
    number += 1;

    std::vector<MemberRole> roles;
    ChooseRoles(group, 0, group.Count(), places, roles);
    size_t kept = 0;
    while (kept < roles.size() && roles[kept] != RoleKept) ++kept;
    bool keptProtected =
        kept < roles.size() && places.Protected(group.PathText(kept), RealPathOf(group.PathText(kept).c_str()));
    std::vector<bool> selectable = SelectableFiles(roles, keptProtected);
    WriteStderr(GroupText(group, number, outcome.Groups, roles, keptProtected));

    ReviewAnswer answer;
    bool anySelectable = false;
    for (bool yes : selectable) anySelectable = anySelectable || yes;
    if (anySelectable) {
      answer = Ask(roles, selectable);
    } else {
      WriteStderr(ReviewNothingToChooseText());
      answer.Kind = AnswerRule;
      answer.Roles = roles;
    }
    if (answer.Kind == AnswerQuit) break;
    if (answer.Kind == AnswerSkip) {
      WriteStderr(ReviewSkippedText());
      outcome.Skipped += 1;
      continue;
    }

    ActSettings given = settings;
    given.Roles = &answer.Roles;
    ActTotals totals;
    bool written = act(group, given, totals, context);
    AddTotals(outcome.Totals, totals);
    if (!written) {
      outcome.OutputEnded = true;
      break;
    }
    if (!totals.Started) break;
    outcome.Acted += 1;
    // A Ctrl-C while acting ends the review, once the act under way is done.
    if (totals.Stopped || AbortRequested()) {
      outcome.Totals.Stopped = true;
      break;
    }
  }
  return outcome;
}
