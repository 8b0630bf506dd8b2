#include "platform/thread_files.h"

#include <linux/close_range.h>
#include <unistd.h>

void UseOwnFileTable() {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer tells files apart by their numbers alone, as if every
  // thread shared one table: the same number on two threads would look like
  // one file raced for. Its builds keep the shared table.
#else
  // A private copy of the table, with every file beyond the standard three
  // closed in it: a copy of another thread's file would keep that file, and
  // any lock on it, held after its own thread closed it. Where this fails the
  // thread goes on sharing the table, which is only slower.
  close_range(3, ~0U, CLOSE_RANGE_UNSHARE);
#endif
}
