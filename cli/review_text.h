// The texts of the review at the terminal, built as UTF-8 bytes, each with
// its line end unless said otherwise. Pure formatting.
#pragma once

#include <cstdint>
#include <string>

#include "engine/shared_state.h"

// How a file of a group is marked in the review.
enum ReviewMark {
  MarkChoosable,  // the user may keep it or not
  MarkRuleKept,   // the one the keep rules would keep; choosable
  MarkProtected,  // in a --keep-in folder: kept by rule
  MarkLink,       // a symbolic link: kept by rule
  MarkOutside,    // reached from outside every searched folder: kept by rule
  MarkEmpty,      // an empty file: kept by rule
};

// "group k of n", the files' size and the space the copies take.
std::string ReviewHeaderText(uint64_t group, uint64_t groups, uint64_t files, uint64_t size);
// One file: its number, its last-write time as local time ("" when unknown),
// its path and its mark.
std::string ReviewFileText(uint64_t number, const std::string& writeTime, LPCWSTR path, ReviewMark mark);
// A last-write time in 100 ns units since 1601 as local time, "YYYY-MM-DD hh:mm:ss".
std::string LocalTimeText(uint64_t fileTime);

// The question, without a line end; last is the highest number.
std::string ReviewPromptText(uint64_t last);
std::string ReviewHelpText();
std::string ReviewBadAnswerText();
std::string ReviewKeepsNoneText();
// A group with nothing to choose: its files are kept or left by rule.
std::string ReviewNothingToChooseText();
std::string ReviewSkippedText();
// After the review: how many groups were answered with an act, skipped, and not reached.
std::string ReviewCountsText(uint64_t acted, uint64_t skipped, uint64_t notReached);
