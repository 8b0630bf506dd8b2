// Mounts made by a test in the process's own mount namespace: a bind mount,
// an overlay, or a FUSE file system made by its program. Unmounted when it
// goes; where mounting is refused, WhyNot says why, for the test's skip line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Makes mounts from now on this process's own (once; later calls do nothing).
void MountPrivately();

class TestMount {
 public:
  // mount(2) of source on target, of type ("overlay"), or a bind mount when
  // type is empty; options as mount(2) takes them.
  TestMount(const std::string& type, const std::filesystem::path& source, const std::filesystem::path& target,
            const std::string& options = "");
  // A FUSE file system on target, made by running program (found in PATH)
  // with arguments, the last of which is target.
  static TestMount ByProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& target);
  // A FUSE view on view of branch: a union of branch (written through) and
  // other by "mergerfs" or "unionfs" (unionfs-fuse), or branch alone by
  // "bindfs", which leaves other out.
  static TestMount View(const std::string& program, const std::filesystem::path& branch,
                        const std::filesystem::path& other, const std::filesystem::path& view);
  ~TestMount();
  TestMount(TestMount&& other) noexcept;
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return whyNot_; }
  // Unmounts it now; false when the system refused.
  bool Unmount();

 private:
  TestMount() = default;
  std::filesystem::path target_;
  bool mounted_ = false;
  std::string whyNot_;
};
