// What goes to standard output, one writer for each format (text, -0, JSON):
// the list of groups, or the acts' lines, and what ends them. The front end
// asks the writer and never the format.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "engine/group_acts.h"
#include "engine/group_list.h"

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;

  // The list of every group: what comes first, each group (rows first to
  // end - 1) with what comes before it, and what ends it.
  virtual std::string ListStart() { return std::string(); }
  virtual void AppendGroup(std::string& out, const GroupList& list, size_t first, size_t end) = 0;
  virtual std::string ListEnd() { return std::string(); }

  // With an act: what is told of one file, in list order, and what ends the
  // acts (their counts included, where the format holds them).
  virtual std::string FileActText(const GroupList& list, const FileAct& act) = 0;
  virtual std::string ActsEnd(const ActTotals&) { return std::string(); }
};

// The writer for the format the command asks for. It reads the passed-over
// counts when it writes, so it may be made before the search.
std::unique_ptr<OutputWriter> OutputWriterFor(const CommandLine& command);
