// --interactive: the groups of a completed search shown one by one at the
// terminal, each acted on right after its answer, through the engine's acts
// with the roles the answer gives. Questions and answers go through standard
// error and standard input; the acts' own lines are the acting front end's.
#pragma once

#include <cstdint>

#include "engine/group_acts.h"
#include "engine/group_list.h"

// Acts on group, a list of one group, with settings (their Roles set);
// false when the acts' output can no longer be written, which ends the review.
typedef bool (*ReviewedGroupActor)(const GroupList& group, const ActSettings& settings, ActTotals& totals,
                                   void* context);

struct ReviewOutcome {
  ActTotals Totals;  // summed over the groups acted on
  uint64_t Groups = 0;
  uint64_t Acted = 0;        // groups answered with files to keep, the rule's choice or a
  uint64_t Skipped = 0;      // s
  bool OutputEnded = false;  // the actor could not write
};

// Reviews every group of list in list order. Stops at q, at the end of
// input, at a Ctrl-C at the prompt or during an act (Totals.Stopped), and
// when the acts cannot start (Totals.Started false).
ReviewOutcome ReviewGroups(const GroupList& list, const ActSettings& settings, ReviewedGroupActor act, void* context);
