// Where the system keeps one table of open files for all of a process's
// threads behind one lock (Linux), threads that open and close many small
// files at once spend their time waiting on each other for it.
#pragma once

// Gives the calling thread a table of open files of its own, holding none of
// the files open so far, unless the system cannot. A file the thread opens
// afterwards is then its own: it must close it itself and hand it to no other
// thread. Windows' handles need no such thing: there it does nothing.
#ifdef _WIN32
inline void UseOwnFileTable() {}
#else
void UseOwnFileTable();
#endif
