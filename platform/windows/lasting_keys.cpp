#include "platform/lasting_keys.h"

// Nothing is kept on Windows.
bool ReadLastingKey(HANDLE, LastingKey&) { return false; }
