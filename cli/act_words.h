// What the reports call each act, outcome and reason: one row each, text and
// JSON alike, in the order of the engine's enums. The order and the count are
// checked at compile time, so a new act, outcome or reason does not build
// until it has its words here.
#pragma once

#include "cli/messages.h"
#include "engine/group_acts.h"

struct ActWords {
  GroupAct Act;
  const char* Key;         // the JSON document's "act"
  MessageId Counts;        // the counts line after the acts
  MessageId DryRunCounts;  // the same, of a dry run
};

struct OutcomeWords {
  FileOutcome Outcome;
  const char* Key;       // the JSON "outcome"
  MessageId Line;        // the file's line: {1} the path, {2} why where there is a reason
  MessageId DryRunLine;  // the same, of a dry run
};

struct ReasonWords {
  LeftReason Reason;
  const char* Key;    // the JSON "reason"; null for LeftNone
  MessageId Message;  // MessageCount for LeftNone
};

const ActWords& WordsOf(GroupAct act);
const OutcomeWords& WordsOf(FileOutcome outcome);
const ReasonWords& WordsOf(LeftReason reason);
