/*
 * Does nothing on Windows, so calling it repeatedly changes no state.
 */
#include "platform/thread_files.h"

void UseOwnFileTable() {}
