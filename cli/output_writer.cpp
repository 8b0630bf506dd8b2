#include "cli/output_writer.h"

#include "cli/report_json.h"
#include "cli/report_text.h"
#include "engine/passed_over.h"

namespace {

// One path a line, a separator line between two groups; the acts' lines alike.
class TextWriter : public OutputWriter {
 public:
  explicit TextWriter(bool dryRun) : dryRun_(dryRun) {}
  void AppendGroup(std::string& out, const GroupList& list, size_t first, size_t end) override {
    AppendListedGroup(out, list, first, end);
  }
  std::string FileActText(const GroupList& list, const FileAct& act) override {
    std::string text = act.Path == nullptr && act.Row > 0 && list.StartsGroup(act.Row) ? GroupSeparator : "";
    return text + FileActLine(list, act, dryRun_);
  }

 private:
  bool dryRun_;
};

// -0: each path ended by a NUL, each group by one more, for xargs -0 and the
// like; the acts' lines are text.
class NullSeparatedWriter : public TextWriter {
 public:
  using TextWriter::TextWriter;
  void AppendGroup(std::string& out, const GroupList& list, size_t first, size_t end) override {
    AppendNullSeparatedGroup(out, list, first, end);
  }
};

// One document; with an act, it starts with the first file told, and a group
// the acts stopped in is closed at the end.
class JsonWriter : public OutputWriter {
 public:
  explicit JsonWriter(const CommandLine& command) : command_(command) {}
  std::string ListStart() override { return JsonDocumentStart(command_, true, PassedOverCounts); }
  void AppendGroup(std::string& out, const GroupList& list, size_t first, size_t end) override {
    AppendJsonGroup(out, list, first, end);
  }
  std::string ListEnd() override { return JsonDocumentEnd; }
  std::string FileActText(const GroupList& list, const FileAct& act) override {
    std::string json = Started();
    AppendJsonFileAct(json, list, act);
    if (act.Path == nullptr) groupOpen_ = !list.EndsGroup(act.Row);
    return json;
  }
  std::string ActsEnd(const ActTotals& totals) override {
    return Started() + JsonActsEnd(command_.Act, command_.DryRun, totals, groupOpen_);
  }

 private:
  // The document's start the first time, then nothing.
  std::string Started() {
    if (started_) return std::string();
    started_ = true;
    return ListStart();
  }

  const CommandLine& command_;
  bool started_ = false;
  bool groupOpen_ = false;
};

}  // namespace

std::unique_ptr<OutputWriter> OutputWriterFor(const CommandLine& command) {
  switch (command.Format) {
    case FormatJson:
      return std::make_unique<JsonWriter>(command);
    case FormatNull:
      return std::make_unique<NullSeparatedWriter>(command.DryRun);
    case FormatLines:
      break;
  }
  return std::make_unique<TextWriter>(command.DryRun);
}
